// The named steps of one rule's SELECT, each alone: a rule of a small program built as the request
// builds it (extraction, injections, the steps before), then the step, and what it left of the
// rule's tables and conditions, where it takes its form and where it declines.
#include <gtest/gtest.h>

#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/expr_translate/subquery_translator.h"
#include "compiler/rule_translate/conjunct_extraction.h"
#include "compiler/rule_translate/rule_extraction.h"
#include "compiler/universe/column_order.h"
#include "compiler/universe/extreme_rows.h"
#include "compiler/universe/injections.h"
#include "compiler/universe/keyed_combine_joins.h"
#include "compiler/universe/membership_tests.h"
#include "compiler/universe/merged_alternatives.h"
#include "compiler/universe/nil_rules.h"
#include "compiler/universe/ordered_lookups.h"
#include "compiler/universe/rest_fields.h"
#include "compiler/universe/restricted_aggregates.h"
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
              std::set<expr_translate::JoinedColumn>{{"T", "t0", "a"}})},
    {"t", std::make_shared<const std::set<expr_translate::JoinedColumn>>(
              std::set<expr_translate::JoinedColumn>{{"T", "t0", "c"}})}};

// What a step left of a rule: the predicates of its tables, in order, and "list" for each list it
// unnests ("where numbers" where a test stands for it over numbers); its conditions by the
// operator each calls ("semi_join" for an EXISTS); "membership" where it became the values of a
// key, "apart" after it where the key is written apart from its collation, "bytes" where it is
// written under BINARY; "join" and the table a
// keyed combine's join follows ("by its keys" where it is grouped by the distinct keys of that
// table); "nil" where it reads nil; "ordered by" and the columns the rows are ordered by for the
// combines' lookups; "extreme rows" where the statement may read the row of a lone extreme; each
// table a step declined with the reason's name; with `select`, its
// columns in order.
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
  for (const auto& [_, list] : structure.unnestings) {
    left += list.contains(parser::keys::kSemiJoinTest)   ? " list where numbers"
            : list.contains(parser::keys::kSemiJoinGate) ? " list where types"
                                                         : " list";
  }
  left += " |";
  for (const Json& condition : structure.constraints) left += " " + condition_kind(condition);
  if (structure.membership_key) left += " | membership";
  if (structure.membership_key_apart) left += " apart";
  if (structure.membership_key_bytes) left += " bytes";
  if (rewrite.keyed_join) {
    left += " | join " + rewrite.keyed_join->second;
    if (rewrite.keyed_join->first.grouped.keys_from) left += " by its keys";
  }
  if (rewrite.nil) left += " | nil";
  if (structure.extreme_rows) left += " | extreme rows";
  for (const auto& [alias, restriction] : structure.restricted_tables) {
    left += " | " + *structure.tables.find(alias) + " kept to";
    for (const Json& conjunct : restriction.conjuncts.as_array()) {
      const Json* call = conjunct.find(parser::keys::kPredicate);
      const std::string& name =
          call != nullptr ? call->at(parser::keys::kPredicateName).as_str() : std::string("=");
      if (!rule_translate::is_constraint_predicate(name) && name != "=") left += " " + name;
    }
    left += " by";
    for (const auto& key : restriction.keys) left += " " + key.column;
  }
  if (!structure.lookup_order.empty()) {
    left += " | ordered by";
    for (const std::string& variable : structure.lookup_order) {
      const rule_translate::TableColumn* column = structure.inv_vars_map.find(variable);
      left += " " + (column != nullptr ? column->second : variable);
    }
  }
  for (const FormDeclined& declined : rewrite.declined) {
    left += " | " + declined.predicate + " " + std::string(declined.reason);
  }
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
  expr_translate::KeyedJoins joins{.anchors = {"t0"}, .predicates = {"T"}, .joins = {}};
  outer.keyed_joins = &joins;
  outer.table_columns = kOuterColumns;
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
      // A bag on DuckDB: its rows met beside the test would cross the rule, which costs more
      // than the join (as below).
      {"D(a:, b:) distinct :- T(a:, b:); Q(x:, y:) :- U(x:, y:), D(a: x, b: y);", "duckdb", kTable,
       false, "U D | == == | D rows_counted_apart"},
      // Declined: D's column b is bound to nothing, and Q aggregates, so a join matching two
      // rows of D would count twice what EXISTS counts once.
      {"D(a:, b:) distinct :- T(a:, b:); Q(x:, n? += 1) distinct :- U(x:), D(a: x);", "duckdb",
       kTable, false, "U D | == | D grouped_column_free"},
      // A predicate of several rows per row of its body is no set, but read only by sets, each
      // reading it as a conjunct, it is read as one ...
      {"E(a:) :- T(a:); Q(x:) distinct :- U(x:), E(a: x);", "duckdb", kTable, false,
       "U | semi_join"},
      // ... unless some reader counts its rows: a set's reader sees the same rows either way.
      {"E(a:) :- T(a:); Q(x:) distinct :- U(x:), E(a: x); R(x:) :- U(x:), E(a: x);", "duckdb",
       kTable, false, "U T | =="},
      {"E(a:) :- T(a:); Q(x:) distinct :- U(x:), E(a: x); R(n? += 1) distinct :- E(a: 1);",
       "duckdb", kTable, false, "U T | =="},
      // Declined: the rule is a combine's, or the engine leaves the form out.
      {"D(a:, b:) distinct :- T(a:, b:); Q(x:) distinct :- U(x:), D(a: x, b: 1);", "duckdb",
       kCombine, false, "U D | == =="},
      // D's body filters by L, a semi-join inside D's: D is one too, and inside its own EXISTS
      // L's table is one in turn.
      {"L(a:) distinct :- T(a:); D(x:) distinct :- U(x:, y:), L(a: y); "
       "Q(z:) distinct :- V(z:), D(x: z);",
       "sqlite", kTable, false, "V | semi_join"},
      {"L(a:) distinct :- T(a:); Q(v: 1) :- U(x:, y:), L(a: y), x == o;", "duckdb", kSemiJoin, true,
       "U | == semi_join"},
      // Declined: L's column is given by no stored table of D's body, or L is no set (two
      // rules), so D's EXISTS would read L's table.
      {"L(a:) distinct :- T(a:); D(x:) distinct :- L(a: x); Q(z:) distinct :- V(z:), D(x: z);",
       "sqlite", kTable, false, "V D | == | D reads_derived_table"},
      {"L(a:) :- T(a:); L(a:) :- W(a:); D(x:) distinct :- U(x:, y:), L(a: y); "
       "Q(z:) distinct :- V(z:), D(x: z);",
       "sqlite", kTable, false, "V D | == | D reads_derived_table"},
      // D read first binds x, which Q hands on: declined where the program cannot prove U's
      // column and D's alike (a NOCASE U.x would equal D's 'a' and give its own 'A'); taken
      // where both hold texts the program writes, unless a session may set their collation.
      {"D(a:) distinct :- T(a:); Q(x:) distinct :- D(a: x), U(x:);", "duckdb", kTable, false,
       "D U | == | D handed_on_unproven"},
      {"T(a: \"a\"); U(x: \"a\"); @Ground(T); @Ground(U); D(a:) distinct :- T(a:); "
       "Q(x:) distinct :- D(a: x), U(x:);",
       "psql", kTable, false, "U | semi_join"},
      {"T(a: \"a\"); U(x: \"a\"); @Ground(T); @Ground(U); D(a:) distinct :- T(a:); "
       "Q(x:) distinct :- D(a: x), U(x:);",
       "duckdb", kTable, false, "D U | == | D handed_on_unproven"},
      // On SQLite D's column first compares by its collation, which the column inlined keeps
      // only where it is read as it is: not a Lower of it, which has none.
      {"D(a: l) distinct :- T(a:), l == Lower(a); Q(x:) distinct :- U(x:), D(a: x);", "sqlite",
       kTable, false, "U D | == | D column_collation_first"},
      {"D(a: l) distinct :- T(a:), l == Lower(a); Q(x:) distinct :- U(x:), D(a: x);", "duckdb",
       kTable, false, "U | semi_join"},
      // Declined for what D is: two rules (the union of two derived tables); an aggregate over a
      // user's table, which the engine
      // may refuse for the column's type as the join's query does; every column aggregated, one
      // row over an empty body. And for what Q reads of it: a column beyond the equations that
      // filter, an aggregated one.
      {"D(a:) distinct :- T(a:); D(a:) distinct :- V(a:); Q(x:) distinct :- U(x:), D(a: x);",
       "duckdb", kTable, false, "U D | == | D reads_derived_table"},
      {"D(a:, c? += b) distinct :- T(a:, b:); Q(x:) distinct :- U(x:), D(a: x);", "duckdb", kTable,
       false, "U D | == | D user_table_aggregate"},
      {"T(b: 1); @Ground(T); D(c? += b) distinct :- T(b:); Q(x:) distinct :- U(x:), D();", "duckdb",
       kTable, false, "U D | | D aggregates_every_column"},
      {"D(a:, b:) distinct :- T(a:, b:); Q(x:, y:) distinct :- U(x:), D(a: x, b: y);", "duckdb",
       kTable, false, "U D | == | D read_beyond_filter"},
      {"T(a: 1, b: 2); @Ground(T); D(a:, c? += b) distinct :- T(a:, b:); "
       "Q(x:, y:) distinct :- U(x:), D(a: x, c: y);",
       "duckdb", kTable, false, "U D | == | D aggregated_column_read"},
  };
  for (const StepCase& test : cases) expect_left(test, {&semi_joins_step});
}

