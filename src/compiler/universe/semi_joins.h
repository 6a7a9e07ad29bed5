// A table of a distinct predicate that only filters a rule's rows, written as EXISTS over its
// predicate's body, which the engines plan as a semi-join.
#pragma once

#include "compiler/rule_translate/rule_structure.h"

namespace quorvel::compiler::universe {

class PemoraProgram;

// A table of a distinct predicate that only filters the rule's rows is a semi-join: each of its
// columns the rule reads is equal to something the rest of the rule gives (a column of another
// table is read from there instead), and nothing else reads it. Its table becomes the condition
// EXISTS over its predicate's body, which the engines plan as a semi-join, where the join reads
// every row of the predicate grouped. The predicate's rows are distinct, so the join matches a
// row of the rule at most once when the rule binds every column it groups by; otherwise the rule
// must itself keep one of each row and aggregate nothing.
void write_semi_joins(rule_translate::RuleStructure& structure, const PemoraProgram& program);

}  // namespace quorvel::compiler::universe
