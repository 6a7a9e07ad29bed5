// Writes the SQL forms of the engines we can run (sqlite, duckdb, psql, and databricks on Spark) to
// the JSON file named by QUORVEL_FORMS_FILE, so that tests/python/test_dialect_forms.py can
// execute them and compare values. Without the variable the test only checks that every form is
// written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/dialects/dialects.h"
#include "compiler/dialects/record_types.h"

namespace quorvel::compiler::dialects {
namespace {

std::string json_string(std::string_view text) {
  std::string out = "\"";
  // Reading bytes as unsigned char keeps bytes from 0x80 up above 0x20, so they are copied rather
  // than escaped.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A JSON object written field by field.
class JsonObject {
 public:
  void text(std::string_view key, std::string_view value) { field(key, json_string(value)); }
  // Writes the rows as a JSON array of two-element arrays [input, sql], in the order given; an
  // empty vector gives "[]".
  void pairs(std::string_view key, const std::vector<std::pair<std::string, std::string>>& rows) {
    std::string list = "[";
    for (const auto& [input, sql] : rows) {
      // A size above 1 means at least one pair follows the opening bracket, so commas go only
      // between elements.
      if (list.size() > 1) list += ", ";
      list += "[" + json_string(input) + ", " + json_string(sql) + "]";
    }
    field(key, list + "]");
  }
  // The value is inserted as it stands and must already be JSON: text and pairs encode theirs, and
  // the test passes whole objects from forms_of. The first field opens the brace and each later
  // one adds ", "; keys are not checked for duplicates.
  void field(std::string_view key, const std::string& json) {
    body_ += body_.empty() ? "{" : ", ";
    body_ += json_string(key) + ": " + json;
  }
  std::string done() const { return body_ + "}"; }

 private:
  // Holds the fields written so far, without the closing brace that done adds.
  std::string body_;
};

// Inputs for str_literal: an empty text, both kinds of quote, backslashes, CR and LF, a tab,
// non-ASCII UTF-8, placeholder-like text and comment markers. The UTF-8 entry is split into two
// adjacent literals, which join into one element, because a hex escape would otherwise swallow the
// following "d".
const std::vector<std::string> kTexts = {"",
                                         "plain",
                                         R"(it's a\b "q" $x)",
                                         "''",
                                         R"(\\')",
                                         "line\nbreak\r\n",
                                         "tab\there",
                                         "\xC3\xBCn\xC3\xAF c\xC3\xB8"
                                         "d\xC3\xA9 \xE2\x9C\x93",
                                         "{0} %s {body}",
                                         "-- not a comment",
                                         "/* nor this */"};

// Each name goes through both quote_identifier and sql_column: a reserved word, a space, an
// embedded double quote, a backquote with a backslash, non-ASCII text and the empty name.
const std::vector<std::string> kIdentifiers = {
    "a", "select", "a b", R"(we"ird)", R"(a`b\c)", "\xC3\xBCn\xC3\xAF", ""};

// Patterns with anchors, backslash escapes, a single quote, a dollar and double quotes, each
// matched against the column "col".
const std::vector<std::string> kPatterns = {R"(^a\d')", "b.c", R"(\$x)", R"("q")", R"(^\\)"};

// Numbers stay as text so that each engine's float_literal gets the exact digits. They include
// exponents in both cases, a leading plus, values near both ends of the double range, and more
// digits than a double keeps.
const std::vector<std::string> kFloats = {"0.1",
                                          "1.5",
                                          "-2.25",
                                          "1e-7",
                                          "2.5E23",
                                          "0.30000000000000004",
                                          "-1.5e-30",
                                          "1e300",
                                          "4.9e-324",
                                          "9007199254740993.0",
                                          "123456789012345678901234567890",
                                          "1e-24",
                                          "1.7976931348623157e308",
                                          "2.2250738585072014e-308",
                                          "0.1e1",
                                          "3.141592653589793238462643",
                                          "+0.30000000000000004"};

std::string forms_of(std::string_view engine) {
  auto dialect = dialects::get(engine).value();
  // Runs a form over every input and keeps them in input order, so each SQL stays paired with the
  // text it came from.
  auto each = [](const std::vector<std::string>& inputs, auto form) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const std::string& input : inputs) rows.emplace_back(input, form(input));
    return rows;
  };
  JsonObject forms;
  using Input = const std::string&;
  forms.pairs("str_literal", each(kTexts, [&](Input t) { return dialect->str_literal(t); }));
  forms.pairs("quote_identifier",
              each(kIdentifiers, [&](Input t) { return dialect->quote_identifier(t); }));
  forms.pairs("sql_column",
              each(kIdentifiers, [&](Input t) { return dialects::sql_column(t, *dialect); }));
  forms.pairs("regex_match_condition",
              each(kPatterns, [&](Input t) { return dialect->regex_match_condition("col", t); }));
  forms.pairs("float_literal", each(kFloats, [&](Input t) { return dialect->float_literal(t); }));
  forms.text("round_to_digits", dialects::round_to_digits_template(*dialect));
  forms.text("array_phrase", dialect->array_phrase());
  forms.text("empty_array_literal", dialect->empty_array_literal());
  forms.text("unnest_phrase", dialect->unnest_phrase());
  forms.text("today_relation_sql", dialect->today_relation_sql());
  forms.text("now_relation_sql", dialect->now_relation_sql());
  forms.text("string_cast", dialect->string_cast("x"));
  // As the three keys show, the first argument is the limit and the second the offset;
  // std::nullopt leaves either one out.
  forms.text("pagination_limit_offset", dialect->pagination_clause(2, 1));
  forms.text("pagination_limit", dialect->pagination_clause(2, std::nullopt));
  forms.text("pagination_offset", dialect->pagination_clause(std::nullopt, 3));
  // A record with a field name that needs quoting, and the field "a" read back from it.
  using type_inference::Type;
  // The value of "a" is already SQL in this dialect's own quoting. The fields are not in name
  // order, and "it's" needs quoting as a field name.
  const std::vector<RecordLiteralField> fields = {{"b", "2", Type::number()},
                                                  {"a", dialect->str_literal("x"), Type::string()},
                                                  {"it's", "3", Type::number()}};
  forms.text("record_literal", dialect->record_literal(fields));
  forms.text("subscript_a", dialect->subscript("r", "a", false));
  forms.text("subscript_quoted", dialect->subscript("r", "it's", false));
  // The record type is built from the same names and types as the literal, so its psql type name
  // and columns describe the record written above.
  type_inference::RecordFields types;
  for (const RecordLiteralField& field : fields) types.emplace_back(field.name, field.type);
  const Type record = Type::record(std::move(types), false);
  forms.text("record_type_name", dialects::record_type_name(record));
  forms.text("psql_record_columns", dialects::psql_record_columns(record));
  forms.text("typed_number_array",
             dialect->typed_array(dialect->empty_array_literal(), Type::number()).value_or(""));
  return forms.done();
}

// All four engines are built before the variable is read, so a form that throws fails the test
// even when nothing is written. The top object is keyed by engine name, and each value is that
// engine's forms_of object.
TEST(ExecutableForms, WrittenForTheHostTests) {
  JsonObject all;
  for (std::string_view engine : {"sqlite", "duckdb", "psql", "databricks"}) {
    all.field(engine, forms_of(engine));
  }
  const std::string json = all.done();
  const char* path = std::getenv("QUORVEL_FORMS_FILE");
  // GTEST_SKIP leaves the test body, so without the variable no file is opened.
  if (path == nullptr) GTEST_SKIP() << "QUORVEL_FORMS_FILE is not set";
  std::ofstream out(path, std::ios::binary);
  out << json;
  // good() is false if the path could not be opened or the write failed.
  ASSERT_TRUE(out.good());
}

}  // namespace
}  // namespace quorvel::compiler::dialects