TEST(RuleSteps, SemiJoinsOfARuleThatCountsMeetEachRowAsTheJoinDid) {
  const StepCase cases[] = {
      // SQLite may make two of D's rows equal one x: a bag reads the list of those it meets.
      {"D(a:) distinct :- T(a:); Q(x:) :- U(x:), D(a: x);", "sqlite", kTable, false, "U list |"},
      {"D(a:) distinct :- T(a:); Q(y:, n? += 1) distinct :- U(x:, y:), D(a: x);", "sqlite", kTable,
       false, "U list |"},
      // PostgreSQL keeps EXISTS and reads the list only where the value's type may not keep
      // D's rows apart: a sum has a type too (a double precision one rounds a numeric column),
      // and so has a literal (0.1 as a double precision equals two numerics of a column).
      {"D(a:) distinct :- T(a:); Q(x:) :- U(x:, y:), y > 0, D(a: x);", "psql", kTable, false,
       "U list where types | > semi_join"},
      {"D(a:) distinct :- T(a:); Q(x:) :- U(x:), D(a: x + 1);", "psql", kTable, false,
       "U list where types | semi_join"},
      {"D(a:) distinct :- T(a:); Q(x:) :- U(x:), D(a: 2);", "psql", kTable, false,
       "U list where types | semi_join"},
      // Declined where Q keeps every row of its join and D reads one stored table: the test
      // meets every row of T, as the join does, and the gate is read for each row. A join of
      // Q's tables filters nothing; a filter of its own, or a second table of D's, keeps it.
      {"D(a:) distinct :- T(a:); Q(x:) :- U(x:), D(a: x);", "psql", kTable, false,
       "U D | == | D gate_on_every_row"},
      {"D(a:) distinct :- T(a:); Q(x:) :- U(x:, y:), V(y:), D(a: x);", "psql", kTable, false,
       "U V D | == == | D gate_on_every_row"},
      {"D(a:) distinct :- T(a:, b:), W(b:); Q(x:) :- U(x:), D(a: x);", "psql", kTable, false,
       "U list where types | semi_join"},
      // Not DuckDB: D's rows uncorrelated beside the test, crossed with the rule, ran 2-3x the
      // join.
      {"D(a:) distinct :- T(a:); Q(x:) :- U(x:), D(a: x);", "duckdb", kTable, false,
       "U D | == | D rows_counted_apart"},
      // Elsewhere, or where the rule keeps one of each row and aggregates nothing: EXISTS.
      {"D(a:) distinct :- T(a:); Q(x:) distinct :- U(x:), D(a: x);", "duckdb", kTable, false,
       "U | semi_join"},
      {"D(a:) distinct :- T(a:); Q(x:) distinct :- U(x:), D(a: x);", "psql", kTable, false,
       "U | semi_join"},
      {"D(a:) distinct :- T(a:); Q(x:) distinct :- U(x:), D(a: x);", "sqlite", kTable, false,
       "U | semi_join"},
      // Types proven alike on both sides, or a value of no affinity given: EXISTS.
      {"T(a: 1); T(a: 2); U(x: 1); @Ground(T); @Ground(U); D(a:) distinct :- T(a:); "
       "Q(x:) :- U(x:), D(a: x);",
       "sqlite", kTable, false, "U | semi_join"},
      {"D(a:) distinct :- T(a:); Q(x:) :- U(x:), D(a: x + 1);", "sqlite", kTable, false,
       "U | semi_join"},
      // A semi-join nested in D's body: the list is read only where D's values may not all be
      // numbers, a test standing for it elsewhere. Declined where the nested one would be a list
      // (a literal filters its body), computed again for every row, or where a literal filters
      // D's (a short list looked up by one equation): the join costs less there.
      {"L(a:) distinct :- T(a:); D(x:) distinct :- U(x:, y:), L(a: y); Q(z:) :- V(z:), D(x: z);",
       "sqlite", kTable, false, "V list where numbers |"},
      {"L(a:) distinct :- T(a:, b: 1); D(x:) distinct :- U(x:, y:), L(a: y); "
       "Q(z:) :- V(z:), D(x: z);",
       "sqlite", kTable, false, "V D | == | D nested_list_per_row"},
      {"D(a:) distinct :- T(a:, b: 1); Q(x:) :- U(x:), D(a: x);", "sqlite", kTable, false,
       "U D | == | D membership_list_cheaper"},
      // Inside the list's own rule its rows are made distinct: a semi-join there is EXISTS.
      {"L(a:) distinct :- T(a:); Q(x:) :- U(x:, y:), L(a: y), x == o;", "sqlite",
       RuleRole::SemiJoinRows, true, "U | == semi_join"},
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
      // On SQLite T's column compared by its own collation (the left side of `T.a = U.b`), or
      // declined: by U's, T's 'a' may equal U's where the witness's 'A' equal under T's NOCASE
      // does not.
      {"Q(v: 1) :- T(a: x), U(b: y), x == o, x == y;", "sqlite", kSemiJoin, true, "U | =="},
      {"Q(v: 1) :- T(a: x), U(b: y), x == o, y == x;", "sqlite", kSemiJoin, true, "T U | == =="},
      {"Q(v: 1) :- T(a: x), U(b: y), x == o, y == x;", "duckdb", kSemiJoin, true, "U | =="},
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
      // Tied to the rule around by x == o alone, over a body filtered by a literal. The value
      // read first compares by its column's collation, as `D.a = t0.a` did: the key is written
      // apart from its own, or under BINARY where the value's column compares bytes (a ground
      // table's), which keeps it a column the engine reads through its index.
      {kForest, "sqlite", kSemiJoin, true, "U | == | membership apart"},
      {"U(a: 1, b: \"forest\"); @Ground(U); Q(v: 1) :- U(a: x, b: y), x == o, y == \"forest\";",
       "sqlite", kSemiJoin, true, "U | == | membership bytes"},
      {"Q(v: 1) :- U(a: x, b: y), o == x, y == \"forest\";", "sqlite", kSemiJoin, true,
       "U | == | membership"},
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
      // t is a text where x is a number, so a cast equality could meet two groups of x; U is a
      // database table whose column types are not known: grouped by the distinct values of
      // t0's column instead, each group the rows its own equation meets; declined on SQLite,
      // which groups values together that its equation tells apart.
      {by_text, "duckdb", kCombine, true, "U | == | join t0 by its keys"},
      {by_text, "sqlite", kCombine, true, "U | =="},
      {tied, "sqlite", kCombine, true, "U | == | join t0"},
      {"Q(s? += y) distinct :- U(a: x, b: y), x == o;", "duckdb", kCombine, true,
       "U | == | join t0 by its keys"},
      {"Q(s? += y) distinct :- U(a: x, b: y), x == o;", "psql", kCombine, true,
       "U | == | join t0 by its keys"},
      // Declined: p is an expression over t0, not a column of it; o is read other than in an
      // equation; the engine leaves the form out.
      // A text key: grouped by its own values where it and t0's column hold texts the program
      // writes, under one default collation whatever a session sets it to; not where the key
      // holds a database's texts (SQLite's NOCASE would group 'a' and 'A' that `t = x`
      // compares apart by t's BINARY).
      {"T(a: 1, c: \"a\"); U(s: \"a\", b: 2); U(s: \"b\", b: 3); Q(s? += y) distinct :- U(s: x, b: "
       "y), x == t;",
       "duckdb", kCombine, true, "U | == | join t0"},
      {"T(a: 1, c: \"a\"); U(s: \"a\", b: 2); U(s: \"b\", b: 3); Q(s? += y) distinct :- U(s: x, b: "
       "y), x == t;",
       "sqlite", kCombine, true, "U | == | join t0"},
      {"T(a: 1, c: \"a\"); K(k: s, b:) :- V(s:, b:), Like(s, \"%\"); K(k: \"z\", b: 9); "
       "Q(s? += y) distinct :- K(k: x, b: y), x == t;",
       "sqlite", kCombine, true, "K | =="},
      {"T(a: 1, c: \"a\"); K(k: s, b:) :- V(s:, b:), Like(s, \"%\"); K(k: \"z\", b: 9); "
       "Q(s? += y) distinct :- K(k: x, b: y), x == t;",
       "duckdb", kCombine, true, "K | == | join t0 by its keys"},
      {by_expression, "duckdb", kCombine, true, "U | =="},
      {by_order, "duckdb", kCombine, true, "U | >"},
      {tied, "bigquery", kCombine, true, "U | =="},
  };
  for (const StepCase& test : cases) expect_left(test, {&nil_step, &keyed_join_step});
}

