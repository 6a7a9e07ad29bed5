// SQLite: JSON records, the REGEXP operator and exact float literals.
#include "compiler/dialects/sqlite.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/text.h"

namespace quorvel::compiler::dialects {
namespace {

// A signed decimal exponent: an optional sign, then digits only; anything else reads as 0.
std::int64_t exponent_of(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return 0;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return 0;
  return value;
}

// True when the literal's digits and scale are small enough that SQLite reads it exactly right.
bool is_safe_as_written(std::string_view mantissa, std::int64_t exponent) {
  std::string digits;
  for (char c : mantissa) {
    if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
  }
  std::int64_t fraction_length = 0;
  if (std::size_t point = mantissa.find('.'); point != std::string_view::npos) {
    std::size_t next = mantissa.find('.', point + 1);
    fraction_length = static_cast<std::int64_t>(
        (next == std::string_view::npos ? mantissa.size() : next) - point - 1);
  }
  bool exact_digits = digits.size() < 16;
  if (!exact_digits) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    exact_digits = error == std::errc{} && end == digits.data() + digits.size() &&
                   value < (std::uint64_t{1} << 53);
  }
  // Compared without forming exponent - fraction_length, which could overflow.
  constexpr std::int64_t kLimit = 23;
  if (exponent < std::numeric_limits<std::int64_t>::min() + kLimit + fraction_length) return false;
  std::int64_t scale = exponent - fraction_length;
  return exact_digits && scale > -kLimit && scale < kLimit;
}

}  // namespace

std::string SqLiteDialect::today_relation_sql() const { return "(SELECT date('now') AS date)"; }

std::string SqLiteDialect::now_relation_sql() const {
  return "(SELECT datetime('now') AS timestamp)";
}

std::string SqLiteDialect::pagination_clause(std::optional<std::uint64_t> limit,
                                             std::optional<std::uint64_t> offset) const {
  // SQLite accepts OFFSET only after a LIMIT; a negative limit means none.
  if (offset && !limit) return "\nLIMIT -1\nOFFSET " + std::to_string(*offset);
  return Dialect::pagination_clause(limit, offset);
}

std::string SqLiteDialect::subscript(std::string_view record, std::string_view field,
                                     bool record_is_row) const {
  if (record_is_row) return std::string(record) + "." + std::string(field);
  // The path is one double-quoted token; an inner double quote is doubled so it cannot end it.
  std::string path = "\"$.";
  for (char c : field) {
    path += c;
    if (c == '"') path += '"';
  }
  path += '"';
  return "JSON_EXTRACT(" + std::string(record) + ", " + path + ")";
}

namespace {

// Whether a list or record holds numbers, and only numbers, truth values and lists and closed
// records of them: its JSON text has no text values nor fields of unknown type.
bool holds_numbers_only(const type_inference::Type& type) {
  using Kind = type_inference::Type::Kind;
  bool number = false;
  std::vector<const type_inference::Type*> work{&type};
  while (!work.empty()) {
    const type_inference::Type* at = work.back();
    work.pop_back();
    switch (at->kind()) {
      case Kind::Number: number = true; break;
      case Kind::Bool: break;
      case Kind::List: work.push_back(&at->element()); break;
      case Kind::Record:
        if (at->is_open()) return false;
        for (const auto& [name, field] : at->fields()) work.push_back(&field);
        break;
      default: return false;
    }
  }
  return number && (type.is_list() || type.is_record());
}

}  // namespace

bool SqLiteDialect::compares_in_common_form(const type_inference::Type& type) const {
  return holds_numbers_only(type);
}

