// A combine whose only ties to the rule around it are equalities of its own values with that
// rule's variables, read as its aggregate grouped by those values: the rule around it then joins
// the groups once, where the combine as a subquery is computed again for every row.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "compiler/rule_translate/rule_structure.h"

namespace quorvel::compiler::rule_translate {

struct KeyedCombine {
  // The combine's rule without those equalities, selecting its aggregate and, as the grouped
  // columns `key_column(i)`, the combine's side of each equality.
  RuleStructure grouped;
  // The variable of the rule around the combine that each key equals, in key order.
  std::vector<std::string> outer_variables;
};

// The name of the grouped column of the key at `position`.
[[nodiscard]] std::string key_column(std::size_t position);

// The grouped form of a finalised combine's rule, or none when the combine reads the rule around
// it other than in an equality of a variable of that rule with a value of its own, when it
// aggregates more or other than one value, or when it reads nothing of the rule around it.
[[nodiscard]] std::optional<KeyedCombine> keyed_combine(const RuleStructure& rule);

}  // namespace quorvel::compiler::rule_translate
