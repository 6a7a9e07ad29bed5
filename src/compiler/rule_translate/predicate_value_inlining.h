// Predicates used as functions: P(args) in value position becomes a fresh variable x and the
// body conjunct P(args, pemora_value: x). Calls of built-in functions stay calls.
#pragma once

#include <vector>

#include "compiler/rule_translate/names_allocator.h"
#include "parser/json.h"

namespace quorvel::compiler::rule_translate {

// Rewrites the calls under `node` (inner calls first, combines left to their own rules) and
// appends one predicate conjunct per rewritten call to `conjuncts`.
void inline_predicate_values_recursive(parser::Json& node, std::vector<parser::Json>& conjuncts,
                                       NamesAllocator& names);

}  // namespace quorvel::compiler::rule_translate
