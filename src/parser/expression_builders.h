// The expression shapes that the compiler adds to a program's tree: variables, calls, atoms,
// numbers, "==" conditions, subscripts, record literals and the ValueOfUnnested call. Each returns
// a new tree holding copies of what it was given, of the shape the parser gives the same text.
#pragma once

#include <string_view>

#include "parser/json.h"

namespace quorvel::parser {

// {"variable": {"var_name": NAME}}
[[nodiscard]] Json make_var_expr(std::string_view name);

// The conjunct array of `rule`'s body, an empty conjunction made first when the rule has no body.
[[nodiscard]] Json& body_conjuncts(Json& rule);

// {"expression": EXPRESSION}, the value of a record entry that holds an expression.
[[nodiscard]] Json make_expression_value(Json expression);

// One entry of a record, {"field": FIELD, "value": VALUE}; FIELD is a name, or a position for a
// positional argument.
[[nodiscard]] Json make_field_value(Json field, Json value);

// The entry {"field": FIELD, "value": {"expression": EXPRESSION}}.
[[nodiscard]] Json make_record_field(Json field, Json expression);

// The record literal {"record": {"field_value": FIELDS}} of entries made by make_record_field.
[[nodiscard]] Json make_record(Json::Array fields);

// The call {"call": {"predicate_name": PREDICATE, "record": {"field_value": ARGUMENTS}}} of
// entries made by make_record_field.
[[nodiscard]] Json make_call(std::string_view predicate, Json::Array arguments);

// The body atom {"predicate": {"predicate_name": PREDICATE, "record": {"field_value":
// ARGUMENTS}}} of entries made by make_record_field.
[[nodiscard]] Json make_atom(std::string_view predicate, Json::Array arguments);

// The number literal written DIGITS, {"literal": {"the_number": {"number": DIGITS}}} with DIGITS
// as its "expression_heritage".
[[nodiscard]] Json make_number(std::string_view digits);

// The condition left == right, a call of "==" with the fields "left" and "right".
[[nodiscard]] Json make_equality(Json left, Json right);
// The condition `element in list`, a call of "in" with the fields "left" and "right".
[[nodiscard]] Json make_inclusion_test(Json element, Json list);

// The rule `Combine(<value column>: 1) :- CONJUNCTS`, whose rows are only tested for: a
// semi-join's or a restriction's.
[[nodiscard]] Json make_existence_rule(Json::Array conjuncts);
// The conjunct `left == right` that unifies two expressions.
[[nodiscard]] Json make_unification(Json left, Json right);

// Field `field` of the record expression `record`.
[[nodiscard]] Json make_subscript(const Json& record, std::string_view field);
[[nodiscard]] Json make_subscript(Json&& record, std::string_view field);

// ValueOfUnnested(NAME): the element of the list that the variable NAME unnests.
[[nodiscard]] Json value_of_unnested(std::string_view name);

}  // namespace quorvel::parser
