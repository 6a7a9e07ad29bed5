// Recursion unfolding from program text: the rewritten rules (head and the predicates each
// names), the generated statements' texts, the style chosen for each component, and the program
// after the generated functor applications are carried out.
#include "compiler/functors/recursion_unfolding.h"

#include <gtest/gtest.h>

#include "compiler/dialects/dialects.h"
#include "compiler/functors/diagnostics.h"
#include "compiler/functors/flat_unfolding.h"
#include "compiler/functors/make_statements.h"
#include "functors_test_support.h"

namespace quorvel::compiler::functors {
namespace {

using testing::rules_of;
using testing::summaries;
using Lines = std::vector<std::string>;

struct Unfolded {
  Lines rules;      // every rule, as its head and the predicates it names
  Lines generated;  // the source texts of the statements after the program's own
  std::string error;
};

Unfolded unfold(std::string_view program, std::string_view engine = "duckdb") {
  std::vector<parser::Json> rules = rules_of(program);
  Unfolded unfolded;
  auto result = unfold_recursion(rules, (*dialects::get(engine))->unfolds_recursion_by_iteration());
  if (!result) {
    unfolded.error = user_text(result.error());
    return unfolded;
  }
  unfolded.rules = summaries(*result);
  for (std::size_t i = rules.size(); i < result->size(); ++i) {
    unfolded.generated.push_back((*result)[i].at("full_text").as_str());
  }
  return unfolded;
}

constexpr const char* kPath =
    "Path(x, y) :- Edge(x, y); Path(x, z) :- Path(x, y), Edge(y, z); Reach(x) :- Path(0, x);";

TEST(RecursionUnfolding, ProgramsWithoutRecursionComeBackEqual) {
  for (const char* program : {"", "P(x) :- Q(x); Q(x) :- T(x); @Ground(P);"}) {
    std::vector<parser::Json> rules = rules_of(program);
    auto unfolded = unfold_recursion(rules, false);
    ASSERT_TRUE(unfolded);
    EXPECT_EQ(*unfolded, rules) << program;
  }
}

TEST(RecursionUnfolding, VerticalChain) {
  Unfolded unfolded =
      unfold(std::string(kPath) + "@Recursive(Path, 3); @Ground(Path); @OrderBy(Path, \"col0\");");
  EXPECT_EQ(unfolded.error, "");
  EXPECT_EQ(
      unfolded.rules,
      (Lines{"Path_recursive_head <- Edge", "Path_recursive_head <- Edge, Path_recursive",
             "Reach <- Path", "@Recursive <- Path_recursive_head", "@Ground <- Path_recursive_head",
             "@OrderBy <- Path", "@Make <- Path_r0, Path_recursive_head, nil",
             "@Make <- Path_r0, Path_r1, Path_recursive_head",
             "@Make <- Path_r1, Path_r2, Path_recursive_head",
             "@Make <- Path_r2, Path_r3, Path_recursive_head", "@Make <- Path, Path_r3"}));
  EXPECT_EQ(unfolded.generated, (Lines{"Path_r0 := Path_recursive_head(Path_recursive: nil)",
                                       "Path_r1 := Path_recursive_head(Path_recursive: Path_r0)",
                                       "Path_r2 := Path_recursive_head(Path_recursive: Path_r1)",
                                       "Path_r3 := Path_recursive_head(Path_recursive: Path_r2)",
                                       "Path := Path_r3()"}));
}

TEST(RecursionUnfolding, DepthsAndStyles) {
  struct Case {
    const char* annotations;
    const char* engine;
    std::size_t generated;  // statements appended
    const char* first;      // the first of them, which shows the style
  };
  const char* vertical = "Path_r0 := Path_recursive_head(Path_recursive: nil)";
  const char* iterative = "Path_ifr0 := Path_ROne(Path_RZero: nil)";
  const Case cases[] = {
      {"", "duckdb", 10, vertical},
      {"@Recursive(Path, 20);", "duckdb", 22, vertical},
      {"@Recursive(Path, 2.5);", "duckdb", 10, vertical},
      {"@Recursive(Path, \"3\");", "duckdb", 10, vertical},
      {"@Recursive(Path, 5); @Recursive(Path, 1);", "duckdb", 3, vertical},
      {"@Recursive(x, 1); @Recursive(7, 1);", "duckdb", 10, vertical},
      {"@Recursive(Path, 0);", "duckdb", 0, ""},
      {"@Recursive(Path, 0);", "trino", 0, ""},
      // Ignition 4 (depth odd): four grounded steps, the definition and the iteration.
      {"@Recursive(Path, 21);", "duckdb", 10, iterative},
      // Ignition 5 (depth even).
      {"@Recursive(Path, -1);", "duckdb", 12, iterative},
      {"@Recursive(Path, ∞);", "sqlite", 12, iterative},
      // Below ignition: the flat form with every step grounded.
      {"@Recursive(Path, 3);", "trino", 9, "Path_fr0 := Path_ROne(Path_RZero: nil)"},
      {"", "presto", 12, iterative},
      {"", "databricks", 12, iterative},
      {"Path(x, y) :- Path(y, x), Path(x, x);", "duckdb", 10, vertical},
  };
  for (const Case& c : cases) {
    Unfolded unfolded = unfold(std::string(kPath) + c.annotations, c.engine);
    EXPECT_EQ(unfolded.error, "") << c.annotations << " on " << c.engine;
    EXPECT_EQ(unfolded.generated.size(), c.generated) << c.annotations << " on " << c.engine;
    EXPECT_EQ(unfolded.generated.empty() ? "" : unfolded.generated.front(), c.first)
        << c.annotations << " on " << c.engine;
  }
}

TEST(RecursionUnfolding, ComponentsWithSeveralMembersAreFlat) {
  struct Case {
    const char* program;
    const char* first;  // the first generated statement
    std::size_t generated;
  };
  const Case cases[] = {
      {"P(x) :- T(x); P(x) :- Q(x); Q(x) :- P(x); @Recursive(Q, 3);",
       "P_fr0 := P_ROne(Q_RZero: nil)", 10},
      // Ignition 5 for two members and an even depth.
      {"P(x) :- T(x); P(x) :- Q(x); Q(x) :- P(x); @Recursive(Q, 30);",
       "P_ifr0 := P_ROne(Q_RZero: nil)", 23},
      // A cycle among the auxiliaries alone does not pass through the predicate.
      {"P(x) :- T(x); P(x) :- P_MultBodyAggAux(x); "
       "P_MultBodyAggAux(x) :- P_MultBodyAggAux(x), P(x);",
       "P_fr0 := P_ROne(P_RZero: nil)", 10},
  };
  for (const Case& c : cases) {
    Unfolded unfolded = unfold(c.program);
    EXPECT_EQ(unfolded.error, "") << c.program;
    ASSERT_EQ(unfolded.generated.size(), c.generated) << c.program;
    EXPECT_EQ(unfolded.generated.front(), c.first) << c.program;
  }
}

// A ring of n members iterated until nothing changes: Pi reads P(i-1); the members in `based`
// also read B, and `extra` is appended.
std::string ring(int n, const std::vector<int>& based, std::string_view extra = "") {
  std::string program = "@Recursive(P0, -1);";
  for (int i = 0; i < n; ++i) {
    program += "P" + std::to_string(i) + "(x) :- P" + std::to_string((i + n - 1) % n) + "(x);";
  }
  for (int i : based) program += "P" + std::to_string(i) + "(x) :- B(x);";
  return program + std::string(extra);
}

std::vector<int> every(int step, int n) {
  std::vector<int> members;
  for (int i = 0; i < n; i += step) members.push_back(i);
  return members;
}

TEST(RecursionUnfolding, LargeIteratedComponentsLoopOnceTheirEmptyStartIsPast) {
  // Step 0 reads nil for every member; a member without a rule that reads no member is empty
  // there, and one step further than the nearest member before it that has one. The loop repeats
  // the steps after that (ignition - 3 and ignition - 2, of the other parity than the depth).
  struct Case {
    std::string program;
    const char* iteration;  // the generated @Iteration statement, up to its second member
  };
  const Case cases[] = {
      // At most 16 members: as many steps as members before the loop (ignition 19).
      {ring(16, every(1, 16)), "@Iteration(P0, predicates: [P0_ifr16, "},
      // More: every member has rows from step 0 on (ignition 5).
      {ring(17, every(1, 17)), "@Iteration(P0, predicates: [P0_ifr2, "},
      // Every fifth member has its own rows: the others have them 1 to 4 steps later (ignition 9).
      {ring(20, every(5, 20)), "@Iteration(P0, predicates: [P0_ifr6, "},
      // A rule that reads nil never gives rows: P5 has rows from step 1, P6 from step 2
      // (ignition 7).
      {ring(20, {0, 1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
            "P5(x) :- B(x), nil(x); P6(x) :- nil(x);"),
       "@Iteration(P0, predicates: [P0_ifr4, "},
      // Only P0 and P10 have rows of their own, read through predicates that always have rows
      // (ignition 13).
      {ring(20, {}, "P0(x) :- D(x); D(x) :- B(x); D(x) :- nil(x); P10(x) :- C(x); C(x) :- B(x);"),
       "@Iteration(P0, predicates: [P0_ifr10, "},
      // The rows of P0 come from a predicate that functor application makes, which may come out
      // empty: as many steps as members (ignition 23).
      {ring(20, {}, "P0(x) :- M(x); M := F(); F(x) :- B(x);"),
       "@Iteration(P0, predicates: [P0_ifr20, "},
  };
  for (const Case& c : cases) {
    Unfolded unfolded = unfold(c.program);
    EXPECT_EQ(unfolded.error, "") << c.program;
    ASSERT_FALSE(unfolded.generated.empty()) << c.program;
    EXPECT_TRUE(unfolded.generated.back().starts_with(c.iteration)) << c.program << "\n"
                                                                    << unfolded.generated.back();
  }
}

TEST(RecursionUnfolding, AuxiliaryMembersFollowTheirPredicate) {
  Unfolded unfolded = unfold(
      "P(x) :- T(x); P(x) :- P_MultBodyAggAux(x); P_MultBodyAggAux(x) :- P(x); "
      "@Recursive(P, 1);");
  EXPECT_EQ(unfolded.error, "");
  EXPECT_EQ(
      unfolded.rules,
      (Lines{"P_recursive_head <- T", "P_recursive_head <- P_MultBodyAggAux_recursive_head",
             "P_MultBodyAggAux_recursive_head <- P_recursive", "@Recursive <- P_recursive_head",
             "@Make <- P_r0, P_recursive_head, nil", "@Make <- P_r0, P_r1, P_recursive_head",
             "@Make <- P, P_r1", "@Make <- P, P_MultBodyAggAux, P_MultBodyAggAux_recursive_head"}));
  EXPECT_EQ(unfolded.generated.back(),
            "P_MultBodyAggAux := P_MultBodyAggAux_recursive_head(P_recursive: P)");
  // An auxiliary that is recursive on its own is not unfolded alone.
  EXPECT_EQ(unfold("P_MultBodyAggAux(x) :- P_MultBodyAggAux(x);").generated, Lines{});
}

TEST(RecursionUnfolding, StatementsUsersMayWriteNeverStopTheCall) {
  const char* programs[] = {
      "@Recursive(); @Recursive(x); @Recursive(\"P\", 2); P(x) :- P(x), T(x);",
      "@Recursive(P, [1]); @Recursive(P, x + 1); @Recursive(P, 99999999999999999999); "
      "P(x) :- T(x); P(x) :- P(x);",
      "@Recursive(P, -3); P(x) :- T(x); P(x) :- P(x);",
  };
  for (const char* program : programs) {
    auto rules = rules_of(program);
    EXPECT_NO_THROW({
      auto result = unfold_recursion(rules, false);
      (void)result;
    }) << program;
  }
  EXPECT_EQ(unfold("@Recursive(P, -3); P(x) :- T(x); P(x) :- P(x);").error,
            "Compile error in rule: P\nRecursion depth -3 is negative; use -1 to repeat until "
            "nothing changes.");
}

TEST(RecursionUnfolding, ChainsBecomeRulesThroughFunctorApplication) {
  auto unfolded = unfold_recursion(rules_of(std::string(kPath) + "@Recursive(Path, 2);"), false);
  ASSERT_TRUE(unfolded);
  DiagnosticCapture capture;
  auto made = run_makes_with_deps(*unfolded);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(capture.text(), "");
  Lines rules = summaries(made->first);
  // The made predicate is a copy of the last step's rules; the first step still reads "nil"
  // in one of its rules, and keeps the other.
  EXPECT_EQ(Lines(rules.begin() + 8, rules.end()),
            (Lines{"Path_r0 <- Edge", "Path_r0 <- Edge, nil", "Path_r1 <- Edge",
                   "Path_r1 <- Edge, Path_r0", "Path_r2 <- Edge", "Path_r2 <- Edge, Path_r1",
                   "Path <- Edge", "Path <- Edge, Path_r1"}));
  EXPECT_EQ(testing::joined(made->second.at("Reach")), "Edge, Path, Path_r0, Path_r1, nil");
}

TEST(RecursionUnfolding, LostBaseCaseIsReportedAfterApplication) {
  auto unfolded = unfold_recursion(rules_of("P(x) :- P(x), T(x); @Recursive(P, 2);"), false);
  ASSERT_TRUE(unfolded);
  auto made = run_makes_with_deps(*unfolded);
  ASSERT_FALSE(made);
  EXPECT_EQ(user_text(made.error()),
            "Compile error in rule: P\nPredicate P was proven to be empty. Most likely initial "
            "base condition of recursion is missing, or flat recursion is not given enough "
            "steps.");
}

TEST(RecursionUnfolding, AFixedDepthIsALoopOnlyForPlansAndOnlyWhereItsStepsAllow) {
  const std::string odd_even =
      "Odd(x, y) distinct :- Edge(x, y); Odd(x, z) distinct :- Even(x, y), Edge(y, z);"
      "Even(x, z) distinct :- Odd(x, y), Edge(y, z);";
  struct Case {
    std::string program;
    bool loops;
    std::string iteration;  // the tail of the generated @Iteration, empty when there is none
  };
  const Case cases[] = {
      {odd_even + "@Recursive(Odd, 5);", true,
       "repetitions: 5, accumulate: [Odd_sn_full, Even_sn_full], lockstep: true)"},
      // A script keeps the numbered steps.
      {odd_even + "@Recursive(Odd, 5);", false, ""},
      // Until nothing changes a round reads what the round found before it.
      {odd_even + "@Recursive(Odd, -1);", true,
       "repetitions: " + std::to_string(kUntilNothingChanges) +
           ", accumulate: [Odd_sn_full, Even_sn_full])"},
      // The default depth of a vertical chain, one member with its given rows.
      {"P(1, 2) distinct; P(x, z) distinct :- P(x, y), Edge(y, z);", true,
       "repetitions: 8, accumulate: P_sn_full)"},
      // Not distinct, a member negated: the steps stay.
      {"Odd(x, y) :- Edge(x, y); Odd(x, z) :- Even(x, y), Edge(y, z);"
       "Even(x, z) :- Odd(x, y), Edge(y, z); @Recursive(Odd, 5);",
       true, ""},
      {"A(x) distinct :- T(x); A(x) distinct :- B(x); B(x) distinct :- A(x), ~A(x + 1);"
       "@Recursive(A, 5);",
       true, ""},
      // C has no rows before step 2: with one step the numbered steps prove it empty.
      {"A(x) distinct :- T(x); A(x) distinct :- C(x); B(x) distinct :- A(x), U(x);"
       "C(x) distinct :- B(x); @Recursive(A, 1);",
       true, ""},
      {"A(x) distinct :- T(x); A(x) distinct :- C(x); B(x) distinct :- A(x), U(x);"
       "C(x) distinct :- B(x); @Recursive(A, 2);",
       true, "repetitions: 2, accumulate: [A_sn_full, B_sn_full, C_sn_full], lockstep: true)"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.program);
    auto unfolded = unfold_recursion(rules_of(test.program), false, test.loops);
    ASSERT_TRUE(unfolded) << user_text(unfolded.error());
    std::string iteration;
    for (const parser::Json& rule : *unfolded) {
      const parser::Json* text = rule.find("full_text");
      if (text != nullptr && text->as_str().starts_with("@Iteration(")) iteration = text->as_str();
    }
    if (test.iteration.empty()) {
      EXPECT_EQ(iteration, "");
    } else {
      EXPECT_TRUE(iteration.ends_with(test.iteration)) << iteration;
    }
  }
}

}  // namespace
}  // namespace quorvel::compiler::functors
