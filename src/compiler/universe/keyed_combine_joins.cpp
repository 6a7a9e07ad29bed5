#include "compiler/universe/keyed_combine_joins.h"

#include <algorithm>
#include <cstddef>

#include "compiler/dialects/dialects.h"
#include "compiler/dialects/indent.h"
#include "compiler/rule_translate/expression_readers.h"
#include "compiler/type_inference/types.h"
#include "support/try.h"

namespace quorvel::compiler::universe {

namespace {

// Whether each key of the grouped combine and the outer variable it equals have one scalar type
// by the program's own types: only then is the join's equality the grouping's, so that a row of
// the rule around meets at most one group. Apart, it meets several (a text key holding '1' and
// '01' beside a number one, on SQLite or DuckDB); lists of numbers of two SQL types do not compare
// on PostgreSQL. A database table's column types are not known: its key declines.
bool keys_of_one_type(const rule_translate::KeyedCombine& keyed,
                      const rule_translate::RuleStructure& structure,
                      const expr_translate::ExprTranslator& outer, const PemoraProgram& program) {
  const type_inference::Type scalars[] = {type_inference::Type::number(),
                                          type_inference::Type::string(),
                                          type_inference::Type::boolean()};
  for (std::size_t at = 0; at < keyed.outer_variables.size(); ++at) {
    const parser::Json* own = keyed.grouped.select.find(rule_translate::key_column(at));
    // A number or text literal is one value: it splits no group (a list literal may still not
    // compare with the outer list, on PostgreSQL).
    if (own != nullptr && rule_translate::literal_key(*own)) continue;
    std::optional<std::string> variable =
        own != nullptr ? rule_translate::extract_var_name(*own) : std::nullopt;
    const rule_translate::TableColumn* bound =
        variable ? structure.inv_vars_map.find(*variable) : nullptr;
    const std::string* predicate = bound != nullptr ? structure.tables.find(bound->first) : nullptr;
    if (predicate == nullptr) return false;
    std::optional<type_inference::Type> inner = program.column_type(*predicate, bound->second);
    auto around = outer.variable_types.find(keyed.outer_variables[at]);
    if (!inner || around == outer.variable_types.end() || !(*inner == around->second) ||
        std::ranges::none_of(scalars, [&](const auto& scalar) { return *inner == scalar; })) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::pair<rule_translate::KeyedCombine, std::string>> keyed_join(
    const rule_translate::RuleStructure& structure, const expr_translate::ExprTranslator& outer,
    const PemoraProgram& program) {
  if (outer.keyed_joins == nullptr) return std::nullopt;
  std::optional<rule_translate::KeyedCombine> keyed = rule_translate::keyed_combine(structure);
  if (!keyed || !keys_of_one_type(*keyed, structure, outer, program)) return std::nullopt;
  std::optional<std::string> anchor;
  for (const std::string& variable : keyed->outer_variables) {
    auto read = outer.vocabulary.find(variable);
    if (read == outer.vocabulary.end()) return std::nullopt;
    const std::string& text = read->second;
    auto table = std::ranges::find_if(outer.keyed_joins->anchors, [&](const std::string& alias) {
      return text.size() > alias.size() + 1 && text.starts_with(alias) && text[alias.size()] == '.';
    });
    if (table == outer.keyed_joins->anchors.end()) return std::nullopt;
    // A column, not a whole row or an expression over one.
    if (text.find_first_of(".()* ,", table->size() + 1) != std::string::npos) return std::nullopt;
    if (anchor && *anchor != *table) return std::nullopt;
    anchor = *table;
  }
  return std::pair{std::move(*keyed), std::move(*anchor)};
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
  QUORVEL_TRY(std::string grouped,
              combine.grouped.as_sql(subqueries, dialect, program.flag_values()));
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
