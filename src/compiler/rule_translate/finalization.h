// Finalisation of a rule structure, once the driver's injections are merged: elimination with
// record unfolding, the remaining equations as conditions, and the grouping columns.
#pragma once

#include "compiler/rule_translate/rule_structure.h"

namespace quorvel::compiler::rule_translate {

// Which unnested lists of literals become IN lists (`QueryForms::in_lists`), and whether one whose
// element the rule also reads elsewhere (an output column) does too, the element read as the
// list's value that its bound side equals (`literal_list_elements`): for the engines that join an
// unnested list by reading the rule's tables once per element.
struct ListConditions {
  bool in_lists = true;
  bool read_list_elements = false;
};

void finalize_rule_structure(RuleStructure& structure, ListConditions lists = {});

}  // namespace quorvel::compiler::rule_translate
