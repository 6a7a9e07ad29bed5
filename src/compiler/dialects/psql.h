// The PostgreSQL engine: records are composite types, lists typed arrays.
#pragma once

#include "compiler/dialects/dialect.h"

namespace quorvel::compiler::dialects {

class PostgreSqlDialect : public Dialect {
 public:
  std::string_view name() const override { return "psql"; }
  std::optional<std::string_view> counted_substring() const override {
    return "SUBSTR(CAST({0} AS text), {1}, {2})";
  }

  // --- Values and records ---
  std::string str_literal(std::string_view text) const override;
  bool is_postgresqlish() const override { return true; }
  // Its planner reads the tables of each rule of a union through that rule's literals; merged,
  // the numbers' list joined beside an OR took 2.65 times the union (TPC-H Q7 written as a
  // disjunction, the analytics' A28, at scale 0.1).
  bool joins_merged_variants() const override { return false; }
  // PostgreSQL's text cannot hold the character NUL.
  std::optional<std::string_view> nul_character() const override { return std::nullopt; }
  std::string float_literal(std::string_view text) const override;
  std::string_view double_type() const override { return "double precision"; }
  // A column of nothing but nulls is text to PostgreSQL, which compares text with no number.
  std::optional<std::string> unsettled_value(std::string_view sql,
                                             const type_inference::Type& wanted) const override;
  // A quoted text or a null alone is of no type PostgreSQL can choose an aggregate's form by.
  std::optional<std::string> aggregated_constant(std::string_view sql,
                                                 const type_inference::Type& type) const override;
  // An array of integers and one of numeric or double precision have no equality between them.
  // numeric[] holds every element of either exactly and serves nested arrays alike. Records are
  // composite types of numeric fields already.
  bool compares_in_common_form(const type_inference::Type& type) const override;
  std::string comparable_form(std::string value_sql) const override {
    return "CAST(" + value_sql + " AS numeric[])";
  }
  std::string empty_array_literal() const override { return "'{}'"; }
  std::optional<std::string> typed_array(std::string_view array,
                                         const type_inference::Type& element) const override;
  // The one-element array of the value, sliced to nothing, keeps the value's element type.
  std::optional<std::string> empty_array_like(std::string_view element_sql) const override {
    return "(ARRAY[" + std::string(element_sql) + "])[1:0]";
  }
  // An array of arrays is one array of more dimensions.
  bool holds_lists_of_lists() const override { return false; }
  // The first dimension's length, none of an empty array, whose cardinality is 0.
  std::optional<std::string_view> outer_length_phrase() const override {
    return "COALESCE(ARRAY_LENGTH({0}, 1), CARDINALITY({0}))";
  }
  std::string record_literal(std::span<const RecordLiteralField> fields) const override;
  std::optional<std::string> unsettled_field_read(
      std::string_view field, const type_inference::Type& wanted) const override;
  std::string subscript(std::string_view record, std::string_view field,
                        bool record_is_row) const override;
  bool declares_record_types() const override { return true; }
  bool casts_to_inferred_types() const override { return true; }
  std::string scalar_sql_type(const type_inference::Type& type) const override;

  // --- Ordering ---
  bool nulls_first_by_default(bool descending) const override { return descending; }
  std::string distinct_list(std::string list_sql, const type_inference::Type& element,
                            std::span<const std::string> keys) const override;
  // The records that list puts in order are unnested from the aggregate, which must then read a
  // column of the query around it: one that reads none is listed once where there are rows.
  std::optional<std::string_view> constant_set(const type_inference::Type& element) const override {
    if (!element.is_record()) return std::nullopt;
    return "(CASE WHEN COUNT(*) > 0 THEN ARRAY[{0}] END)";
  }
  std::optional<std::string> first_in_order(std::span<const std::string> keys,
                                            bool greatest) const override;
  std::optional<std::string> ordering_record(std::span<const std::string> keys,
                                             std::string_view sql) const override;
  std::optional<std::string> first_of_records(std::span<const std::string> keys, std::size_t count,
                                              bool greatest) const override;
  bool least_greatest_skip_nulls() const override { return true; }

  // --- Functions ---
  std::string_view log10_function() const override { return "LOG"; }
  bool emulates_format() const override { return true; }
  std::string regex_match_condition(std::string_view text_sql,
                                    std::string_view pattern) const override;
  std::string today_relation_sql() const override;
  std::string now_relation_sql() const override;
  bool decorate_combine_rule() const override { return true; }

