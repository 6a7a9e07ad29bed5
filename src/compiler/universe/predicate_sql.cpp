// The SQL of one predicate from all its rules: one SELECT, a union of SELECTs, or one VALUES
// table of constant rows; the predicate's ordering and limit come last.
#include "compiler/universe/predicate_sql.h"

#include <algorithm>
#include <array>
#include <expected>
#include <iterator>
#include <ranges>

#include "compiler/dialects/dialects.h"
#include "compiler/dialects/indent.h"
#include "compiler/dialects/quoted_text.h"
#include "compiler/expr_translate/task_machine.h"
#include "compiler/rule_translate/head_columns.h"
#include "compiler/rule_translate/rule_variables.h"
#include "compiler/universe/merged_alternatives.h"
#include "compiler/universe/universe.h"
#include "compiler/universe/universe_subquery_translator.h"
#include "parser/deferred_facts.h"
#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/readers.h"
#include "support/fault.h"
#include "support/stack_guard.h"
#include "support/steps.h"
#include "support/text.h"
#include "support/try.h"

namespace quorvel::compiler::universe {

using parser::Json;
using rule_translate::different_columns;
using rule_translate::head_columns;
using rule_translate::head_field_list;
using rule_translate::same_field_keys;
using support::ascii_upper;
using support::join;
using support::trim_blanks;

namespace {

// The items of a select list, split at commas outside quoted texts and brackets; a quoted text
// ends where the engine's own literal rules end it.
std::vector<std::string_view> split_select_items(std::string_view list,
                                                 const dialects::Dialect& dialect) {
  std::vector<std::string_view> items;
  std::size_t start = 0;
  long depth = 0;
  for (std::size_t i = 0; i < list.size();) {
    if (std::size_t end = dialects::quoted_text_end(list, i, dialect); end != i) {
      i = end;
      continue;
    }
    char c = list[i];
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 0) {
      items.push_back(list.substr(start, i - start));
      start = i + 1;
    }
    ++i;
  }
  items.push_back(list.substr(std::min(start, list.size())));
  return items;
}

std::string limit_text(const annotations::Annotations& annotations, std::string_view predicate) {
  auto limit = annotations.limit_of(predicate);
  return limit ? " LIMIT " + std::to_string(*limit) : std::string();
}

using ConstantRow = std::vector<std::pair<std::string, std::string>>;

bool same_columns(const ConstantRow& row, const ConstantRow& first) {
  if (row.size() != first.size()) return false;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (row[i].second != first[i].second) return false;
  }
  return true;
}

// SQLite refuses a compound SELECT of more than this many terms.
constexpr std::size_t kMaxCompoundTerms = 500;

// One constant table of constant rows (a VALUES list, or the engine's own form): on databricks
// for any union of such rows; elsewhere for a union longer than a compound SELECT may be (a
// constant table is under no such cap, and engines read it much faster than a union of
// single-row SELECTs).
std::optional<std::string> values_table(const std::vector<std::string>& sqls,
                                        const annotations::Annotations& annotations,
                                        const dialects::Dialect& dialect,
                                        std::string_view predicate) {
  if (sqls.size() < 2) return std::nullopt;
  // A short union of rows whose types the engine would not unite is a table too.
  const bool short_union =
      !dialect.writes_constant_unions_as_values() && sqls.size() <= kMaxCompoundTerms;
  std::vector<ConstantRow> rows;
  for (const std::string& sql : sqls) {
    auto row = constant_select(sql, dialect);
    if (!row || (!rows.empty() && !same_columns(*row, rows.front()))) return std::nullopt;
    rows.push_back(std::move(*row));
  }
  std::vector<std::string> columns;
  for (const auto& [_, column] : rows.front()) columns.push_back(column);
  std::vector<std::string> cells;
  for (ConstantRow& row : rows) {
    for (auto& [value, _] : row) cells.push_back(std::move(value));
  }
  if (short_union && !dialect.unites_constant_rows_as_table(cells, columns.size())) {
    return std::nullopt;
  }
  auto table = dialect.constant_table(cells, columns, "UNUSED_TABLE_NAME");
  if (!table) return std::nullopt;
  return *table + annotations.order_by_clause(predicate) + annotations.limit_clause(predicate);
}

