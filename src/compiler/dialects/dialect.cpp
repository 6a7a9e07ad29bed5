// The forms most engines share; an engine overrides what it writes differently.
#include "compiler/dialects/dialect.h"

#include <algorithm>
#include <string>

#include "compiler/dialects/dialects.h"
#include "compiler/dialects/library_programs.h"
#include "support/text.h"

namespace quorvel::compiler::dialects {

using type_inference::Type;

namespace {

// `text` with every `quote` character doubled, between two `quote` characters.
std::string doubled_quotes(std::string_view text, char quote) {
  // Doubles each quote and wraps the result in that quote, so with a single quote the text it's
  // becomes 'it''s'; an empty text gives two quotes alone.
  const std::string one(1, quote);
  return one + support::replace_all(text, one, one + one) + one;
}

}  // namespace

// This and the lookups below find the engine's tables by the string that name() returns, so an
// engine's name must match the key its tables are stored under.
TemplateTable Dialect::built_in_functions() const { return dialects::engine_functions(name()); }

TemplateTable Dialect::infix_operators() const { return dialects::engine_operators(name()); }

std::string_view Dialect::library_program() const { return dialects::library_program(name()); }

std::string_view Dialect::number_to_string() const {
  return dialects::engine_value_templates(name()).number_to_string;
}

std::string_view Dialect::bind_value() const {
  return dialects::engine_value_templates(name()).bind_value;
}

// Without a text template there is no conversion. If there is no digits template, or forms() turns
// digit_casts off, the text template is returned as it is. Otherwise the text template, with {0}
// renamed to quorvel_v, fills the placeholder named text in the digits template.
std::optional<std::string> Dialect::int64_of_text() const {
  const dialects::ValueTemplates templates = dialects::engine_value_templates(name());
  if (!templates.int64_of_text) return std::nullopt;
  std::string full(*templates.int64_of_text);
  if (!templates.int64_of_digits || !forms().digit_casts) return full;
  return support::fill_placeholder(*templates.int64_of_digits, "text",
                                   support::replace_all(full, "{0}", "quorvel_v"));
}

// forms() has to allow the year form before the engine's template is even looked up.
std::optional<std::string_view> Dialect::year_of_date_text() const {
  if (!forms().year_of_date) return std::nullopt;
  return dialects::engine_value_templates(name()).year_of_date_text;
}

std::optional<std::string_view> Dialect::composite_membership() const {
  return dialects::engine_value_templates(name()).composite_membership;
}

std::optional<std::string_view> Dialect::boolean_to_string() const {
  return dialects::engine_value_templates(name()).boolean_to_string;
}

std::optional<std::pair<std::string_view, std::string_view>> Dialect::boolean_min_max() const {
  return dialects::engine_value_templates(name()).boolean_min_max;
}

// LIMIT comes before OFFSET, each on a new line, and the clause is empty when neither is given.
std::string Dialect::pagination_clause(std::optional<std::uint64_t> limit,
                                       std::optional<std::uint64_t> offset) const {
  std::string clause;
  if (limit) clause += "\nLIMIT " + std::to_string(*limit);
  if (offset) clause += "\nOFFSET " + std::to_string(*offset);
  return clause;
}

// The bool argument is ignored here. The field is written as record_field spells it, so a name
// that needs quoting is quoted.
std::string Dialect::subscript(std::string_view record, std::string_view field, bool) const {
  return std::string(record) + "." + record_field(field);
}

// "*" is kept bare so that record.* selects every field. A plain name that is not one of the
// engine's keywords stays unquoted, and any other name goes through this dialect's
// quote_identifier.
std::string Dialect::record_field(std::string_view field) const {
  if (field == "*") return "*";
  if (dialects::is_plain_identifier(field) && !dialects::is_sql_keyword(field, *this)) {
    return std::string(field);
  }
  return quote_identifier(field);
}

std::string Dialect::predicate_literal(std::string_view name) const {
  // The engine's own string literal: the same text as "'predicate_name:" + name + "'" for
  // every name without quotes or backslashes, and still one literal for the others.
  return str_literal("predicate_name:" + std::string(name));
}

// An exponent is added where none is written: "1.5" becomes "1.5E0", while "2e3" is left as it is.
std::string Dialect::float_literal(std::string_view text) const {
  if (text.find_first_of("Ee") != std::string_view::npos) return std::string(text);
  return std::string(text) + "E0";
}

// The value is placed between single quotes without escaping, then cast to the dialect's double
// type.
std::optional<std::string> Dialect::non_finite_literal(std::string_view value) const {
  return "CAST('" + std::string(value) + "' AS " + std::string(double_type()) + ")";
}

std::string Dialect::quote_identifier(std::string_view name) const {
  return doubled_quotes(name, '"');
}

// The pointers point into `fields` and are valid only while that storage lives. The stable sort
// keeps fields with the same name in their given order.
std::vector<const RecordLiteralField*> fields_by_name(std::span<const RecordLiteralField> fields) {
  std::vector<const RecordLiteralField*> ordered;
  for (const RecordLiteralField& field : fields) ordered.push_back(&field);
  std::ranges::stable_sort(ordered, {}, &RecordLiteralField::name);
  return ordered;
}

// A phrase with %s has it removed, so "ARRAY(%s)" becomes "ARRAY()". A phrase without it gets "()"
// appended.
std::string Dialect::empty_array_literal() const {
  std::string_view phrase = array_phrase();
  if (phrase.find("%s") == std::string_view::npos) return std::string(phrase) + "()";
  return support::replace_all(phrase, "%s", "");
}

std::string Dialect::str_literal(std::string_view text) const {
  if (text.find('\0') == std::string_view::npos) return doubled_quotes(text, '\'');
  // Each NUL is joined in as a character of its own between the quoted pieces.
  const std::string nul(nul_character().value_or("CHR(0)"));
  std::string out = "(";
  // Each turn quotes the piece up to the next NUL. Once none is left, find gives npos and the
  // piece runs to the end, so "a\0b" becomes ('a' || CHR(0) || 'b') and a trailing NUL leaves an
  // empty '' piece.
  for (std::size_t start = 0;;) {
    const std::size_t at = text.find('\0', start);
    out += doubled_quotes(text.substr(start, at - start), '\'');
    if (at == std::string_view::npos) break;
    out += " || " + nul + " || ";
    start = at + 1;
  }
  return out + ")";
}

std::string Dialect::regex_match_condition(std::string_view text_sql,
                                           std::string_view pattern) const {
  // The pattern is written as this dialect's own string literal, so its escaping rules apply to
  // it.
  return "REGEXP_LIKE(" + std::string(text_sql) + ", " + str_literal(pattern) + ")";
}

std::string Dialect::string_cast(std::string_view expression) const {
  return "CAST(" + std::string(expression) + " AS TEXT)";
}

std::optional<std::string> Dialect::row_without_columns(std::string_view, std::string_view) const {
  return std::nullopt;
}

std::optional<std::string> Dialect::typed_array(std::string_view, const Type&) const {
  return std::nullopt;
}

std::optional<std::string> Dialect::unsettled_value(std::string_view, const Type&) const {
  return std::nullopt;
}

// Any kind other than number, truth value or list is written as varchar. Lists nest, so a list of
// lists of numbers becomes array(array(double)).
std::string Dialect::scalar_sql_type(const Type& type) const {
  switch (type.kind()) {
    case Type::Kind::Number: return "double";
    case Type::Kind::Bool: return "boolean";
    case Type::Kind::List: return "array(" + scalar_sql_type(type.element()) + ")";
    default: return "varchar";
  }
}

// A list whose elements are lists or records recurses through this method, so nested records still
// get ROW types. For example, {a: number, b: list of text} gives ROW(a double, b array(varchar)).
std::string Dialect::row_field_type(const Type& type) const {
  if (type.is_list()) {
    const Type& element = type.element();
    if (element.is_list() || element.is_record()) return "array(" + row_field_type(element) + ")";
    return scalar_sql_type(type);
  }
  if (type.is_record()) {
    // fields() is sorted by name.
    std::string row = "ROW(";
    for (std::size_t i = 0; i < type.fields().size(); ++i) {
      const auto& [field, field_type] = type.fields()[i];
      if (i > 0) row += ", ";
      row += record_field(field) + " " + row_field_type(field_type);
    }
    return row + ")";
  }
  return scalar_sql_type(type);
}

std::string Dialect::values_table(std::string_view rows, std::span<const std::string> columns,
                                  std::string_view alias) const {
  return "SELECT * FROM (VALUES\n  " + std::string(rows) + "\n) AS " + std::string(alias) + "(" +
         support::join(columns, ", ") + ")";
}

// The cells are laid out row by row, `width` to a row. With width 2, cells 1 2 3 4 and open "("
// give "(1, 2),\n  (3, 4)". No rows result for zero width, no cells, or a last row left
// incomplete.
std::optional<std::string> constant_rows(std::span<const std::string> cells, std::size_t width,
                                         std::string_view open) {
  if (width == 0 || cells.empty() || cells.size() % width != 0) return std::nullopt;
  std::string rows;
  for (std::size_t at = 0; at < cells.size(); at += width) {
    if (at > 0) rows += ",\n  ";
    rows += open;
    for (std::size_t column = 0; column < width; ++column) {
      if (column > 0) rows += ", ";
      rows += cells[at + column];
    }
    rows += ")";
  }
  return rows;
}

// The alias reaches only values_table, so an engine that overrides values_table decides how the
// alias is used.
std::optional<std::string> Dialect::constant_table(std::span<const std::string> cells,
                                                   std::span<const std::string> columns,
                                                   std::string_view alias) const {
  auto rows = constant_rows(cells, columns.size(), "(");
  if (!rows) return std::nullopt;
  return values_table(*rows, columns, alias);
}

}  // namespace quorvel::compiler::dialects
