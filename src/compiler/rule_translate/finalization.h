// Finalisation of a rule structure, once the driver's injections are merged: elimination with
// record unfolding, the remaining equations as conditions, and the grouping columns.
#pragma once

#include "compiler/rule_translate/rule_structure.h"

namespace quorvel::compiler::rule_translate {

void finalize_rule_structure(RuleStructure& structure);

}  // namespace quorvel::compiler::rule_translate
