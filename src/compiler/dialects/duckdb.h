// The DuckDB engine.
#pragma once

#include "compiler/dialects/dialect.h"

namespace quorvel::compiler::dialects {

class DuckDbDialect : public Dialect {
 public:
  std::string_view name() const override { return "duckdb"; }
  std::optional<std::string_view> counted_substring() const override {
    return "SUBSTR({0}, {1}, {2})";
  }

  // --- Values and records ---
  bool is_postgresqlish() const override { return true; }
  std::string_view array_phrase() const override { return "[%s]"; }
  std::string record_literal(std::span<const RecordLiteralField> fields) const override;
  // An aggregate's ORDER BY takes a constant other than a whole number for no ordering at all,
  // and refuses it.
  std::optional<std::string> aggregated_constant(std::string_view sql,
                                                 const type_inference::Type& type) const override;

  // --- Ordering ---
  bool nulls_first_by_default(bool) const override { return false; }
  bool least_greatest_skip_nulls() const override { return true; }

  // --- Functions ---
  std::string regex_match_condition(std::string_view text_sql,
                                    std::string_view pattern) const override;
  std::string today_relation_sql() const override;
  std::string now_relation_sql() const override;
  bool decorate_combine_rule() const override { return true; }
  // A connection may `SET default_collation` (to NOCASE, say): literals and the columns of the
  // program's tables then compare under it.
  bool program_texts_compare_bytes() const override { return false; }
  // NOCASE, NOACCENT, NFC and the ICU locales (Thai's ignores spaces and punctuation); a cast
  // reads a word of letters only as a truth value, infinity, NaN or the epoch.
  bool texts_apart_by_letters() const override { return true; }

  // --- Queries ---
  std::string_view unnest_phrase() const override {
    return "(select unnest({0}) as unnested_pod) as {1}";
  }
  std::optional<std::string_view> selected_unnest_phrase() const override { return "unnest({0})"; }
  std::optional<std::string> row_without_columns(std::string_view alias,
                                                 std::string_view left_out) const override;
  GroupByMode group_by_spec_by() const override { return GroupByMode::Expressions; }
  bool groups_by_whole_row() const override { return true; }
  // A rule's conjunction of filters over a column each is pushed into the table's scan.
  bool scans_through_filters() const override { return true; }
  // An IN list beside the join with a list of literals: 1.4x the join's CPU (bench/analytics a13).
  bool filters_scan_by_joins() const override { return true; }
  QueryForms query_forms() const override {
    return {
        .semi_joins = true,
        .lone_tables = true,
        // Its planner makes NOT EXISTS an anti-join; the null test of an aggregate is a join
        // and a grouping of the whole body.
        .not_exists = true,
        // A negated distinct predicate is probed for the one row instead of computed whole.
        .negation_inlining = true,
        // A correlated aggregate over the keys read is one hash aggregate of those keys.
        .keyed_aggregates = true,
        // It groups a table in a FROM whole before the join filters its keys.
        .restricted_aggregates = true,
        // It computes a correlated scalar subquery again per row where it cannot decorrelate.
        .keyed_combines = true,
        // A collation or cast of the column around governs the equation with it too.
        .keyed_combines_by_keys_around = true,
        // A union of the alternatives joins the rule's tables once for every alternative.
        .merged_alternatives = true,
        .in_lists = true,
        // Its planner binds a list unnested in the select list as it stands; joined in FROM, the
        // list is a lateral join that it plans and then rewrites (0.3-0.5 ms a query).
        .selected_unnest = true,
        // Its SUM over a group takes twice the time of COUNT(*).
        .counted_rows = true,
        // A heap of k per group, where the sorted list sorts the whole group.
        .k_best = true,
        // YEAR of a date, where the text is written, cut and tested by a pattern for every row.
        .year_of_date = true,
        // It reads a list of constants two to three times as fast as the rows of a VALUES list
        // (bench/fact_forms.py).
        .constant_lists = true,
    };
  }
  std::optional<std::string_view> k_best_template(std::string_view sorted,
                                                  std::int64_t k) const override;
  std::optional<std::string> constant_table(std::span<const std::string> cells,
                                            std::span<const std::string> columns,
                                            std::string_view alias) const override;

  // --- Tables and set-up ---
  bool creates_home_schema() const override { return true; }
  bool creates_sequence() const override { return true; }
  bool takes_thread_count() const override { return true; }

  // --- Limits ---
  // DuckDB's expression depth of 1,000: its parser counts about three levels for each operator
  // nested in parentheses, and its binder one for each subquery of a WHERE, whose planning
  // time grows with their cube (100 take a second, 300 a minute): 32 a query keep it quick.
  // Its planner refuses a plan more than 1,000 operators deep: a rule may join 995 tables, or
  // read 994 subqueries beside its table, before the few levels of its own.
  EngineLimits limits() const override {
    return {.join_tables = 0,
            .planned_join_tables = 32,
            .conditions = 0,
            .operator_nesting = 300,
            .subqueries = 32,
            .statement_bytes = 0,
            .expression_depth = 0,
            .plan_depth = 994,
            .engine_title = "DuckDB",
            .expands_with_tables = false};
  }
};

}  // namespace quorvel::compiler::dialects
