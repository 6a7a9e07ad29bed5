// The interface through which expression and rule translation ask the compilation driver for SQL
// that only the driver can write: tables, nested rules, and the types of columns and records.
#pragma once

#include <cstddef>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/type_inference/types.h"
#include "parser/json.h"
#include "support/try.h"

namespace quorvel::compiler::expr_translate {

class ExprTranslator;

// The combines of a select list that are joined as their aggregates grouped by key rather than
// written as subqueries: the table aliases of the rule a join may hang on, and each join's text
// ("LEFT JOIN (...) AS alias ON ...") with the alias it hangs on. Each join is a table more in
// the rule's FROM: past `room` joins the engine would refuse the statement (SQLite's 64 tables),
// and a combine stays a subquery.
struct KeyedJoins {
  std::vector<std::string> anchors;
  // The predicate each anchor reads, in the order of `anchors`.
  std::vector<std::string> predicates;
  std::vector<std::pair<std::string, std::string>> joins;
  // A table of the rule is filtered by a condition of its own: joined to it, an anchor may keep
  // few of its keys.
  bool filtered = false;
  std::size_t room = std::numeric_limits<std::size_t>::max();
};

// A combine's SQL: a scalar subquery's SELECT statement, or with `join` the value read from the
// join that the rule around it makes (`KeyedJoins`).
struct CombineSql {
  std::string sql;
  std::optional<std::pair<std::string, std::string>> join;
};

// Variable name to its inferred type.
using VariableTypes = std::map<std::string, type_inference::Type, std::less<>>;

// A subquery that tests a row of the rule around for rows of its own. Without `key`, the
// statement reads the rule's variables where it needs them (EXISTS). With `key`, the SQL of an
// expression of the rule around, the statement reads nothing of that rule and selects the values
// the key is looked up among (`key IN (statement)`).
// With `condition` (and no key), the statement reads no table: it has a row, before any
// aggregate, exactly where that condition of the row around is true (`note_statement_condition`).
struct RowsTest {
  std::string statement;
  std::optional<std::string> key;
  std::optional<std::string> condition;
};

// A table a rule reads kept to the rows whose keys another table of the rule gives
// (`universe/restricted_aggregates.h`): the conjuncts of the test for such a row, over variables of
// their own, and for each key column the variable of the test it equals.
struct RowRestriction {
  struct Key {
    std::string column;
    std::string variable;
  };
  parser::Json conjuncts;
  std::vector<Key> keys;
};

class SubqueryTranslator {
 public:
  virtual ~SubqueryTranslator() = default;

  // The SQL that stands for the named predicate's table in a FROM clause: a table name, a WITH
  // table's name or a parenthesised subquery, usable before " AS " and an alias.
  [[nodiscard]] virtual std::expected<std::string, CompileError> translate_table(
      std::string_view predicate) = 0;

  // `translate_table` of a predicate whose rows are kept to those `restriction` tests for; the
  // table itself where the translator writes no such statement.
  [[nodiscard]] virtual std::expected<std::string, CompileError> translate_restricted_table(
      std::string_view predicate, const RowRestriction& restriction) {
    static_cast<void>(restriction);
    return translate_table(predicate);
  }

  // The SELECT statement of a nested rule (with "head" and "body"), written so that it may read
  // the outer rule's variables through the outer translator's vocabulary. The caller wraps it in
  // parentheses.
  [[nodiscard]] virtual std::expected<std::string, CompileError> translate_rule(
      const parser::Json& rule, const ExprTranslator& outer, const VariableTypes& outer_types,
      bool is_combine) = 0;

  // A combine's SQL where the rule around it may join it (`outer.keyed_joins`): its aggregate
  // grouped by the values it equals with that rule's variables, when that is all it reads of
  // them, else the subquery `translate_rule` writes.
  [[nodiscard]] virtual std::expected<CombineSql, CompileError> translate_joined_combine(
      const parser::Json& combine, const ExprTranslator& outer, const VariableTypes& outer_types) {
    QUORVEL_TRY(std::string sql, translate_rule(combine, outer, outer_types, /*is_combine=*/true));
    return CombineSql{.sql = std::move(sql), .join = std::nullopt};
  }

  // The test of a rule whose rows are only tested for existence, written so that it may read the
  // outer rule's variables, as `translate_rule` writes a combine's.
  [[nodiscard]] virtual std::expected<RowsTest, CompileError> translate_semi_join(
      const parser::Json& rule, const ExprTranslator& outer, const VariableTypes& outer_types) {
    auto statement = translate_rule(rule, outer, outer_types, /*is_combine=*/true);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return RowsTest{
        .statement = std::move(*statement), .key = std::nullopt, .condition = std::nullopt};
  }

  // The statement of a distinct rule reading the outer rule's variables whose rows are made
  // distinct around it (`ExprTranslator::convert_semi_join_matches`): it may be a bag.
  [[nodiscard]] virtual std::expected<std::string, CompileError> translate_semi_join_rows(
      const parser::Json& rule, const ExprTranslator& outer, const VariableTypes& outer_types) {
    return translate_rule(rule, outer, outer_types, /*is_combine=*/false);
  }

  // The test of whether a combine's body has rows: the same tables and conditions as
  // `translate_rule` writes, with the distinct predicates the body reads inlined, and with a
  // constant selected in place of the aggregate (for EXISTS) unless `keep_aggregate` (for the
  // null test of the aggregate); or the values a key is looked up among. None where the
  // translator writes no such statement; the caller then writes the combine.
  [[nodiscard]] virtual std::optional<std::expected<RowsTest, CompileError>> translate_existence(
      const parser::Json& /*combine*/, const ExprTranslator& /*outer*/,
      const VariableTypes& /*outer_types*/, bool /*keep_aggregate*/) {
    return std::nullopt;
  }

  // The PostgreSQL type of the value a combine yields, when known.
  [[nodiscard]] virtual std::optional<std::string> combine_psql_type(
      const parser::Json& combine) = 0;

  // The type of the value a combine yields, as far as its aggregation and the columns its body
  // reads tell; `outer` types what the combine reads of the rule around it. Any when unknown.
  [[nodiscard]] virtual type_inference::Type combine_type(const parser::Json& combine,
                                                          const ExprTranslator& outer) {
    static_cast<void>(combine);
    static_cast<void>(outer);
    return type_inference::Type::any();
  }

  // The PostgreSQL type name of a predicate's column; only on psql, and only for named types.
  [[nodiscard]] virtual std::optional<std::string> column_psql_type(std::string_view predicate,
                                                                    std::string_view column) = 0;

  // Whether a predicate's column holds a record's field of unknown type passed on whole
  // (`PemoraProgram::holds_unsettled_field`).
  [[nodiscard]] virtual bool holds_unsettled_field(std::string_view predicate,
                                                   std::string_view column) {
    static_cast<void>(predicate);
    static_cast<void>(column);
    return false;
  }

  // The inferred type of a predicate's column, absent when unknown.
  [[nodiscard]] virtual std::optional<type_inference::Type> column_type(
      std::string_view predicate, std::string_view column) = 0;

  // Told by rule translation of each statement it wrote that reads the one-row singleton alone,
  // without groups, filtered by `condition` (its conditions joined by AND): the statement has that
  // row, before any aggregate, exactly where the condition is true. A test for rows may take it.
  virtual void note_statement_condition(const std::string& statement, std::string condition) {
    static_cast<void>(statement);
    static_cast<void>(condition);
  }

  // Records a record type, so that on psql its composite type is defined before it is used.
  virtual void register_record_type(const type_inference::Type& record) = 0;
};

}  // namespace quorvel::compiler::expr_translate
