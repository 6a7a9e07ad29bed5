// Finalisation of a rule structure, once the driver's injections are merged: elimination with
// record unfolding, the remaining equations as conditions, and the grouping columns.
#pragma once

#include "compiler/rule_translate/rule_structure.h"

namespace quorvel::compiler::rule_translate {

// With `read_list_elements`, a list of literals whose element a rule also reads elsewhere (an
// output column) is an IN list too, the element read as the list's value that its bound side
// equals: for the engines that join an unnested list by reading the rule's tables once per
// element.
void finalize_rule_structure(RuleStructure& structure, bool read_list_elements = false);

}  // namespace quorvel::compiler::rule_translate
