// `UniverseSubqueryTranslator`: the driver's answer to rule and expression translation when they
// need a table, a nested rule or a type that only the whole program knows.
#pragma once

#include "compiler/expr_translate/subquery_translator.h"
#include "compiler/universe/universe.h"

namespace quorvel::compiler::universe {

class UniverseSubqueryTranslator final : public expr_translate::SubqueryTranslator {
 public:
  explicit UniverseSubqueryTranslator(Request& request) : request_(request) {}

  [[nodiscard]] std::expected<std::string, CompileError> translate_table(
      std::string_view predicate) override;
  [[nodiscard]] std::expected<std::string, CompileError> translate_restricted_table(
      std::string_view predicate, const expr_translate::RowRestriction& restriction) override;
  [[nodiscard]] std::expected<std::string, CompileError> translate_rule(
      const parser::Json& rule, const expr_translate::ExprTranslator& outer,
      const expr_translate::VariableTypes& outer_types, bool is_combine) override;
  [[nodiscard]] std::expected<expr_translate::CombineSql, CompileError> translate_joined_combine(
      const parser::Json& combine, const expr_translate::ExprTranslator& outer,
      const expr_translate::VariableTypes& outer_types) override;
  [[nodiscard]] std::expected<expr_translate::RowsTest, CompileError> translate_semi_join(
      const parser::Json& rule, const expr_translate::ExprTranslator& outer,
      const expr_translate::VariableTypes& outer_types) override;
  [[nodiscard]] std::expected<std::string, CompileError> translate_semi_join_rows(
      const parser::Json& rule, const expr_translate::ExprTranslator& outer,
      const expr_translate::VariableTypes& outer_types) override;
  [[nodiscard]] std::optional<std::expected<expr_translate::RowsTest, CompileError>>
  translate_existence(const parser::Json& combine, const expr_translate::ExprTranslator& outer,
                      const expr_translate::VariableTypes& outer_types,
                      bool keep_aggregate) override;
  [[nodiscard]] std::optional<std::string> combine_psql_type(const parser::Json& combine) override;
  [[nodiscard]] type_inference::Type combine_type(
      const parser::Json& combine, const expr_translate::ExprTranslator& outer) override;
  [[nodiscard]] std::optional<std::string> column_psql_type(std::string_view predicate,
                                                            std::string_view column) override;
  [[nodiscard]] std::optional<type_inference::Type> column_type(std::string_view predicate,
                                                                std::string_view column) override;
  [[nodiscard]] bool holds_unsettled_field(std::string_view predicate,
                                           std::string_view column) override;
  void register_record_type(const type_inference::Type& record) override;
  void note_statement_condition(const std::string& statement, std::string condition) override;

 private:
  // A rule written inside the outer one (a combine's, or a nested table's), typed on its own
  // when it is a combine's; `keyed` as `RuleSqlOptions::keyed`.
  [[nodiscard]] std::expected<RuleSql, CompileError> nested_rule_sql(
      const parser::Json& rule, const expr_translate::ExprTranslator& outer,
      const expr_translate::VariableTypes& outer_types, bool is_combine,
      const KeyedCombineRequest* keyed);
  // A rule written inside the outer one as a combine's is, typed by `typed` on its own, in the
  // role `options` says.
  [[nodiscard]] std::expected<RuleSql, CompileError> typed_rule_sql(
      const parser::Json& typed, const parser::Json& rule,
      const expr_translate::ExprTranslator& outer, const expr_translate::VariableTypes& outer_types,
      RuleSqlOptions options);
  // The test for rows of the statement `write` writes (which rule translation tells of a
  // statement over the singleton alone), with its condition where it has one.
  template <class Write>
  [[nodiscard]] std::expected<expr_translate::RowsTest, CompileError> rows_test(Write write);

  Request& request_;
};

}  // namespace quorvel::compiler::universe