// A fact's literal as a VALUES row holds it, written straight: a finite number, a text or a
// truth value (`kind` tells which, for the check against the rule's own SQL), or null; none for
// anything else, which is written through the rule as any other.
std::optional<std::expected<std::string, CompileError>> literal_sql(
    parser::LiteralKind literal, std::string_view text, const dialects::Dialect& dialect,
    int& kind) {
  switch (literal) {
    case parser::LiteralKind::Number: {
      const bool finite = !text.empty() && std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
      });
      if (!finite) return std::nullopt;
      if (text.find('.') == std::string_view::npos) {
        kind = 0;
        return std::string(text);
      }
      kind = 1;
      return dialect.float_literal(std::string(text));
    }
    case parser::LiteralKind::String: kind = 2; return dialects::text_literal(dialect, text);
    case parser::LiteralKind::Bool: kind = 3; return std::string(text == "true" ? "true" : "false");
    case parser::LiteralKind::Null:
      // Written as the column's type asks: taken from the first null the rule's own SQL writes.
      kind = 4;
      return std::string("NULL");
  }
  return std::nullopt;
}

// literal_sql of a fact's field, read from its tree.
std::optional<std::expected<std::string, CompileError>> plain_literal(
    const Json& field, const dialects::Dialect& dialect, int& kind) {
  const Json* value = field.find(keys::kValue);
  const Json* expression = value != nullptr ? value->find(keys::kExpression) : nullptr;
  const Json* literal = expression != nullptr ? expression->find(keys::kLiteral) : nullptr;
  if (literal == nullptr || !literal->is_object()) return std::nullopt;
  if (const Json* number = literal->find(keys::kTheNumber)) {
    if (number->is_int()) {
      return literal_sql(parser::LiteralKind::Number, std::to_string(number->as_int()), dialect,
                         kind);
    }
    const Json* inner = number->is_object() ? number->find(keys::kNumber) : nullptr;
    if (inner == nullptr || !inner->is_str()) return std::nullopt;
    return literal_sql(parser::LiteralKind::Number, inner->as_str(), dialect, kind);
  }
  if (const Json* text = literal->find(keys::kTheString)) {
    if (text->is_object()) text = text->find(keys::kTheString);
    if (text == nullptr || !text->is_str()) return std::nullopt;
    return literal_sql(parser::LiteralKind::String, text->as_str(), dialect, kind);
  }
  if (const Json* truth = literal->find(keys::kTheBool)) {
    if (truth->is_object()) truth = truth->find(keys::kTheBool);
    if (truth == nullptr || !truth->is_str()) return std::nullopt;
    return literal_sql(parser::LiteralKind::Bool, truth->as_str(), dialect, kind);
  }
  if (literal->contains(keys::kTheNull) || literal->contains(keys::kNull)) {
    return literal_sql(parser::LiteralKind::Null, "null", dialect, kind);
  }
  return std::nullopt;
}

// The rule of a predicate's `index`th fact and the types inference gave it. A predicate kept as
// rows has trees for its tree rows only; another row's tree is built here, typed as every fact
// alike one before it is: with no variable types.
std::pair<Statement, const expr_translate::VariableTypes*> fact_rule(
    const PemoraProgram& program, std::string_view predicate,
    const std::vector<Statement>& rules_of, const FactRows* rows, std::size_t index) {
  if (rows == nullptr) return {rules_of[index], program.rule_types(predicate, index)};
  auto tree = std::ranges::lower_bound(rows->tree_rows, index);
  if (tree != rows->tree_rows.end() && *tree == index) {
    const auto position = static_cast<std::size_t>(tree - rows->tree_rows.begin());
    return {rules_of[position], program.rule_types(predicate, position)};
  }
  static const expr_translate::VariableTypes kNoTypes;
  const auto& [form, statement] = rows->statements[index];
  Json fact = parser::deferred_fact_tree(form, statement);
  fact.at_mut(keys::kHead).set(keys::kPredicateName, Json(predicate));
  return {std::make_shared<const Json>(std::move(fact)),
          program.rule_types(predicate, 0) != nullptr ? &kNoTypes : nullptr};
}

