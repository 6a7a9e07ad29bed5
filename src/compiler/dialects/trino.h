// The Trino engine: ROW values cast to declared ROW types, OFFSET before LIMIT.
#pragma once

#include "compiler/dialects/dialect.h"

namespace quorvel::compiler::dialects {

class TrinoDialect : public Dialect {
 public:
  std::string_view name() const override { return "trino"; }

  // --- Values and records ---
  std::optional<std::string> non_finite_literal(std::string_view value) const override;
  std::string string_cast(std::string_view expression) const override;
  std::string record_literal(std::span<const RecordLiteralField> fields) const override;
  bool casts_to_inferred_types() const override { return true; }

  // A ROW or an ARRAY compared with "=" is unknown where a field or an element is null on either
  // side: compared as a distinct value instead, as the other engines compare records and lists.
  std::optional<std::string_view> composite_comparison(bool equal) const override {
    return equal ? "(CASE WHEN {left} IS NULL OR {right} IS NULL THEN NULL ELSE {left} IS NOT "
                   "DISTINCT FROM {right} END)"
                 : "(CASE WHEN {left} IS NULL OR {right} IS NULL THEN NULL ELSE {left} IS "
                   "DISTINCT FROM {right} END)";
  }

  // --- Ordering ---
  bool nulls_first_by_default(bool) const override { return false; }
  // A ROW's fields are positional and go in name order: records order by their written-order
  // keys instead.
  std::optional<std::string> first_in_order(std::span<const std::string> keys,
                                            bool greatest) const override;
  std::optional<std::string> ordering_record(std::span<const std::string> keys,
                                             std::string_view sql) const override;
  std::optional<std::string> first_of_records(std::span<const std::string> keys, std::size_t count,
                                              bool greatest) const override;
  std::string pagination_clause(std::optional<std::uint64_t> limit,
                                std::optional<std::uint64_t> offset) const override;

  // --- Functions ---
  bool emulates_format() const override { return true; }
  std::string today_relation_sql() const override;
  std::string now_relation_sql() const override;
  ListCombineForm list_combine_form() const override { return ListCombineForm::UnnestValues; }
  // The engine gives distinct values in no order of its own: sorted as the other engines sort
  // them, a null last.
  std::string distinct_list(std::string list_sql, const type_inference::Type& element,
                            std::span<const std::string> keys) const override;

  // --- Queries ---
  // The alias carries the variable: every unnesting of a rule needs an alias of its own.
  std::string_view unnest_phrase() const override {
    return "UNNEST(TRANSFORM({0}, quorvel_e -> ROW(quorvel_e))) as tarvend_{1}({1})";
  }
  GroupByMode group_by_spec_by() const override { return GroupByMode::Positions; }

  // --- Tables and set-up ---
  bool recomputes_with_tables() const override { return true; }
  bool unfolds_recursion_by_iteration() const override { return true; }
  bool creates_ground_schema() const override { return true; }
};

}  // namespace quorvel::compiler::dialects
