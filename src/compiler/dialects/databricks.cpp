// Databricks: STRUCT values, escaped double-quoted literals, backquoted identifiers.
#include "compiler/dialects/databricks.h"

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/dialects/dialects.h"
#include "support/stack_guard.h"
#include "support/text.h"

namespace quorvel::compiler::dialects {
namespace {

// Whether `cell` is a literal written out: a number, a text, a truth value or null.
bool is_literal_cell(std::string_view cell) {
  if (cell.empty()) return false;
  if (cell.front() == '"') {
    for (std::size_t at = 1; at < cell.size(); ++at) {
      if (cell[at] == '\\') {
        ++at;
      } else if (cell[at] == '"') {
        return at + 1 == cell.size();
      }
    }
    return false;
  }
  const std::string upper = support::ascii_upper(cell);
  if (upper == "NULL" || upper == "TRUE" || upper == "FALSE") return true;
  return std::ranges::all_of(cell, [](char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
  });
}

// The key of `sql`, a value of `type`, for ordering_key: null exactly where the value is.
// `depth` names the lambda's variable apart from those of the lists around it. None where the
// value holds no list and no record.
std::optional<std::string> key_of(const DatabricksDialect& dialect, const std::string& sql,
                                  const type_inference::Type& type, std::size_t depth) {
  const support::StackLevel stack_level;
  if (type.is_list()) {
    const std::string element = "quorvel_k" + std::to_string(depth);
    const std::string key = key_of(dialect, element, type.element(), depth + 1).value_or(element);
    return "TRANSFORM(" + sql + ", " + element + " -> NAMED_STRUCT('n', " + element +
           " IS NULL, 'v', " + key + "))";
  }
  if (!type.is_record() || type.fields().empty()) return std::nullopt;
  std::string fields;
  std::size_t i = 0;
  for (const auto& [name, field_type] : type.fields()) {
    const std::string field = dialect.subscript(sql, name, false);
    const std::string n = std::to_string(i++);
    if (!fields.empty()) fields += ", ";
    fields += "'n" + n + "', " + field + " IS NULL, 'v" + n + "', " +
              key_of(dialect, field, field_type, depth).value_or(field);
  }
  return "IF(" + sql + " IS NULL, NULL, NAMED_STRUCT(" + fields + "))";
}

}  // namespace

std::string DatabricksDialect::today_relation_sql() const {
  return "(SELECT CAST(to_date(to_utc_timestamp(current_timestamp(), current_timezone())) AS "
         "STRING) AS date)";
}

std::string DatabricksDialect::now_relation_sql() const {
  return "(SELECT to_utc_timestamp(current_timestamp(), current_timezone()) AS timestamp)";
}

std::string DatabricksDialect::predicate_literal(std::string_view name) const {
  // Names that a single-quoted literal holds safely keep that form; any other name becomes
  // one escaped literal of the engine.
  if (name.find_first_of("'\\$\n\r") == std::string_view::npos) {
    return "'predicate_name:" + std::string(name) + "'";
  }
  return str_literal("predicate_name:" + std::string(name));
}

std::string DatabricksDialect::quote_identifier(std::string_view name) const {
  return "`" + support::replace_all(name, "`", "``") + "`";
}

std::string DatabricksDialect::str_literal(std::string_view text) const {
  // "$" would start a variable reference in the engine's SQL.
  return support::replace_all(dialects::backslash_escaped_literal(text), "$", "\\u0024");
}

std::optional<std::string> DatabricksDialect::typed_array(
    std::string_view array, const type_inference::Type& element) const {
  // Only a bare null needs its element type spelled out.
  if (array != "null") return std::nullopt;
  switch (element.kind()) {
    case type_inference::Type::Kind::Number: return "CAST(null AS ARRAY<DOUBLE>)";
    case type_inference::Type::Kind::String: return "CAST(null AS ARRAY<STRING>)";
    case type_inference::Type::Kind::Bool: return "CAST(null AS ARRAY<BOOLEAN>)";
    default: return std::nullopt;
  }
}

std::string DatabricksDialect::record_literal(std::span<const RecordLiteralField> fields) const {
  // A struct's type holds its fields in order: {a, b} and {b, a} would be two types, which
  // neither compare nor unite. The fields go in the record type's order.
  std::string sql = "STRUCT(";
  for (const RecordLiteralField* field : fields_by_name(fields)) {
    if (sql.size() > 7) sql += ", ";
    sql += field->value_sql + " AS " + record_field(field->name);
  }
  return sql + ")";
}

std::string DatabricksDialect::string_cast(std::string_view expression) const {
  return "CAST(" + std::string(expression) + " AS STRING)";
}

std::string DatabricksDialect::values_table(std::string_view rows,
                                            std::span<const std::string> columns,
                                            std::string_view alias) const {
  return "SELECT * FROM VALUES\n  " + std::string(rows) + "\nAS " + std::string(alias) + "(" +
         support::join(columns, ", ") + ")";
}

// The engine evaluates a VALUES list while it reads the query, and refuses any row holding an
// expression it cannot fold there (NULLIF, which a division writes, a lambda, an array sort):
// such rows go into an array of structs read back as rows, which types its columns as VALUES
// does.
std::optional<std::string> DatabricksDialect::constant_table(std::span<const std::string> cells,
                                                             std::span<const std::string> columns,
                                                             std::string_view alias) const {
  if (std::ranges::all_of(cells, is_literal_cell)) {
    return Dialect::constant_table(cells, columns, alias);
  }
  auto rows = constant_rows(cells, columns.size(), "STRUCT(");
  if (!rows) return std::nullopt;
  return "SELECT * FROM (SELECT inline(ARRAY(\n  " + *rows + "\n))) AS " + std::string(alias) +
         "(" + support::join(columns, ", ") + ")";
}

// The value whose key is the greatest or the least: the key a struct of each field's nullness
// and value, so that a null field counts as greater than any value (the engine's own order of
// structs puts it first); a null value has no key and is left out.
std::optional<std::string> DatabricksDialect::first_in_order(std::span<const std::string> keys,
                                                             bool greatest) const {
  std::string key;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!key.empty()) key += ", ";
    const std::string n = std::to_string(i);
    key += "'n" + n + "', " + keys[i] + " IS NULL, 'v" + n + "', " + keys[i];
  }
  return std::string(greatest ? "MAX_BY" : "MIN_BY") +
         "({0}, CASE WHEN {0} IS NULL THEN NULL ELSE NAMED_STRUCT(" + key + ") END)";
}

