// The columns a rule's head gives, and the refusal of a predicate whose rules give different ones:
// a union of the rules takes its columns by position.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile_error.h"
#include "parser/json.h"

namespace quorvel::compiler::rule_translate {

// A rule's head fields.
[[nodiscard]] const parser::Json::Array& head_field_list(const parser::Json& rule);

// Whether two lists of head fields name the same columns in the same order, told from the keys as
// written (a position or a name); keys written otherwise may still name the same columns.
[[nodiscard]] bool same_field_keys(const parser::Json::Array& fields,
                                   const parser::Json::Array& other);

// The columns a rule's head gives, in its order.
[[nodiscard]] std::vector<std::string> head_columns(const parser::Json& rule);

// The refusal of a predicate whose rules, in program order, do not all give the same columns, in
// any order. Rules passing on a record are left out: their columns are those of the rows they
// read.
[[nodiscard]] std::optional<CompileError> different_columns(
    std::string_view predicate, const std::vector<const parser::Json*>& rules_of);

}  // namespace quorvel::compiler::rule_translate
