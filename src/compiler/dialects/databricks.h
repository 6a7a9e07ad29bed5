// The Databricks engine: BigQuery-style literals that also hide "$", backquoted identifiers.
#pragma once

#include "compiler/dialects/dialect.h"

namespace quorvel::compiler::dialects {

class DatabricksDialect : public Dialect {
 public:
  std::string_view name() const override { return "databricks"; }

  // --- Values and records ---
  std::string quote_identifier(std::string_view name) const override;
  std::string predicate_literal(std::string_view name) const override;
  std::string str_literal(std::string_view text) const override;
  bool backslash_escapes() const override { return true; }
  std::string string_cast(std::string_view expression) const override;
  // A schema's DEFAULT COLLATION (UTF8_LCASE, say) is that of the string columns of its new
  // tables.
  bool program_texts_compare_bytes() const override { return false; }
  std::string_view array_phrase() const override { return "ARRAY(%s)"; }
  std::optional<std::string> typed_array(std::string_view array,
                                         const type_inference::Type& element) const override;
  std::string record_literal(std::span<const RecordLiteralField> fields) const override;

  // --- Ordering ---
  bool nulls_first_by_default(bool descending) const override { return !descending; }
  std::optional<std::string> ordering_key(std::string_view sql,
                                          const type_inference::Type& type) const override;
  std::optional<std::string> first_in_order(std::span<const std::string> keys,
                                            bool greatest) const override;
  std::string distinct_list(std::string list_sql, const type_inference::Type& element,
                            std::span<const std::string> keys) const override;
  std::optional<std::string> ordering_record(std::span<const std::string> keys,
                                             std::string_view sql) const override;
  std::optional<std::string> first_of_records(std::span<const std::string> keys, std::size_t count,
                                              bool greatest) const override;
  bool least_greatest_skip_nulls() const override { return true; }

  // --- Functions ---
  std::string today_relation_sql() const override;
  std::string now_relation_sql() const override;
  // Spark cannot write code for a correlated subquery inside an aggregate.
  bool aggregates_combines() const override { return false; }
  // Spark refuses an aggregate over the enclosing query's columns, alone or with its own.
  bool aggregates_outer_references() const override { return false; }
  ListCombineForm list_combine_form() const override { return ListCombineForm::ExplodeValues; }

  // --- Queries ---
  // The alias carries the variable: every unnesting of a rule needs an alias of its own.
  std::string_view unnest_phrase() const override {
    return "LATERAL (SELECT explode({0}) AS {1}) AS tarvend_{1}";
  }
  GroupByMode group_by_spec_by() const override { return GroupByMode::Positions; }
  // Spark stops with "key not found" on a combine in the select list of a query over a union (it
  // pushes the list into the union's branches, correlated subqueries and all); a join with a
  // row of its own keeps the list above the union.
  bool separates_combines_from_unions() const override { return true; }
  bool writes_constant_unions_as_values() const override { return true; }
  std::string values_table(std::string_view rows, std::span<const std::string> columns,
                           std::string_view alias) const override;
  std::optional<std::string> constant_table(std::span<const std::string> cells,
                                            std::span<const std::string> columns,
                                            std::string_view alias) const override;

  // --- Tables and set-up ---
  bool unfolds_recursion_by_iteration() const override { return true; }
  bool creates_ground_schema() const override { return true; }
};

}  // namespace quorvel::compiler::dialects
