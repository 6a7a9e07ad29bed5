#include "compiler/universe/lone_tables.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "compiler/rule_translate/expression_readers.h"
#include "compiler/universe/universe.h"
#include "parser/expression_builders.h"
#include "parser/keys.h"

namespace quorvel::compiler::universe {

using parser::Json;

namespace {

// Whether the rule reads `variable` anywhere but in its binding to a table's column.
bool read_elsewhere(const rule_translate::RuleStructure& structure, const std::string& variable) {
  const auto reads = [&variable](const Json& tree) {
    return rule_translate::count_variable(tree, variable) > 0;
  };
  return std::ranges::any_of(structure.select,
                             [&](const auto& item) { return reads(item.second); }) ||
         std::ranges::any_of(structure.unnestings,
                             [&](const auto& unnesting) { return reads(unnesting.second); }) ||
         std::ranges::any_of(structure.constraints, reads);
}

}  // namespace

void write_lone_tables(rule_translate::RuleStructure& structure, const support::NameSet& empty) {
  std::vector<std::pair<std::string, std::string>> lone;
  for (std::size_t position = 0; position < structure.tables.size(); ++position) {
    const std::string& alias = structure.tables.key_at(position);
    const std::string& predicate = structure.tables.value_at(position);
    // A table of nil, or of a predicate empty by intent, makes the rule nil: it stays for the
    // step that says so.
    if (predicate == "nil" || empty.contains(predicate) ||
        std::ranges::any_of(structure.except_columns,
                            [&alias](const auto& entry) { return entry.second.first == alias; })) {
      continue;
    }
    // Every column read of the table names a variable; one read twice, or read by another table
    // too, is an equation among the conditions.
    bool shares = false;
    for (const auto& [column, variable] : structure.vars_map) {
      if (column.first != alias) continue;
      shares = shares || column.second == "*" || read_elsewhere(structure, variable);
    }
    for (const auto& [variable, column] : structure.inv_vars_map) {
      if (column.first != alias) continue;
      shares = shares || column.second == "*" || read_elsewhere(structure, variable);
    }
    if (!shares) lone.emplace_back(alias, predicate);
  }
  for (const auto& [alias, predicate] : lone) {
    std::vector<rule_translate::TableColumn> columns;
    for (const auto& [column, _] : structure.vars_map) {
      if (column.first == alias) columns.push_back(column);
    }
    for (const rule_translate::TableColumn& column : columns) structure.vars_map.erase(column);
    std::vector<std::string> variables;
    for (const auto& [variable, column] : structure.inv_vars_map) {
      if (column.first == alias) variables.push_back(variable);
    }
    for (const std::string& variable : variables) structure.inv_vars_map.erase(variable);
    structure.tables.erase(alias);
    Json::Array conjuncts;
    conjuncts.push_back(parser::make_atom(predicate, {}));
    Json::Object condition;
    condition.emplace(keys::kSemiJoin, parser::make_existence_rule(std::move(conjuncts)));
    // Before the conditions that aggregate a subquery, as a semi-join's test.
    auto first_combine = std::ranges::find_if(structure.constraints, rule_translate::holds_combine);
    structure.constraints.insert(first_combine, Json(std::move(condition)));
  }
}

void lone_tables_step(RuleRewrite& rewrite) {
  const rule_translate::RuleStructure& structure = rewrite.structure;
  if (!rewrite.forms.lone_tables || rewrite.options.role != RuleRole::Table ||
      rewrite.options.outer_vocabulary != nullptr || !structure.distinct_denoted ||
      !structure.aggregated_vars.empty()) {
    return;
  }
  write_lone_tables(rewrite.structure, rewrite.program.nil_by_intent());
}

}  // namespace quorvel::compiler::universe
