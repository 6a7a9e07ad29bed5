// A small stand-in for the compilation driver, for tests of one rule's SELECT statement: tables
// are read by name (or by a given SQL text), and combines are written as the driver writes a
// single rule: extraction with the enclosing vocabulary, finalisation, unnesting order, as_sql.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/dialects/dialects.h"
#include "compiler/expr_translate/expr_translator.h"
#include "compiler/rule_translate/combine_rewrites.h"
#include "compiler/rule_translate/finalization.h"
#include "compiler/rule_translate/rule_extraction.h"
#include "compiler/rule_translate/rule_structure.h"
#include "compiler/rule_translate/select_statement.h"
#include "parser/program.h"

namespace quorvel::compiler::testing {

class RuleSqlDriver : public expr_translate::SubqueryTranslator {
 public:
  using Column = std::pair<std::string, std::string>;

  explicit RuleSqlDriver(std::string_view engine) : dialect_(dialects::get(engine).value()) {}

  // Predicate to the SQL standing for its table; any other predicate is read by its name.
  std::map<std::string, std::string, std::less<>> tables;
  // Predicates whose table cannot be written.
  std::map<std::string, std::string, std::less<>> failing_tables;
  std::map<Column, type_inference::Type> column_types;
  std::map<Column, std::string> psql_types;
  expr_translate::FlagValues flags;
  std::vector<type_inference::Type> record_types;

  [[nodiscard]] const dialects::Dialect& dialect() const { return *dialect_; }

  // The SELECT statement of `rule`, as the driver writes a rule of the predicate asked for.
  [[nodiscard]] std::expected<std::string, CompileError> rule_sql(
      const parser::Json& rule, bool is_combine = false,
      const expr_translate::ExprTranslator* outer = nullptr,
      const expr_translate::VariableTypes* outer_types = nullptr) {
    parser::Json copy = rule.clone();
    if (is_combine && dialect_->decorate_combine_rule()) {
      std::string variable = names_.alloc_variable();
      copy = rule_translate::decorate_combine_rule(rule, variable);
    }
    std::optional<expr_translate::Vocabulary> vocabulary;
    if (outer != nullptr) vocabulary = outer->vocabulary;
    auto structure = rule_translate::extract_rule_structure_with_vocabulary(copy, std::move(names_),
                                                                            std::move(vocabulary));
    names_ = rule_translate::NamesAllocator();
    if (!structure) return std::unexpected(std::move(structure.error()));
    if (outer_types != nullptr) structure->var_types = *outer_types;
    rule_translate::finalize_rule_structure(*structure);
    auto sorted = structure->sort_unnestings();
    names_ = std::move(structure->names_allocator);
    structure->names_allocator = rule_translate::NamesAllocator();
    if (!sorted) return std::unexpected(std::move(sorted.error()));
    return structure->as_sql(*this, *dialect_, flags);
  }

  // The SELECT statement of the first rule of `program`, or "error: " and the message.
  [[nodiscard]] std::string program_sql(std::string_view program) {
    auto parsed = parser::parse_file(program, std::nullopt, {});
    if (!parsed) return "parse error: " + parsed.error().show_message();
    auto sql = rule_sql(parsed->at("rule").as_array().front());
    if (!sql) return "error: " + sql.error().message;
    return *sql;
  }

  std::expected<std::string, CompileError> translate_table(std::string_view predicate) override {
    if (auto failing = failing_tables.find(predicate); failing != failing_tables.end()) {
      return std::unexpected(CompileError(failing->second));
    }
    auto found = tables.find(predicate);
    return found == tables.end() ? std::string(predicate) : found->second;
  }
  std::expected<std::string, CompileError> translate_rule(
      const parser::Json& rule, const expr_translate::ExprTranslator& outer,
      const expr_translate::VariableTypes& outer_types, bool is_combine) override {
    return rule_sql(rule, is_combine, &outer, &outer_types);
  }
  std::optional<std::string> combine_psql_type(const parser::Json&) override { return {}; }
  std::optional<std::string> column_psql_type(std::string_view predicate,
                                              std::string_view column) override {
    if (dialect_->name() != "psql") return {};
    auto found = psql_types.find({std::string(predicate), std::string(column)});
    if (found == psql_types.end()) return {};
    return found->second;
  }
  std::optional<type_inference::Type> column_type(std::string_view predicate,
                                                  std::string_view column) override {
    auto found = column_types.find({std::string(predicate), std::string(column)});
    if (found == column_types.end()) return {};
    return found->second;
  }
  void register_record_type(const type_inference::Type& record) override {
    record_types.push_back(record);
  }

 private:
  const dialects::Dialect* dialect_;
  rule_translate::NamesAllocator names_;
};

}  // namespace quorvel::compiler::testing
