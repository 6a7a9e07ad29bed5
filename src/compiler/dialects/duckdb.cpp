// DuckDB: the default engine, close to the shared forms.
#include "compiler/dialects/duckdb.h"

#include <cstdint>
#include <string>
#include <utility>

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

// The heap of the k best: arg_max_nulls_last keeps a row whose arg is null, as the sorted list
// does (arg_max leaves it out, and an arg held in a list of one to keep it costs a list per row:
// half the grouping's time). It would rank rows with a null value last; the filter leaves them
// out, as the sorted list does, and a group without values is null in both. The value is read
// twice, by the filter and by the heap, as the sorted list reads it: alike but for a value drawn
// at random. At least one is kept (the heap refuses fewer) and the list is cut to k, so a k
// of 0 gives the empty list; the heap refuses a k of 1,000,000 or more ("n value must be <
// 1000000"), which keeps the sort. Ties stand in no order in either.
std::optional<std::string_view> DuckDbDialect::k_best_template(std::string_view sorted,
                                                               std::int64_t k) const {
  static constexpr std::pair<std::string_view, std::string_view> kHeaps[] = {
      {"(CASE WHEN {lim} >= 0 AND {lim} = floor({lim}) THEN (array_agg({arg_1} ORDER BY "
       "{value_1} DESC) FILTER (WHERE {value_1} IS NOT NULL))[1:{lim}] END)",
       "(arg_max_nulls_last({arg_1}, {value_1}, greatest({lim}, 1)) FILTER (WHERE "
       "{value_1} IS NOT NULL))[1:{lim}]"},
      {"(CASE WHEN {lim} >= 0 AND {lim} = floor({lim}) THEN (array_agg({arg_1} ORDER BY "
       "{value_1}) FILTER (WHERE {value_1} IS NOT NULL))[1:{lim}] END)",
       "(arg_min_nulls_last({arg_1}, {value_1}, greatest({lim}, 1)) FILTER (WHERE "
       "{value_1} IS NOT NULL))[1:{lim}]"},
  };
  constexpr std::int64_t kLargestHeap = 999'999;
  if (!forms().k_best || k < 0 || k > kLargestHeap) return std::nullopt;
  for (const auto& [list, heap] : kHeaps) {
    if (list == sorted) return heap;
  }
  return std::nullopt;
}

// One list literal a column, unnested side by side (the form constant_lists): the engine reads a
// list of constants two to three times as fast as the rows of a VALUES list (bench/fact_forms.py).
// Both type a column as the common type of its cells by one rule (integers and fractions as DOUBLE,
// nulls as the others' type, nested lists and structs field by field); unnest keeps the lists'
// order and pairs the i-th cells, the lists being equally long; a list or struct cell is not
// unnested further.
std::optional<std::string> DuckDbDialect::constant_table(std::span<const std::string> cells,
                                                         std::span<const std::string> columns,
                                                         std::string_view alias) const {
  if (!forms().constant_lists) return Dialect::constant_table(cells, columns, alias);
  const std::size_t width = columns.size();
  if (width == 0 || cells.empty() || cells.size() % width != 0) return std::nullopt;
  constexpr std::size_t kCellsPerLine = 8;
  std::string sql = "SELECT";
  for (std::size_t column = 0; column < width; ++column) {
    sql += column == 0 ? "\n  unnest([" : ",\n  unnest([";
    for (std::size_t at = column, count = 0; at < cells.size(); at += width, ++count) {
      if (count > 0) sql += count % kCellsPerLine == 0 ? ",\n    " : ", ";
      sql += cells[at];
    }
    sql += "]) AS " + columns[column];
  }
  return sql;
}

std::string DuckDbDialect::regex_match_condition(std::string_view text_sql,
                                                 std::string_view pattern) const {
  return "regexp_matches(" + std::string(text_sql) + ", " + str_literal(pattern) + ")";
}

}  // namespace quorvel::compiler::dialects
