// The compilation driver from program text: building a program, the SQL of predicates, injections,
// tables in context, query assembly and plans, as exact texts per engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/dialects/dialects.h"
#include "compiler/dialects/record_types.h"
#include "compiler/engines.h"
#include "compiler/universe/predicate_sql.h"
#include "compiler/universe/program_construction.h"
#include "compiler/universe/sql_types.h"
#include "compiler/universe/universe.h"
#include "compiler/universe/universe_subquery_translator.h"
#include "parser/program.h"

namespace quorvel::compiler::universe {
namespace {

using parser::Json;

std::expected<PemoraProgram, CompileError> build(
    std::string_view source, std::optional<std::string_view> engine = "duckdb") {
  auto parsed = parser::parse_file(source, std::nullopt, {});
  EXPECT_TRUE(parsed.has_value()) << source;
  return PemoraProgram::new_with_engine(*parsed, {}, {}, engine);
}

// The predicate's script, or "error: " with the user's text of the error.
std::string script(std::string_view source, std::string_view engine, std::string_view predicate,
                   Pagination pagination = {}, std::optional<std::string_view> pattern = {}) {
  auto program = build(source, engine);
  if (!program) return "error: " + user_text(program.error());
  auto sql = Request(*program).formatted_predicate_sql_impl(predicate, pagination, pattern);
  if (!sql) return "error: " + user_text(sql.error());
  return *sql;
}

// The predicate's SQL alone, without a request's set-up text.
std::string predicate_sql(std::string_view source, std::string_view engine,
                          std::string_view predicate) {
  auto program = build(source, engine);
  if (!program) return "error: " + user_text(program.error());
  auto plan = Request(*program).formatted_predicate_plan(predicate, {}, {});
  if (!plan) return "error: " + user_text(plan.error());
  return std::get<PlanSql>(plan->back()).statement;
}

TEST(ProgramConstruction, RulesKeepProgramOrderAndLibraryRulesFollow) {
  auto program = build("Zeta(1); alpha(2); Beta(3); Zeta(4);");
  ASSERT_TRUE(program.has_value());
  ASSERT_GE(program->rules().size(), 4u);
  EXPECT_EQ(program->rules()[0].first, "Zeta");
  EXPECT_EQ(program->rules()[1].first, "alpha");
  EXPECT_EQ(program->rules()[2].first, "Beta");
  EXPECT_EQ(program->rules()[3].first, "Zeta");
  for (std::size_t i = 4; i < program->rules().size(); ++i) {
    EXPECT_TRUE(program->library_predicates().contains(program->rules()[i].first));
  }
  EXPECT_FALSE(program->library_predicates().empty());
  EXPECT_EQ(program->user_defined_predicates(),
            (std::vector<std::string>{"Beta", "Zeta", "alpha"}));
}

TEST(ProgramConstruction, EngineArgumentReplacesTheProgramsEngine) {
  auto program = build("@Engine(\"sqlite\"); Q(1);", "psql");
  ASSERT_TRUE(program.has_value());
  EXPECT_EQ(program->annotations().engine, "psql");
  auto own = build("@Engine(\"sqlite\"); Q(1);", std::nullopt);
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->annotations().engine, "sqlite");
  auto fallback = build("Q(1);", std::nullopt);
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(fallback->annotations().engine, "duckdb");
}

TEST(ProgramConstruction, ErrorsOfBuilding) {
  struct Case {
    std::string_view source;
    std::string_view text;
  };
  const Case cases[] = {
      {"@Engine(\"oracle\"); Q(1);",
       "Compile error: Unsupported engine 'oracle'. Supported engines: bigquery, sqlite, psql, "
       "trino, presto, databricks, duckdb."},
  };
  for (const Case& c : cases) {
    auto program = build(c.source, std::nullopt);
    ASSERT_FALSE(program.has_value()) << c.source;
    EXPECT_EQ(user_text(program.error()), c.text);
  }
  auto mismatch = build("Q(x) :- x == 1, x == \"a\";");
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_TRUE(
      mismatch.error().message.starts_with("Type inference error: Type mismatch: cannot match "))
      << mismatch.error().message;
  // Type checking can be turned off only by a setting no program text writes, so a mismatch is
  // always found from source.
}

// One program of the rules of several texts parsed apart: mixes the parser itself would refuse,
// as a rewrite of the rule list can make them.
Json joined_programs(std::initializer_list<std::string_view> sources) {
  Json rules = Json::empty_array();
  for (std::string_view source : sources) {
    auto parsed = parser::parse_file(source, std::nullopt, {});
    EXPECT_TRUE(parsed.has_value()) << source;
    for (const Json& rule : parsed->at("rule").as_array()) rules.push_back(rule.clone());
  }
  Json program = Json::empty_object();
  program.set("rule", std::move(rules));
  return program;
}

TEST(ProgramConstruction, DistinctDenotationMustAgree) {
  auto program = PemoraProgram::new_with_engine(
      joined_programs({"Q(x) distinct :- R(x);", "Q(x) :- S(x);"}), {}, {}, "duckdb");
  ASSERT_FALSE(program.has_value());
  EXPECT_EQ(user_text(program.error()),
            "Compile error in rule: Q(x) :- S(x)\nEither all rules of a predicate must be distinct "
            "denoted or none. Predicate 'Q' violates it.");
  auto several = PemoraProgram::new_with_engine(
      joined_programs({"Q(x) distinct :- R(x);", "Q(x) distinct :- S(x);"}), {}, {}, "duckdb");
  ASSERT_TRUE(several.has_value());
  auto sql = Request(*several).formatted_predicate_sql_impl("Q", {}, {});
  ASSERT_FALSE(sql.has_value());
  EXPECT_EQ(
      user_text(sql.error()),
      "Compile error in rule: Q(x) distinct :- R(x)\nFor distinct denoted predicates multiple "
      "rules are not currently supported. Consider taking union of bodies manually.");
}

// A function of its arguments has no rows: the driver refuses its plan and its script itself, so
// every caller gets the refusal, naming the first rule whose inputs no body binds; a rule that
// calls it still inlines it.
TEST(Requests, FunctionOfItsArgumentsAskedForAloneFails) {
  struct Case {
    const char* source;
    const char* function;
    const char* refusal;
  };
  const Case cases[] = {
      {"T(250); Euros(cents) = cents / 100; Q(y) :- T(x), y == Euros(x);", "Euros",
       "error: Compile error in rule: Euros(cents) = cents / 100\n'Euros' is a function of its "
       "arguments (cents): it has no table of its own, and is written where a rule calls it."},
      {"T(4); Half(x) = x / 2 :- T(x); Half(x) = 0; Q(y) :- Half(x), y == x;", "Half",
       "error: Compile error in rule: Half(x) = 0\n'Half' is a function of its arguments (x): it "
       "has no table of its own, and is written where a rule calls it."},
  };
  for (const Case& c : cases) {
    for (std::string_view engine : {"duckdb", "psql"}) {
      EXPECT_EQ(script(c.source, engine, c.function), c.refusal) << engine;
      EXPECT_EQ(predicate_sql(c.source, engine, c.function), c.refusal) << engine;
    }
    auto program = build(c.source);
    ASSERT_TRUE(program.has_value());
    EXPECT_TRUE(program->function_without_table(c.function).has_value());
    EXPECT_FALSE(program->function_without_table("T").has_value());
    EXPECT_FALSE(program->function_without_table("Missing").has_value());
  }
  EXPECT_FALSE(script(cases[0].source, "duckdb", "Q").starts_with("error: "));
}

TEST(ProgramConstruction, ColumnNamesValuePredicatesAndTypes) {
  auto program = build("Q(Name: 1, b: 2); F() = 3; G() = 4; G(a: 5); P(x) :- Q(Name: x);");
  ASSERT_TRUE(program.has_value());
  EXPECT_TRUE(program->column_names().contains("name"));
  EXPECT_TRUE(program->column_names().contains("b"));
  EXPECT_FALSE(program->column_names().contains("Name"));
  EXPECT_TRUE(program->value_predicates().contains("F"));
  EXPECT_FALSE(program->value_predicates().contains("G"));
  EXPECT_EQ(program->new_names_allocator().column_names, program->column_names());
  auto type = program->column_type("P", "col0");
  ASSERT_TRUE(type.has_value());
  EXPECT_EQ(type->text(), "number");
  EXPECT_EQ(program->column_type("P_MultBodyAggAux2", "col0")->text(), "number");
  EXPECT_FALSE(program->column_type("P", "zz").has_value());
}

TEST(ProgramConstruction, TrinoAndPrestoGroundPredicatesReadTwice) {
  const char* source = "Q(x) :- R(x); A(x) :- Q(x); B(x) :- Q(x); F(1); C(x) :- F(x), F(x);";
  for (std::string_view engine : {"trino", "presto"}) {
    auto program = build(source, engine);
    ASSERT_TRUE(program.has_value());
    auto ground = program->annotations().ground("Q");
    ASSERT_TRUE(ground.has_value()) << engine;
    EXPECT_FALSE(program->annotations().ground("F").has_value()) << "facts are never grounded";
  }
  auto duckdb = build(source, "duckdb");
  ASSERT_TRUE(duckdb.has_value());
  EXPECT_FALSE(duckdb->annotations().ground("Q").has_value());
}

TEST(ProgramConstruction, ReusedDerivedPredicatesLeaveOutUnfoldedSteps) {
  RuleList rules;
  auto add = [&](std::string_view source) {
    auto parsed = parser::parse_file(source, std::nullopt, {});
    ASSERT_TRUE(parsed.has_value()) << source;
    for (const Json& rule : parsed->at("rule").as_array()) {
      rules.emplace_back(rule.at("head").at("predicate_name").as_str(),
                         std::make_shared<const Json>(rule.clone()));
    }
  };
  for (std::string_view name :
       {"Q_r3", "Q_fr12", "Q_ifr2", "Q_sn_delta", "Q_3", "Q_rx", "Q_r", "Q_ROne", "Z"}) {
    add(std::string(name) + "(x) :- T(x);");
    add("U(x) :- " + std::string(name) + "(x), " + std::string(name) + "(x);");
  }
  EXPECT_EQ(reused_derived_predicates(rules),
            (std::vector<std::string>{"Q_3", "Q_r", "Q_rx", "Z"}));
}

TEST(PredicateSql, OneRuleTakesOrderingAndLimitDirectly) {
  EXPECT_EQ(predicate_sql("Q(x) :- R(x); @OrderBy(Q, \"col0\"); @Limit(Q, 10);", "bigquery", "Q"),
            "SELECT\n  R.col0 AS col0\nFROM\n  R ORDER BY col0 NULLS LAST LIMIT 10;");
}

TEST(PredicateSql, UnionOfRulesLeavesOutNilRules) {
  EXPECT_EQ(predicate_sql("P(x) :- R(x); P(x) :- nil(x);", "duckdb", "P"),
            "SELECT * FROM (\n  \n    SELECT\n      R.col0 AS col0\n    FROM\n      R\n  \n) "
            "AS UNUSED_TABLE_NAME  ;");
  EXPECT_EQ(predicate_sql("P(x) :- R(x), x > 1; P(x) :- S(x); @Limit(P, 3);", "sqlite", "P"),
            "SELECT * FROM (\n  \n    SELECT\n      R.col0 AS col0\n    FROM\n      R\n    "
            "WHERE\n      (R.col0 > 1)\n   UNION ALL\n  \n    SELECT\n      S.col0 AS col0\n    "
            "FROM\n      S\n  \n) AS UNUSED_TABLE_NAME   LIMIT 3;");
}

TEST(PredicateSql, DatabricksWritesConstantRowsAsValues) {
  const char* source = "P(a: 1, b: \"x\"); P(a: 2, b: \"y\");";
  EXPECT_EQ(predicate_sql(source, "databricks", "P"),
            "SELECT * FROM VALUES\n  (1, \"x\"),\n  (2, \"y\")\nAS UNUSED_TABLE_NAME(a, b);");
  EXPECT_TRUE(predicate_sql(source, "duckdb", "P").starts_with("SELECT * FROM (\n"));
  // Every rule selects its columns in the first rule's order.
  EXPECT_EQ(predicate_sql("P(a: 1, b: 2); P(b: 3, a: 4);", "databricks", "P"),
            "SELECT * FROM VALUES\n  (1, 2),\n  (4, 3)\nAS UNUSED_TABLE_NAME(a, b);");
  EXPECT_TRUE(predicate_sql("P(a: 1); P(a: 2) :- nil(2);", "databricks", "P")
                  .starts_with("SELECT * FROM (\n"));
}

TEST(PredicateSql, Errors) {
  struct Case {
    std::string_view source;
    std::string_view predicate;
    std::string_view text;
  };
  const Case cases[] = {
      {"Q(1);", "P", "Compile error: No rules are defining 'P', but compilation was requested."},
      // A rule reads nil through an unfolded recursion, not by a declaration.
      {"P(x) :- Q(x); Q(x) :- nil(x), R(x); R(1);", "P",
       "Compile error in rule: P(x) :- Q(x)\nSingle rule is nil for predicate 'P'. Recursion "
       "unfolding failed."},
      // Declared with nil by each rule, P has no rows (a test of the module shows them); read
      // through something else, nil leaves no disjunct.
      {"P(x) :- nil(x), R(x); P(x) :- nil(x), R(x); R(1);", "P",
       "Compile error: All disjuncts are nil for predicate 'P'."},
      // A column that no rule of the predicate names: in the words of the inlining where its
      // one rule is written into the reader, in check's where its rules are a table.
      {"Q(a: x) :- R(x); P(y) :- Q(b: y);", "P",
       "Compile error in rule: P(y) :- Q(b: y)\nPredicate 'Q' does not have an argument 'b', but "
       "this rule tries to access it."},
      {"Q(a: 1); P(x) :- Q(b: x);", "P",
       "Compile error in rule: P(x) :- Q(b: x)\nPredicate 'Q' does not have an argument 'b', but "
       "this rule tries to access it."},
      {"Q(a: 1); Q(a: 2); P(y) :- Q(a: y, b: 1);", "P",
       "Compile error in rule: P(y) :- Q(a: y, b: 1)\nUnknown column 'b' for predicate 'Q'"},
      {"Today(1); Today(2); P(x) :- Today(date: x);", "P",
       "Compile error in rule: P(x) :- Today(date: x)\nUnknown column 'date' for predicate "
       "'Today'"},
      // Unfolded, a recursion without a base case leaves nothing.
      {"P(x) :- P(x);", "P",
       "Compile error in rule: P\nPredicate P was proven to be empty. Most likely initial base "
       "condition of recursion is missing, or flat recursion is not given enough steps."},
      {"P(x) :- `a b`(x);", "P",
       "Compile error in rule: `a b`\n'`a b`' is not a table name: write names of letters, digits "
       "and '_', joined by '.'"},
      {"Q(a: 1);", "Q", ""},
  };
  for (const Case& c : cases) {
    std::string text = script(c.source, "duckdb", c.predicate, {},
                              c.text.empty() ? std::optional<std::string_view>("x") : std::nullopt);
    if (c.text.empty()) {
      EXPECT_FALSE(text.starts_with("error: ")) << text;
      continue;
    }
    EXPECT_EQ(text, "error: " + std::string(c.text)) << c.source;
  }
  EXPECT_EQ(script("Q() :- R();", "duckdb", "Q", {}, "x"),
            "error: Compile error: No columns found for predicate 'Q'.");
}

TEST(Injections, ChainsAreInlinedAndExclusionsKeepTheirTables) {
  EXPECT_EQ(predicate_sql("R(x) :- T(x); Q(x) :- R(x); P(x) :- Q(x);", "duckdb", "P"),
            "SELECT\n  T.col0 AS col0\nFROM\n  T;");
  // A whole row of a predicate whose rule defines a, b and a value column reads only a and b.
  EXPECT_EQ(predicate_sql("Q(a: x, b: y) = x + y :- T(x, y); P(r) :- Q(..r);", "duckdb", "P"),
            predicate_sql("P(r) :- T(x, y), r == {a: x, b: y};", "duckdb", "P"));
  std::string kept = predicate_sql("Q(x) :- T(x); @NoInject(Q); P(x) :- Q(x);", "duckdb", "P");
  EXPECT_NE(kept.find("AS Q"), std::string::npos) << kept;
}

TEST(Injections, DepthsCountTheRulesAChainWouldInline) {
  struct Case {
    std::string_view source;
    std::string_view predicate;
    bool in_combine;
    std::size_t depth;
  };
  std::string chain = "B(1); B(2); P0(x) :- B(x);";
  for (int i = 1; i < 20000; ++i) {
    chain += "P" + std::to_string(i) + "(x) :- P" + std::to_string(i - 1) + "(x);";
  }
  const Case cases[] = {
      {"B(1); B(2); A(x) :- B(x); C(x) :- A(x);", "C", false, 2},
      {"B(1); B(2); A(x) :- B(x); C(x) :- A(x);", "B", false, 0},
      {"B(1); A(x) :- B(x); C(x) :- A(x);", "C", false, 3},
      {"A(x) distinct :- B(x); C(x) :- A(x);", "C", false, 1},
      {"A(x) :- B(x); @NoInject(A); C(x) :- A(x);", "C", false, 1},
      // The longest of the chains below, counted once however they meet.
      {"A(x) :- B(x); D1(x) :- A(x); D2(x) :- D1(x); E(x) :- A(x), D2(x);", "E", false, 4},
      // A rule with a combine stays a table inside another combine.
      {"S(x, c) :- B(x), c == Count{z :- B(z)}; C(x) :- S(x, c);", "C", false, 2},
      {"S(x, c) :- B(x), c == Count{z :- B(z)}; C(x) :- S(x, c);", "C", true, 1},
      {"R(1); C(x) :- C(x), R(x); @Recursive(C, 0); D(x) :- C(x);", "D", false, kUnboundedDepth},
      {"R(1); C(x) :- D(x), R(x); D(x) :- C(x); @Recursive(C, 0);", "C", false, kUnboundedDepth},
      {chain, "P19999", false, 20000},
  };
  for (const Case& c : cases) {
    auto program = build(c.source);
    ASSERT_TRUE(program.has_value()) << c.source.substr(0, 200);
    EXPECT_EQ(injection_depth(*program, std::string(c.predicate), {c.in_combine, true}), c.depth)
        << c.source.substr(0, 200) << " " << c.predicate;
  }
}

TEST(TablesInContext, TodayGroundWithAndDatabaseTables) {
  EXPECT_EQ(predicate_sql("P(x) :- Today(date: x);", "sqlite", "P"),
            "SELECT\n  Today.date AS col0\nFROM\n  (SELECT date('now') AS date) AS Today;");
  EXPECT_EQ(predicate_sql("P(x) :- `proj.ds.t`(x);", "bigquery", "P"),
            "SELECT\n  proj_ds_t.col0 AS col0\nFROM\n  `proj.ds.t` AS proj_ds_t;");
  EXPECT_EQ(predicate_sql("P(x) :- `proj.ds.t`(x);", "psql", "P"),
            "SELECT\n  proj_ds_t.col0 AS col0\nFROM\n  \"proj\".\"ds\".\"t\" AS proj_ds_t;");
  EXPECT_EQ(
      script("@Ground(Q, T); Q(x) :- R(x); P(x) :- Q(x), Q(x);", "bigquery", "P"),
      "DROP TABLE IF EXISTS pemora_test.T;\nCREATE TABLE pemora_test.T AS SELECT\n  R.col0 AS "
      "col0\nFROM\n  R;\n\n-- Interacting with table pemora_test.T\n\nSELECT\n  Q.col0 AS "
      "col0\nFROM\n  pemora_test.T AS Q, pemora_test.T AS t_0_Q\n"
      "WHERE\n  (t_0_Q.col0 = Q.col0);");
  std::string kept =
      script("@Ground(Q, overwrite: \"false\"); Q(x) :- R(x); P(x) :- Q(x);", "psql", "P");
  EXPECT_NE(kept.find("\n\nCREATE TABLE pemora_home.Q AS SELECT\n  R.col0 AS col0\nFROM\n  "
                      "R;\n\n-- Interacting with table pemora_home.Q\n\n"),
            std::string::npos)
      << kept;
  EXPECT_EQ(kept.find("DROP"), std::string::npos) << kept;
  std::string replaced = script("@Ground(Q); Q(x) :- R(x); P(x) :- Q(x);", "psql", "P");
  EXPECT_NE(replaced.find("\n\nDROP TABLE IF EXISTS pemora_home.Q CASCADE;\nCREATE TABLE "
                          "pemora_home.Q AS SELECT\n"),
            std::string::npos)
      << replaced;
  // A predicate with two rules read twice in one scope is one WITH clause.
  EXPECT_EQ(predicate_sql("Q(1); Q(2); P(x) :- Q(x), Q(x);", "sqlite", "P"),
            "WITH t_1_Q AS (SELECT * FROM (\n  \n    SELECT\n      1 AS col0\n   UNION ALL\n  \n"
            "    SELECT\n      2 AS col0\n  \n) AS UNUSED_TABLE_NAME  )\nSELECT\n  Q.col0 AS col0\n"
            "FROM\n  t_1_Q AS Q, t_1_Q AS t_0_Q\nWHERE\n  (t_0_Q.col0 = Q.col0);");
}

TEST(TablesInContext, LoopTablesAreIndexedWhereAStatementMaySearchThem) {
  struct Case {
    std::string_view program;
    std::string_view predicate;
    std::string_view indexed;
  };
  const Case cases[] = {
      // A step reads the last round's rows alone: they and the new rows are read whole, and only
      // the accumulated rows are searched, by the test of new rows.
      {"S(\"s\"); M(x) distinct :- S(x); M(x) distinct :- M(y), x == y ++ \"a\", Length(x) < 5;"
       "@Recursive(M, -1);",
       "M", "M_sn_full"},
      {"S(1); A(x) distinct :- S(x); A(x) distinct :- B(y), x == y + 1, x < 9;"
       "B(x) distinct :- A(y), x == y + 1, x < 9; @Recursive(A, -1);",
       "A", "A_sn_full B_sn_full"},
      // Joined with a table or with the accumulated rows, the step searches each of them.
      {"E(1, 2); E(2, 3); T(x, y) distinct :- E(x, y); T(x, z) distinct :- T(x, y), E(y, z);"
       "@Recursive(T, -1);",
       "T", "T_sn_delta T_sn_full T_sn_new"},
      {"E(1, 2); E(2, 3); T(x, y) distinct :- E(x, y); T(x, z) distinct :- T(x, y), T(y, z);"
       "@Recursive(T, -1);",
       "T", "T_sn_delta T_sn_full T_sn_new"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.program);
    auto program = build(test.program, "sqlite");
    ASSERT_TRUE(program.has_value());
    auto steps = Request(*program).formatted_predicate_plan(test.predicate, {}, {});
    ASSERT_TRUE(steps.has_value());
    std::string text;
    for (const PlanStep& step : *steps) {
      if (const auto* sql = std::get_if<PlanSql>(&step)) text += sql->statement + "\n";
      if (const auto* loop = std::get_if<PlanLoop>(&step)) {
        for (const std::string& statement : loop->body) text += statement + "\n";
      }
    }
    std::set<std::string> indexed;
    constexpr std::string_view kMade = "CREATE INDEX pemora_test.";
    for (std::size_t at = text.find(kMade); at != std::string::npos;
         at = text.find(kMade, at + 1)) {
      const std::size_t from = at + kMade.size();
      indexed.insert(text.substr(from, text.find("_quorvel_rows", from) - from));
    }
    std::string shown;
    for (const std::string& table : indexed) shown += (shown.empty() ? "" : " ") + table;
    EXPECT_EQ(shown, test.indexed);
  }
}

TEST(QueryAssembly, PaginationAndSearch) {
  const char* source = "Q(x, s, b) :- R(x, s, b), b; @Limit(Q, 5);";
  auto statement = [&](std::string_view engine, Pagination pagination) {
    auto program = build(source, engine);
    EXPECT_TRUE(program.has_value());
    return std::get<PlanSql>(
               Request(*program).formatted_predicate_plan("Q", pagination, {})->back())
        .statement;
  };
  std::string inner =
      "SELECT\n  R.col0 AS col0,\n  R.col1 AS col1,\n  R.col2 AS col2\nFROM\n  R\n"
      "WHERE\n  R.col2 LIMIT 5";
  EXPECT_EQ(statement("duckdb", {10, std::nullopt}),
            "SELECT * FROM (\n" + inner + "\n) AS _paginated\nLIMIT 5;");
  EXPECT_EQ(statement("duckdb", {3, 0}),
            "SELECT * FROM (\n" + inner + "\n) AS _paginated\nLIMIT 3;");
  EXPECT_EQ(statement("duckdb", {std::nullopt, 0}), inner + ";");
  EXPECT_EQ(statement("duckdb", {std::nullopt, 5}),
            "SELECT * FROM (\n" + inner + "\n) AS _paginated\nOFFSET 5;");
  EXPECT_EQ(statement("presto", {10, 20}),
            "SELECT col0, col1, col2 FROM (\nSELECT *, ROW_NUMBER() OVER () AS quorvel_row FROM "
            "(\n" +
                inner +
                "\n) AS _numbered\n) AS _paginated\nWHERE quorvel_row > 20 AND "
                "quorvel_row <= 25\nORDER BY quorvel_row;");
  EXPECT_EQ(statement("presto", {10, std::nullopt}),
            "SELECT * FROM (\n" + inner + "\n) AS _paginated\nLIMIT 5;");

  auto program = build("Q(x, s, b) :- R(x, s, b), x == 1, s == \"a\", b == true;", "sqlite");
  ASSERT_TRUE(program.has_value());
  auto searched = Request(*program).formatted_predicate_plan("Q", {}, "a.*");
  ASSERT_TRUE(searched.has_value());
  const std::string& text = std::get<PlanSql>(searched->back()).statement;
  EXPECT_TRUE(text.starts_with("SELECT * FROM (\n")) << text;
  EXPECT_NE(text.find("\n) AS _searched\nWHERE QUORVEL_NUMBER_TEXT(col0) REGEXP 'a.*' OR "
                      "CAST(col1 AS TEXT) REGEXP 'a.*' OR (CASE WHEN col2 THEN 'true' WHEN NOT "
                      "col2 THEN 'false' END) REGEXP 'a.*';"),
            std::string::npos)
      << text;
}

TEST(Plans, IterationsBecomeLoops) {
  const char* ground = "R(1); @Ground(A); @Ground(B); A(x) :- R(x); B(x) :- A(x); C(x) :- B(x);";
  auto plan = [&](std::string_view iteration) {
    auto program = build(std::string(ground) + std::string(iteration), "trino");
    EXPECT_TRUE(program.has_value());
    auto steps = Request(*program).formatted_predicate_plan("C", {}, {});
    EXPECT_TRUE(steps.has_value());
    // The set-up, which makes the schema of the tables, comes first.
    EXPECT_EQ(steps->front(), PlanStep(PlanSetup{"-- Initializing Trino environment.\n"
                                                 "create schema if not exists pemora_test;\n"}));
    steps->erase(steps->begin());
    return *steps;
  };
  std::string create_a =
      "DROP TABLE IF EXISTS pemora_test.A;\nCREATE TABLE pemora_test.A AS "
      "SELECT\n  1 AS col0;";
  std::string create_b =
      "DROP TABLE IF EXISTS pemora_test.B;\nCREATE TABLE pemora_test.B AS "
      "SELECT\n  A.col0 AS col0\nFROM\n  pemora_test.A AS A;";
  std::vector<PlanStep> steps = plan("@Iteration(L, predicates: [A, B], repetitions: 5);");
  ASSERT_EQ(steps.size(), 6u);
  EXPECT_EQ(steps[0], PlanStep(PlanSql{create_a}));
  EXPECT_EQ(steps[1], PlanStep(PlanSql{"-- Interacting with table pemora_test.A"}));
  EXPECT_EQ(steps[2], PlanStep(PlanSql{create_b}));
  EXPECT_EQ(steps[4],
            PlanStep(PlanLoop{{create_a, create_b},
                              "SELECT (SELECT COUNT(*) FROM (SELECT * FROM pemora_test.A EXCEPT "
                              "SELECT * FROM pemora_test.B) AS quorvel_changed_0) + (SELECT "
                              "COUNT(*) FROM (SELECT * FROM pemora_test.B EXCEPT SELECT * FROM "
                              "pemora_test.A) AS quorvel_changed_1) AS changed",
                              4}));
  // Without the iteration, one statement per step in the order made.
  EXPECT_EQ(plan("").size(), 5u);

  std::vector<PlanStep> semi =
      plan("@Iteration(L, predicates: [A, B], repetitions: 7, accumulate: D); @Ground(D);");
  ASSERT_EQ(semi.size(), 4u);
  std::string copy_a = "INSERT INTO pemora_test.D SELECT * FROM pemora_test.A;";
  EXPECT_EQ(semi[0], PlanStep(PlanLoop{{create_a, copy_a, create_b,
                                        "INSERT INTO pemora_test.D SELECT * FROM pemora_test.B;"},
                                       "SELECT COUNT(*) AS changed FROM pemora_test.B",
                                       3}));
  EXPECT_EQ(semi[1], PlanStep(PlanSql{create_a}));
  EXPECT_EQ(semi[2], PlanStep(PlanSql{copy_a}));
}

// A loop that accumulates into several tables runs every first step, then every second one,
// and waits until no member waits for a table outside it, however early the first is ready.
TEST(Plans, SemiNaiveLoopsOfSeveralMembersRunTogether) {
  auto program = build(
      "R(1); A(x) :- R(x); B(x) :- A(x); X(x) :- R(x); D(x) :- X(x); E(x) :- D(x);"
      "C(x) :- B(x), E(x); F(x) :- R(x); G(x) :- R(x);"
      "@Ground(A); @Ground(B); @Ground(D); @Ground(E); @Ground(X); @Ground(F); @Ground(G);"
      "@Iteration(L, predicates: [A, D, B, E], repetitions: 3, accumulate: [F, G]);",
      "trino");
  ASSERT_TRUE(program.has_value());
  auto steps = Request(*program).formatted_predicate_plan("C", {}, {});
  ASSERT_TRUE(steps.has_value());
  auto table = [](const char* name) { return std::string("pemora_test.") + name; };
  auto copy = [&](const char* into, const char* from) {
    return "INSERT INTO " + table(into) + " SELECT * FROM " + table(from) + ";";
  };
  std::size_t x_at = steps->size();
  std::size_t loop_at = steps->size();
  std::vector<std::string> body;
  for (std::size_t i = 0; i < steps->size(); ++i) {
    if (const auto* sql = std::get_if<PlanSql>(&(*steps)[i]);
        sql != nullptr &&
        sql->statement.find("CREATE TABLE " + table("X") + " AS") != std::string::npos) {
      x_at = i;
    }
    if (const auto* loop = std::get_if<PlanLoop>(&(*steps)[i])) {
      loop_at = i;
      EXPECT_EQ(loop->changed, "SELECT (SELECT COUNT(*) FROM " + table("B") +
                                   ") + (SELECT COUNT(*) FROM " + table("E") + ") AS changed");
      EXPECT_EQ(loop->repetitions, 1);
      for (std::size_t j = 1; j < loop->body.size(); j += 2) body.push_back(loop->body[j]);
    }
  }
  EXPECT_LT(x_at, loop_at);
  EXPECT_EQ(body, (std::vector<std::string>{copy("F", "A"), copy("G", "D"), copy("F", "B"),
                                            copy("G", "E")}));
  // The odd repetition left runs the first steps once more, each with its copy.
  ASSERT_GT(steps->size(), loop_at + 4);
  EXPECT_EQ((*steps)[loop_at + 2], PlanStep(PlanSql{copy("F", "A")}));
  EXPECT_EQ((*steps)[loop_at + 4], PlanStep(PlanSql{copy("G", "D")}));
}

TEST(QueryAssembly, ScriptsRepeatLoopsUpToALimit) {
  const char* ground = "R(1); @Ground(A); @Ground(B); A(x) :- R(x); B(x) :- A(x); C(x) :- B(x);";
  std::string repeated = script(
      std::string(ground) + "@Iteration(L, predicates: [A, B], repetitions: 1000);", "trino", "C");
  std::size_t copies = 0;
  for (std::size_t at = repeated.find("CREATE TABLE pemora_test.B"); at != std::string::npos;
       at = repeated.find("CREATE TABLE pemora_test.B", at + 1)) {
    ++copies;
  }
  EXPECT_EQ(copies, 1000u);
  EXPECT_EQ(script(std::string(ground) + "@Iteration(L, predicates: [A, B], repetitions: 1001);",
                   "trino", "C"),
            "error: Compile error: This recursion takes more steps than a SQL script can hold "
            "(about 2000 at most): ask `plan` for its steps, whose loop a runner repeats until "
            "the recursion converges, or give @Recursive fewer steps.");
}

TEST(PredicateSqlHelpers, ConstantSelect) {
  using Row = std::vector<std::pair<std::string, std::string>>;
  const dialects::Dialect& duckdb = **dialects::get("duckdb");
  const dialects::Dialect& databricks = **dialects::get("databricks");
  EXPECT_EQ(constant_select("  SELECT f(1, 2) AS a, 'x, y' AS b, [1,2] AS c\n", duckdb),
            (Row{{"f(1, 2)", "a"}, {"'x, y'", "b"}, {"[1,2]", "c"}}));
  EXPECT_EQ(constant_select("SELECT 'it\\'s, ok' AS a", databricks), (Row{{"'it\\'s, ok'", "a"}}));
  EXPECT_EQ(constant_select("SELECT 1 AS x AS y", duckdb), (Row{{"1 AS x", "y"}}));
  // A backslash ends a text where the engine reads no escapes in it, and escapes where it does.
  EXPECT_EQ(constant_select("SELECT 'dir\\' AS a, 'b' AS b", duckdb),
            (Row{{"'dir\\'", "a"}, {"'b'", "b"}}));
  EXPECT_EQ(constant_select("SELECT E'dir\\\\' AS a, 'b' AS b", duckdb),
            (Row{{"E'dir\\\\'", "a"}, {"'b'", "b"}}));
  EXPECT_EQ(constant_select("SELECT \"dir\\\\\" AS a, 'b' AS b", databricks),
            (Row{{"\"dir\\\\\"", "a"}, {"'b'", "b"}}));
  for (std::string_view sql :
       {"SELECT 1 AS a FROM t", "select 1 AS a", "SELECT 1 AS a,", "SELECT 1 a", "SELECT  AS a",
        "SELECT struct(1) AS a", "SELECT (select 1) AS a"}) {
    EXPECT_FALSE(constant_select(sql, duckdb).has_value()) << sql;
  }
}

TEST(PredicateSqlHelpers, PredicateColumns) {
  auto program = build("Q(a: 1, b: 2); P(3, c: 4);");
  ASSERT_TRUE(program.has_value());
  EXPECT_EQ(PemoraProgram::predicate_columns(program->rules(), "Q"),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(PemoraProgram::predicate_columns(program->rules(), "P"),
            (std::vector<std::string>{"col0", "c"}));
  EXPECT_TRUE(PemoraProgram::predicate_columns(program->rules(), "Z").empty());
}

TEST(SqlTypes, PsqlTypesAndRecordDeclarations) {
  using type_inference::Type;
  EXPECT_EQ(type_to_psql(Type::list(Type::list(Type::number()))), "numeric[][]");
  EXPECT_FALSE(type_to_psql(Type::list(Type::record({{"a", Type::number()}}, false))).has_value());
  EXPECT_EQ(type_to_psql(Type::boolean()), "bool");

  auto program = build("Q(r: {a: 1, b: {c: \"x\"}});", "psql");
  ASSERT_TRUE(program.has_value());
  Type inner = Type::record({{"c", Type::string()}}, false);
  Type outer = Type::record({{"a", Type::number()}, {"b", inner}}, false);
  std::string inner_name = dialects::record_type_name(inner);
  std::string outer_name = dialects::record_type_name(outer);
  std::string declarations =
      Request(*program).record_type_definitions("x::" + outer_name + " y::" + outer_name);
  std::string inner_text = "DO $$ BEGIN if not exists (select 1 from pg_type where typname = '" +
                           inner_name + "') then create type " + inner_name +
                           " as (\"c\" text); end if; END $$;\n";
  ASSERT_TRUE(declarations.starts_with(inner_text)) << declarations;
  EXPECT_EQ(declarations.substr(inner_text.size()),
            "DO $$ BEGIN if not exists (select 1 from pg_type where typname = '" + outer_name +
                "') then create type " + outer_name + " as (\"a\" numeric, \"b\" " + inner_name +
                "); end if; END $$;\n");
  EXPECT_EQ(Request(*program).record_type_definitions("nothing named"), "");
}

TEST(SqlTypes, AggregationResultTypes) {
  auto program = build("N(1); S(\"a\"); Q() :- 1 == 1;");
  ASSERT_TRUE(program.has_value());
  auto parsed = parser::parse_file(
      "Q(a? Avg= 1, b? Max= \"s\", c? List= x, d? Count= y) distinct :- N(x);", std::nullopt, {});
  ASSERT_TRUE(parsed.has_value());
  const Json& rule = parsed->at("rule").as_array().front();
  const Json& fields = rule.at("head").at("record").at("field_value");
  auto result = [&](std::size_t i) {
    const Json& call =
        fields.as_array()[i].at("value").at("aggregation").at("expression").at("call");
    const Json& argument =
        call.at("record").at("field_value").as_array().front().at("value").at("expression");
    return program
        ->aggregation_result_type(call.at("predicate_name").as_str(), &argument, rule.find("body"))
        .text();
  };
  EXPECT_EQ(result(0), "number");
  EXPECT_EQ(result(1), "string");
  EXPECT_EQ(result(2), "[number]");
  // A count is a number whatever it counts.
  EXPECT_EQ(result(3), "number");
}

// Programs whose SQL would nest or grow without end stop with an error instead of exhausting the
// stack, time or memory.
TEST(PredicateSql, GrowthIsBounded) {
  std::string chain;
  for (int i = 0; i < 600; ++i) {
    chain += "P" + std::to_string(i) + "(x) :- P" + std::to_string(i + 1) + "(x); P" +
             std::to_string(i) + "(x) :- R(x);\n";
  }
  // A chain of WITH tables deeper than rules may nest is written from its deepest table up.
  const std::string written = script(chain, "duckdb", "P0");
  EXPECT_FALSE(written.starts_with("error:")) << written.substr(0, 300);
  EXPECT_TRUE(written.find("WITH P599 AS (") != std::string::npos);
  // Each predicate of this chain has one rule, so each is inlined into the one above: twice per
  // level. Once a predicate read twice inlines more than 100 conjuncts it is a table of its own,
  // read by name: the tables joined stop doubling there.
  std::string inlined;
  for (int i = 0; i < 12; ++i) {
    std::string next = "P" + std::to_string(i + 1);
    inlined += "P" + std::to_string(i) + "(x) :- " + next + "(x), " + next + "(x);\n";
  }
  inlined += "P12(x) :- R(x);\n";
  for (const char* engine : {"duckdb", "bigquery"}) {
    const std::string doubled = script(inlined, engine, "P0");
    EXPECT_FALSE(doubled.starts_with("error:")) << doubled.substr(0, 300);
    EXPECT_TRUE(doubled.find("_P5 AS (") != std::string::npos) << doubled.substr(0, 300);
    EXPECT_LT(doubled.size(), 100'000u) << engine;
  }
  // A rule that joins a table 50 times, read 21 times by one rule: inlining stops at the width,
  // and the predicates left are read by name.
  std::string wide = "Q(x) :- R(x)";
  for (int i = 1; i < 50; ++i) wide += ", R(x)";
  wide += ";\nP0(x) :- Q(x)";
  for (int i = 1; i < 21; ++i) wide += ", Q(x)";
  wide += ";\n";
  for (const char* engine : {"duckdb", "bigquery"}) {
    const std::string joined = script(wide, engine, "P0");
    EXPECT_FALSE(joined.starts_with("error:")) << joined.substr(0, 300);
    EXPECT_LT(joined.size(), 100'000u) << engine;
  }
  std::string doubling;
  for (int i = 0; i < 40; ++i) {
    std::string name = "P" + std::to_string(i);
    std::string next = "P" + std::to_string(i + 1);
    doubling += "@NoWith(" + name + "); " + name + "(x) :- " + next + "(x), " + next + "(x); " +
                name + "(x) :- R(x);\n";
  }
  EXPECT_TRUE(
      script(doubling, "duckdb", "P0")
          .ends_with(
              "\nWriting this predicate takes more than 50000 rules: predicates read as subqueries "
              "are "
              "written again at every read. Remove @NoWith from the predicates read most often."));
}

// A WITH predicate read from a ground table's statement and again from the query is listed in
// both WITH clauses, with the same alias and body, each after the WITH tables it reads.
TEST(TablesInContext, WithClausesOfEveryScope) {
  auto program = build(
      "W(1); W(2); V(x) :- W(x), x > 1; V(x) :- W(x), x < 2; @Ground(G); G(x) :- V(x);"
      "P(x) :- G(x), V(x);",
      "sqlite");
  ASSERT_TRUE(program.has_value());
  auto plan = Request(*program).formatted_predicate_plan("P", {}, {});
  ASSERT_TRUE(plan.has_value());
  ASSERT_EQ(plan->size(), 4u);  // set-up (the attached database), G, its comment, the query
  const std::string& create = std::get<PlanSql>((*plan)[1]).statement;
  const std::string& query = std::get<PlanSql>(plan->back()).statement;
  std::string w_clause = "WITH t_1_W AS (SELECT * FROM (\n  \n    SELECT\n      1 AS col0\n";
  EXPECT_NE(create.find("CREATE TABLE pemora_test.G AS " + w_clause), std::string::npos) << create;
  EXPECT_TRUE(query.starts_with(w_clause)) << query;
  std::size_t v_body = query.find(",\nt_0_V AS (SELECT * FROM (\n");
  ASSERT_NE(v_body, std::string::npos) << query;
  EXPECT_NE(create.find(query.substr(v_body, query.find("\nSELECT\n  G.col0") - v_body)),
            std::string::npos);
  EXPECT_TRUE(
      query.ends_with("FROM\n  pemora_test.G AS G, t_0_V AS V\nWHERE\n  (V.col0 = "
                      "G.col0);"))
      << query;
}

TEST(SqlTypes, CombineValuesAndColumnsOnPsql) {
  const char* source =
      "N(1); N(2); Q(a: Avg{y :- N(y)}, b: Max{\"s\" :- N(1)}, c: List{y :- N(y)}, "
      "d: Count{z :- N(1)}, e: Sum{y + 1 :- N(y)});";
  for (std::string_view engine : {"psql", "duckdb"}) {
    auto program = build(source, engine);
    ASSERT_TRUE(program.has_value());
    Request request(*program);
    UniverseSubqueryTranslator translator(request);
    const Json& rule = *program->get_predicate_rules("Q").front();
    std::vector<std::optional<std::string>> types;
    for (const Json& field : rule.at("head").at("record").at("field_value").as_array()) {
      types.push_back(
          translator.combine_psql_type(field.at("value").at("expression").at("combine")));
    }
    // The combine's type does not depend on the engine; only its use does. A count is COUNT's
    // bigint.
    EXPECT_EQ(types, (std::vector<std::optional<std::string>>{"numeric", "text", "numeric[]",
                                                              "bigint", "numeric"}));
    Json no_aggregation =
        parser::parse_file("Q(a: 1);", std::nullopt, {})->at("rule").as_array().front();
    EXPECT_FALSE(translator.combine_psql_type(no_aggregation).has_value());
    std::optional<std::string> column = translator.column_psql_type("N", "col0");
    if (engine == "psql") {
      EXPECT_EQ(column, "numeric");
    } else {
      EXPECT_FALSE(column.has_value());
    }
  }
}

// Each thread parses the engines' library programs into its own cache; the scripts are the same.
TEST(ProgramConstruction, ThreadsBuildTheSameScripts) {
  const char* source =
      "E(1, 2); E(2, 3); @Ground(G); G(x) :- E(x, y), E(y, _); "
      "P(x, n: Count{y :- E(x, y)}) distinct :- G(x);";
  std::vector<std::string> expected;
  for (std::string_view engine : kSupportedEngines) expected.push_back(script(source, engine, "P"));
  std::vector<std::vector<std::string>> results(6);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&result, source] {
      for (std::string_view engine : kSupportedEngines)
        result.push_back(script(source, engine, "P"));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

// A program shares its library rules with the thread that parsed them; kept for later calls, it
// is read on other threads, after that thread has ended and dropped its own list.
TEST(ProgramConstruction, LibraryRulesOutliveTheThreadThatParsedThem) {
  const char* source =
      "E(1, 2); E(2, 3); Q(x, f: Fingerprint(ToString(y))) :- E(x, y); "
      "M(m? ArgMin= x -> y) distinct :- E(x, y);";
  for (std::string_view engine : {"duckdb", "psql", "sqlite"}) {
    std::optional<PemoraProgram> built;
    std::thread([&] {
      auto program = build(source, engine);
      if (program) built.emplace(std::move(*program));
    }).join();
    ASSERT_TRUE(built.has_value()) << engine;
    for (std::string_view predicate : {"Q", "M"}) {
      auto sql = Request(*built).formatted_predicate_sql_impl(predicate, {}, {});
      ASSERT_TRUE(sql.has_value()) << engine << " " << predicate;
      EXPECT_EQ(*sql, script(source, engine, predicate)) << engine << " " << predicate;
    }
    // Dropped here, on a thread that did not build it.
    built.reset();
  }
}

// One built program serving request after request, one request per predicate, and shared by
// several threads at once: every answer is the one a freshly built program gives. Requests that
// leave something behind: record types declared on PostgreSQL, names allocated, an iteration's
// context, a request that fails midway, injected rules and deep rules kept by the program.
TEST(ProgramConstruction, ASharedProgramAnswersAsAFreshOne) {
  struct Case {
    const char* source;
    std::string_view engine;
    std::vector<std::string_view> predicates;
  };
  // A chain too deep for inlining pass by pass, inlined by deep rules the threads build at once;
  // a ground table on it inlines its part with names of its own.
  std::string chain = "B(1); B(2); P0(x) :- B(x); @Ground(P1050);";
  for (int i = 1; i < 1100; ++i) {
    chain += "P" + std::to_string(i) + "(x) :- P" + std::to_string(i - 1) + "(x)" +
             (i % 100 == 0 ? ", x > 0;" : ";");
  }
  const std::vector<Case> cases = {
      {"Q(r: {a: 1, b: {c: \"x\"}}); P(v: r.b.c) :- Q(r:), r.a > 0; E(1, 2); "
       "T(x, z) :- E(x, y), E(y, z), Q(r:), r.a == x;",
       "psql",
       {"P", "T", "Nope", "Q", "P"}},
      {"E(1, 2); @Ground(S0); @Ground(S1); S0(x) :- E(1, x); S1(x) :- S0(x); "
       "@Iteration(L, predicates: [S0, S1], repetitions: 3); Q(x) :- S1(x);",
       "trino",
       {"Q", "S1", "Q", "E"}},
      {chain.c_str(), "psql", {"P1099", "P1050", "P999", "P1099"}},
  };
  auto answers = [](const Case& c, const PemoraProgram& program, bool reversed) {
    std::vector<std::string> got;
    std::vector<std::string_view> order = c.predicates;
    if (reversed) std::reverse(order.begin(), order.end());
    for (std::string_view predicate : order) {
      auto sql = Request(program).formatted_predicate_sql_impl(predicate, {}, {});
      got.push_back(sql ? *sql : "error: " + user_text(sql.error()));
    }
    if (reversed) std::reverse(got.begin(), got.end());
    return got;
  };
  for (const Case& c : cases) {
    std::vector<std::string> fresh;
    for (std::string_view predicate : c.predicates) {
      fresh.push_back(script(c.source, c.engine, predicate));
    }
    ASSERT_TRUE(fresh[0].find("error") == std::string::npos) << fresh[0];
    auto built = build(c.source, c.engine);
    ASSERT_TRUE(built.has_value());
    const PemoraProgram& program = *built;
    EXPECT_EQ(answers(c, program, false), fresh) << c.source;
    EXPECT_EQ(answers(c, program, true), fresh) << c.source;
    // A program no request has used yet: the threads fill its kept rules at the same time.
    auto unused = build(c.source, c.engine);
    ASSERT_TRUE(unused.has_value());
    const PemoraProgram& untouched = *unused;
    for (const PemoraProgram* shared : {&program, &untouched}) {
      std::vector<std::vector<std::string>> results(8);
      std::vector<std::thread> threads;
      for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] { results[i] = answers(c, *shared, i % 2 == 1); });
      }
      for (std::thread& thread : threads) thread.join();
      for (const auto& result : results) EXPECT_EQ(result, fresh) << c.source;
    }
  }
}

// Many facts are kept as rows, whether the parse left them in their text or built their trees:
// the program's rules hold a few of them, and the SQL of their predicates is the same, every row
// in it. Facts by position, by name, and facts given for a predicate with rules (moved to a
// predicate of their own, and gathered by the rewrite of distinct rules).
TEST(FactRows, ManyFactsAreRowsFromTheirTextAsFromTheirTrees) {
  std::string source;
  for (int i = 0; i < 600; ++i) {
    const std::string n = std::to_string(i);
    source += "E(" + n + ", \"t" + n + "\", " + (i % 3 == 0 ? "null" : "1.5") + ");\n";
    source += "N(a: " + n + ", b: " + (i % 2 == 0 ? "true" : "false") + ");\n";
    source += "M(" + n + ", " + std::to_string(i + 1) + ") distinct;\n";
  }
  source += "M(x, y) distinct :- M(y, x), x > 597;\nQ(x) :- E(x, t, z), N(a: x, b:), x > 597;\n";
  for (std::string_view engine : {"duckdb", "sqlite", "psql", "databricks"}) {
    SCOPED_TRACE(engine);
    auto text = parser::parse_file_for_text(source, std::nullopt, {});
    ASSERT_TRUE(text.has_value());
    auto from_text = PemoraProgram::new_with_engine(std::move(*text), {}, {}, engine);
    auto from_trees = build(source, engine);
    ASSERT_TRUE(from_text.has_value() && from_trees.has_value());
    for (std::string_view predicate : {"E", "N", "M_MultBodyAggAux_facts"}) {
      SCOPED_TRACE(predicate);
      const FactRows* rows = from_text->fact_rows(predicate);
      ASSERT_NE(rows, nullptr);
      EXPECT_EQ(rows->size(), 600u);
      EXPECT_EQ(from_text->get_predicate_rules(predicate).size(), rows->tree_rows.size());
      EXPECT_LT(rows->tree_rows.size(), 4u);
    }
    for (std::string_view predicate : {"Q", "M", "E"}) {
      auto sql = Request(*from_text).formatted_predicate_sql_impl(predicate, {}, std::nullopt);
      ASSERT_TRUE(sql.has_value()) << user_text(sql.error());
      EXPECT_EQ(*sql,
                *Request(*from_trees).formatted_predicate_sql_impl(predicate, {}, std::nullopt));
      if (predicate == "E") {
        EXPECT_NE(sql->find("599"), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace quorvel::compiler::universe
