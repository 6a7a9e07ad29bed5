// The expression shapes rule translation builds: variables, "==" conditions, subscripts, record
// literals and the ValueOfUnnested call. Each returns a new tree holding copies of what it was given.
#pragma once

#include <string_view>

#include "parser/json.h"

namespace quorvel::compiler::rule_translate {

// {"variable": {"var_name": NAME}}
[[nodiscard]] parser::Json make_var_expr(std::string_view name);

// The condition left == right, a call of "==" with the fields "left" and "right".
[[nodiscard]] parser::Json make_equality(const parser::Json& left, const parser::Json& right);

// Field `field` of the record expression `record`.
[[nodiscard]] parser::Json make_subscript(const parser::Json& record, std::string_view field);

// One entry of a record literal: {"field": FIELD, "value": {"expression": EXPRESSION}}.
[[nodiscard]] parser::Json make_record_field(std::string_view field, parser::Json expression);

// The record literal {"record": {"field_value": FIELDS}} of entries made by make_record_field.
[[nodiscard]] parser::Json make_record(parser::Json::Array fields);

// ValueOfUnnested(NAME): the element of the list that the variable NAME unnests.
[[nodiscard]] parser::Json value_of_unnested(std::string_view name);

}  // namespace quorvel::compiler::rule_translate
