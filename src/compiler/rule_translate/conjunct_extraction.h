// Body conjunct extraction: what each conjunct of a rule's body adds to its rule structure.
// A predicate is a table (or, for a built-in condition, a condition), an equation a pair to solve,
// an inclusion an unnesting or a membership condition; a disjunction is refused.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "compiler/compile_error.h"
#include "compiler/rule_translate/rule_structure.h"
#include "parser/json.h"

namespace quorvel::compiler::rule_translate {

// True exactly for the names of the built-in conditions, which are never tables.
[[nodiscard]] bool is_constraint_predicate(std::string_view name);

// Adds one body conjunct to the structure.
[[nodiscard]] std::expected<void, CompileError> extract_conjunct(const parser::Json& conjunct,
                                                                 RuleStructure& structure);

// The predicate conjunct `predicate` (its "predicate" object): a condition, or a table whose
// columns are bound to fresh variables and unified with the call's arguments.
void extract_predicate(const parser::Json& predicate, RuleStructure& structure);

}  // namespace quorvel::compiler::rule_translate
