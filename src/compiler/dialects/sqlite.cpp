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

#include "compiler/dialects/sqlite_parser_stack.h"
#include "support/stack_guard.h"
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

std::optional<std::string> SqLiteDialect::statement_refusal(std::string_view select_sql) const {
  const std::size_t use = sqlite_parser_stack_use(select_sql);
  if (use <= kSqliteParserStack) return std::nullopt;
  return "SQLite's parser holds at most " + std::to_string(kSqliteParserStack) +
         " symbols at once, and the SQL of this rule nests its expressions deeper: at least " +
         std::to_string(use) +
         " (each parenthesis, function call, record or list built, CASE and operand waiting for "
         "its operator holds some). Split the expression between rules of their own.";
}

namespace {

// The JSON text of an element written as an SQL literal that JSON writes alike: a number in
// JSON's own form, or a quoted text; nothing for any other SQL.
std::optional<std::string> json_of_literal(std::string_view sql) {
  if (sql.size() >= 2 && sql.front() == '\'' && sql.back() == '\'') {
    std::string json = "\"";
    for (std::size_t at = 1; at + 1 < sql.size(); ++at) {
      const auto c = static_cast<unsigned char>(sql[at]);
      if (c == '\'') {
        if (at + 2 >= sql.size() || sql[at + 1] != '\'') return std::nullopt;
        ++at;
        json += '\'';
      } else if (c == '"' || c == '\\') {
        json += '\\';
        json += static_cast<char>(c);
      } else if (c < 0x20) {
        constexpr char kHex[] = "0123456789abcdef";
        json += "\\u00";
        json += kHex[c >> 4];
        json += kHex[c & 15];
      } else {
        json += static_cast<char>(c);
      }
    }
    return json + "\"";
  }
  // -?(0|[1-9][0-9]*): whole numbers of at most 18 digits, which SQLite reads alike as SQL and
  // as JSON; fractions keep their written form here and are left to the calls.
  std::string_view digits = sql.starts_with('-') ? sql.substr(1) : sql;
  if (digits.empty() || digits.size() > 18 || (digits.size() > 1 && digits.front() == '0') ||
      !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::string(sql);
}

}  // namespace

std::optional<std::string> SqLiteDialect::long_array(std::span<const std::string> elements) const {
  // A call takes at most 127 arguments. A list of literals is one JSON text, which nests
  // nothing however long; any other list puts the first 127 elements in JSON_ARRAY and appends
  // the others 63 at a time by JSON_INSERT at "$[#]", the end of the array, in order.
  constexpr std::size_t kArguments = 127;
  if (elements.size() <= kArguments) return std::nullopt;
  std::string json = "[";
  for (const std::string& element : elements) {
    std::optional<std::string> literal = json_of_literal(element);
    if (!literal) {
      json.clear();
      break;
    }
    if (json.size() > 1) json += ',';
    json += *literal;
  }
  if (!json.empty()) return "JSON(" + str_literal(json + "]") + ")";
  std::string text = "JSON_ARRAY(";
  for (std::size_t at = 0; at < kArguments; ++at) text += (at > 0 ? ", " : "") + elements[at];
  text += ")";
  for (std::size_t from = kArguments; from < elements.size(); from += kArguments / 2) {
    std::string call = "JSON_INSERT(" + text;
    for (std::size_t at = from; at < std::min(elements.size(), from + kArguments / 2); ++at) {
      call += ", '$[#]', " + elements[at];
    }
    text = call + ")";
  }
  return text;
}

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

namespace {

constexpr std::string_view kExtract = "JSON_EXTRACT(";

// For a text that is one call JSON_EXTRACT(json, "$.path") as `subscript` writes it, the json's
// text and the path token's text without its closing quote.
std::optional<std::pair<std::string_view, std::string_view>> extract_call(std::string_view sql) {
  if (!sql.starts_with(kExtract) || !sql.ends_with("\")")) return std::nullopt;
  // The path token, read back from its closing quote: an inner quote is doubled, and the token
  // opens with "$, so the opening quote is the first one not doubled.
  std::size_t at = sql.size() - 3;
  while (true) {
    if (sql[at] == '"') {
      if (at > 0 && sql[at - 1] == '"') {
        at -= 2;
        continue;
      }
      break;
    }
    if (at == 0) return std::nullopt;
    --at;
  }
  if (at < kExtract.size() + 2 || sql.substr(at - 2, 2) != ", " || sql.substr(at, 3) != "\"$.") {
    return std::nullopt;
  }
  // The json must be whole: the call's own parenthesis closes at the end only.
  std::string_view json = sql.substr(kExtract.size(), at - 2 - kExtract.size());
  int depth = 0;
  char quote = 0;
  for (char c : json) {
    if (quote != 0) {
      if (c == quote) quote = 0;  // a doubled quote closes and opens again
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth < 0) {
      return std::nullopt;
    }
  }
  if (depth != 0 || quote != 0) return std::nullopt;
  return std::pair{json, sql.substr(at, sql.size() - 2 - at)};
}

}  // namespace

std::string SqLiteDialect::subscript(std::string_view record, std::string_view field,
                                     bool record_is_row) const {
  if (record_is_row) return std::string(record) + "." + std::string(field);
  // A field of a field is one path, $.a.b: nested calls would fill SQLite's parser stack at a
  // depth of about a dozen.
  std::string_view json = record;
  std::string path = "\"$";
  if (auto inner = extract_call(record)) {
    json = inner->first;
    path = std::string(inner->second);
  }
  // The path is one double-quoted token; an inner double quote is doubled so it cannot end it.
  path += '.' + support::replace_all(field, "\"", "\"\"") + '"';
  return std::string(kExtract) + std::string(json) + ", " + path + ")";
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

namespace {

bool holds_records(const type_inference::Type& type) {
  const type_inference::Type* inner = &type;
  while (inner->is_list()) inner = &inner->element();
  return inner->is_record();
}

// The values that order records of `type`, read from the JSON text `json`, field by field in the
// order the record keeps them, as elements of a JSON list that the host's sort compares; false
// where a list of records in them has no order there.
bool record_keys(const SqLiteDialect& dialect, const std::string& json,
                 const type_inference::Type& type, std::string& keys, int depth) {
  constexpr int kMaxDepth = 64;
  const support::StackLevel stack_level;
  for (const auto& [name, field] : type.fields()) {
    const std::string field_sql = dialect.subscript(json, name, false);
    if (field.is_record()) {
      if (depth >= kMaxDepth || !record_keys(dialect, field_sql, field, keys, depth + 1)) {
        return false;
      }
      continue;
    }
    if (holds_records(field)) return false;
    keys += field_sql + ", ";
  }
  return true;
}

}  // namespace

// The host's aggregate gives the texts of the distinct records and lists, in the order of their
// texts, where [10] comes before [9]: they are read back as JSON and ordered by the host's sort,
// lists element by element, records by a list of their fields' values (and their text, which
// breaks a tie only where a field is a list of records). The fields go in the order the record
// is written where that is known (`written`), else in the order the record keeps them.
std::string SqLiteDialect::host_item(std::string sql, const type_inference::Type& type) const {
  if (type.is_record() || type.is_list()) return sql;
  if (type.is_any()) {
    // Of no known type, a JSON object or array is taken for the record or list it holds.
    return "(CASE WHEN JSON_VALID(" + sql + ") AND SUBSTR(" + sql + ", 1, 1) IN ('[', '{') THEN " +
           sql + " ELSE JSON_QUOTE(" + sql + ") END)";
  }
  return "JSON_QUOTE(" + sql + ")";
}

// SQLite gives the columns of a query with one min() or max() aggregate from the row that
// aggregate keeps: the first of the least (greatest) value, as the host's stable sort keeps the
// first of its ties, where both read the rows in one order (the statement reads the same columns
// in either form), and no row of a null value, unless every row's is null, which gives the empty
// list, as the host does. The count beside it keeps a statement without groups from reading the
// extreme alone through an index, which would give the last of tied rows. The value compares by
// bytes, as the host compares texts, whatever its collation. The arg of that row is the list the
// host would give for it: JSON_ARRAY of an integer, a text that the host takes for a text, or a
// null; any other (a real, which the host writes with 15 digits and as an integer where it is
// whole, a record or list, which it writes again as JSON) is handed to the host alone, once for the
// group.
std::optional<std::string> SqLiteDialect::extreme_row_template(
    std::string_view host_template, const type_inference::Type& arg) const {
  std::string extreme;
  if (host_template == "ArgMax({a}, {v}, 1)") extreme = "MAX";
  if (host_template == "ArgMin({a}, {v}, 1)") extreme = "MIN";
  if (extreme.empty() || !forms().extreme_rows) return std::nullopt;
  std::string listed = "(SELECT " + std::string(host_template.substr(0, 6)) +
                       "(quorvel_i, 1, 1) FROM (SELECT " + host_item("{a}", arg) +
                       " AS quorvel_i))";
  if (!arg.is_record() && !arg.is_list()) {
    const std::string quoted = arg.is_any() ? "typeof({a}) = 'text' AND NOT (JSON_VALID({a}) AND "
                                              "SUBSTR({a}, 1, 1) IN ('[', '{'))"
                                            : "typeof({a}) = 'text'";
    listed = "CASE WHEN typeof({a}) IN ('integer', 'null') OR " + quoted +
             " THEN JSON_ARRAY({a}) ELSE " + listed + " END";
  }
  return "(CASE WHEN COUNT({v}) = 0 OR " + extreme +
         "(({v}) COLLATE BINARY) IS NULL THEN '[]' ELSE " + listed + " END)";
}

namespace {

// The library's ArgMaxK and ArgMinK: null for a count that is no whole number of 0 or more, and
// for a group without values; else the host's list.
constexpr std::string_view kArgMaxK =
    "(CASE WHEN {k} >= 0 AND {k} = CAST({k} AS INTEGER) AND COUNT({v}) > 0 THEN ArgMax({a}, "
    "{v}, {k}) END)";
constexpr std::string_view kArgMinK =
    "(CASE WHEN {k} >= 0 AND {k} = CAST({k} AS INTEGER) AND COUNT({v}) > 0 THEN ArgMin({a}, "
    "{v}, {k}) END)";

}  // namespace

// The host sorts the rows of a value that is not null stably, by bytes for texts and numbers
// before texts, and keeps the first k: ORDER BY the value under BINARY, nulls last, LIMIT k,
// which keeps those rows in that order for GROUP_CONCAT. With a LIMIT, SQLite orders in a b-tree
// keyed by the terms and a sequence number, so that tied rows keep the order they came in, the
// host's; `+` keeps an index of the value from giving the order instead, whose tied rows a
// descending scan would read last first. The rows are the rule's FROM and WHERE as the host's
// statement reads them: the nulls are passed over after the LIMIT, not filtered before. No row of
// a value gives null, as the host's template does; a count of 0 the empty list. Each arg kept is
// written as the host writes it back: JSON_QUOTE of an integer, a null or a text the host takes for
// a text; any other (a real, which the host writes from its JSON text with 15 digits and as an
// integer where it is whole, a record or list) is handed to the host alone. The count was proven a
// whole number of 0 or more.
std::optional<std::string> SqLiteDialect::top_rows_statement(std::string_view host_template,
                                                             std::string_view rows, std::int64_t k,
                                                             const type_inference::Type& arg,
                                                             std::string_view column) const {
  const bool largest = host_template == kArgMaxK;
  if ((!largest && host_template != kArgMinK) || !forms().top_rows) return std::nullopt;
  const std::string kept = "quorvel_l.quorvel_a";
  std::string element = "(SELECT SUBSTR(quorvel_h, 2, LENGTH(quorvel_h) - 2) FROM (SELECT " +
                        std::string(host_template.substr(host_template.find("Arg"), 6)) +
                        "(quorvel_i, 1, 1) AS quorvel_h FROM (SELECT " + host_item(kept, arg) +
                        " AS quorvel_i)))";
  if (!arg.is_record() && !arg.is_list()) {
    const std::string quoted = arg.is_any()
                                   ? "typeof(" + kept + ") = 'text' AND NOT (JSON_VALID(" + kept +
                                         ") AND SUBSTR(" + kept + ", 1, 1) IN ('[', '{'))"
                                   : "typeof(" + kept + ") = 'text'";
    element = "CASE WHEN typeof(" + kept + ") IN ('integer', 'null') OR " + quoted +
              " THEN JSON_QUOTE(" + kept + ") ELSE " + element + " END";
  }
  const std::string list = k == 0
                               ? "'[]'"
                               : "'[' || GROUP_CONCAT(" + element +
                                     ", ',') FILTER (WHERE quorvel_l.quorvel_v IS NOT NULL) || ']'";
  return "SELECT\n  (CASE WHEN COUNT(quorvel_l.quorvel_v) > 0 THEN " + list + " END) AS " +
         std::string(column) + "\nFROM\n  (SELECT * FROM (" + std::string(rows) +
         ") ORDER BY quorvel_v IS NULL, +quorvel_v COLLATE BINARY" + (largest ? " DESC" : "") +
         " LIMIT " + std::to_string(std::max<std::int64_t>(k, 1)) + ") AS quorvel_l";
}

std::string SqLiteDialect::distinct_list(std::string list_sql, const type_inference::Type& element,
                                         std::span<const std::string> written) const {
  if (!element.is_record() && !element.is_list()) return list_sql;
  std::string keys;
  for (const std::string& key : written) {
    keys += support::fill_placeholder(key, "0", "quorvel_e.value") + ", ";
  }
  if (element.is_record() &&
      (!written.empty() || record_keys(*this, "quorvel_e.value", element, keys, 0))) {
    return "(SELECT CASE WHEN COUNT(*) > 0 THEN "
           "JSON_GROUP_ARRAY(JSON(JSON_EXTRACT(quorvel_s.value, "
           "'$[#-1]'))) END FROM JSON_EACH(SortList((SELECT JSON_GROUP_ARRAY(JSON_ARRAY(" +
           keys + "quorvel_e.value)) FROM JSON_EACH(" + list_sql +
           ") AS quorvel_e))) AS quorvel_s)";
  }
  // A Set holds a value at least: an empty array is the null Set of no rows, which stays null.
  std::string list =
      "(SELECT CASE WHEN COUNT(*) > 0 THEN JSON_GROUP_ARRAY(JSON(quorvel_e.value)) END FROM "
      "JSON_EACH(" +
      list_sql + ") AS quorvel_e)";
  return element.is_list() && !holds_records(element) ? "SortList(" + list + ")" : list;
}

bool SqLiteDialect::keeps_column_name(std::string_view name) const {
  const std::string lower = support::ascii_lower(name);
  return lower != "true" && lower != "false";
}

std::string SqLiteDialect::record_literal(std::span<const RecordLiteralField> fields) const {
  // One record has one text, whatever order its fields were written in: JSON text compares as
  // text, so the fields go in the record type's order. The names are string literals: a field
  // name may hold quotes.
  // A call takes at most 127 arguments, two a field: past 63 fields the others are inserted 63
  // at a time by JSON_INSERT at their paths, where a name that a path cannot quote is none.
  constexpr std::size_t kFields = 63;
  const std::vector<const RecordLiteralField*> ordered = fields_by_name(fields);
  const bool inserted =
      ordered.size() > kFields && std::ranges::none_of(ordered, [](const auto* field) {
        return field->name.find_first_of("\"\\") != std::string::npos ||
               field->name.find('\0') != std::string::npos;
      });
  std::string sql = "JSON_OBJECT(";
  for (std::size_t at = 0; at < ordered.size() && (!inserted || at < kFields); ++at) {
    if (at > 0) sql += ", ";
    sql += str_literal(ordered[at]->name) + ", " +
           json_element(ordered[at]->value_sql, ordered[at]->type);
  }
  sql += ")";
  for (std::size_t from = kFields; inserted && from < ordered.size(); from += kFields) {
    std::string call = "JSON_INSERT(" + sql;
    for (std::size_t at = from; at < std::min(ordered.size(), from + kFields); ++at) {
      call += ", " + str_literal("$.\"" + ordered[at]->name + "\"") + ", " +
              json_element(ordered[at]->value_sql, ordered[at]->type);
    }
    sql = call + ")";
  }
  return sql;
}

namespace {

// Whether the SQL text is one column or one literal: cheap to write more than once.
bool is_plain_operand(std::string_view sql) {
  if (sql.starts_with('-')) sql.remove_prefix(1);
  return !sql.empty() && std::ranges::all_of(sql, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.';
  });
}

// The integer that a decimal literal such as 3.0 or -12.000 writes, if it writes one exactly.
std::optional<std::string> whole_literal(std::string_view sql) {
  const std::size_t point = sql.find('.');
  if (point == std::string_view::npos || point == 0) return std::nullopt;
  std::string_view whole = sql.substr(0, point);
  std::string_view digits = whole.starts_with('-') ? whole.substr(1) : whole;
  std::string_view fraction = sql.substr(point + 1);
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  if (digits.empty() || digits.size() > 15 || !std::ranges::all_of(digits, is_digit) ||
      !std::ranges::all_of(fraction, [](char c) { return c == '0'; })) {
    return std::nullopt;
  }
  std::string text(whole);
  return text == "-0" ? "0" : text;
}

}  // namespace

std::string SqLiteDialect::json_element(std::string value_sql,
                                        const type_inference::Type& type) const {
  using Kind = type_inference::Type::Kind;
  if (type.is_record() || type.is_list()) return nested_value(std::move(value_sql), type);
  if (type.kind() == Kind::String || type.kind() == Kind::Bool || value_sql == "null" ||
      value_sql.starts_with('\'')) {
    return value_sql;
  }
  // JSON writes a whole number held as a fraction with ".0": 3.0 and 3 would be two texts of
  // one number, and records and lists holding them would differ. The whole ones are written as
  // integers; a text is left as it is, whatever it says.
  const auto is_integer_digit = [](char c) { return (c >= '0' && c <= '9') || c == '-'; };
  if (std::ranges::all_of(value_sql, is_integer_digit) && !value_sql.empty()) return value_sql;
  if (std::optional<std::string> whole = whole_literal(value_sql)) return *whole;
  auto canonical = [](std::string_view v) {
    const std::string value(v);
    return "CASE WHEN typeof(" + value + ") = 'real' AND " + value + " = CAST(" + value +
           " AS INTEGER) THEN CAST(" + value + " AS INTEGER) ELSE " + value + " END";
  };
  // What the JSON functions give is JSON already, its numbers written once.
  for (std::string_view marked : {"JSON_OBJECT(", "JSON_ARRAY(", "JSON_EXTRACT(", "JSON("}) {
    if (value_sql.starts_with(marked)) return value_sql;
  }
  // A value of unknown type may be a text or a record or list whose mark a column dropped, and
  // nothing tells the two apart when the query runs: JSON() would fail on the one and read a
  // text that looks like JSON as a record. It is written where it stands, a text kept a text;
  // type inference gives the choices and picking aggregates their values' types so that a
  // record or list reaches here typed.
  if (is_plain_operand(value_sql) || type.kind() != Kind::Number)
    return "(" + canonical(value_sql) + ")";
  // Evaluated once, in a subquery of one row.
  return "(SELECT " + canonical("quorvel_n") + " FROM (SELECT " + value_sql + " AS quorvel_n))";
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

std::optional<std::string> SqLiteDialect::rows_as_list_where_numbers(std::string_view list,
                                                                     std::string_view test,
                                                                     std::string_view all_rows,
                                                                     std::size_t columns) const {
  std::string names;
  std::string other;
  for (std::size_t i = 0; i < columns; ++i) {
    const std::string name = "quorvel_k" + std::to_string(i);
    names += (i == 0 ? "" : ", ") + name;
    other += (i == 0 ? "" : " OR ") + ("TYPEOF(" + name + ") NOT IN ('integer', 'real', 'null')");
  }
  if (columns == 0) return std::nullopt;
  return "CASE WHEN NOT EXISTS (WITH quorvel_values(" + names + ") AS (" + std::string(all_rows) +
         ") SELECT 1 FROM quorvel_values WHERE " + other + ") THEN CASE WHEN " + std::string(test) +
         " THEN '[0]' ELSE '[]' END ELSE " + std::string(list) + " END";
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
