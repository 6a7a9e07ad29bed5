/*
 * Rewrites a rule's structure so that whole rows and passed-on records are written as named
 * columns. expand_rest_fields turns each rest that binds a program-defined predicate's row into a
 * record of per-column variables unified with the rest variable. expand_passed_record splits the
 * head's "*" entry into one select column per field. whole_row_read_as_value reports a whole row
 * still read inside an expression. Both expansions edit the structure's vars_map and inv_vars_map
 * together, so that each binding stays present in both directions.
 */
#include "compiler/universe/rest_fields.h"

#include <algorithm>
#include <map>
#include <vector>

#include "compiler/rule_translate/expression_readers.h"
#include "compiler/universe/universe.h"
#include "parser/expression_builders.h"
#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/readers.h"

namespace quorvel::compiler::universe {

using parser::Json;

namespace {

// Whether the whole row bound to `variable` only passes on as the head's rest (P(..r) :- T(..r)
// and r nowhere else): the one place a whole row is written as the row itself.
bool only_passed_on(const rule_translate::RuleStructure& structure, const Json& rule,
                    const std::string& variable) {
  // The head's "*" entry is the rest it passes on; with none, no whole row is passed on.
  const Json* passed = structure.select.find("*");
  if (passed == nullptr) return false;
  auto name = rule_translate::extract_var_name(*passed);
  // Exactly two uses of the head's variable, as in P(..r) :- T(..r), means it is read nowhere
  // else; a third use reads the row as a value.
  if (!name || rule_translate::count_variable(rule, *name) != 2) return false;
  // The head's variable counts only when it is unified with `variable`, on either side.
  return std::ranges::any_of(structure.vars_unification, [&](const auto& unification) {
    auto left = rule_translate::extract_var_name(unification.first);
    auto right = rule_translate::extract_var_name(unification.second);
    return (left == variable && right == name) || (left == name && right == variable);
  });
}

}  // namespace

void expand_rest_fields(rule_translate::RuleStructure& structure, const PemoraProgram& program,
                        const Json& rule) {
  // Starts from the explicit rests with their left-out columns; this is a copy, so
  // structure.except_columns itself is not changed here.
  std::map<std::string, rule_translate::ExceptColumns, std::less<>> rests =
      structure.except_columns;
  for (const auto& [variable, bound] : structure.inv_vars_map) {
    // Considers only whole-row bindings that are not already rests; for a non-distinct rule, a row
    // passed on unchanged stays a row.
    if (bound.second != "*" || rests.contains(variable)) continue;
    // A distinct rule groups by each column of the row it passes on, so a row whose columns
    // are known is expanded there too.
    if (!structure.distinct_denoted && only_passed_on(structure, rule, variable)) continue;
    // A whole row read in any other way becomes a rest that leaves nothing out.
    rests.emplace(variable, rule_translate::ExceptColumns{bound.first, {}});
  }
  for (const auto& [variable, except] : rests) {
    const auto& [alias, left_out] = except;
    const rule_translate::TableColumn whole_row{alias, "*"};
    const rule_translate::TableColumn* bound = structure.inv_vars_map.find(variable);
    const std::string* predicate = structure.tables.find(alias);
    // The whole-row binding stays when the variable no longer binds the alias's whole row, or the
    // alias reads a predicate with no rules in the program.
    if (bound == nullptr || *bound != whole_row || predicate == nullptr ||
        !program.rules_by_predicate().contains(*predicate)) {
      continue;
    }
    std::vector<std::string> columns =
        PemoraProgram::predicate_columns(program.rules(), *predicate);
    // A head that passes on a whole record (P(..r)) has the columns of the row it reads.
    if (std::ranges::find(columns, "*") != columns.end()) {
      auto read = PemoraProgram::row_columns(program.rules(), *predicate);
      // When row_columns cannot tell the columns of the row passed on, the rest is left as it is.
      if (!read) continue;
      columns = std::move(*read);
    }
    Json::Array fields;
    for (const std::string& column : columns) {
      // The value columns are never expanded, and neither is any column the rest leaves out.
      if (column == parser::kValueColumn || column == "quorvel_value") continue;
      if (std::ranges::find(left_out, column) != left_out.end()) continue;
      const rule_translate::TableColumn key{alias, column};
      std::string field_variable;
      // A column already bound to a variable reuses it, so the record agrees with the rule's other
      // reads; otherwise a fresh variable is bound in both maps.
      if (const std::string* existing = structure.vars_map.find(key)) {
        field_variable = *existing;
      } else {
        field_variable = structure.names_allocator.alloc_variable();
        structure.vars_map.insert_or_assign(key, field_variable);
        structure.inv_vars_map.insert_or_assign(field_variable, key);
      }
      fields.push_back(parser::make_record_field(column, parser::make_var_expr(field_variable)));
    }
    // The whole-row binding is replaced by a unification, e.g. r = {a: x1, b: x2} for a row with
    // columns a and b.
    structure.vars_map.erase(whole_row);
    structure.inv_vars_map.erase(variable);
    structure.vars_unification.emplace_back(parser::make_var_expr(variable),
                                            parser::make_record(std::move(fields)));
  }
}

std::optional<std::string> whole_row_read_as_value(const rule_translate::RuleStructure& structure) {
  // Returns the first whole-row binding that is not a rest and is mentioned by a select column,
  // constraint or unnested list. It names the predicate the alias reads, or the alias itself when
  // the tables map has none.
  for (const auto& [variable, bound] : structure.inv_vars_map) {
    if (bound.second != "*" || structure.except_columns.contains(variable)) continue;
    std::size_t uses = 0;
    for (const auto& [column, expression] : structure.select) {
      // A head column that is the row itself selects the row's columns, as it always has.
      if (rule_translate::extract_var_name(expression) == variable) continue;
      uses += rule_translate::count_variable(expression, variable);
    }
    for (const Json& condition : structure.constraints) {
      uses += rule_translate::count_variable(condition, variable);
    }
    for (const auto& [element, list] : structure.unnestings) {
      uses += rule_translate::count_variable(list, variable);
    }
    if (uses == 0) continue;
    const std::string* predicate = structure.tables.find(bound.first);
    return predicate != nullptr ? *predicate : bound.first;
  }
  return std::nullopt;
}

void expand_passed_record(rule_translate::RuleStructure& structure, const PemoraProgram& program) {
  const Json* passed = structure.select.find("*");
  // With no "*" in the select, nothing is passed on.
  if (passed == nullptr) return;
  if (const Json* variable = passed->find(keys::kVariable)) {
    const rule_translate::TableColumn* bound =
        structure.inv_vars_map.find(variable->at(keys::kVarName).as_var_name());
    // A variable bound to a table's whole row is left as it is here.
    if (bound != nullptr && bound->second == "*") return;
  }
  auto columns = PemoraProgram::row_columns(program.rules(), structure.this_predicate_name);
  // When the columns of this rule's own predicate cannot be told, the record stays one column.
  if (!columns) return;
  // A record literal gives its fields' own expressions; any other record, its fields read.
  std::map<std::string, const Json*, std::less<>> literal_fields;
  if (const Json* record = passed->find(keys::kRecord)) {
    for (const Json& field : record->at(keys::kFieldValue).as_array()) {
      literal_fields.emplace(parser::field_name(field.at(keys::kField)),
                             &field.at(keys::kValue).at(keys::kExpression));
    }
  }
  rule_translate::InsertionOrderedMap<std::string, Json> select;
  std::vector<std::string> expanded;
  // Rebuilds the select in order, with the record's fields where "*" stood; a field the head names
  // itself keeps the head's own expression.
  for (const auto& [column, expression] : structure.select) {
    if (column != "*") {
      select.insert_or_assign(column, expression.clone());
      continue;
    }
    for (const std::string& field : *columns) {
      if (structure.select.contains(field)) continue;
      auto literal = literal_fields.find(field);
      // Each field takes the literal's own expression, or else a subscript of the passed
      // expression such as r.a.
      select.insert_or_assign(field, literal != literal_fields.end()
                                         ? literal->second->clone()
                                         : parser::make_subscript(expression, field));
      expanded.push_back(field);
    }
  }
  structure.select = std::move(select);
  // A distinct rule groups by every column the record became, not by the record.
  auto grouped = std::ranges::find(structure.distinct_vars, "*");
  // The "*" in distinct_vars is replaced in place by the expanded fields, keeping every other
  // grouping column's position.
  if (grouped != structure.distinct_vars.end()) {
    grouped = structure.distinct_vars.erase(grouped);
    structure.distinct_vars.insert(grouped, expanded.begin(), expanded.end());
  }
}

// Runs with no role check, unlike passed_record_step.
void rest_fields_step(RuleRewrite& rewrite) {
  expand_rest_fields(rewrite.structure, rewrite.program, rewrite.rule);
}

void passed_record_step(RuleRewrite& rewrite) {
  // Only a rule in the Table role has its passed record expanded; rules in other roles keep "*".
  if (rewrite.options.role == RuleRole::Table) {
    expand_passed_record(rewrite.structure, rewrite.program);
  }
}

}  // namespace quorvel::compiler::universe
