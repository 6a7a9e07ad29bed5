// The columns of each rule of a predicate in one order, which the union of its rules needs.
#pragma once

#include "compiler/rule_translate/rule_structure.h"
#include "compiler/universe/rule_steps.h"

namespace quorvel::compiler::universe {

class PemoraProgram;

// The rules of a predicate are joined by a union, which takes columns by position: each rule
// selects its columns in the order of the predicate's first rule.
void order_as_first_rule(rule_translate::RuleStructure& structure, const PemoraProgram& program);

// The step, named "column_order", for a rule of a table: `order_as_first_rule`.
void column_order_step(RuleRewrite& rewrite);

}  // namespace quorvel::compiler::universe
