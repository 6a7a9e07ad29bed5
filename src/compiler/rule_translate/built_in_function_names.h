// The names that predicate-value inlining leaves as calls: every name that the engines of
// `dialects::kBuiltInFunctionEngines` translate as a function or an operator.
#pragma once

#include "compiler/rule_translate/expression_readers.h"

namespace quorvel::compiler::rule_translate {

// Builds the set on first use, once per process, and gives it; read-only afterwards.
[[nodiscard]] const NameSet& built_in_function_names();

// Makes sure the set is built.
void build_built_in_function_names();

}  // namespace quorvel::compiler::rule_translate
