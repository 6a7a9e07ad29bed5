// BigQuery: STRUCT values, backslash-escaped literals and backquoted identifiers.
#include "compiler/dialects/bigquery.h"

#include <string>

#include "compiler/dialects/dialects.h"

namespace quorvel::compiler::dialects {

std::string BigQueryDialect::today_relation_sql() const {
  return "(SELECT CAST(CURRENT_DATE() AS STRING) AS date)";
}

std::string BigQueryDialect::now_relation_sql() const {
  return "(SELECT CURRENT_TIMESTAMP() AS timestamp)";
}

std::string BigQueryDialect::pagination_clause(std::optional<std::uint64_t> limit,
                                               std::optional<std::uint64_t> offset) const {
  // OFFSET is part of the LIMIT clause here; the largest INT64 stands for no limit.
  if (offset && !limit) return "\nLIMIT 9223372036854775807\nOFFSET " + std::to_string(*offset);
  return Dialect::pagination_clause(limit, offset);
}

std::string BigQueryDialect::predicate_literal(std::string_view name) const {
  // The name as one string literal, so that quotes or backslashes in it stay inside.
  return "STRUCT(" + dialects::backslash_escaped_literal(name) + " AS predicate_name)";
}

std::string BigQueryDialect::quote_identifier(std::string_view name) const {
  std::string out = "`";
  for (char c : name) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '`') {
      out += "\\`";
    } else {
      out += c;
    }
  }
  out += '`';
  return out;
}

std::string BigQueryDialect::str_literal(std::string_view text) const {
  return dialects::backslash_escaped_literal(text);
}

std::string BigQueryDialect::record_literal(std::span<const RecordLiteralField> fields) const {
  // A struct's type holds its fields in order: {a, b} and {b, a} would be two types, which
  // neither compare nor unite. The fields go in the record type's order.
  std::string sql = "STRUCT(";
  for (const RecordLiteralField* field : fields_by_name(fields)) {
    if (sql.size() > 7) sql += ", ";
    sql += field->value_sql + " AS " + record_field(field->name);
  }
  return sql + ")";
}

std::optional<std::string> BigQueryDialect::row_without_columns(std::string_view alias,
                                                                std::string_view left_out) const {
  return "(SELECT AS STRUCT " + std::string(alias) + ".* EXCEPT (" + std::string(left_out) + ")).*";
}

std::string BigQueryDialect::string_cast(std::string_view expression) const {
  return "CAST(" + std::string(expression) + " AS STRING)";
}

}  // namespace quorvel::compiler::dialects
