// Test helper: fills engine templates so that Python tests can run the SQL on database engines.
// Reads lines "engine<TAB>kind<TAB>name<TAB>argument..." (kind: function, operator or value) and
// prints one filled template per line.
#include <iostream>
#include <string>
#include <vector>

#include "compiler/dialects/dialects.h"
#include "compiler/dialects/engine_tables.h"
#include "compiler/expr_translate/apply_template.h"
#include "compiler/expr_translate/function_tables.h"
#include "support/text.h"

namespace {

// Splits on every tab and keeps empty fields, so "a\t\tb" gives "a", "", "b" and a line without
// tabs gives one field.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

// Fields 0 to 2 are engine, kind and name, the rest arguments; at() throws std::out_of_range on a
// line with fewer than three fields, which main reports.
std::string fill(const std::vector<std::string>& fields) {
  using namespace quorvel::compiler;
  const std::string& engine = fields.at(0);
  const std::string& kind = fields.at(1);
  const std::string& name = fields.at(2);
  std::vector<std::string> arguments(fields.begin() + 3, fields.end());
  // Of the value templates only number_to_string is used unchecked; the others are filled only
  // when the engine has them, and any other name throws.
  if (kind == "value") {
    dialects::ValueTemplates values = dialects::engine_value_templates(engine);
    if (name == "number_to_string")
      return quorvel::compiler::expr_translate::apply_template(values.number_to_string, arguments);
    if (name == "int64_of_text" && values.int64_of_text) {
      return quorvel::compiler::expr_translate::apply_template(*values.int64_of_text, arguments);
    }
    if (name == "boolean_to_string" && values.boolean_to_string) {
      return quorvel::compiler::expr_translate::apply_template(*values.boolean_to_string,
                                                               arguments);
    }
    if (name == "boolean_min" && values.boolean_min_max) {
      // boolean_min_max holds the min template first and the max template second.
      return quorvel::compiler::expr_translate::apply_template(values.boolean_min_max->first,
                                                               arguments);
    }
    if (name == "boolean_max" && values.boolean_min_max) {
      return quorvel::compiler::expr_translate::apply_template(values.boolean_min_max->second,
                                                               arguments);
    }
    throw std::runtime_error("no value template " + name);
  }
  quorvel::compiler::expr_translate::DialectTables tables =
      quorvel::compiler::expr_translate::dialect_tables(*dialects::get(engine).value());
  // Any kind other than "operator" reads the functions table, whatever word it is.
  const quorvel::compiler::expr_translate::FunctionTable& table =
      kind == "operator" ? *tables.operators : *tables.functions;
  const std::string& sql_template = table.at(name);
  // An operator template naming {left} or {right} takes the first two arguments by name; other
  // operators fall through to positional filling.
  if (kind == "operator" && (sql_template.find("{left}") != std::string::npos ||
                             sql_template.find("{right}") != std::string::npos)) {
    const std::pair<std::string_view, std::string_view> operands[] = {{"left", arguments.at(0)},
                                                                      {"right", arguments.at(1)}};
    return quorvel::support::fill_named_placeholders(sql_template, operands);
  }
  return quorvel::compiler::expr_translate::apply_template(sql_template, arguments);
}

}  // namespace

// Filters stdin line by line; on the first failing line it writes the line and reason to stderr
// and exits with status 1, leaving earlier output printed.
int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    try {
      std::cout << fill(split_tabs(line)) << '\n';
    } catch (const std::exception& error) {
      std::cerr << "fill_templates: " << line << ": " << error.what() << '\n';
      return 1;
    }
  }
  return 0;
}
