#include "compiler/universe/witnessed_tables.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compiler/forms/equality.h"
#include "compiler/rule_translate/expression_readers.h"
#include "compiler/universe/program_tables.h"
#include "compiler/universe/universe.h"
#include "parser/expression_builders.h"
#include "parser/keys.h"
#include "parser/walk.h"

namespace quorvel::compiler::universe {

using parser::Json;
using parser::make_var_expr;

namespace {

// Whether every condition but `equation` that reads `variable` compares it by its own column's
// collation (SQLite's `l = r` compares by `l`'s where it is a column, else by `r`'s): the column's
// whole left side of an equation, or equated with a value of no collation. Two values of the
// column equal under its `=` then meet any third alike, and the witness's value, equal to the
// dropped table's, stands for it. Read otherwise (compared by another column's collation, or
// computed on), two such values may differ: 'a' and 'A' under NOCASE.
bool compared_by_own_collation(const rule_translate::RuleStructure& structure,
                               const std::string& variable, std::size_t equation) {
  for (std::size_t i = 0; i < structure.constraints.size(); ++i) {
    const Json& condition = structure.constraints[i];
    if (i == equation || rule_translate::count_variable(condition, variable) == 0) continue;
    auto sides = rule_translate::equality_sides(condition);
    if (!sides || rule_translate::count_variable(condition, variable) != 1) return false;
    const bool left = rule_translate::extract_var_name(*sides->first) == variable;
    const bool right = rule_translate::extract_var_name(*sides->second) == variable;
    if (!left && !(right && forms::without_collation(*sides->first))) return false;
  }
  return true;
}

}  // namespace

void drop_witnessed_tables(rule_translate::RuleStructure& structure, const PemoraProgram& program,
                           const expr_translate::JoinedColumns& outer) {
  // One table stays: a subquery without FROM is written differently by every engine.
  for (std::size_t position = 0;
       position < structure.tables.size() && structure.tables.size() > 1;) {
    const std::string alias = structure.tables.key_at(position);
    const std::string predicate = structure.tables.value_at(position);
    ++position;
    if ((program.rules_by_predicate().contains(predicate) &&
         !program.annotations().ground(predicate)) ||
        std::ranges::any_of(structure.except_columns,
                            [&](const auto& entry) { return entry.second.first == alias; })) {
      continue;
    }
    // Each variable of the table with the variable of the rule around it is equated with, and
    // the condition that equates them.
    std::vector<std::pair<std::string, std::string>> given;
    std::vector<std::size_t> equations;
    std::optional<std::set<std::string>> witnesses;
    bool witnessed = true;
    for (const auto& [variable, bound] : structure.inv_vars_map) {
      if (bound.first != alias) continue;
      // A combine inside the subquery that read the column would read the rule two queries
      // out, which not every engine resolves.
      auto read_by_combine = [&variable](const Json& tree) {
        return parser::any_object(tree, [&variable](const Json& node) {
          return node.contains(keys::kCombine) &&
                 rule_translate::count_variable(node, variable) > 0;
        });
      };
      if (bound.second == "*" || std::ranges::any_of(structure.constraints, read_by_combine) ||
          std::ranges::any_of(structure.select,
                              [&](const auto& column) { return read_by_combine(column.second); })) {
        witnessed = false;
        break;
      }
      std::optional<std::size_t> equation;
      std::set<std::string> aliases;
      for (std::size_t i = 0; i < structure.constraints.size() && !equation; ++i) {
        auto equated = rule_translate::equated_variables(structure.constraints[i]);
        if (!equated || (equated->first != variable && equated->second != variable)) continue;
        const std::string& other = equated->first == variable ? equated->second : equated->first;
        auto columns = outer.find(other);
        if (other == variable || structure.inv_vars_map.contains(other) || columns == outer.end()) {
          continue;
        }
        for (const auto& [outer_predicate, outer_alias, column] : *columns->second) {
          if (outer_predicate == predicate && column == bound.second) aliases.insert(outer_alias);
        }
        if (aliases.empty()) continue;
        equation = i;
        given.emplace_back(variable, other);
      }
      if (!equation || (program.dialect().computed_texts_compare_bytes() &&
                        !forms::compares_bytes(ProgramTablesOf(program), predicate, bound.second) &&
                        !compared_by_own_collation(structure, variable, *equation))) {
        witnessed = false;
        break;
      }
      equations.push_back(*equation);
      if (witnesses) {
        std::erase_if(*witnesses, [&](const std::string& name) { return !aliases.contains(name); });
      } else {
        witnesses = std::move(aliases);
      }
    }
    if (!witnessed || !witnesses || witnesses->empty()) continue;
    std::ranges::sort(equations);
    equations.erase(std::ranges::unique(equations).begin(), equations.end());
    for (auto i = equations.rbegin(); i != equations.rend(); ++i) {
      structure.constraints.erase(structure.constraints.begin() + static_cast<std::ptrdiff_t>(*i));
    }
    for (const auto& [variable, other] : given) {
      const Json replacement = make_var_expr(other);
      for (std::size_t i = 0; i < structure.select.size(); ++i) {
        rule_translate::replace_variable(variable, replacement, structure.select.value_at(i));
      }
      for (auto& [_, list] : structure.unnestings) {
        rule_translate::replace_variable(variable, replacement, list);
      }
      for (Json& condition : structure.constraints) {
        rule_translate::replace_variable(variable, replacement, condition);
      }
      structure.vars_map.erase(*structure.inv_vars_map.find(variable));
      structure.inv_vars_map.erase(variable);
    }
    structure.tables.erase(alias);
    --position;
  }
}

void witnessed_tables_step(RuleRewrite& rewrite) {
  const RuleRole role = rewrite.options.role;
  if (!rewrite.forms.semi_joins || (role != RuleRole::SemiJoin && !tests_existence(role)) ||
      rewrite.options.outer_table_columns == nullptr) {
    return;
  }
  drop_witnessed_tables(rewrite.structure, rewrite.program, *rewrite.options.outer_table_columns);
}

}  // namespace quorvel::compiler::universe