constexpr int kLiteralKinds = 5;
constexpr int kNullKind = 4;

// The terms of a union as SQLite takes them: a union longer than a compound SELECT may be is
// nested, each group of terms a table of the level above.
std::vector<std::string> capped_union_terms(std::vector<std::string> terms,
                                            const dialects::Dialect& dialect) {
  while (terms.size() > kMaxCompoundTerms) {
    std::vector<std::string> groups;
    for (std::size_t at = 0; at < terms.size(); at += kMaxCompoundTerms) {
      const std::size_t stop = std::min(terms.size(), at + kMaxCompoundTerms);
      std::vector<std::string> group(terms.begin() + static_cast<std::ptrdiff_t>(at),
                                     terms.begin() + static_cast<std::ptrdiff_t>(stop));
      const std::string sql =
          "SELECT * FROM (\n" + join(group, " UNION ALL\n") + "\n) AS UNUSED_TABLE_NAME";
      groups.push_back(dialects::indent2("\n" + dialects::indent2(sql, dialect) + "\n", dialect));
    }
    terms = std::move(groups);
  }
  return terms;
}

}  // namespace

std::optional<CompileError> PemoraProgram::function_without_table(
    std::string_view predicate) const {
  auto positions = rules_by_predicate().find(predicate);
  if (positions == rules_by_predicate().end()) return std::nullopt;
  for (std::size_t position : positions->second) {
    const Json& rule = *rules()[position].second;
    const NameSet inputs =
        rule_translate::vars::free_function_inputs(rule, parts_.functions_of_arguments);
    if (inputs.empty()) continue;
    std::string listed;
    for (const std::string& input : inputs) {
      if (!listed.empty()) listed += ", ";
      listed += input;
    }
    return CompileError("'" + std::string(predicate) + "' is a function of its arguments (" +
                            listed +
                            "): it has no table of its own, and is written where a rule calls it.",
                        parser::full_text(rule));
  }
  return std::nullopt;
}

