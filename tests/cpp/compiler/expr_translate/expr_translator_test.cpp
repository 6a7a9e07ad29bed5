/*
 * Tests how ExprTranslator is wired to its dialect: translators for one engine share one merged
 * function and operator table, a scoped copy lays extra variable bindings over the vocabulary
 * while keeping tables, flags, types and driver, and the basis function names are cached per
 * engine. NoSubqueries is a stub driver whose methods fail or return nothing.
 */
#include "compiler/expr_translate/expr_translator.h"

#include <gtest/gtest.h>

#include "compiler/dialects/dialects.h"

namespace quorvel::compiler::expr_translate {
namespace {

using type_inference::Type;

// value() throws if the engine name is unknown, so only supported names are passed.
const dialects::Dialect* dialect_for(std::string_view engine) {
  return dialects::get(engine).value();
}

// Answers nothing; stands for the driver where only the translator's wiring is under test.
class NoSubqueries : public SubqueryTranslator {
 public:
  std::expected<std::string, CompileError> translate_table(std::string_view) override {
    return std::unexpected(CompileError("no tables here"));
  }
  std::expected<std::string, CompileError> translate_rule(const parser::Json&,
                                                          const ExprTranslator&,
                                                          const VariableTypes&, bool) override {
    return std::unexpected(CompileError("no rules here"));
  }
  std::optional<std::string> combine_psql_type(const parser::Json&) override { return {}; }
  std::optional<std::string> column_psql_type(std::string_view, std::string_view) override {
    return {};
  }
  std::optional<Type> column_type(std::string_view, std::string_view) override { return {}; }
  void register_record_type(const Type&) override {}
};

TEST(ExprTranslator, NewSharesTheEnginesMergedTables) {
  auto duckdb = dialect_for("duckdb");
  auto sqlite = dialect_for("sqlite");
  FlagValues flags = {{"mode", "fast"}};
  ExprTranslator first({{"x", "t_0.col0"}}, *duckdb, flags);
  ExprTranslator second({}, *dialect_for("duckdb"), flags);
  ExprTranslator other({}, *sqlite, flags);

  // Both duckdb translators read the very table that dialect_tables hands out for duckdb, while
  // sqlite has a table of its own.
  EXPECT_EQ(&first.functions(), &second.functions());
  EXPECT_EQ(&first.operators(), &second.operators());
  EXPECT_EQ(&first.functions(), dialect_tables(*duckdb).functions.get());
  EXPECT_NE(&first.functions(), &other.functions());
  EXPECT_EQ(first.functions().size(), 303u);
  EXPECT_EQ(first.functions().at("Count"), "COUNT(DISTINCT {0})");
  EXPECT_EQ(other.operators().at("in"), "IN_LIST(%s, %s)");

  EXPECT_EQ(first.vocabulary, (Vocabulary{{"x", "t_0.col0"}}));
  EXPECT_EQ(&first.dialect(), duckdb);
  // The translator points at the caller's FlagValues object itself, not a copy of it.
  EXPECT_EQ(&first.flags(), &flags);
  EXPECT_EQ(first.value_column(), "pemora_value");
  EXPECT_TRUE(first.variable_types.empty());
  // A new translator has no driver; combines return an error until one is set.
  EXPECT_EQ(first.subquery_translator, nullptr);
  EXPECT_TRUE(first.type_hints.empty());
}

TEST(ExprTranslator, ScopedLaysExtraPairsOverACopy) {
  auto psql = dialect_for("psql");
  FlagValues flags;
  NoSubqueries subqueries;
  ExprTranslator outer({{"x", "t_0.col0"}, {"y", "t_0.col1"}}, *psql, flags);
  outer.variable_types.emplace("x", Type::number());
  outer.subquery_translator = &subqueries;
  outer.type_hints.emplace(42, Type::list(Type::string()));

  // z appears twice and the later pair wins, so the pairs apply in order; x is rebound only in the
  // copy.
  const std::pair<std::string, std::string> extra[] = {
      {"x", "quorvel_u0"}, {"z", "quorvel_u1"}, {"z", "quorvel_u2"}};
  ExprTranslator inner = outer.scoped(extra);

  EXPECT_EQ(inner.vocabulary,
            (Vocabulary{{"x", "quorvel_u0"}, {"y", "t_0.col1"}, {"z", "quorvel_u2"}}));
  EXPECT_EQ(outer.vocabulary, (Vocabulary{{"x", "t_0.col0"}, {"y", "t_0.col1"}}));
  EXPECT_EQ(&inner.functions(), &outer.functions());
  EXPECT_EQ(&inner.operators(), &outer.operators());
  EXPECT_EQ(&inner.dialect(), psql);
  EXPECT_EQ(&inner.flags(), &flags);
  EXPECT_EQ(inner.subquery_translator, &subqueries);
  EXPECT_EQ(inner.variable_types, outer.variable_types);
  EXPECT_EQ(inner.type_hints, outer.type_hints);

  // Copies: later changes to the inner scope stay there.
  inner.type_hints.emplace(7, Type::boolean());
  inner.variable_types.emplace("z", Type::string());
  EXPECT_EQ(outer.type_hints.size(), 1u);
  EXPECT_EQ(outer.variable_types.size(), 1u);
}

// basis_functions returns one shared set per engine; its 331 names exceed the 303 merged functions
// because it also counts translator forms and operators.
TEST(ExprTranslator, BasisFunctionsAreSharedPerEngine) {
  auto bigquery = dialect_for("bigquery");
  auto names = ExprTranslator::basis_functions(*bigquery);
  EXPECT_EQ(names.get(), ExprTranslator::basis_functions(*dialect_for("bigquery")).get());
  EXPECT_EQ(names->size(), 331u);
  EXPECT_EQ(ExprTranslator::basis_functions(*dialect_for("databricks"))->size(), 331u);
}

}  // namespace
}  // namespace quorvel::compiler::expr_translate