TEST(RuleSteps, OrderedLookupsOrderTheOneTableByTheKeysItsCombinesLookUp) {
  const StepCase cases[] = {
      // The combine looks x up in T for every row of U: the rows come in the order of x.
      {"Q(x:, n: Count{b :- T(a: x, b:)}) :- U(x:);", "sqlite", kTable, false,
       "U | | ordered by x"},
      // A combine in a condition is computed per row as well; each key once, in the order the
      // combines first read them.
      {"Q(x:) :- U(x:, y:), Count{b :- T(a: y, b:), b > x} > 1;", "sqlite", kTable, false,
       "U | > | ordered by y x"},
      // A ground table is stored under its name too.
      {"@Ground(V); V(x:) :- U(x:); Q(x:, n: Count{b :- T(a: x, b:)}) :- V(x:);", "sqlite", kTable,
       false, "V | | ordered by x"},
      // Declined: a condition reads U's column outside the combine, which an index may serve.
      {"Q(x:, n: Count{b :- T(a: x, b:)}) :- U(x:, y:), y > 1;", "sqlite", kTable, false, "U | >"},
      // Declined: a second table, which U may be joined into through an index.
      {"Q(x:, n: Count{b :- T(a: x, b:)}) :- U(x:), K(k: x);", "sqlite", kTable, false, "U K | =="},
      // Declined: no combine reads U, whose rows then look nothing up; nor one over a list
      // alone; nor a negation, which may be a list computed once.
      {"Q(x:, n: Count{b :- T(b:)}) :- U(x:);", "sqlite", kTable, false, "U |"},
      {"Q(x:, n: Max{b :- b in [x, 2]}) :- U(x:);", "sqlite", kTable, false, "U |"},
      {"Q(x:) :- U(x:), ~T(a: x);", "sqlite", kTable, false, "U | IsNull"},
      // Declined: a distinct rule, whose order would change nothing of its groups but the sum's.
      {"Q(x:, n: Count{b :- T(a: x, b:)}) distinct :- U(x:);", "sqlite", kTable, false, "U |"},
      // Declined: a predicate of two rules, a term of a compound SELECT; and a table of one,
      // written as a WITH table or a subquery.
      {"Q(x:, n: Count{b :- T(a: x, b:)}) :- U(x:); Q(x:, n: 0) :- K(x:);", "sqlite", kTable, false,
       "K |"},
      {"V(x:) :- U(x:); V(x:) :- K(x:); Q(x:, n: Count{b :- T(a: x, b:)}) :- V(x:);", "sqlite",
       kTable, false, "V |"},
      // Declined: an ordering or a limit of the predicate's own.
      {"@Limit(Q, 2); Q(x:, n: Count{b :- T(a: x, b:)}) :- U(x:);", "sqlite", kTable, false, "U |"},
      {"@OrderBy(Q, \"n\"); Q(x:, n: Count{b :- T(a: x, b:)}) :- U(x:);", "sqlite", kTable, false,
       "U |"},
      // Declined: a combine's own rule, and an engine without the form.
      {"Q(x:, n: Count{b :- T(a: x, b:)}) :- U(x:);", "sqlite", kCombine, false, "U |"},
      {"Q(x:, n: Count{b :- T(a: x, b:)}) :- U(x:);", "duckdb", kTable, false, "U |"},
  };
  for (const StepCase& test : cases) expect_left(test, {&nil_step, &ordered_lookups_step});
}