std::optional<std::expected<std::string, CompileError>> Request::fact_values_table(
    std::string_view predicate, const std::vector<Statement>& rules_of, const FactRows* rows,
    bool fresh_names) {
  const dialects::Dialect& dialect = program_.dialect();
  const std::size_t count = rows != nullptr ? rows->size() : rules_of.size();
  if (count < 2 || (!dialect.writes_constant_unions_as_values() && count <= kMaxCompoundTerms)) {
    return std::nullopt;
  }
  if (std::ranges::any_of(rules_of, [](const Statement& rule) {
        return rule->contains(keys::kBody) || rule->contains(keys::kDistinctDenoted);
      })) {
    return std::nullopt;
  }
  // A fact's row as the rule's own SQL writes it; the first fact's gives the columns' text.
  auto written_row = [&](std::size_t index) -> std::optional<ConstantRow> {
    if (fresh_names) names_allocator_ = program_.new_names_allocator();
    const auto [rule, types] = fact_rule(program_, predicate, rules_of, rows, index);
    auto written = single_rule_sql(*rule, {.inferred_types = types});
    if (!written || written->sql.starts_with("/* nil */")) return std::nullopt;
    return constant_select(written->sql, dialect);
  };
  std::optional<ConstantRow> first = written_row(0);
  if (!first) return std::nullopt;
  const std::vector<std::string> names = head_columns(*rules_of.front());
  if (names.size() != first->size()) return std::nullopt;
  // Each (column, kind of literal) is written once through the rule and compared with the
  // straight writing: any difference (a cast the column's type asks for) leaves the predicate to
  // the general path.
  const Json::Array& first_fields = head_field_list(*rules_of.front());
  std::vector<std::array<bool, kLiteralKinds>> checked(names.size());
  std::vector<std::string> null_text(names.size());
  std::vector<std::string> cells;
  cells.reserve(count * names.size());  // grown by doubling, it would hold half again at the end
  std::vector<std::string> values;
  std::vector<int> kinds(names.size(), 0);
  // The row's literals written straight, each with its kind; false where a literal is none that
  // is written so.
  auto straight_row = [&](std::size_t index) {
    auto put = [&](std::size_t column,
                   std::optional<std::expected<std::string, CompileError>> literal) {
      if (!literal || !*literal) return false;
      values.push_back(kinds[column] == kNullKind && checked[column][kNullKind]
                           ? null_text[column]
                           : std::move(**literal));
      return true;
    };
    if (rows != nullptr) {
      const std::span<const parser::FactLiteral> row = rows->row(index);
      if (row.size() != names.size()) return false;
      for (std::size_t column = 0; column < row.size(); ++column) {
        const parser::FactLiteral& cell = row[column];
        if (!put(column, literal_sql(cell.kind, cell.value, dialect, kinds[column]))) return false;
      }
      return true;
    }
    const Json::Array& fields = head_field_list(*rules_of[index]);
    if (fields.size() != names.size()) return false;
    for (std::size_t column = 0; column < fields.size(); ++column) {
      const Json& key = fields[column].at(keys::kField);
      if (key != first_fields[column].at(keys::kField) &&
          parser::field_name(key) != names[column]) {
        return false;
      }
      if (!put(column, plain_literal(fields[column], dialect, kinds[column]))) return false;
    }
    return true;
  };
  for (std::size_t index = 0; index < count; ++index) {
    values.clear();
    std::ranges::fill(kinds, 0);
    bool plain = straight_row(index);
    // The general path reads each fact's SELECT back and leaves the VALUES form where it cannot
    // (a text holding SELECT or FROM, say): the row written straight is read back the same way.
    if (plain) {
      std::string select = "SELECT";
      for (std::size_t column = 0; column < names.size(); ++column) {
        select +=
            (column == 0 ? "\n  " : ",\n  ") + values[column] + " AS " + (*first)[column].second;
      }
      std::optional<ConstantRow> read = constant_select(select, dialect);
      plain = read && same_columns(*read, *first) &&
              std::ranges::equal(*read, values, {}, [](const auto& item) { return item.first; });
    }
    const bool unchecked =
        plain && std::ranges::any_of(std::views::iota(std::size_t{0}, names.size()),
                                     [&](std::size_t c) { return !checked[c][kinds[c]]; });
    if (!plain || unchecked || index == 0) {
      std::optional<ConstantRow> row = index == 0 ? first : written_row(index);
      if (!row || !same_columns(*row, *first)) return std::nullopt;
      if (plain) {
        for (std::size_t column = 0; column < names.size(); ++column) {
          if (kinds[column] == kNullKind) {
            null_text[column] = (*row)[column].first;
          } else if ((*row)[column].first != values[column]) {
            return std::nullopt;
          }
          checked[column][kinds[column]] = true;
        }
      }
      values.clear();
      for (auto& [value, _] : *row) values.push_back(std::move(value));
    }
    std::ranges::move(values, std::back_inserter(cells));
  }
  std::vector<std::string> columns;
  for (const auto& [_, column] : *first) columns.push_back(column);
  auto table = dialect.constant_table(cells, columns, "UNUSED_TABLE_NAME");
  if (!table) return std::nullopt;
  cells = {};  // the table holds their text now
  return std::move(*table) + program_.annotations().order_by_clause(predicate) +
         program_.annotations().limit_clause(predicate);
}

