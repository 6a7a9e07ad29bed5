// Trino, and through derivation Presto.
#include "compiler/dialects/trino.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quorvel::compiler::dialects {

std::string TrinoDialect::today_relation_sql() const {
  return "(SELECT CAST(CAST(current_timestamp AT TIME ZONE 'UTC' AS DATE) AS VARCHAR) AS date)";
}

std::string TrinoDialect::now_relation_sql() const {
  return "(SELECT CAST(current_timestamp AT TIME ZONE 'UTC' AS TIMESTAMP) AS timestamp)";
}

std::string TrinoDialect::pagination_clause(std::optional<std::uint64_t> limit,
                                            std::optional<std::uint64_t> offset) const {
  // The engine's grammar puts OFFSET before LIMIT.
  std::string clause;
  if (offset) clause += "\nOFFSET " + std::to_string(*offset);
  if (limit) clause += "\nLIMIT " + std::to_string(*limit);
  return clause;
}

std::string TrinoDialect::record_literal(std::span<const RecordLiteralField> fields) const {
  // A ROW's fields are positional, so they go in name order and the cast names them.
  std::vector<const RecordLiteralField*> sorted;
  for (const RecordLiteralField& field : fields) sorted.push_back(&field);
  std::ranges::stable_sort(sorted, {}, &RecordLiteralField::name);
  std::string values;
  std::string types;
  for (const RecordLiteralField* field : sorted) {
    if (!values.empty()) {
      values += ", ";
      types += ", ";
    }
    values += field->value_sql;
    types += record_field(field->name) + " " + row_field_type(field->type);
  }
  return "CAST(ROW(" + values + ") AS ROW(" + types + "))";
}

std::string TrinoDialect::string_cast(std::string_view expression) const {
  return "CAST(" + std::string(expression) + " AS VARCHAR)";
}

std::optional<std::string> TrinoDialect::non_finite_literal(std::string_view value) const {
  if (value == "NaN") return "nan()";
  return value.starts_with('-') ? "-infinity()" : "infinity()";
}

}  // namespace quorvel::compiler::dialects
