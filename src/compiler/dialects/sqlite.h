// The SQLite engine: records are JSON text, lists JSON arrays.
#pragma once

#include "compiler/dialects/dialect.h"

namespace quorvel::compiler::dialects {

class SqLiteDialect : public Dialect {
 public:
  std::string_view name() const override { return "sqlite"; }
  std::optional<std::string_view> counted_substring() const override {
    return "SUBSTR({0}, {1}, {2})";
  }

  // --- Values and records ---
  std::string record_field(std::string_view field) const override { return std::string(field); }
  std::optional<std::string_view> nul_character() const override { return "CHAR(0)"; }
  // JSON_EACH and JSON_EXTRACT give a text of a JSON value up to its first NUL.
  bool nests_nul() const override { return false; }
  // The exact value of the double: an odd integer scaled by powers of two, where the digits
  // written might not survive SQLite's own decimal conversion.
  std::string float_literal(std::string_view text) const override;
  std::optional<std::string> non_finite_literal(std::string_view value) const override;
  std::string_view double_type() const override { return "REAL"; }
  std::string_view array_phrase() const override { return "JSON_ARRAY(%s)"; }
  std::optional<std::string> long_array(std::span<const std::string> elements) const override;
  std::size_t function_arguments() const override { return 127; }
  std::string nested_value(std::string value_sql, const type_inference::Type& type) const override;
  // Lists and records are JSON text, compared as text: each value has one text, its fields in
  // the order of its type and each whole number written as an integer.
  std::string json_element(std::string value_sql, const type_inference::Type& type) const override;
  std::string record_literal(std::span<const RecordLiteralField> fields) const override;
  // IS compares any two values, nulls as equal.
  std::optional<std::string_view> null_safe_comparison(bool) const override { return std::nullopt; }
  std::string subscript(std::string_view record, std::string_view field,
                        bool record_is_row) const override;

  // --- Ordering ---
  bool nulls_first_by_default(bool descending) const override { return !descending; }
  // JSON text orders as text: {"a":10} before {"a":5}.
  std::string_view unordered_values_reason() const override {
    return "it holds them as JSON text, which does not order as they do.";
  }
  std::string pagination_clause(std::optional<std::uint64_t> limit,
                                std::optional<std::uint64_t> offset) const override;

  // --- Functions ---
  std::string regex_match_condition(std::string_view text_sql,
                                    std::string_view pattern) const override;
  std::string today_relation_sql() const override;
  std::string now_relation_sql() const override;
  bool entangles_arrow_records() const override { return true; }
  // The host's DistinctListAgg holds each value as SQLite passes it, a record or list as the
  // text of its JSON, and gives that text back as a JSON string: each is read back as JSON.
  std::string distinct_list(std::string list_sql, const type_inference::Type& element,
                            std::span<const std::string> keys) const override;
  // That reading back is a subquery over the aggregate, and SQLite takes an aggregate whose
  // argument reads no column of the query around it as the subquery's own, which it refuses
  // there: a record or list that reads no column is listed once where there are rows.
  std::optional<std::string_view> constant_set(const type_inference::Type& element) const override {
    if (!element.is_record() && !element.is_list()) return std::nullopt;
    return "(CASE WHEN COUNT(*) > 0 THEN JSON_ARRAY({0}) END)";
  }
  bool decorate_combine_rule() const override { return true; }
  // The host's ArgMin and ArgMax take every item as JSON text: a record or list as it is held,
  // any other value quoted, so that a text that reads as JSON stays a text.
  std::string host_item(std::string sql, const type_inference::Type& type) const override;
  std::optional<std::string> extreme_row_template(std::string_view host_template,
                                                  const type_inference::Type& arg) const override;
  std::optional<std::string> top_rows_statement(std::string_view host_template,
                                                std::string_view rows, std::int64_t k,
                                                const type_inference::Type& arg,
                                                std::string_view column) const override;