std::string Request::nil_statement_of(std::string_view predicate, const Json& rule) {
  std::vector<std::string> columns = head_columns(rule);
  if (columns.empty()) columns.emplace_back("atom");  // as a rule of a head without fields
  UniverseSubqueryTranslator subqueries(*this);
  std::vector<std::string> items;
  for (const std::string& column : columns) {
    std::string item = "NULL";
    // PostgreSQL would read an untyped null as a text.
    if (auto type = subqueries.column_psql_type(predicate, column)) {
      item = "CAST(NULL AS " + *type + ")";
    }
    items.push_back(item + " AS " + dialects::sql_column(column, program_.dialect()));
  }
  std::string statement(kNilStatement);
  statement.replace(statement.find("NULL"), 4, join(items, ", "));
  return statement;
}

std::expected<std::string, CompileError> Request::predicate_sql_ext(std::string_view predicate,
                                                                    bool fresh_names) {
  const support::StackLevel stack_level;
  std::vector<Statement> rules_of = program_.get_predicate_rules(predicate);
  if (rules_of.empty()) {
    // Its rules moved aside when it was proven empty (so were those of a recursion whose base is
    // declared with nil): it has no rows.
    if (std::vector<Statement> moved =
            program_.get_predicate_rules("Nullified" + std::string(predicate));
        !moved.empty()) {
      return nil_statement_of(predicate, *moved.front());
    }
    return std::unexpected(CompileError("No rules are defining '" + std::string(predicate) +
                                        "', but compilation was requested."));
  }
  if (rules_of.size() == 1) {
    if (fresh_names) names_allocator_ = program_.new_names_allocator();
    QUORVEL_TRY(RuleSql written,
                single_rule_sql(*rules_of.front(),
                                {.inferred_types = program_.rule_types(predicate, 0),
                                 .nil_is_error = !program_.nil_by_intent().contains(predicate)}));
    std::string& sql = written.sql;
    // The statement of no rows has none of the columns an ordering names.
    if (sql.starts_with("/* nil */")) return nil_statement_of(predicate, *rules_of.front());
    return sql + program_.annotations().order_by_clause(predicate) +
           limit_text(program_.annotations(), predicate);
  }

  std::vector<const Json*> rules;
  rules.reserve(rules_of.size());
  for (const Statement& rule : rules_of) rules.push_back(rule.get());
  if (auto error = different_columns(predicate, rules)) return std::unexpected(*error);
  const FactRows* rows = program_.fact_rows(predicate);
  if (rows != nullptr && rows->tree_rows.size() != rules_of.size()) {
    support::fault("a predicate kept as rows with rules other than its tree rows");
  }
  if (auto values = fact_values_table(predicate, rules_of, rows, fresh_names)) {
    return std::move(*values);
  }
  if (rows == nullptr && program_.dialect().forms().merged_alternatives) {
    std::expected<Json, MergeDecline> merged = merged_alternatives(rules_of, program_);
    if (!merged && merged.error() != MergeDecline::OneRule && support::form_reasons_enabled()) {
      support::report_form_declined("merged_alternatives", predicate,
                                    merge_decline_name(merged.error()));
    }
    if (merged) {
      if (fresh_names) names_allocator_ = program_.new_names_allocator();
      QUORVEL_TRY(RuleSql written,
                  single_rule_sql(*merged, {.inferred_types = program_.rule_types(predicate, 0)}));
      const std::string& sql = written.sql;
      // A nil rule is the union's to report.
      if (!sql.starts_with("/* nil */")) {
        return sql + program_.annotations().order_by_clause(predicate) +
               limit_text(program_.annotations(), predicate);
      }
    }
  }
  std::vector<std::string> sqls;
  const std::size_t count = rows != nullptr ? rows->size() : rules_of.size();
  for (std::size_t index = 0; index < count; ++index) {
    const auto [statement, types] = fact_rule(program_, predicate, rules_of, rows, index);
    const Json& rule = *statement;
    if (rule.contains(keys::kDistinctDenoted)) {
      return std::unexpected(CompileError(
          "For distinct denoted predicates multiple rules are not currently supported. Consider "
          "taking union of bodies manually.",
          parser::full_text(rule)));
    }
    if (fresh_names) names_allocator_ = program_.new_names_allocator();
    QUORVEL_TRY(RuleSql written, single_rule_sql(rule, {.inferred_types = types}));
    if (written.sql.starts_with("/* nil */")) continue;
    sqls.push_back(std::move(written.sql));
  }
  if (auto values = values_table(sqls, program_.annotations(), program_.dialect(), predicate))
    return *values;
  if (sqls.empty()) {
    // Declared with nil by every rule, as the single rule of such a predicate is.
    if (program_.nil_by_intent().contains(predicate)) {
      return nil_statement_of(predicate, *rules_of.front());
    }
    return std::unexpected(
        CompileError("All disjuncts are nil for predicate '" + std::string(predicate) + "'."));
  }
  // Indented only here: a union written as one VALUES table needs no terms.
  std::vector<std::string> indented;
  indented.reserve(sqls.size());
  for (const std::string& sql : sqls) {
    indented.push_back(dialects::indent2("\n" + dialects::indent2(sql, program_.dialect()) + "\n",
                                         program_.dialect()));
  }
  if (program_.dialect().caps_compound_selects()) {
    indented = capped_union_terms(std::move(indented), program_.dialect());
  }
  return "SELECT * FROM (\n" + join(indented, " UNION ALL\n") + "\n) AS UNUSED_TABLE_NAME " +
         program_.annotations().order_by_clause(predicate) + " " +
         limit_text(program_.annotations(), predicate);
}

