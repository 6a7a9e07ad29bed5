// The names that predicate-value inlining leaves as calls: every name that the engines of
// `dialects::kBuiltInFunctionEngines` translate as a function or an operator.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compiler/rule_translate/expression_readers.h"

namespace quorvel::compiler::rule_translate {

// Builds the set on first use, once per process, and gives it; read-only afterwards.
[[nodiscard]] const NameSet& built_in_function_names();

// Makes sure the set is built.
void build_built_in_function_names();

// The refusal of a call of `predicate` as a value when its rules define no value column: their
// heads give `columns` (the first head's, in its order), which an atom reads instead.
[[nodiscard]] std::string value_of_table_message(std::string_view predicate,
                                                 const std::vector<std::string>& columns);

}  // namespace quorvel::compiler::rule_translate
