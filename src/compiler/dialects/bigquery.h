// The BigQuery engine: double-quoted literals with backslash escapes, backquoted identifiers.
#pragma once

#include "compiler/dialects/dialect.h"

namespace quorvel::compiler::dialects {

class BigQueryDialect : public Dialect {
 public:
  std::string_view name() const override { return "bigquery"; }

  // --- Values and records ---
  std::string quote_identifier(std::string_view name) const override;
  std::string predicate_literal(std::string_view name) const override;
  std::string str_literal(std::string_view text) const override;
  bool backslash_escapes() const override { return true; }
  std::string float_literal(std::string_view text) const override { return std::string(text); }
  std::string_view double_type() const override { return "FLOAT64"; }
  std::string string_cast(std::string_view expression) const override;
  // A dataset's DEFAULT COLLATE (und:ci, say) is that of the string columns of its new tables.
  bool program_texts_compare_bytes() const override { return false; }
  std::string record_literal(std::span<const RecordLiteralField> fields) const override;
  // STRUCTs compared with "=" are null where a field is null on either side: compared as distinct
  // values instead, as the other engines compare records.
  std::optional<std::string_view> composite_comparison(bool equal) const override {
    return equal ? "(CASE WHEN {left} IS NULL OR {right} IS NULL THEN NULL ELSE {left} IS NOT "
                   "DISTINCT FROM {right} END)"
                 : "(CASE WHEN {left} IS NULL OR {right} IS NULL THEN NULL ELSE {left} IS "
                   "DISTINCT FROM {right} END)";
  }

  // --- Ordering ---
  bool nulls_first_by_default(bool descending) const override { return !descending; }
  std::string_view unordered_values_reason() const override {
    return "it orders no structs and no arrays.";
  }
  // Records go by their scalar fields, which the engine orders.
  std::optional<std::string> first_in_order(std::span<const std::string> keys,
                                            bool greatest) const override;
  std::string pagination_clause(std::optional<std::uint64_t> limit,
                                std::optional<std::uint64_t> offset) const override;

  // --- Functions ---
  std::string today_relation_sql() const override;
  std::string now_relation_sql() const override;
  // The engine gives distinct values in no order of its own: sorted as the other engines sort
  // them, records by their scalar fields.
  std::string distinct_list(std::string list_sql, const type_inference::Type& element,
                            std::span<const std::string> keys) const override;

  // --- Queries ---
  std::string_view unnest_phrase() const override { return "UNNEST({0}) as {1}"; }
  std::optional<std::string> row_without_columns(std::string_view alias,
                                                 std::string_view left_out) const override;
  GroupByMode group_by_spec_by() const override { return GroupByMode::Names; }
  std::string_view except_distinct() const override { return "EXCEPT DISTINCT"; }
  bool unites_constant_rows_as_table(std::span<const std::string> cells,
                                     std::size_t width) const override;
  // UNNEST of an array of STRUCTs, every field named in every element.
  std::optional<std::string> constant_table(std::span<const std::string> cells,
                                            std::span<const std::string> columns,
                                            std::string_view alias) const override;
};

}  // namespace quorvel::compiler::dialects