std::vector<std::string> PemoraProgram::predicate_columns(const RuleList& rules,
                                                          std::string_view predicate) {
  for (const auto& [name, rule] : rules) {
    if (name != predicate) continue;
    std::vector<std::string> columns;
    for (const Json& field :
         rule->at(keys::kHead).at(keys::kRecord).at(keys::kFieldValue).as_array()) {
      columns.push_back(parser::field_name(field.at(keys::kField)));
    }
    return columns;
  }
  return {};
}

namespace {

// The variable a field's value names, or none.
const std::string* field_variable(const Json& field) {
  const Json* value = field.find(keys::kValue);
  const Json* expression = value != nullptr ? value->find(keys::kExpression) : nullptr;
  const Json* variable = expression != nullptr ? expression->find(keys::kVariable) : nullptr;
  const Json* name = variable != nullptr ? variable->find(keys::kVarName) : nullptr;
  return name != nullptr && name->is_str() ? &name->as_str() : nullptr;
}

bool is_left_out(const Json& field, const std::string& column) {
  const Json* except = field.find(keys::kExcept);
  if (except == nullptr || !except->is_array()) return false;
  return std::ranges::any_of(except->as_array(), [&column](const Json& name) {
    return name.is_str() && name.as_str() == column;
  });
}

// Calls `visit(atom, field)` for every field of every atom of the rule's body, in order, until
// it returns true.
template <typename Visit>
void visit_atom_fields(const Json& rule, Visit visit) {
  const Json* body = rule.find(keys::kBody);
  if (body == nullptr) return;
  for (const Json& conjunct : body->at(keys::kConjunction).at(keys::kConjunct).as_array()) {
    const Json* predicate = conjunct.find(keys::kPredicate);
    const Json* record_of = predicate != nullptr ? predicate->find(keys::kRecord) : nullptr;
    const Json* fields = record_of != nullptr ? record_of->find(keys::kFieldValue) : nullptr;
    if (fields == nullptr) continue;
    for (const Json& read : fields->as_array()) {
      if (visit(*predicate, read)) return;
    }
  }
}

// The body atom field that reads the row a head's rest field passes on (T(..r) for P(..r)).
const Json* read_row(const Json& rule, const Json& head_field, const Json** atom) {
  const std::string* record = field_variable(head_field);
  if (record == nullptr) return nullptr;
  const Json* found = nullptr;
  visit_atom_fields(rule, [&](const Json& predicate, const Json& read) {
    const Json* name = read.find(keys::kField);
    if (name == nullptr || !name->is_str() || name->as_str() != "*") return false;
    const std::string* variable = field_variable(read);
    if (variable == nullptr || *variable != *record) return false;
    *atom = &predicate;
    found = &read;
    return true;
  });
  return found;
}

const Json::Array& head_fields(const Json& rule) {
  return rule.at(keys::kHead).at(keys::kRecord).at(keys::kFieldValue).as_array();
}

bool is_rest(const Json& field) {
  const Json* name = field.find(keys::kField);
  return name != nullptr && name->is_str() && name->as_str() == "*";
}

// The columns of the body's atoms (predicate, column) whose value is the variable `name`.
std::vector<std::pair<std::string, std::string>> columns_giving(const Json& rule,
                                                                std::string_view name) {
  std::vector<std::pair<std::string, std::string>> columns;
  visit_atom_fields(rule, [&](const Json& predicate, const Json& read) {
    const std::string* variable = field_variable(read);
    if (variable != nullptr && *variable == name && !is_rest(read)) {
      columns.emplace_back(predicate.at(keys::kPredicateName).as_str(),
                           parser::field_name(read.at(keys::kField)));
    }
    return false;
  });
  return columns;
}

std::optional<std::vector<std::string>> row_columns_of(const RuleList& rules,
                                                       std::string_view predicate,
                                                       std::vector<std::string_view>& reading) {
  if (std::ranges::find(reading, predicate) != reading.end()) return std::nullopt;
  const auto found = std::ranges::find_if(
      rules, [predicate](const auto& entry) { return entry.first == predicate; });
  if (found == rules.end()) return std::nullopt;
  const Json& rule = *found->second;
  std::vector<std::string> columns;
  for (const Json& field : head_fields(rule)) {
    if (!is_rest(field)) {
      columns.push_back(parser::field_name(field.at(keys::kField)));
      continue;
    }
    const Json* atom = nullptr;
    const Json* read = read_row(rule, field, &atom);
    if (read == nullptr) return std::nullopt;
    reading.push_back(predicate);
    auto read_columns = row_columns_of(rules, atom->at(keys::kPredicateName).as_str(), reading);
    reading.pop_back();
    if (!read_columns) return std::nullopt;
    for (std::string& column : *read_columns) {
      if (column == parser::kValueColumn || is_left_out(*read, column) ||
          is_left_out(field, column)) {
        continue;
      }
      columns.push_back(std::move(column));
    }
  }
  return columns;
}

}  // namespace

