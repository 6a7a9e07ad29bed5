/*
 * Decides, for one rule being rewritten, whether its only table is marked to be scanned without an
 * index, by setting `unindexed_table` on the rule's structure. `stored_order_scan_step` first
 * declines on any form switch, role or structure feature that rules the rule out, then requires a
 * stored table and no limit. `reads_table` checks conditions and select values for variables that
 * `inv_vars_map` ties to the table's alias.
 */
#include "compiler/universe/stored_order_scans.h"

#include <string>
#include <string_view>

#include "compiler/rule_translate/expression_readers.h"
#include "parser/keys.h"
#include "parser/walk.h"

namespace quorvel::compiler::universe {

using parser::Json;
using rule_translate::RuleStructure;

namespace {

// Whether `tree` reads a column of the table under `alias`: outside its combines where
// `in_combines` is false, inside one of them where it is true.
bool reads_table(const RuleStructure& structure, const Json& tree, const std::string& alias,
                 bool in_combines) {
  // A variable counts when `inv_vars_map` gives it a column whose alias (`first`) is `alias`;
  // `enter_combines` decides whether variables inside combines are visited.
  const auto reads = [&](const Json& expression, bool enter_combines) {
    bool found = false;
    rule_translate::for_each_mentioned_variable(
        expression, enter_combines, false, [&](std::string_view name) {
          const rule_translate::TableColumn* column =
              structure.inv_vars_map.find(std::string(name));
          found = found || (column != nullptr && column->first == alias);
        });
    return found;
  };
  if (!in_combines) return reads(tree, false);
  // Only objects holding a combine key are tested, each with its combines entered.
  return parser::any_object(tree, [&](const Json& node) {
    return node.contains(parser::keys::kCombine) && reads(node, true);
  });
}

// Whether the engine stores `predicate` under its name: a database table, or a ground table.
bool stored(const PemoraProgram& program, const std::string& predicate) {
  // These are written as the engine's date relations or the replacement's text, not as a stored
  // table.
  if (predicate == "Today" || predicate == "Now" ||
      program.table_replacements().contains(predicate)) {
    return false;
  }
  // Undefined predicates are database tables; defined ones count only when annotated ground.
  return !program.defined_predicates().contains(predicate) ||
         program.annotations().ground(predicate).has_value();
}

}  // namespace

void stored_order_scan_step(RuleRewrite& rewrite) {
  RuleStructure& structure = rewrite.structure;
  if (!rewrite.forms.stored_order_scans || rewrite.nil || rewrite.options.role != RuleRole::Table ||
      rewrite.options.outer_vocabulary != nullptr || structure.tables.size() != 1 ||
      !structure.unnestings.empty() || !structure.distinct_vars.empty() ||
      structure.distinct_denoted || structure.membership_key || structure.keys_from ||
      !structure.restricted_tables.empty()) {
    return;
  }
  const auto& [alias, predicate] = *structure.tables.begin();
  if (!stored(rewrite.program, predicate) ||
      rewrite.program.annotations().limit_of(structure.this_predicate_name)) {
    return;
  }
  bool per_row = false;
  for (const Json& condition : structure.constraints) {
    // A single outside read declines the whole step, even after an earlier condition set
    // `per_row`.
    if (reads_table(structure, condition, alias, false)) return;
    per_row = per_row || reads_table(structure, condition, alias, true);
  }
  for (const auto& [_, value] : structure.select) {
    per_row = per_row || reads_table(structure, value, alias, true);
  }
  if (per_row) structure.unindexed_table = alias;
}

}  // namespace quorvel::compiler::universe
