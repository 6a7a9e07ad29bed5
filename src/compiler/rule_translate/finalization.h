// Finalisation of a rule structure, once the driver's injections are merged: elimination with
// record unfolding, the remaining equations as conditions, and the grouping columns.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "compiler/rule_translate/rule_structure.h"

namespace quorvel::compiler::rule_translate {

// Which unnested lists of literals become IN lists (`QueryForms::in_lists`), and whether one whose
// element the rule also reads elsewhere (an output column) does too, the element read as the
// list's value that its bound side equals (`literal_list_elements`): for the engines that join an
// unnested list by reading the rule's tables once per element. `program_text` tells whether a
// column of a table (predicate, column) holds only texts the program writes, whose collation
// compares bytes: only then is a list of two texts or more an IN list for a column, as under
// another collation two different texts may both equal it. With `computed_texts_compare_bytes`
// (SQLite, whose collations stay with columns) so is one for a text a function computes (Substr,
// Upper, Lower, ++). A list that stays a join for its texts also gets the IN list of its column
// as a condition the join implies, for the engine to read the table through it.
// `element_stand_in` tells whether a value read in place of a list's element (the column equal
// to it, or the list's value it equals) compares with other values as the element does; unset,
// it always does. `texts_apart` tells whether no value, whatever its column's collation or type,
// equals two of a list's texts: such a list is an IN list for any bound side.
using ProgramText = std::function<bool(std::string_view predicate, std::string_view column)>;
using ElementStandIn = std::function<bool(const RuleStructure& structure,
                                          const parser::Json& stand_in, const parser::Json& list)>;
using TextsApart = std::function<bool(const std::vector<std::string_view>& texts)>;
struct ListConditions {
  bool in_lists = true;
  bool read_list_elements = false;
  ProgramText program_text;
  bool computed_texts_compare_bytes = false;
  ElementStandIn element_stand_in;
  TextsApart texts_apart;
  // Whether a list that stays joined also gives its column an IN list, implied by the join. Not
  // where the engine draws that filter from the join itself (`Dialect::filters_scan_by_joins`).
  bool implied_in_lists = true;
};

void finalize_rule_structure(RuleStructure& structure, const ListConditions& lists = {});

}  // namespace quorvel::compiler::rule_translate