std::optional<std::vector<std::string>> PemoraProgram::row_columns(const RuleList& rules,
                                                                   std::string_view predicate) {
  std::vector<std::string_view> reading;
  return row_columns_of(rules, predicate, reading);
}

bool PemoraProgram::holds_unsettled_field(std::string_view predicate,
                                          std::string_view column) const {
  if (!dialect().declares_record_types()) return false;
  std::vector<std::pair<std::string, std::string>> seen;
  std::vector<std::pair<std::string, std::string>> work{
      {std::string(predicate), std::string(column)}};
  while (!work.empty() && seen.size() < kMaxRuleNesting) {
    auto [name, field_name] = std::move(work.back());
    work.pop_back();
    if (std::ranges::find(seen, std::pair{name, field_name}) != seen.end()) continue;
    seen.emplace_back(name, field_name);
    auto type = column_type(name, field_name);
    if (!type || !type->is_any()) continue;
    auto positions = rules_by_predicate().find(name);
    if (positions == rules_by_predicate().end()) continue;
    for (std::size_t index = 0; index < positions->second.size(); ++index) {
      const Json& rule = *rules()[positions->second[index]].second;
      const Json* value = nullptr;
      for (const Json& field : head_fields(rule)) {
        if (!is_rest(field) && parser::field_name(field.at(keys::kField)) == field_name) {
          const Json* held = field.at(keys::kValue).find(keys::kExpression);
          value = held != nullptr && held->is_object() ? held : nullptr;
        }
      }
      if (value == nullptr) continue;
      // A field of unknown type of a record variable.
      if (const Json* subscript = value->find(keys::kSubscript)) {
        const Json& record = subscript->at(keys::kRecord);
        const Json* variable = record.is_object() ? record.find(keys::kVariable) : nullptr;
        auto field =
            expr_translate::translation::constant_field_name(subscript->at(keys::kSubscript));
        const expr_translate::VariableTypes* types = rule_types(name, index);
        if (variable == nullptr || !field || types == nullptr) continue;
        auto typed = types->find(variable->at(keys::kVarName).as_var_name());
        if (typed == types->end() || !typed->second.is_record()) continue;
        if (const type_inference::Type* held = typed->second.field(*field);
            held != nullptr && held->is_any()) {
          return true;
        }
        continue;
      }
      // A variable that a column of another predicate gives.
      const Json* variable = value->find(keys::kVariable);
      if (variable == nullptr) continue;
      const std::string var_name = variable->at(keys::kVarName).as_var_name();
      for (auto& read : columns_giving(rule, var_name)) work.push_back(std::move(read));
    }
  }
  return false;
}

