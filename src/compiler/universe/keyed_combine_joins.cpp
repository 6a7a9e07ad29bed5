#include "compiler/universe/keyed_combine_joins.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compiler/dialects/dialects.h"
#include "compiler/dialects/indent.h"
#include "compiler/forms/equality.h"
#include "compiler/rule_translate/expression_readers.h"
#include "compiler/universe/program_tables.h"
#include "parser/expression_builders.h"
#include "support/try.h"

namespace quorvel::compiler::universe {

namespace {

// Whether each key of the grouped combine and the outer variable it equals compare as the join
// (`forms::compare_as_join`): only then is the join's equality the grouping's, so that a row of
// the rule around meets at most one group, the one of the rows its equation meets. The key is a
// column of a table of the combine of a scalar type the program proves, the variable around of
// the same type by inference: apart, it meets several (a text key holding '1' and '01' beside a
// number one, on SQLite or DuckDB), and lists of numbers of two SQL types do not compare on
// PostgreSQL. Texts only where both sides hold texts the program writes, compared and grouped
// under the engine's one default collation (`forms::under_one_default_collation`): a database's
// collation (SQLite's NOCASE) groups 'a' and 'A' into one group which a BINARY column around
// compares apart, or the other way round, and on SQLite the equation's order decides which
// collation the plain form's subquery compares by. A database table's column types are not
// known: its key declines.
bool keys_of_one_type(const rule_translate::KeyedCombine& keyed,
                      const rule_translate::RuleStructure& structure,
                      const expr_translate::ExprTranslator& outer, const PemoraProgram& program) {
  const ProgramTablesOf tables(program);
  const forms::EngineEquality engine = forms::EngineEquality::of(program.dialect());
  for (std::size_t at = 0; at < keyed.outer_variables.size(); ++at) {
    const parser::Json* own = keyed.grouped.select.find(rule_translate::key_column(at));
    // A number or text literal is one value: it splits no group (a list literal may still not
    // compare with the outer list, on PostgreSQL).
    if (own != nullptr && rule_translate::literal_key(*own)) continue;
    if (own == nullptr || !rule_translate::extract_var_name(*own)) return false;
    const std::string& variable = keyed.outer_variables[at];
    auto around = outer.variable_types.find(variable);
    std::vector<std::pair<std::string, std::string>> columns;
    if (auto joined = outer.table_columns.find(variable);
        joined != outer.table_columns.end() && joined->second != nullptr) {
      for (const auto& [predicate, alias, column] : *joined->second) {
        columns.emplace_back(predicate, column);
      }
    }
    const forms::Side given = forms::side_around(
        around != outer.variable_types.end() ? std::optional(around->second) : std::nullopt,
        columns, tables);
    const forms::Side key = forms::side_of(*own, structure, tables);
    const forms::Comparison comparison = forms::compare_as_join(given, key, engine);
    if (comparison == forms::Comparison::Alike) continue;
    // Texts the program writes on both sides, under a default collation a session may set.
    const rule_translate::TableColumn* bound =
        structure.inv_vars_map.find(*rule_translate::extract_var_name(*own));
    const std::string* predicate = bound != nullptr ? structure.tables.find(bound->first) : nullptr;
    if (comparison != forms::Comparison::ApartByCollation ||
        key.kind != forms::Side::Kind::Column ||
        !(given.type && key.type && *given.type == *key.type) || predicate == nullptr) {
      return false;
    }
    columns.emplace_back(*predicate, bound->second);
    if (!forms::under_one_default_collation(tables, columns)) return false;
  }
  return true;
}

constexpr std::string_view kKeysAlias = "quorvel_keys";

// The variable of the grouped rule that reads `column` of the distinct keys.
std::string keys_variable(std::string_view column) { return "quorvel keys " + std::string(column); }

// The combine's rule grouped by the values of the keys of the rule around, `keys_from` the
// distinct values of the anchor's columns (its FROM written with the rule, where the anchor's
// table is named in turn): its conditions are the combine's own, each key's equation comparing
// the combine's side with one distinct value as it compared it with the row's, so each group
// holds the rows the subquery reads for a row of that value.
rule_translate::KeyedCombine grouped_by_outer_keys(const rule_translate::RuleStructure& structure,
                                                   rule_translate::KeyedCombine keyed,
                                                   const std::vector<std::string>& columns) {
  rule_translate::RuleStructure grouped = structure;
  std::string keys = "SELECT DISTINCT ";
  for (std::size_t at = 0; at < columns.size(); ++at) {
    const std::string value = rule_translate::key_column(at);
    if (at > 0) keys += ", ";
    keys += columns[at] + " AS " + value;
    const std::string read = std::string(kKeysAlias) + "." + value;
    (*grouped.external_vocabulary)[keyed.outer_variables[at]] = read;
    (*grouped.external_vocabulary)[keys_variable(value)] = read;
    grouped.select.insert_or_assign(value, parser::make_var_expr(keys_variable(value)));
    grouped.distinct_vars.push_back(value);
  }
  grouped.keys_from = std::move(keys);
  keyed.grouped = std::move(grouped);
  return keyed;
}

}  // namespace

std::optional<std::pair<rule_translate::KeyedCombine, std::string>> keyed_join(
    const rule_translate::RuleStructure& structure, const expr_translate::ExprTranslator& outer,
    const PemoraProgram& program) {
  if (outer.keyed_joins == nullptr) return std::nullopt;
  std::optional<rule_translate::KeyedCombine> keyed = rule_translate::keyed_combine(structure);
  if (!keyed) return std::nullopt;
  std::optional<std::size_t> anchor;
  std::vector<std::string> columns;
  const std::vector<std::string>& anchors = outer.keyed_joins->anchors;
  for (const std::string& variable : keyed->outer_variables) {
    auto read = outer.vocabulary.find(variable);
    if (read == outer.vocabulary.end()) return std::nullopt;
    const std::string& text = read->second;
    auto table = std::ranges::find_if(anchors, [&](const std::string& alias) {
      return text.size() > alias.size() + 1 && text.starts_with(alias) && text[alias.size()] == '.';
    });
    if (table == anchors.end()) return std::nullopt;
    // A column, not a whole row or an expression over one.
    if (text.find_first_of(".()* ,", table->size() + 1) != std::string::npos) return std::nullopt;
    const auto at = static_cast<std::size_t>(table - anchors.begin());
    if (anchor && *anchor != at) return std::nullopt;
    anchor = at;
    columns.push_back(text);
  }
  if (!anchor) return std::nullopt;
  if (!keys_of_one_type(*keyed, structure, outer, program)) {
    // Grouped over every key of the anchor's table, it is faster than a subquery per row only
    // where the rule keeps most of those keys: not where a table it joins is filtered (the
    // analytics' A24, German customers, grouped every customer's orders on PostgreSQL: 7.5
    // times the hand SQL; the subquery per row 1.1).
    if (!structure.external_vocabulary || *anchor >= outer.keyed_joins->predicates.size() ||
        outer.keyed_joins->filtered || !program.dialect().forms().keyed_combines_by_keys_around) {
      return std::nullopt;
    }
    keyed = grouped_by_outer_keys(structure, std::move(*keyed), columns);
  }
  return std::pair{std::move(*keyed), anchors[*anchor]};
}

void keyed_join_step(RuleRewrite& rewrite) {
  const KeyedCombineRequest* request = rewrite.options.keyed;
  if (rewrite.nil || request == nullptr || !rewrite.forms.keyed_combines) return;
  rewrite.keyed_join = keyed_join(rewrite.structure, *request->outer, rewrite.program);
}

std::expected<RuleSql, CompileError> joined_combine_value(
    const std::pair<rule_translate::KeyedCombine, std::string>& keyed,
    std::string_view value_column, const KeyedCombineRequest& request, const PemoraProgram& program,
    UniverseSubqueryTranslator& subqueries, rule_translate::NamesAllocator& names) {
  const auto& [combine, anchor] = keyed;
  const dialects::Dialect& dialect = program.dialect();
  // Grouped by the keys around: their distinct values read from the anchor's table, named only
  // now, in the order the rule around draws its names.
  std::optional<rule_translate::RuleStructure> by_keys;
  if (combine.grouped.keys_from) {
    const expr_translate::KeyedJoins* joins = request.outer->keyed_joins;
    std::size_t at = 0;
    while (joins != nullptr && at < joins->anchors.size() && joins->anchors[at] != anchor) ++at;
    if (joins == nullptr || at >= joins->predicates.size()) {
      return std::unexpected(CompileError("A combine grouped by key lost the table it joins"));
    }
    QUORVEL_TRY(std::string table, subqueries.translate_table(joins->predicates[at]));
    by_keys = combine.grouped;
    by_keys->keys_from = "(" + *combine.grouped.keys_from + " FROM " +
                         (table == anchor ? anchor : table + " AS " + anchor) + ") AS " +
                         std::string(kKeysAlias);
  }
  QUORVEL_TRY(
      std::string grouped,
      (by_keys ? *by_keys : combine.grouped).as_sql(subqueries, dialect, program.flag_values()));
  const std::string alias = names.alloc_table(std::nullopt);
  std::string on;
  for (std::size_t at = 0; at < combine.outer_variables.size(); ++at) {
    if (at > 0) on += " AND ";
    on += alias + "." + dialects::sql_column(rule_translate::key_column(at), dialect) + " = " +
          request.outer->vocabulary.find(combine.outer_variables[at])->second;
  }
  std::string value = alias + "." + dialects::sql_column(value_column, dialect);
  if (request.empty_value) value = "COALESCE(" + value + ", " + *request.empty_value + ")";
  return RuleSql{.sql = std::move(value),
                 .membership_key = std::nullopt,
                 .join = std::pair{
                     anchor, "LEFT JOIN (\n" +
                                 dialects::indent2(grouped, dialect, dialects::LineCut::Trimmed) +
                                 "\n) AS " + alias + " ON " + on}};
}

}  // namespace quorvel::compiler::universe
