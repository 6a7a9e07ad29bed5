// The named steps of one rule's SELECT, each alone: a rule of a small program built as the request
// builds it (extraction, injections, the steps before), then the step, and what it left of the
// rule's tables and conditions, where it takes its form and where it declines.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/expr_translate/subquery_translator.h"
#include "compiler/rule_translate/rule_extraction.h"
#include "compiler/universe/column_order.h"
#include "compiler/universe/injections.h"
#include "compiler/universe/keyed_combine_joins.h"
#include "compiler/universe/membership_tests.h"
#include "compiler/universe/nil_rules.h"
#include "compiler/universe/rest_fields.h"
#include "compiler/universe/rule_steps.h"
#include "compiler/universe/semi_joins.h"
#include "compiler/universe/universe.h"
#include "compiler/universe/witnessed_tables.h"
#include "parser/keys.h"
#include "parser/program.h"

namespace quorvel::compiler::universe {
namespace {

using parser::Json;
using Step = void (*)(RuleRewrite&);

// The rule around a nested rule: its variable `o` reads column `a` of its table `t0` of T, its
// variable `p` the expression `t0.a + 1`, both numbers, and its variable `t` the text column `c`.
const expr_translate::Vocabulary kOuterVocabulary = {
    {"o", "t0.a"}, {"p", "t0.a + 1"}, {"t", "t0.c"}};
const expr_translate::JoinedColumns kOuterColumns = {
    {"o", std::make_shared<const std::set<expr_translate::JoinedColumn>>(
              std::set<expr_translate::JoinedColumn>{{"T", "t0", "a"}})}};

// What a step left of a rule: the predicates of its tables, in order; its conditions by the
// operator each calls ("semi_join" for an EXISTS); "membership" where it became the values of a
// key, "apart" after it where the key is written apart from its collation; "join" and the table a
// keyed combine's join follows; "nil" where it reads nil; with `select`, its columns in order.
std::string condition_kind(const Json& condition) {
  if (condition.contains(parser::keys::kSemiJoin)) return "semi_join";
  const Json* call = condition.find(parser::keys::kCall);
  const Json* name = call != nullptr ? call->find(parser::keys::kPredicateName) : nullptr;
  return name != nullptr && name->is_str() ? name->as_str() : "other";
}

std::string left_of(const rule_translate::RuleStructure& structure, const RuleRewrite& rewrite,
                    bool select) {
  std::string left;
  for (const auto& [_, predicate] : structure.tables) left += (left.empty() ? "" : " ") + predicate;
  left += " |";
  for (const Json& condition : structure.constraints) left += " " + condition_kind(condition);
  if (structure.membership_key) left += " | membership";
  if (structure.membership_key_apart) left += " apart";
  if (rewrite.keyed_join) left += " | join " + rewrite.keyed_join->second;
  if (rewrite.nil) left += " | nil";
  if (select) {
    left += " | select";
    for (const auto& [column, _] : structure.select) left += " " + column;
  }
  return left;
}

struct StepCase {
  std::string_view program;
  std::string_view engine;
  RuleRole role;
  // Whether the rule is written inside the rule around described above.
  bool nested;
  std::string_view left;
};

// Q's last rule of `test.program` built on `test.engine`, then `steps` over it in order.
void expect_left(const StepCase& test, std::initializer_list<Step> steps, bool select = false) {
  SCOPED_TRACE(std::string(test.program) + " on " + std::string(test.engine));
  auto parsed = parser::parse_file(test.program, std::nullopt, {});
  ASSERT_TRUE(parsed.has_value());
  auto program = PemoraProgram::new_with_engine(*parsed, {}, {}, test.engine);
  ASSERT_TRUE(program.has_value()) << user_text(program.error());
  const Json& rule = *program->get_predicate_rules("Q").back();
  expr_translate::ExprTranslator outer(kOuterVocabulary, program->dialect(), {});
  expr_translate::KeyedJoins joins{.anchors = {"t0"}, .joins = {}};
  outer.keyed_joins = &joins;
  outer.variable_types = {{"o", type_inference::Type::number()},
                          {"p", type_inference::Type::number()},
                          {"t", type_inference::Type::string()}};
  const KeyedCombineRequest keyed{.outer = &outer, .empty_value = std::nullopt};
  RuleSqlOptions options{.role = test.role};
  if (test.nested) {
    options.outer_vocabulary = &kOuterVocabulary;
    options.outer_table_columns = &kOuterColumns;
    if (test.role == RuleRole::Combine) options.keyed = &keyed;
  }
  auto structure = rule_translate::extract_rule_structure_with_vocabulary(
      rule, program->new_names_allocator(),
      test.nested ? std::optional(kOuterVocabulary) : std::nullopt);
  ASSERT_TRUE(structure.has_value()) << user_text(structure.error());
  structure->tests_existence = tests_existence(test.role);
  Inliner inliner(*program);
  ASSERT_TRUE(inliner.run_injections(*structure, std::nullopt).has_value());
  RuleRewrite rewrite(*program, options, program->dialect().forms(), rule, *structure);
  for (Step step : {&rest_fields_step, &finalization_step}) step(rewrite);
  for (Step step : steps) step(rewrite);
  EXPECT_EQ(left_of(*structure, rewrite, select), test.left);
}

constexpr RuleRole kTable = RuleRole::Table;
constexpr RuleRole kCombine = RuleRole::Combine;
constexpr RuleRole kSemiJoin = RuleRole::SemiJoin;

TEST(RuleSteps, SemiJoinsTakeATableThatOnlyFiltersTheRule) {
  const StepCase cases[] = {
      // D only filters Q's rows: EXISTS over its body, joined to what Q gives its columns.
      {"D(a:, b:) distinct :- T(a:, b:); Q(x:) distinct :- U(x:), D(a: x, b: 1);", "duckdb", kTable,
       false, "U | semi_join"},
      // A column of D that Q selects is read from the column of U it equals.
      {"D(a:, b:) distinct :- T(a:, b:); Q(x:, y:) :- U(x:, y:), D(a: x, b: y);", "duckdb", kTable,
       false, "U | semi_join"},
      // Declined: D's column b is bound to nothing, and Q aggregates, so a join matching two
      // rows of D would count twice what EXISTS counts once.
      {"D(a:, b:) distinct :- T(a:, b:); Q(x:, n? += 1) distinct :- U(x:), D(a: x);", "duckdb",
       kTable, false, "U D | =="},
      // Declined: a predicate of several rows per row of its body is no set.
      {"E(a:) :- T(a:); Q(x:) distinct :- U(x:), E(a: x);", "duckdb", kTable, false, "U T | =="},
      // Declined: the rule is a combine's, or the engine leaves the form out.
      {"D(a:, b:) distinct :- T(a:, b:); Q(x:) distinct :- U(x:), D(a: x, b: 1);", "duckdb",
       kCombine, false, "U D | == =="},
  };
  for (const StepCase& test : cases) expect_left(test, {&semi_joins_step});
}

TEST(RuleSteps, WitnessedTablesDropWhatTheRuleAroundHolds) {
  const StepCase cases[] = {
      // T's column a equals o, which equals column a of the rule around's T: that row is one.
      {"Q(v: 1) :- T(a: x), U(b: y), x == o, y > 0;", "duckdb", kSemiJoin, true, "U | >"},
      {"Q(v: 1) :- T(a: x), U(b: y), x == o, y > 0;", "duckdb", RuleRole::ExistenceTest, true,
       "U | >"},
      // Declined: a table's row is a row only where each column it reads is witnessed.
      {"Q(v: 1) :- T(a: x, b: z), U(b: y), x == o, y > z;", "duckdb", kSemiJoin, true,
       "T U | > =="},
      // Declined: o reads T's column a, not U's.
      {"Q(v: 1) :- T(a: y), U(a: x), x == o, y > 0;", "duckdb", kSemiJoin, true, "T U | > =="},
      // Declined: the last table stays, and a combine's rule counts its rows.
      {"Q(v: 1) :- T(a: x), x == o;", "duckdb", kSemiJoin, true, "T | =="},
      {"Q(v: 1) :- T(a: x), U(b: y), x == o, y > 0;", "duckdb", kCombine, true, "T U | > =="},
  };
  for (const StepCase& test : cases) expect_left(test, {&witnessed_tables_step});
}

TEST(RuleSteps, MembershipTestsListTheValuesOfTheOneEquation) {
  constexpr std::string_view kForest = "Q(v: 1) :- U(a: x, b: y), x == o, y == \"forest\";";
  const StepCase cases[] = {
      // Tied to the rule around by x == o alone, over a body filtered by a literal.
      {kForest, "sqlite", kSemiJoin, true, "U | == | membership"},
      {kForest, "sqlite", RuleRole::ExistenceTestKeepingAggregate, true,
       "U | == | membership apart"},
      // Declined: two equations with the rule around.
      {"Q(v: 1) :- U(a: x, b: y), x == o, y == p;", "sqlite", kSemiJoin, true, "U | == =="},
      // Declined: a body filtering by its own columns alone lists most of its table.
      {"Q(v: 1) :- U(a: x, b: y, c: z), x == o, y > z;", "sqlite", kSemiJoin, true, "U | > =="},
      // A negation's value read first (x == o, as `U.a = t0.a` compares by U's column): the key
      // is written apart from its collation; read second, the key's decides either way.
      {kForest, "sqlite", RuleRole::ExistenceTest, true, "U | == | membership apart"},
      {"Q(v: 1) :- U(a: x, b: y), o == x, y == \"forest\";", "sqlite", RuleRole::ExistenceTest,
       true, "U | == | membership"},
      // Declined: a negation's value of no column, which may or may not carry a collation.
      {"Q(v: 1) :- U(a: x, b: y), x + 1 == o, y == \"forest\";", "sqlite", RuleRole::ExistenceTest,
       true, "U | == =="},
      // Declined: an engine without the form, and a combine's rule, which aggregates its rows.
      {kForest, "duckdb", kSemiJoin, true, "U | == =="},
      {kForest, "sqlite", kCombine, true, "U | == =="},
  };
  for (const StepCase& test : cases) expect_left(test, {&membership_test_step});
}

TEST(RuleSteps, KeyedJoinsGroupACombineTiedByItsKeys) {
  // U's columns are numbers by the program's own facts.
  constexpr std::string_view kFacts = "U(a: 1, b: 2); U(a: 2, b: 3); ";
  auto program = [&](std::string_view rule) { return std::string(kFacts) + std::string(rule); };
  const std::string tied = program("Q(s? += y) distinct :- U(a: x, b: y), x == o;");
  const std::string by_expression = program("Q(s? += y) distinct :- U(a: x, b: y), x == p;");
  const std::string by_order = program("Q(s? += y) distinct :- U(a: x, b: y), x > o;");
  const std::string by_text = program("Q(s? += y) distinct :- U(a: x, b: y), x == t;");
  const StepCase cases[] = {
      // The combine reads the rule around by x == o alone, o a column of t0 and a number as x
      // is: grouped by x.
      {tied, "duckdb", kCombine, true, "U | == | join t0"},
      // Declined: p is an expression over t0, not a column of it; o is read other than in an
      // equation; t is a text where x is a number, and a cast equality could meet two groups;
      // U is a database table whose column types are not known; the engine leaves the form out.
      {by_expression, "duckdb", kCombine, true, "U | =="},
      {by_order, "duckdb", kCombine, true, "U | >"},
      {by_text, "duckdb", kCombine, true, "U | =="},
      {"Q(s? += y) distinct :- U(a: x, b: y), x == o;", "duckdb", kCombine, true, "U | =="},
      {tied, "bigquery", kCombine, true, "U | =="},
  };
  for (const StepCase& test : cases) expect_left(test, {&nil_step, &keyed_join_step});
}

TEST(RuleSteps, TheRowsShapeStepsKeepEveryRow) {
  // The nil step: a rule reading nil has no rows; a value unequal to nil is a value that is there.
  const StepCase nil[] = {
      {"Q(x:) :- U(x:), nil(x);", "duckdb", kTable, false, "U nil | == | nil"},
      {"Q(x:) :- U(x:), x != nil;", "duckdb", kTable, false, "U | !"},
      {"Q(x:) :- U(x:), x != 1;", "duckdb", kTable, false, "U | !="},
  };
  for (const StepCase& test : nil) expect_left(test, {&nil_step});
  // The union of a predicate's rules takes columns by position: each rule's in the first's
  // order; the record a head passes on, one column per field, where its fields are known.
  const StepCase shaped[] = {
      {"Q(a:, b:) :- T(a:, b:); Q(b:, a:) :- U(b:, a:);", "duckdb", kTable, false,
       "U | | select a b"},
      {"Q(a: 1, b: 2); Q(..r) :- r == {b: 4, a: 3};", "duckdb", kTable, false, " | | select a b"},
      {"R(a: 1, b: 2); Q(..r) :- R(..r);", "duckdb", kTable, false, " | | select a b"},
      // A combine's columns are its own.
      {"Q(a:, b:) :- T(a:, b:); Q(b:, a:) :- U(b:, a:);", "duckdb", kCombine, false,
       "U | | select b a"},
  };
  for (const StepCase& test : shaped) {
    expect_left(test, {&passed_record_step, &column_order_step}, /*select=*/true);
  }
}

}  // namespace
}  // namespace quorvel::compiler::universe