TEST(RuleSteps, ExtremeRowsTakeGroupsOfOneValueEach) {
  const StepCase cases[] = {
      // Grouped by a number or a text the program writes, by a computed text or by nothing.
      {"@Ground(T); T(g: 1, a: 2, v: 3); Q(g:, t? ArgMax= a -> v) distinct :- T(g:, a:, v:);",
       "sqlite", kTable, false, "T | | extreme rows"},
      {"@Ground(T); T(g: \"a\", a: 2, v: 3); Q(g:, t? ArgMax= a -> v) distinct :- T(g:, a:, v:);",
       "sqlite", kTable, false, "T | | extreme rows"},
      {"Q(g: Upper(s), t? ArgMin= a -> v) distinct :- U(s:, a:, v:);", "sqlite", kTable, false,
       "U | | extreme rows"},
      {"Q(t? ArgMin= a -> v) distinct :- U(a:, v:);", "sqlite", kTable, false,
       "U | | extreme rows"},
      // Declined: a database table's column, whose collation may take 'B' and 'b' for one group.
      {"Q(s:, t? ArgMin= a -> v) distinct :- U(s:, a:, v:);", "sqlite", kTable, false,
       "U | | Q grouped_column_unproven"},
      // An engine without the form.
      {"Q(t? ArgMin= a -> v) distinct :- U(a:, v:);", "duckdb", kTable, false, "U |"},
  };
  for (const StepCase& test : cases) expect_left(test, {&extreme_rows_step});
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

TEST(RuleSteps, ListsOfLiteralsAreInListsWhereNoTwoValuesMeetOneRow) {
  const StepCase cases[] = {
      // Numbers, or texts of a column the program writes: an IN list in place of the join.
      {"Q(x:) :- U(x:), x in [1, 2];", "duckdb", kTable, false, "U | in"},
      {"V(s: \"a\"); V(s: \"b\"); Q(x:) :- V(s: x), x in [\"a\", \"b\"];", "psql", kTable, false,
       "V | in"},
      // A database's text column may have a collation under which "a" and "A" are one value: the
      // join stays, the IN list beside it as a filter it implies; not on DuckDB, which filters
      // the table's scan by the values of the list it joins.
      {"Q(x:) :- U(s: x), x in [\"a\", \"A\"];", "psql", kTable, false, "U list | == in"},
      {"Q(x:) :- U(s: x), x in [\"a\", \"A\"];", "sqlite", kTable, false, "U list | == in"},
      {"Q(x:) :- U(s: x), x in [\"a\", \"A\"];", "duckdb", kTable, false, "U list | =="},
      // On SQLite a text a function computes compares bytes; elsewhere it keeps the column's
      // collation, and the join stays alone: an IN list of an expression is estimated apart from
      // the join, as a second filter.
      {"Q(y:) :- U(s: x), y == Upper(x), y in [\"A\", \"B\"];", "sqlite", kTable, false, "U | in"},
      {"Q(y:) :- U(s: x), y == Upper(x), y in [\"A\", \"B\"];", "psql", kTable, false,
       "U list | =="},
      // A value twice in the list joins a row twice: the join alone.
      {"Q(x:) :- U(x:), x in [1, 1];", "duckdb", kTable, false, "U list | =="},
  };
  for (const StepCase& test : cases) expect_left(test, {});
}

// The merged rule of Q's rules, as its conjuncts: a table by its predicate, "or" for a condition,
TEST(RuleSteps, RestrictedAggregatesFollowTheRulesMeaningNotItsSpelling) {
  // A's average per key over L, read for the keys of P's rows of one brand (TPC-H Q17's shape).
  constexpr std::string_view kAverage = "A(k:) Avg= q :- L(lk: k, q:); ";
  auto program = [&](std::string_view rule) { return std::string(kAverage) + std::string(rule); };
  const std::string part_first =
      program("Q(s? += e) distinct :- P(pk:, b: \"x\"), L(lk: pk, q:, e:), q < A(k: pk);");
  const std::string part_last =
      program("Q(s? += e) distinct :- q < A(k: pk), L(lk: pk, q:, e:), P(pk:, b: \"x\");");
  // L names the key: A meets P through L's column, the one A groups by.
  const std::string lineitem_names =
      program("Q(s? += e) distinct :- L(lk:, q:, e:), P(pk: lk, b: \"x\"), q < A(k: lk);");
  const std::string lineitem_names_last =
      program("Q(s? += e) distinct :- q < A(k: lk), P(pk: lk, b: \"x\"), L(lk:, q:, e:);");
  // Two tables that restrict the keys, each equated with L's column: the one first by name,
  // whatever their order.
  const std::string two_first = program(
      "Q(s? += e) distinct :- R(rk: r, c: 1), P(pk: p, b: \"x\"), L(lk: l, q:, e:), q < A(k: l), "
      "r == l, p == l;");
  const std::string two_second = program(
      "Q(s? += e) distinct :- P(pk: p, b: \"x\"), R(rk: r, c: 1), L(lk: l, q:, e:), q < A(k: l), "
      "p == l, r == l;");
  // A set whose own rule filters by a literal restricts as a filtered table does, read first or
  // last; one whose rule keeps every key of its table does not.
  const std::string filtered_set = program(
      "F(pk:) distinct :- P(pk:, b: \"x\"); "
      "Q(s? += e) distinct :- F(pk: lk), L(lk:, q:, e:), q < A(k: lk);");
  const std::string filtered_set_last = program(
      "F(pk:) distinct :- P(pk:, b: \"x\"); "
      "Q(s? += e) distinct :- q < A(k: lk), L(lk:, q:, e:), F(pk: lk);");
  const std::string whole_set = program(
      "F(pk:) distinct :- P(pk:); "
      "Q(s? += e) distinct :- F(pk: lk), L(lk:, q:, e:), q < A(k: lk);");
  const std::string other_table =
      "A(k:) Avg= q :- M(mk: k, q:); "
      "Q(s? += e) distinct :- L(lk:, q:, e:), P(pk: lk, b: \"x\"), q < A(k: lk);";
  const StepCase cases[] = {
      {part_first, "duckdb", kTable, false, "P L A | < == == == | A kept to P by k"},
      {part_last, "duckdb", kTable, false, "L P A | < == == == | A kept to P by k"},
      {lineitem_names, "duckdb", kTable, false, "L P A | < == == == | A kept to P by k"},
      {lineitem_names_last, "duckdb", kTable, false, "P L A | < == == == | A kept to P by k"},
      {lineitem_names, "psql", kTable, false, "L P A | < == == == | A kept to P by k"},
      {part_first, "sqlite", kTable, false, "P L A | < == == == | A kept to P by k"},
      // Where the rule compares P's column first on SQLite (`P.pk = L.lk`, as it does where L
      // binds the key first), by P's collation, under which two of A's groups may be one: the
      // test reads L's rows too, with the equation as written.
      {lineitem_names, "sqlite", kTable, false, "L P A | < == == == | A kept to L P by k"},
      {part_last, "sqlite", kTable, false, "L P A | < == == == | A kept to L P by k"},
      // Declined: A groups by M's column, not L's, so that equal to L's column it need not
      // compare as L's does with P's; and a combine's rule.
      {other_table, "duckdb", kTable, false, "L P A | < == == =="},
      {part_first, "duckdb", kCombine, false, "P L A | < == == =="},
      {two_first, "duckdb", kTable, false, "R P L A | < == == == == == | A kept to P by k"},
      {two_second, "duckdb", kTable, false, "P R L A | < == == == == == | A kept to P by k"},
      {filtered_set, "duckdb", kTable, false, "F L A | < == == | A kept to F by k"},
      {filtered_set_last, "duckdb", kTable, false, "L F A | < == == | A kept to F by k"},
      {filtered_set, "sqlite", kTable, false, "F L A | < == == | A kept to F by k"},
      {whole_set, "duckdb", kTable, false, "F L A | < == =="},
  };
  for (const StepCase& test : cases) expect_left(test, {&restricted_aggregates_step});
}

// "variants N" for the list of N variants' numbers; "declined: " and the reason where there is
// no merged rule.
std::string merged_of(std::string_view text, std::string_view engine) {
  auto parsed = parser::parse_file(text, std::nullopt, {});
  if (!parsed) return "unparsed";
  auto program = PemoraProgram::new_with_engine(*parsed, {}, {}, engine);
  if (!program) return "refused";
  std::expected<Json, MergeDecline> merged =
      merged_alternatives(program->get_predicate_rules("Q"), *program);
  if (!merged) return "declined: " + std::string(merge_decline_name(merged.error()));
  std::string shape;
  for (const Json& conjunct : parser::body_conjuncts(merged->at(parser::keys::kBody))) {
    if (!shape.empty()) shape += " ";
    if (const Json* inclusion = conjunct.find(parser::keys::kInclusion)) {
      shape += "variants " + std::to_string(inclusion->at(parser::keys::kList)
                                                .at(parser::keys::kLiteral)
                                                .at(parser::keys::kTheList)
                                                .at(parser::keys::kElement)
                                                .as_array()
                                                .size());
    } else {
      const Json& predicate = conjunct.at(parser::keys::kPredicate);
      const std::string& name = predicate.at(parser::keys::kPredicateName).as_str();
      shape += name == "||" ? "or" : name;
    }
  }
  return shape;
}

TEST(RuleSteps, MergedAlternativesJoinTheirVariantsWhereTwoMayMeetOneRow) {
  struct Case {
    std::string_view program;
    std::string_view engine;
    std::string_view shape;
  };
  const Case cases[] = {
      // Alternatives that equate y with different numbers: the condition alone.
      {"Q(x:) :- U(x:, y:), W(x:), (y == 1 | y == 7);", "duckdb", "U W or"},
      {"Q(x:) :- U(x:, y:), (y == 1 | y == 7);", "psql", "U or"},
      {"V(y: \"a\"); V(y: \"b\"); Q(y:) :- V(y:), (y == \"a\" | y == \"b\");", "psql", "V or"},
      // ... unless a session may set their collation (DuckDB's default_collation) and their
      // letters are alike; letters that differ keep them apart under any collation or cast.
      {"V(y: \"a\"); V(y: \"A\"); Q(y:) :- V(y:), W(x: y), (y == \"a\" | y == \"A\");", "duckdb",
       "V W variants 2 or"},
      {"V(y: \"a\"); V(y: \"b\"); Q(y:) :- V(y:), W(x: y), (y == \"a\" | y == \"b\");", "duckdb",
       "V W or"},
      {"Q(x:) :- U(x:, y:), W(x:), (y == \"R\" | y == \"REG AIR\");", "duckdb", "U W or"},
      {"Q(x:) :- U(x:, y:), W(x:), (y in [\"a\", \"b\"] | y == \"c\");", "duckdb",
       "U W variants 2 or"},
      {"Q(x:) :- U(x:, y:), W(x:), (y == \"t\" | y == \"true\");", "duckdb", "U W variants 2 or"},
      {"Q(x:) :- U(x:, y:), (y == \"R\" | y == \"A\");", "psql", "declined: union_planned_faster"},
      // Texts of a database's column (equal under a collation without case), alternatives that
      // overlap, a list of texts or with a value twice: one variant an alternative, or a value
      // of such a list. DuckDB draws the alternatives' filter from the variants; PostgreSQL
      // plans the union of the rules faster than the variants joined: declined there.
      {"Q(x:) :- U(x:, y:), W(x:), (y == \"a\" | y == \"A\");", "duckdb", "U W variants 2 or"},
      {"Q(x:) :- U(x:, y:), (y == \"a\" | y == \"A\");", "psql", "declined: union_planned_faster"},
      {"Q(x:) :- U(x:, y:), W(x:), (y > 1 | y > 2);", "duckdb", "U W variants 2 or"},
      {"Q(x:) :- U(x:, y:), (y > 1 | y > 2);", "psql", "declined: union_planned_faster"},
      {"Q(x:) :- U(x:, y:), W(x:), (y in [\"a\", \"A\"], x > 0 | y == \"b\");", "duckdb",
       "U W variants 3 or"},
      {"Q(x:) :- U(x:, y:), (y in [\"a\", \"A\"], x > 0 | y == \"b\");", "psql",
       "declined: union_planned_faster"},
      {"Q(x:) :- U(x:, y:), W(x:), (y in [1, 1] | y == 3);", "duckdb", "U W variants 3 or"},
      {"Q(x:) :- U(x:, y:), W(x:), (y in [1, 2] | y == 3);", "duckdb", "U W variants 2 or"},
      // Declined: rules written apart, an alternative that reads a table or binds a variable of
      // its own.
      {"Q(x:) :- U(x:, y:), y == 1; Q(x:) :- U(x:, y:), y == 7;", "duckdb",
       "declined: not_one_written_rule"},
      {"Q(x:) :- U(x:, y:), (y == 1 | V(v: y));", "duckdb", "declined: not_a_condition"},
      {"Q(x:) :- U(x:, y:), (y == 1 | z == 2, y == z);", "duckdb", "declined: binds_a_variable"},
      // One table shared, which DuckDB reads through each rule's filters: no join to share.
      {"Q(x:) :- U(x:, y:), (y == 1 | y == 7);", "duckdb", "declined: union_scans_faster"},
      {"Q(x:) :- U(x:, y:), (y == \"a\" | y == \"A\");", "duckdb", "declined: union_scans_faster"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.program) + " on " + std::string(test.engine));
    EXPECT_EQ(merged_of(test.program, test.engine), test.shape);
  }
  // An alternative's conditions are written once however many values its lists have: in the
  // filter apart and beside its variants where an engine writes it apart, in its variants alone
  // on DuckDB.
  const std::string_view listed =
      "Q(x:) :- U(x:, y:), W(x:), (y in [\"a\", \"A\", \"b\"], x > 7 | y == \"c\");";
  for (const auto& [engine, times] : {std::pair{"duckdb", 1}}) {
    SCOPED_TRACE(engine);
    auto parsed = parser::parse_file(listed, std::nullopt, {});
    ASSERT_TRUE(parsed.has_value());
    auto program = PemoraProgram::new_with_engine(*parsed, {}, {}, engine);
    ASSERT_TRUE(program.has_value());
    std::expected<Json, MergeDecline> merged =
        merged_alternatives(program->get_predicate_rules("Q"), *program);
    ASSERT_TRUE(merged.has_value());
    const std::string text = merged->at(parser::keys::kBody).to_string_fmt(false);
    std::size_t count = 0;
    for (std::size_t at = text.find("\">\""); at != std::string::npos;
         at = text.find("\">\"", at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, times);
  }
  // Past 64 variants the condition would grow with every list: declined.
  std::string many = "Q(x:) :- U(x:, y:, z:), (y in [";
  for (int i = 0; i < 9; ++i) many += (i > 0 ? ", \"" : "\"") + std::to_string(i) + "\"";
  many += "], z in [" + many.substr(many.find('[') + 1) + "] | y == \"x\");";
  EXPECT_EQ(merged_of(many, "duckdb"), "declined: too_many_variants");
}

}  // namespace
}  // namespace quorvel::compiler::universe
