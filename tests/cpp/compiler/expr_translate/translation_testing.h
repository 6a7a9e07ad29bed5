// Test helpers for expression translation: parse an expression with the real parser and write it
// as SQL for one engine, with a small vocabulary, flags and variable types.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/dialects/dialects.h"
#include "compiler/expr_translate/expr_translator.h"
#include "parser/parse.h"
#include "parser/rewrite.h"

namespace quorvel::compiler::testing {

using type_inference::Type;

// The expression as a parsed program holds it: aggregations are calls of their functions.
inline parser::Json parse(std::string_view text) {
  auto tree = parser::parse_expression(parser::SpanString(std::string(text)));
  if (!tree) return parser::Json(std::string("parse error: ") + tree.error().message);
  return parser::rewrite_aggregations_as_expressions(std::move(*tree));
}

// Stands for the driver: knows the tables it is given, records the record types it is told of.
class FakeSubqueries : public expr_translate::SubqueryTranslator {
 public:
  std::map<std::string, std::string, std::less<>> tables;
  std::vector<Type> records;
  std::optional<std::string> psql_type;
  std::vector<std::string> rules;

  std::expected<std::string, CompileError> translate_table(std::string_view name) override {
    auto found = tables.find(name);
    if (found == tables.end())
      return std::unexpected(CompileError("no table " + std::string(name)));
    return found->second;
  }
  std::expected<std::string, CompileError> translate_rule(const parser::Json& rule,
                                                          const expr_translate::ExprTranslator&,
                                                          const expr_translate::VariableTypes&,
                                                          bool is_combine) override {
    rules.push_back(rule.at("full_text").as_str() + (is_combine ? " (combine)" : ""));
    return "SELECT combined";
  }
  std::optional<std::string> combine_psql_type(const parser::Json&) override { return psql_type; }
  std::optional<std::string> column_psql_type(std::string_view, std::string_view) override {
    return {};
  }
  std::optional<Type> column_type(std::string_view, std::string_view) override { return {}; }
  void register_record_type(const Type& record) override { records.push_back(record); }
};

// One engine's translator over a vocabulary; the dialect and flags live as long as it does.
struct Engine {
  explicit Engine(std::string_view name, expr_translate::Vocabulary vocabulary = {},
                  expr_translate::FlagValues flag_values = {})
      : dialect(dialects::get(name).value()),
        flags(std::move(flag_values)),
        translator(std::move(vocabulary), *dialect, flags) {}

  // The SQL of `text`, or "error: <message>" (and " [rule text]" when there is one). The parsed
  // tree is kept, since hints are keyed by its nodes.
  std::string sql(std::string_view text, const Type& expected = Type::any()) {
    trees.push_back(std::make_unique<parser::Json>(parse(text)));
    auto result = translator.convert_to_sql_expecting(*trees.back(), expected);
    if (result) return *result;
    std::string out = "error: " + result.error().message;
    if (!result.error().rule_text.empty()) out += " [" + result.error().rule_text + "]";
    return out;
  }

  const dialects::Dialect* dialect;
  expr_translate::FlagValues flags;
  expr_translate::ExprTranslator translator;
  std::vector<std::unique_ptr<parser::Json>> trees;
};

}  // namespace quorvel::compiler::testing
