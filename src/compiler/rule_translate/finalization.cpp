// Finalisation of a rule structure.
#include "compiler/rule_translate/finalization.h"

#include <algorithm>

#include "compiler/rule_translate/expression_readers.h"
#include "parser/expression_builders.h"

namespace quorvel::compiler::rule_translate {

using parser::Json;
using parser::make_equality;

void finalize_rule_structure(RuleStructure& structure) {
  structure.eliminate_internal_variables_impl(true);

  std::vector<Unification> remaining = std::move(structure.vars_unification);
  structure.vars_unification.clear();
  for (auto& [left, right] : remaining) {
    if (left == right && !holds_null_literal(left)) continue;
    Json condition = make_equality(std::move(left), std::move(right));
    if (std::ranges::find(structure.constraints, condition) == structure.constraints.end()) {
      structure.constraints.push_back(std::move(condition));
    }
  }

  if (structure.distinct_denoted) {
    structure.distinct_vars.clear();
    for (const auto& [column, _] : structure.select) {
      if (std::ranges::find(structure.aggregated_vars, column) == structure.aggregated_vars.end()) {
        structure.distinct_vars.push_back(column);
      }
    }
  }
}

}  // namespace quorvel::compiler::rule_translate
