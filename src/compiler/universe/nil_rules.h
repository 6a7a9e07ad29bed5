// The rules that read nil, which no column holds: a rule that reads it has no rows, and one that
// tests a value unequal to it tests that the value is there.
#pragma once

#include "compiler/rule_translate/rule_structure.h"
#include "compiler/universe/rule_steps.h"
#include "support/name_set.h"

namespace quorvel::compiler::universe {

// Whether the rule equates a value with nil in a condition: no value is nil, which no column
// holds, whether the value is a column (E(a: k), k == nil) or the one a rule inlined here gave
// the variable.
[[nodiscard]] bool equates_with_nil(const rule_translate::RuleStructure& structure);

[[nodiscard]] bool is_nil_rule(const rule_translate::RuleStructure& structure,
                               const support::NameSet& empty);

// Whether the rule reads nil, or an empty predicate, other than by an equation.
[[nodiscard]] bool reads_nil_otherwise(const rule_translate::RuleStructure& structure,
                                       const support::NameSet& empty);

// Every value differs from nil, which no column holds, as a null is no value: k != nil holds
// where k is not null. Written so, it asks no engine to read a predicate's name as a number.
void unequal_to_nil_as_not_null(rule_translate::RuleStructure& structure);

// The step, named "nil", for every rule: whether it reads nil (`rewrite.nil`), a rule of no rows
// written as the statement of none; else its tests of values unequal to nil as tests for nulls.
void nil_step(RuleRewrite& rewrite);

}  // namespace quorvel::compiler::universe
