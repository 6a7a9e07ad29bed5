#include "compiler/universe/membership_tests.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/forms/equality.h"
#include "compiler/rule_translate/expression_readers.h"
#include "compiler/universe/program_tables.h"
#include "compiler/universe/universe.h"
#include "parser/keys.h"
#include "parser/walk.h"
#include "support/name_set.h"

namespace quorvel::compiler::universe {

using parser::Json;
using support::NameSet;

namespace {

// How the variables of `tree` stand to the rule around, whose vocabulary is `outer`: whether it
// reads one of that rule's (a name of its vocabulary the rule binds no column or element of its
// own to), and whether it reads one of its own.
struct VariablesRead {
  bool outer = false;
  bool own = false;
};

VariablesRead variables_read(const Json& tree, const rule_translate::RuleStructure& structure,
                             const expr_translate::Vocabulary& outer) {
  VariablesRead read;
  rule_translate::for_each_mentioned_variable(tree, true, false, [&](std::string_view name) {
    const bool around = outer.contains(name) && !structure.inv_vars_map.contains(std::string(name));
    (around ? read.outer : read.own) = true;
  });
  return read;
}

// Whether `value` is a variable read from a column of one of the program's own tables whose
// values compare by bytes under SQLite's `=` (`forms::compares_bytes`). A database table's
// column, and a derived table's column read from one, may carry any collation.
bool compares_bytes(const rule_translate::RuleStructure& structure, const Json& value,
                    const PemoraProgram& program) {
  const std::optional<std::string> name = rule_translate::extract_var_name(value);
  const auto* column = name ? structure.inv_vars_map.find(*name) : nullptr;
  const std::string* table = column != nullptr ? structure.tables.find(column->first) : nullptr;
  return table != nullptr &&
         forms::compares_bytes(ProgramTablesOf(program), *table, column->second);
}

// Whether the rule around likely keeps few rows for `key`, the list then costing more than a
// probe for each (`FewRowsAround`): the key reads a column of one of its tables that a condition
// of its own filters to values it names, or it is a correlated test itself and the key reads its
// own table.
bool few_rows_around(const Json& key, const expr_translate::Vocabulary& outer,
                     const FewRowsAround& around) {
  bool found = false;
  rule_translate::for_each_mentioned_variable(key, true, false, [&](std::string_view name) {
    auto read = outer.find(name);
    if (read == outer.end()) return;
    const std::string_view text = read->second;
    const std::size_t dot = text.find('.');
    found = found ||
            (around.filtered != nullptr && dot != std::string_view::npos &&
             around.filtered->contains(text.substr(0, dot))) ||
            (around.correlated && around.columns != nullptr && around.columns->contains(name));
  });
  return found;
}

}  // namespace

bool as_membership_test(rule_translate::RuleStructure& structure,
                        const expr_translate::Vocabulary& outer, bool negation,
                        const PemoraProgram& program, const FewRowsAround& around) {
  if (structure.tables.empty()) return false;
  std::optional<std::size_t> equation;
  const Json* key = nullptr;
  const Json* value = nullptr;
  for (std::size_t i = 0; i < structure.constraints.size(); ++i) {
    const Json& condition = structure.constraints[i];
    if (!variables_read(condition, structure, outer).outer) continue;
    auto sides = rule_translate::equality_sides(condition);
    if (equation || !sides || rule_translate::holds_subquery(condition)) return false;
    equation = i;
    for (const Json* side : {sides->first, sides->second}) {
      const VariablesRead read = variables_read(*side, structure, outer);
      if (read.outer && !read.own) key = side;
      if (!read.outer) value = side;
    }
    if (key == nullptr || value == nullptr) return false;
  }
  if (!equation) return false;
  if (few_rows_around(*key, outer, around)) return false;
  // SQLite compares `l = r` by the collation of `l` where `l` is a column, else of `r`, and
  // `key IN (SELECT value ...)` as `key = value`. Where a negation's equation reads the value
  // first, the key is set apart from its collation (a scalar subquery keeps its affinity and
  // drops it) so that the value's column decides, as it did; a value of no column, a literal,
  // leaves the key to decide either way. Another value may or may not carry a collation: the
  // test stays. A semi-join's key where the value's column compares bytes is written under
  // BINARY instead, which keeps it a column the engine reads through its index for the values
  // listed (see the header); where the value's collation is unknown (a database table's
  // column), it is set apart too. Its value is a column read as it is (`semi_joins.h`) or
  // anything of the rule around's own, whose collation it has as its table's column did.
  const bool value_first =
      rule_translate::equality_sides(structure.constraints[*equation])->first == value;
  const bool both_sides = !value->contains(keys::kLiteral) && !key->contains(keys::kLiteral);
  const bool key_bytes =
      !negation && value_first && both_sides && compares_bytes(structure, *value, program);
  const bool key_apart = value_first && both_sides && !key_bytes;
  if (negation && value_first && !value->contains(keys::kLiteral) &&
      !rule_translate::extract_var_name(*value)) {
    return false;
  }
  // A whole row is compared as the engine writes it, which a list need not keep.
  bool whole_row = false;
  rule_translate::for_each_mentioned_variable(*value, true, false, [&](std::string_view name) {
    const auto* bound = structure.inv_vars_map.find(std::string(name));
    whole_row = whole_row || (bound != nullptr && bound->second == "*");
  });
  if (whole_row) return false;
  // The lists that only the select list reads (the decoration of a kept aggregate) go with it.
  NameSet selected;
  for (const auto& [_, expression] : structure.select) {
    if (variables_read(expression, structure, outer).outer) return false;
    rule_translate::all_mentioned_variables_full(expression, selected, true, false);
  }
  std::vector<std::size_t> decoration;
  for (std::size_t i = 0; i < structure.unnestings.size(); ++i) {
    const auto& [variable, list] = structure.unnestings[i];
    if (variables_read(list, structure, outer).outer) return false;
    if (!selected.contains(variable)) continue;
    std::size_t read = 0;
    for (const Json& condition : structure.constraints) {
      read += rule_translate::count_variable(condition, variable);
    }
    for (const auto& [other, other_list] : structure.unnestings) {
      read += rule_translate::count_variable(other_list, variable);
    }
    if (read > 0) return false;
    decoration.push_back(i);
  }
  bool filters_by_literal = false;
  for (std::size_t i = 0; i < structure.constraints.size(); ++i) {
    filters_by_literal =
        filters_by_literal ||
        (i != *equation && parser::any_object(structure.constraints[i], [](const Json& node) {
           return node.contains(keys::kLiteral);
         }));
  }
  const bool whole_table = negation && structure.tables.size() == 1 &&
                           structure.constraints.size() == 1 &&
                           structure.unnestings.size() == decoration.size();
  if (!filters_by_literal && !whole_table) return false;

  structure.membership_key = key->clone();
  structure.membership_key_apart = key_apart;
  structure.membership_key_bytes = key_bytes;
  Json values = value->clone();
  structure.constraints.erase(structure.constraints.begin() +
                              static_cast<std::ptrdiff_t>(*equation));
  for (auto i = decoration.rbegin(); i != decoration.rend(); ++i) {
    structure.inv_vars_map.erase(structure.unnestings[*i].first);
    structure.unnestings.erase(structure.unnestings.begin() + static_cast<std::ptrdiff_t>(*i));
  }
  std::string column =
      structure.select.empty() ? std::string(parser::kValueColumn) : structure.select.key_at(0);
  structure.select = {};
  structure.select.insert_or_assign(std::move(column), std::move(values));
  structure.aggregated_vars.clear();
  structure.distinct_vars.clear();
  structure.distinct_denoted = false;
  return true;
}

void membership_test_step(RuleRewrite& rewrite) {
  const RuleRole role = rewrite.options.role;
  if (!rewrite.forms.membership_tests || rewrite.options.outer_vocabulary == nullptr ||
      (role != RuleRole::SemiJoin && !tests_existence(role))) {
    return;
  }
  as_membership_test(rewrite.structure, *rewrite.options.outer_vocabulary,
                     /*negation=*/tests_existence(role), rewrite.program,
                     FewRowsAround{.filtered = rewrite.options.outer_filtered_tables,
                                   .columns = rewrite.options.outer_table_columns,
                                   .correlated = rewrite.options.outer_correlated});
}

}  // namespace quorvel::compiler::universe
