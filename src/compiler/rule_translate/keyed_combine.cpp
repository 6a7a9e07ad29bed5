/*
 * Decides whether a combine's rule can be computed once as a grouped query instead of once per row
 * of the rule around it. `reads_outer` and `outer_variable` classify expressions as reading the
 * outer rule when they name a variable the outer vocabulary knows and this rule binds no column
 * for. `keyed_combine` first rejects rules that are not a lone aggregate or that read the outer
 * rule in their select or unnestings. It then sorts the conditions: those free of outer variables
 * stay, and each other one must be an equality `own = outer variable`. The own sides become
 * grouped key columns, paired by index with `outer_variables`.
 */
#include "compiler/rule_translate/keyed_combine.h"

#include <utility>

#include "compiler/rule_translate/expression_readers.h"

namespace quorvel::compiler::rule_translate {

namespace {

using parser::Json;

// Whether the tree reads a variable of the rule around `rule`, inside combines too.
bool reads_outer(const RuleStructure& rule, const Json& tree) {
  bool found = false;
  for_each_mentioned_variable(tree, true, false, [&](std::string_view name) {
    // A name that this rule binds through `inv_vars_map` is its own variable and shadows the outer
    // one of that name, so it does not count. `found` only ever turns true once set.
    found = found || (rule.external_vocabulary->contains(name) &&
                      !rule.inv_vars_map.contains(std::string(name)));
  });
  return found;
}

// The name when `tree` is a variable of the rule around `rule`.
std::optional<std::string> outer_variable(const RuleStructure& rule, const Json& tree) {
  std::optional<std::string> name = extract_var_name(tree);
  // Only a bare variable expression can yield a name; anything else, or a variable the rule binds
  // itself, gives none.
  if (!name || !rule.external_vocabulary->contains(*name) || rule.inv_vars_map.contains(*name)) {
    return std::nullopt;
  }
  return name;
}

}  // namespace

// For example, position 2 gives "quorvel_k2".
std::string key_column(std::size_t position) { return "quorvel_k" + std::to_string(position); }

std::optional<KeyedCombine> keyed_combine(const RuleStructure& rule) {
  // The grouped query must select exactly one column, and that column must be the aggregate. It
  // must have no grouping, whole-row exclusions or unsolved equations of its own yet. An empty
  // vocabulary means nothing outer can be read.
  if (!rule.external_vocabulary || rule.external_vocabulary->empty() || rule.select.size() != 1 ||
      rule.aggregated_vars.size() != 1 || !rule.distinct_vars.empty() ||
      !rule.except_columns.empty() || !rule.vars_unification.empty()) {
    return std::nullopt;
  }
  // The aggregate and the unnested lists are computed without the outer rule, so reading it there
  // makes the grouped form impossible.
  if (reads_outer(rule, rule.select.value_at(0))) return std::nullopt;
  for (const auto& [variable, list] : rule.unnestings) {
    if (reads_outer(rule, list)) return std::nullopt;
  }
  // The grouped rule starts as a full copy; its conditions are rebuilt below from only those that
  // need no outer variable.
  KeyedCombine keyed{.grouped = rule, .outer_variables = {}};
  keyed.grouped.constraints.clear();
  std::vector<const Json*> keys;
  for (const Json& condition : rule.constraints) {
    if (!reads_outer(rule, condition)) {
      keyed.grouped.constraints.push_back(condition);
      continue;
    }
    // A condition reading the outer rule is usable only as an equality; any other form refuses the
    // whole rewrite.
    auto sides = equality_sides(condition);
    if (!sides) return std::nullopt;
    auto [own, outer] = *sides;
    std::optional<std::string> variable = outer_variable(rule, *outer);
    // The equality may be written either way round. For sides (y, z) with z outer:
    // `outer_variable(y)` fails, the sides swap, `outer` becomes z and `own` becomes y.
    if (!variable) {
      std::swap(own, outer);
      variable = outer_variable(rule, *outer);
    }
    // The own side becomes a column of the grouped query, so it must not read the outer rule
    // either, as in `y + z = z`.
    if (!variable || reads_outer(rule, *own)) return std::nullopt;
    // `keys[i]` and `outer_variables[i]` stay paired by index.
    keys.push_back(own);
    keyed.outer_variables.push_back(std::move(*variable));
  }
  // With no equality to the outer rule, there is nothing to group by.
  if (keys.empty()) return std::nullopt;
  for (std::size_t at = 0; at < keys.size(); ++at) {
    // Each key is both selected and grouped by. For two keys, the columns quorvel_k0 and
    // quorvel_k1 join the aggregate column, and both become distinct variables.
    keyed.grouped.select.insert_or_assign(key_column(at), keys[at]->clone());
    keyed.grouped.distinct_vars.push_back(key_column(at));
  }
  return keyed;
}

}  // namespace quorvel::compiler::rule_translate