  // --- Queries ---
  std::string_view unnest_phrase() const override { return "UNNEST({0}) as {1}"; }
  // An IN list's values take the column's type (a padded character column compares them without
  // their trailing blanks, an integer column reads '1' as 1); an array's are its own, as in the
  // join with the list.
  std::optional<std::string_view> literal_list_membership() const override {
    return "({0} = ANY({1}))";
  }
  // The join compares a padded character column as text, its trailing blanks cut: a row it
  // keeps equals the value as the column's type too (which ignores trailing blanks on both
  // sides), under the same collation; a text or varchar column compares alike. Estimated by the
  // array's type, the IN list is a cast of the column with no statistics, and the aggregate
  // around it is planned for a few rows.
  bool implied_list_in_column_type() const override { return true; }
  // The subquery of a CASE branch runs only where the branch is taken, and the planner does not
  // count its cost where it cannot tell (a lateral join of the rows would be costed for every
  // row, past the cost that compiles the query to machine code: three times the time). One
  // such list a rule, whatever its semi-joins, of as many elements as the product of the rows
  // each meets, counted apart: the planner multiplies the rows it estimates for each list, or
  // for each table of a join of the rows, and past a few semi-joins the estimate passes the cost
  // that compiles the query to machine code (five over three rows: 2.3 s, 24: 9 s).
  std::optional<std::string_view> gated_rows_phrase() const override {
    return "CASE WHEN {1} THEN ARRAY[0] ELSE array_fill(0, ARRAY[({0})::integer]) END";
  }
  // A whole number, a decimal, a date or a truth value: the other side, of another type, is
  // compared as a value of this one or this one as its (int4 = float8 as two float8, never
  // float8 = numeric, whose float8 would round the numeric column); or a text or varchar under
  // a collation that compares bytes (a padded character value would compare a varchar column
  // without its trailing blanks; a nondeterministic collation equals different texts).
  std::optional<std::string_view> kept_equality_test() const override {
    return "(pg_typeof({0})::text IN ('smallint', 'integer', 'bigint', 'numeric', 'date', "
           "'boolean') OR (pg_typeof({0})::text IN ('text', 'character varying') AND "
           "pg_collation_for({0}) IN ('\"default\"', '\"C\"', '\"POSIX\"')))";
  }
  std::string_view unnest_records_phrase() const override {
    return "LATERAL (SELECT UNNEST({0}) AS {1}) AS tarvend_{1}";
  }
  GroupByMode group_by_spec_by() const override { return GroupByMode::Expressions; }
  QueryForms query_forms() const override {
    return {
        .semi_joins = true,
        .lone_tables = true,
        // Its planner makes NOT EXISTS an anti-join; the null test of an aggregate is a
        // subquery computed per row.
        .not_exists = true,
        // A negated distinct predicate is probed for the one row instead of computed whole.
        .negation_inlining = true,
        // Not `keyed_aggregates`: it applies only over the program's own tables (their types
        // proven), which have no index and no statistics, and the planner computes a scalar
        // subquery again for every row: a scan of the table per row, whose estimated cost passes
        // the JIT's threshold even at a few rows (the forms bench's forms-26:Q4 and forms-33:Q1,
        // 10 ms of JIT compilation for a query of 0.1 ms). The join groups the table once.

        // It groups a table in a FROM whole before the join filters its keys.
        .restricted_aggregates = true,
        // A correlated scalar subquery is a nested loop, computed again per row.
        .keyed_combines = true,
        // A nondeterministic collation around wins over the default one inside.
        .keyed_combines_by_keys_around = true,
        // A union of the alternatives joins the rule's tables once for every alternative.
        .merged_alternatives = true,
        .in_lists = true,
        .counted_rows = true,
    };
  }

  // --- Tables and set-up ---
  std::string_view cascading_deletion_word() const override { return " CASCADE"; }
  bool creates_home_schema() const override { return true; }

  // --- Limits ---
  EngineLimits limits() const override {
    return {.planned_join_tables = 32, .result_columns = 1664, .engine_title = "PostgreSQL"};
  }
};

}  // namespace quorvel::compiler::dialects