  // --- Queries ---
  std::string_view unnest_phrase() const override { return "JSON_EACH({0}) as {1}"; }
  // The list stays a table-valued function: a subquery of it, computed once, would be probed
  // through an automatic index of BINARY collation, where `T.s = x.value` compares by T.s's.
  std::optional<std::string_view> innermost_unnest_phrase() const override {
    return "CROSS JOIN JSON_EACH({0}) as {1}";
  }
  // An IN list gives a column's affinity to the values (a TEXT column's '1' equals 1); a
  // JSON_EACH value has none, as in the join with the list.
  std::optional<std::string_view> literal_list_membership() const override {
    return "({0} IN (SELECT value FROM JSON_EACH({1})))";
  }
  // `=` converts a column of no affinity or TEXT to the other side's (1 and '1' both equal an
  // INTEGER column's 1), where GROUP BY keeps the two apart. The statement's rows are made
  // distinct outside it: its LIMIT keeps SQLite from merging the two, where the statement's
  // equations with the row around would make its columns constants to the engine, which then
  // skips the sort and tells apart the rows of one group that do not lie together (1 and 1.0).
  std::optional<std::string_view> rows_as_list() const override {
    return "(SELECT JSON_GROUP_ARRAY(0) FROM (SELECT DISTINCT * FROM ({0} LIMIT -1)))";
  }
  // Two distinct numbers never equal one value: `=` converts a text to a number or leaves it
  // unequal to every number, and compares numbers by value (1 and 1.0 are one row of the
  // statement). Where every value of the statement is a number or null, each row around meets at
  // most one of its rows, and the test stops at the first; the statement of every row around is
  // uncorrelated, computed once.
  std::optional<std::string> rows_as_list_where_numbers(std::string_view list,
                                                        std::string_view test,
                                                        std::string_view all_rows,
                                                        std::size_t columns) const override;
  bool computed_texts_compare_bytes() const override { return true; }
  // SQLite (3.40) names a subquery's, a WITH table's or a made table's column `true` or `false`
  // (in any case) column<n>, whatever its alias or column list says.
  bool keeps_column_name(std::string_view name) const override;
  GroupByMode group_by_spec_by() const override { return GroupByMode::Expressions; }
  QueryForms query_forms() const override {
    return {
        .semi_joins = true,
        .lone_tables = true,
        // A correlated NOT EXISTS stops at the first row found; over one table it joins a row
        // (`correlated_row_joins`), so that the table is indexed on the fly.
        .not_exists = true,
        // The list of a test's values is computed once and read through the key's index,
        // where a correlated subquery gets no index of its own.
        .membership_tests = true,
        // It indexes a table on the fly only as a table of a join: a correlated subquery over
        // one table without an index of its own (the plan's) would scan it for every row.
        .correlated_row_joins = true,
        // A negated distinct predicate is probed for the one row instead of computed whole.
        .negation_inlining = true,
        // A correlated aggregate over the keys read is computed for those keys only.
        .keyed_aggregates = true,
        // It groups a table in a FROM whole before the join filters its keys.
        .restricted_aggregates = true,
        // A correlated scalar subquery is computed again per row.
        .keyed_combines = true,
        // No keyed_combines_by_keys_around: it groups values that the comparison tells apart
        // ('a' and 'A' under a NOCASE column around, which a BINARY one inside wins over as the
        // left operand; 1 and 1.0 in a column of no type). Grouped by bytes and storage class
        // instead, the join measured no faster than the subquery, which reads the key's index
        // per row (TPC-H Q13, bench/analytics a19).
        // No merged_alternatives: it reads a merged OR after the join, not through the tables
        // (TPC-H q19 ten times slower than the union of the alternatives).
        .in_lists = true,
        // It joins an unnested list by reading the rule's tables once per element.
        .literal_list_elements = true,
        // CROSS JOIN keeps its left side outside: a list read first reads the table once per
        // element, even through the IN list (bench/analytics a13, twice the hand SQL).
        .innermost_lists = true,
        // It indexes only for one statement at a time: a loop's accumulated table would be
        // indexed again for every join and every test of new rows, in every round. A table
        // only copied or united is left without: indexing ~30 tables of a few rows each took
        // 3 of bench/scale_programs' cycle.component's 10 ms (7 without any index).
        .loop_indexes = true,
        // It scans a table through any index holding the columns read, in that index's order: a
        // subquery per row then looks up its keys out of order, a page read each.
        .ordered_lookups = true,
        // It groups through an index of the grouped columns, to spare a sort, even where each
        // row the index gives must then be read from the table and tested: a page read a row,
        // 10 times the sort over a filtered TPC-H table at scale 0.1.
        .sorted_groups = true,
        .counted_rows = true,
        // The host's aggregate is a call into Python a row, its item JSON text.
        .extreme_rows = true,
        .top_rows = true,
        // The full test of a text (a sign, blanks, the range) is a subquery per value.
        .digit_casts = true,
    };
  }
  std::string values_table(std::string_view rows, std::span<const std::string> columns,
                           std::string_view alias) const override;

  // --- Tables and set-up ---
  bool attaches_database_to_ground() const override { return true; }

  // --- Limits ---
  // SQLite's own: 64 tables in a join, expression trees 1,000 deep (a WHERE of n conditions in a
  // row is n deep, so many are written in groups), a parser stack of 100 entries (about 45
  // operators nested, two parentheses each), statements of 1,000,000,000 bytes, 2,000 columns a
  // result; and it writes each WITH table into its readers.
  EngineLimits limits() const override {
    return {.join_tables = 64,
            .conditions = 990,
            .operator_nesting = 40,
            .operand_symbols = 84,
            .subqueries = 0,
            .statement_bytes = 1'000'000'000,
            .expression_depth = 1000,
            .result_columns = 2000,
            .engine_title = "SQLite",
            .expands_with_tables = true};
  }
  // A compound SELECT has at most 500 terms.
  bool caps_compound_selects() const override { return true; }
  std::optional<std::string> statement_refusal(std::string_view select_sql) const override;
};

}  // namespace quorvel::compiler::dialects
