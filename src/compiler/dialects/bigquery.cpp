// BigQuery: STRUCT values, backslash-escaped literals and backquoted identifiers.
#include "compiler/dialects/bigquery.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compiler/dialects/dialects.h"
#include "compiler/dialects/quoted_text.h"
#include "support/text.h"

namespace quorvel::compiler::dialects {

namespace {

// The kinds of constant the compiler writes, one bit each, told from the text.
enum ConstantKind : std::uint8_t {
  kNull = 0,
  kInteger = 1,
  kFloat = 2,
  kText = 4,
  kBool = 8,
  kList = 16,
  kOther = 32,
};

// A constant's kind and, for a list, the kinds of its elements.
struct Constant {
  std::uint8_t kind = kNull;
  std::uint8_t elements = kNull;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number as BigQuery reads it: digits are an INT64, with a point or an exponent a FLOAT64.
ConstantKind number_kind(std::string_view text) {
  std::size_t at = text.starts_with('-') ? 1 : 0;
  auto digits = [&] {
    const std::size_t start = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    return at - start;
  };
  std::size_t count = digits();
  bool fraction = false;
  if (at < text.size() && text[at] == '.') {
    ++at;
    count += digits();
    fraction = true;
  }
  if (count == 0) return kOther;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return kOther;
    fraction = true;
  }
  if (at != text.size()) return kOther;
  return fraction ? kFloat : kInteger;
}

ConstantKind scalar_kind(std::string_view value, const Dialect& dialect) {
  if (support::equals_ignoring_case(value, "null")) return kNull;
  if (support::equals_ignoring_case(value, "true") ||
      support::equals_ignoring_case(value, "false")) {
    return kBool;
  }
  if (value.starts_with('"') && quoted_text_end(value, 0, dialect) == value.size()) return kText;
  return number_kind(value);
}

constexpr std::string_view kListOpening = "ARRAY[";

// A list is read only as the compiler writes a list of scalars: "ARRAY[" and the elements.
Constant constant(std::string_view value, const Dialect& dialect) {
  if (!value.starts_with(kListOpening) || !value.ends_with(']')) {
    return {.kind = scalar_kind(value, dialect)};
  }
  Constant list{.kind = kList};
  const std::string_view inside =
      value.substr(kListOpening.size(), value.size() - kListOpening.size() - 1);
  std::size_t start = 0;
  for (std::size_t at = 0; at <= inside.size();) {
    if (at < inside.size() && inside[at] != ',') {
      const std::size_t end = quoted_text_end(inside, at, dialect);
      at = end == at ? at + 1 : end;
      continue;
    }
    const std::string_view element = support::trim_blanks(inside.substr(start, at - start));
    if (element.empty() && (at < inside.size() || start > 0)) return {.kind = kOther};
    if (!element.empty()) list.elements |= scalar_kind(element, dialect);
    start = ++at;
  }
  if ((list.elements & kOther) != 0) return {.kind = kOther};
  return list;
}

// The BigQuery type of the values of the kinds `kinds` where they have one.
std::optional<std::string_view> common_type(std::uint8_t kinds) {
  switch (kinds) {
    case kInteger: return "INT64";
    case kFloat:
    case kInteger | kFloat: return "FLOAT64";
    case kText: return "STRING";
    case kBool: return "BOOL";
    default: return std::nullopt;
  }
}

}  // namespace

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

// An array's elements must have one common type. Every element here gets the very same struct
// type, so that nothing rests on how the engine would unite struct types: a null is cast to its
// column's type, a whole number in a column of fractions made a FLOAT64 and each list given its
// element type, as a union of the rows would have them. A value whose type its text does not
// tell, or a column of values of no common type, keeps the rows a union.
// A union takes an INT64 with a FLOAT64, but not an ARRAY<INT64> with an ARRAY<FLOAT64>: a column
// that holds lists of whole numbers beside lists with fractions is typed by the constant table.
bool BigQueryDialect::unites_constant_rows_as_table(std::span<const std::string> cells,
                                                    std::size_t width) const {
  if (width == 0 || cells.size() % width != 0) return false;
  for (std::size_t column = 0; column < width; ++column) {
    bool whole = false;
    bool fractions = false;
    for (std::size_t at = column; at < cells.size(); at += width) {
      const Constant value = constant(cells[at], *this);
      if (value.kind != kList) continue;
      whole = whole || value.elements == kInteger;
      fractions = fractions || (value.elements & kFloat) != 0;
    }
    if (whole && fractions) return true;
  }
  return false;
}

std::optional<std::string> BigQueryDialect::constant_table(std::span<const std::string> cells,
                                                           std::span<const std::string> columns,
                                                           std::string_view /*alias*/) const {
  const std::size_t width = columns.size();
  if (width == 0 || cells.empty() || cells.size() % width != 0) return std::nullopt;
  std::vector<std::uint8_t> cell_kinds(cells.size());
  std::vector<Constant> kinds(width);
  for (std::size_t at = 0; at < cells.size(); ++at) {
    const Constant value = constant(cells[at], *this);
    cell_kinds[at] = value.kind;
    kinds[at % width].kind |= value.kind;
    kinds[at % width].elements |= value.elements;
  }
  // Each column's type, none for a column of nulls alone (they are alike as written).
  std::vector<std::optional<std::string>> types(width);
  for (std::size_t column = 0; column < width; ++column) {
    const Constant& kind = kinds[column];
    if (kind.kind == kNull) continue;
    auto type = common_type(kind.kind == kList ? kind.elements : kind.kind);
    if (!type) return std::nullopt;
    types[column] = kind.kind == kList ? "ARRAY<" + std::string(*type) + ">" : std::string(*type);
  }
  std::string sql = "SELECT * FROM UNNEST([\n  ";
  for (std::size_t at = 0; at < cells.size(); ++at) {
    const std::size_t column = at % width;
    if (column == 0) sql += at == 0 ? "STRUCT(" : "),\n  STRUCT(";
    if (column > 0) sql += ", ";
    if (cell_kinds[at] == kNull) {
      sql += types[column] ? "CAST(NULL AS " + *types[column] + ")" : cells[at];
    } else if (cell_kinds[at] == kList) {
      sql += *types[column];  // "ARRAY<T>" before the elements' "[...]"
      sql += std::string_view(cells[at]).substr(kListOpening.size() - 1);
    } else if (cell_kinds[at] == kInteger && kinds[column].kind != kInteger) {
      sql += "CAST(" + cells[at] + " AS FLOAT64)";
    } else {
      sql += cells[at];
    }
    sql += " AS " + columns[column];
  }
  return sql + ")\n])";
}

namespace {

// The ORDER BY items of `keys`, a null key greater than any value: the engine puts nulls first
// in an ascending order and cannot be told otherwise inside an aggregate.
std::string null_greater_order(std::span<const std::string> keys, bool descending) {
  std::string order;
  for (const std::string& key : keys) {
    if (!order.empty()) order += ", ";
    order +=
        key + (descending ? " IS NULL DESC, " : " IS NULL, ") + key + (descending ? " DESC" : "");
  }
  return order;
}

// The scalar fields of a record of type `type` read from `sql`, in the order the struct keeps
// them (by name), records among them field by field; false where a field is a list, which the
// engine does not order.
bool scalar_fields(const Dialect& dialect, const std::string& sql, const type_inference::Type& type,
                   std::vector<std::string>& keys, int depth) {
  constexpr int kMaxDepth = 64;
  if (depth > kMaxDepth) return false;
  for (const auto& [name, field] : type.fields()) {
    const std::string field_sql = dialect.subscript(sql, name, false);
    if (field.is_list()) return false;
    if (field.is_record()) {
      if (!scalar_fields(dialect, field_sql, field, keys, depth + 1)) return false;
    } else {
      keys.push_back(field_sql);
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> BigQueryDialect::first_in_order(std::span<const std::string> keys,
                                                           bool greatest) const {
  return "ARRAY_AGG({0} IGNORE NULLS ORDER BY " + null_greater_order(keys, greatest) +
         " LIMIT 1)[SAFE_OFFSET(0)]";
}

std::string BigQueryDialect::distinct_list(std::string list_sql,
                                           const type_inference::Type& element,
                                           std::span<const std::string> keys) const {
  std::vector<std::string> order;
  for (const std::string& key : keys)
    order.push_back(support::fill_placeholder(key, "0", "quorvel_s"));
  if (order.empty() && element.is_record() &&
      !scalar_fields(*this, "quorvel_s", element, order, 0)) {
    return list_sql;
  }
  if (element.is_list()) return list_sql;
  if (order.empty()) order.push_back("quorvel_s");
  // An aggregate over no rows gives null, which the subquery would make an empty array.
  return "(CASE WHEN " + list_sql + " IS NULL THEN NULL ELSE ARRAY(SELECT quorvel_s FROM UNNEST(" +
         list_sql + ") AS quorvel_s ORDER BY " + null_greater_order(order, false) + ") END)";
}

}  // namespace quorvel::compiler::dialects