std::optional<std::pair<std::string, std::string>> PemoraProgram::passed_column_source(
    std::string_view predicate, std::string_view column) const {
  auto positions = rules_by_predicate().find(predicate);
  if (positions == rules_by_predicate().end() || positions->second.empty()) return std::nullopt;
  const Json& rule = *rules()[positions->second.front()].second;
  for (const Json& field : head_fields(rule)) {
    if (!is_rest(field)) {
      if (parser::field_name(field.at(keys::kField)) == column) return std::nullopt;
      continue;
    }
    const Json* atom = nullptr;
    const Json* read = read_row(rule, field, &atom);
    if (read == nullptr || is_left_out(*read, std::string(column)) ||
        is_left_out(field, std::string(column))) {
      return std::nullopt;
    }
    return std::pair{atom->at(keys::kPredicateName).as_str(), std::string(column)};
  }
  return std::nullopt;
}

std::optional<std::vector<std::pair<std::string, std::string>>> constant_select(
    std::string_view sql, const dialects::Dialect& dialect) {
  std::string_view text = trim_blanks(sql);
  if (!text.starts_with("SELECT")) return std::nullopt;
  std::string_view rest = text.substr(6);
  std::string upper_rest = ascii_upper(rest);
  if (upper_rest.find(" FROM ") != std::string::npos ||
      upper_rest.find("\nFROM") != std::string::npos ||
      upper_rest.find("SELECT") != std::string::npos) {
    return std::nullopt;
  }
  std::vector<std::pair<std::string, std::string>> row;
  for (std::string_view item : split_select_items(rest, dialect)) {
    item = trim_blanks(item);
    std::size_t as = item.rfind(" AS ");
    if (as == std::string_view::npos) return std::nullopt;
    std::string_view value = trim_blanks(item.substr(0, as));
    std::string_view column = trim_blanks(item.substr(as + 4));
    if (value.empty() || column.empty() ||
        ascii_upper(value).find("STRUCT(") != std::string::npos) {
      return std::nullopt;
    }
    row.emplace_back(std::string(value), std::string(column));
  }
  return row;
}

}  // namespace quorvel::compiler::universe