std::string SqLiteDialect::nested_value(std::string value_sql,
                                        const type_inference::Type& type) const {
  // Records and lists are JSON text. A column loses the mark that tells JSON from text, and
  // JSON_OBJECT and JSON_ARRAY would then write the JSON as a string: JSON() marks it again.
  // What the JSON functions give carries the mark already.
  if ((!type.is_record() && !type.is_list()) || value_sql == "null") return value_sql;
  for (std::string_view marked : {"JSON_OBJECT(", "JSON_ARRAY(", "JSON_EXTRACT(", "JSON("}) {
    if (value_sql.starts_with(marked)) return value_sql;
  }
  return "JSON(" + value_sql + ")";
}

std::string SqLiteDialect::record_literal(std::span<const RecordLiteralField> fields) const {
  // The names are string literals: a field name may hold quotes.
  std::string sql = "JSON_OBJECT(";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += str_literal(fields[i].name) + ", " + nested_value(fields[i].value_sql, fields[i].type);
  }
  return sql + ")";
}

std::string SqLiteDialect::regex_match_condition(std::string_view text_sql,
                                                 std::string_view pattern) const {
  return std::string(text_sql) + " REGEXP " + str_literal(pattern);
}

std::optional<std::string> SqLiteDialect::non_finite_literal(std::string_view value) const {
  // A literal beyond the double range reads as infinity; SQLite stores not-a-number as NULL.
  if (value == "NaN") return std::nullopt;
  return value.starts_with('-') ? "-9e999" : "9e999";
}

std::string SqLiteDialect::float_literal(std::string_view text) const {
  const bool negative = !text.empty() && text.front() == '-';
  std::string_view body = negative ? text.substr(1) : text;
  std::string_view mantissa = body;
  std::int64_t exponent = 0;
  if (std::size_t e = body.find_first_of("Ee"); e != std::string_view::npos) {
    mantissa = body.substr(0, e);
    exponent = exponent_of(body.substr(e + 1));
  }

  // from_chars is locale-independent; it refuses values out of the double's range, which are
  // then kept as written like every other text that does not read. It takes no plus sign, which
  // the parser keeps in a literal's text.
  std::string_view unsigned_text = text;
  if (unsigned_text.starts_with('+')) {
    unsigned_text.remove_prefix(1);
    if (unsigned_text.starts_with('+') || unsigned_text.starts_with('-')) return std::string(text);
  }
  double value = 0;
  const char* last = unsigned_text.data() + unsigned_text.size();
  auto [end, error] = std::from_chars(unsigned_text.data(), last, value);
  if (error != std::errc{} || end != last) return std::string(text);
  if (is_safe_as_written(mantissa, exponent)) return std::string(text);
  if (value == 0 || !std::isfinite(value)) return std::string(text);

  // |value| = odd * 2^power.
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const std::int64_t biased = static_cast<std::int64_t>((bits >> 52) & 0x7FF);
  std::uint64_t odd = bits & ((std::uint64_t{1} << 52) - 1);
  std::int64_t power = -1074;
  if (biased != 0) {
    odd |= std::uint64_t{1} << 52;
    power = biased - 1075;
  }
  while (odd % 2 == 0) {
    odd /= 2;
    ++power;
  }

  std::string sql = "CAST(" + std::to_string(odd) + " AS REAL)";
  while (power != 0) {
    const std::int64_t step = std::min<std::int64_t>(power < 0 ? -power : power, 62);
    sql = "(" + sql + (power > 0 ? " * " : " / ") + std::to_string(std::uint64_t{1} << step) + ")";
    power += power > 0 ? -step : step;
  }
  return negative ? "(-" + sql + ")" : sql;
}

// SQLite names the columns of VALUES column1, column2, ... and takes no list of names.
std::string SqLiteDialect::values_table(std::string_view rows, std::span<const std::string> columns,
                                        std::string_view alias) const {
  std::vector<std::string> renamed;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    renamed.push_back("column" + std::to_string(i + 1) + " AS " + columns[i]);
  }
  return "SELECT " + support::join(renamed, ", ") + " FROM (VALUES\n  " + std::string(rows) +
         "\n) AS " + std::string(alias);
}

}  // namespace quorvel::compiler::dialects