// A struct of each key's nullness and the key, as in first_in_order.
std::optional<std::string> DatabricksDialect::ordering_record(std::span<const std::string> keys,
                                                              std::string_view sql) const {
  std::string key;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!key.empty()) key += ", ";
    const std::string n = std::to_string(i);
    key += "'n" + n + "', " + keys[i] + " IS NULL, 'v" + n + "', " + keys[i];
  }
  return "IF(" + std::string(sql) + " IS NULL, NULL, NAMED_STRUCT(" + key + "))";
}

// The record whose key (as in ordering_record) is the least or the greatest.
std::optional<std::string> DatabricksDialect::first_of_records(std::span<const std::string> keys,
                                                               std::size_t count,
                                                               bool greatest) const {
  std::string records;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) records += ", ";
    records += "{" + std::to_string(i) + "}";
  }
  return std::string(greatest ? "ARRAY_MAX" : "ARRAY_MIN") + "(TRANSFORM(ARRAY(" + records +
         "), quorvel_g -> STRUCT(" + *ordering_record(keys, "quorvel_g") +
         " AS k, quorvel_g AS v))).v";
}

// The engine orders a null element of an array, and a null field of a struct, before any value:
// each element and each field becomes a struct of its nullness and its own key, so that a null
// one comes after any value.
std::optional<std::string> DatabricksDialect::ordering_key(std::string_view sql,
                                                           const type_inference::Type& type) const {
  return key_of(*this, std::string(sql), type, 0);
}

// The engine's distinct values come in the order they were gathered: sorted as the other engines
// sort them, a null last, records by their fields in the order they are written where that is
// known (`keys`), else by the fields the struct keeps, each null field after any value.
std::string DatabricksDialect::distinct_list(std::string list_sql,
                                             const type_inference::Type& element,
                                             std::span<const std::string> keys) const {
  std::optional<std::string> key;
  if (!keys.empty()) {
    std::vector<std::string> filled;
    for (const std::string& written : keys) {
      filled.push_back(support::fill_placeholder(written, "0", "quorvel_s"));
    }
    key = ordering_record(filled, "quorvel_s");
  } else {
    key = ordering_key("quorvel_s", element);
  }
  if (!key) return "ARRAY_SORT(" + list_sql + ")";
  return "TRANSFORM(ARRAY_SORT(TRANSFORM(" + list_sql +
         ", quorvel_s -> STRUCT(quorvel_s IS NULL AS n, " + *key +
         " AS k, quorvel_s AS v))), quorvel_s -> quorvel_s.v)";
}

}  // namespace quorvel::compiler::dialects
