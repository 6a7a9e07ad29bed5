// Test helper: translates expressions so that Python tests can run the SQL on database engines.
// Reads lines "engine<TAB>expected type<TAB>expression<TAB>entry..." where each entry is
// "v:name=sql" (a variable), "t:name=type" (its type) or "f:name=value" (a flag); types are any,
// number, string, bool or [type]. Prints one compact JSON object per line: {"sql": ...} or
// {"error": ...}. Combines that the driver would write as subqueries come out as
// (SELECT 'subquery'), since no program stands behind the expressions.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/dialects/dialects.h"
#include "compiler/expr_translate/expr_translator.h"
#include "parser/parse.h"
#include "parser/rewrite.h"
#include "support/fault.h"

namespace {

using namespace quorvel;
using quorvel::compiler::type_inference::Type;

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

// Stands for the driver where no program exists: knows no tables and writes every nested rule as
// one placeholder statement.
class PlaceholderSubqueries : public compiler::expr_translate::SubqueryTranslator {
 public:
  std::expected<std::string, compiler::CompileError> translate_table(std::string_view) override {
    return std::unexpected(compiler::CompileError("no tables"));
  }
  std::expected<std::string, compiler::CompileError> translate_rule(
      const parser::Json&, const compiler::expr_translate::ExprTranslator&,
      const compiler::expr_translate::VariableTypes&, bool) override {
    return "SELECT 'subquery'";
  }
  std::optional<std::string> combine_psql_type(const parser::Json&) override { return {}; }
  std::optional<std::string> column_psql_type(std::string_view, std::string_view) override {
    return {};
  }
  std::optional<Type> column_type(std::string_view, std::string_view) override { return {}; }
  void register_record_type(const Type&) override {}
};

Type type_of(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    return Type::list(type_of(text.substr(1, text.size() - 2)));
  }
  if (text == "number") return Type::number();
  if (text == "string") return Type::string();
  if (text == "bool") return Type::boolean();
  return Type::any();
}

parser::Json translate(const std::vector<std::string>& fields) {
  parser::Json out(parser::Json::Object{});
  auto dialect = compiler::dialects::get(fields.at(0));
  if (!dialect) {
    out.set("error", dialect.error().message);
    return out;
  }
  compiler::expr_translate::Vocabulary vocabulary;
  compiler::expr_translate::VariableTypes types;
  compiler::expr_translate::FlagValues flags;
  for (std::size_t i = 3; i < fields.size(); ++i) {
    std::string_view entry = fields[i];
    std::size_t equals = entry.find('=');
    std::string name(entry.substr(2, equals - 2));
    std::string value(entry.substr(equals + 1));
    if (entry.starts_with("v:")) vocabulary.insert_or_assign(name, value);
    if (entry.starts_with("t:")) types.insert_or_assign(name, type_of(value));
    if (entry.starts_with("f:")) flags.insert_or_assign(name, value);
  }
  auto tree = parser::parse_expression(parser::SpanString(fields.at(2)));
  if (!tree) {
    out.set("error", "parse: " + tree.error().message);
    return out;
  }
  // As in a parsed program, aggregations are calls of their functions.
  *tree = parser::rewrite_aggregations_as_expressions(std::move(*tree));
  compiler::expr_translate::ExprTranslator translator(std::move(vocabulary), **dialect, flags);
  translator.variable_types = std::move(types);
  PlaceholderSubqueries subqueries;
  translator.subquery_translator = &subqueries;
  auto sql = translator.convert_to_sql_expecting(*tree, type_of(fields.at(1)));
  if (sql) {
    out.set("sql", *sql);
  } else {
    out.set("error", sql.error().message);
  }
  return out;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    try {
      std::cout << translate(split_tabs(line)).to_string_fmt(false) << '\n';
    } catch (const quorvel::support::Fault& fault) {
      std::cerr << "translate_expressions: " << line << ": " << fault.report() << '\n';
      return 1;
    } catch (const std::exception& error) {
      std::cerr << "translate_expressions: " << line << ": " << error.what() << '\n';
      return 1;
    }
  }
  return 0;
}
