// DuckDB: the default engine, close to the shared forms.
#include "compiler/dialects/duckdb.h"

#include <string>

namespace quorvel::compiler::dialects {

std::string DuckDbDialect::today_relation_sql() const {
  return "(SELECT strftime(current_timestamp AT TIME ZONE 'UTC', '%Y-%m-%d') AS date)";
}

std::string DuckDbDialect::now_relation_sql() const {
  return "(SELECT current_timestamp AT TIME ZONE 'UTC' AS timestamp)";
}

std::optional<std::string> DuckDbDialect::aggregated_constant(
    std::string_view sql, const type_inference::Type& type) const {
  using Kind = type_inference::Type::Kind;
  std::string_view sql_type;
  switch (type.kind()) {
    case Kind::String:
    case Kind::Any: sql_type = "VARCHAR"; break;
    case Kind::Number: sql_type = "DOUBLE"; break;
    case Kind::Bool: sql_type = "BOOLEAN"; break;
    default: return std::nullopt;
  }
  return "CAST(" + std::string(sql) + " AS " + std::string(sql_type) + ")";
}

std::string DuckDbDialect::record_literal(std::span<const RecordLiteralField> fields) const {
  std::string sql = "{";
  for (const RecordLiteralField& field : fields) {
    if (sql.size() > 1) sql += ", ";
    sql += record_field(field.name) + ": " + field.value_sql;
  }
  return sql + "}";
}

std::optional<std::string> DuckDbDialect::row_without_columns(std::string_view alias,
                                                              std::string_view left_out) const {
  // The one-row subquery's row, read as a whole, is the struct of its columns.
  return "(SELECT quorvel_rest FROM (SELECT " + std::string(alias) + ".* EXCLUDE (" +
         std::string(left_out) + ")) AS quorvel_rest)";
}

std::string DuckDbDialect::regex_match_condition(std::string_view text_sql,
                                                 std::string_view pattern) const {
  return "regexp_matches(" + std::string(text_sql) + ", " + str_literal(pattern) + ")";
}

}  // namespace quorvel::compiler::dialects
