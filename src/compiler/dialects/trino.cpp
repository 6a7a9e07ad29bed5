// Trino, and through derivation Presto.
#include "compiler/dialects/trino.h"

#include <algorithm>
#include <string>
#include <vector>

#include "support/text.h"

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

// The first value in order of an array aggregated in that order, a null key greater than any
// value.
std::optional<std::string> TrinoDialect::first_in_order(std::span<const std::string> keys,
                                                        bool greatest) const {
  std::string order;
  for (const std::string& key : keys) {
    if (!order.empty()) order += ", ";
    order += key + (greatest ? " DESC NULLS FIRST" : " ASC NULLS LAST");
  }
  return "(ARRAY_AGG({0} ORDER BY " + order + ") FILTER (WHERE {0} IS NOT NULL))[1]";
}

// An anonymous ROW of the keys, which the engine compares field by field.
std::optional<std::string> TrinoDialect::ordering_record(std::span<const std::string> keys,
                                                         std::string_view /*sql*/) const {
  return "ROW(" + support::join(keys, ", ") + ")";
}

// The records sorted by a comparison of their keys one after the other, a null greater than any
// value, and the first of them taken.
std::optional<std::string> TrinoDialect::first_of_records(std::span<const std::string> keys,
                                                          std::size_t count, bool greatest) const {
  std::string records;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) records += ", ";
    records += "{" + std::to_string(i) + "}";
  }
  // What the comparison gives where its first record is the lesser, and where the greater.
  const std::string lesser = greatest ? "1" : "-1";
  const std::string greater = greatest ? "-1" : "1";
  std::string compare;
  for (const std::string& key : keys) {
    const std::string x = support::replace_all(key, "quorvel_g", "quorvel_x");
    const std::string y = support::replace_all(key, "quorvel_g", "quorvel_y");
    compare += " WHEN " + x + " IS NULL AND " + y + " IS NOT NULL THEN " + greater;
    compare += " WHEN " + x + " IS NOT NULL AND " + y + " IS NULL THEN " + lesser;
    compare += " WHEN " + x + " < " + y + " THEN " + lesser;
    compare += " WHEN " + x + " > " + y + " THEN " + greater;
  }
  return "ARRAY_SORT(ARRAY[" + records + "], (quorvel_x, quorvel_y) -> CASE" + compare +
         " ELSE 0 END)[1]";
}

namespace {

// The fields of a record of type `type` read from "{0}" (`sql`), in the order the ROW keeps them
// (by name), records among them field by field.
void row_fields(const Dialect& dialect, const std::string& sql, const type_inference::Type& type,
                std::vector<std::string>& keys, int depth) {
  constexpr int kMaxDepth = 64;
  for (const auto& [name, field] : type.fields()) {
    std::string field_sql = dialect.subscript(sql, name, false);
    if (field.is_record() && depth < kMaxDepth) {
      row_fields(dialect, field_sql, field, keys, depth + 1);
    } else {
      keys.push_back(std::move(field_sql));
    }
  }
}

}  // namespace

// Records are sorted by their fields, in the order they are written where that is known (`keys`),
// else in the order the ROW keeps them, compared one after the other as first_of_records compares
// them: the engine's own order of ROWs is no order where a field is null. Other values go by the
// engine's own order.
std::string TrinoDialect::distinct_list(std::string list_sql, const type_inference::Type& element,
                                        std::span<const std::string> written) const {
  std::vector<std::string> keys(written.begin(), written.end());
  if (keys.empty() && element.is_record()) row_fields(*this, "{0}", element, keys, 0);
  if (keys.empty()) return "ARRAY_SORT(" + list_sql + ")";
  std::string compare =
      " WHEN quorvel_x IS NULL AND quorvel_y IS NULL THEN 0 WHEN quorvel_x IS NULL THEN 1 WHEN "
      "quorvel_y IS NULL THEN -1";
  for (const std::string& key : keys) {
    const std::string x = support::fill_placeholder(key, "0", "quorvel_x");
    const std::string y = support::fill_placeholder(key, "0", "quorvel_y");
    compare += " WHEN " + x + " IS NULL AND " + y + " IS NOT NULL THEN 1";
    compare += " WHEN " + x + " IS NOT NULL AND " + y + " IS NULL THEN -1";
    compare += " WHEN " + x + " < " + y + " THEN -1";
    compare += " WHEN " + x + " > " + y + " THEN 1";
  }
  return "ARRAY_SORT(" + list_sql + ", (quorvel_x, quorvel_y) -> CASE" + compare + " ELSE 0 END)";
}

}  // namespace quorvel::compiler::dialects
