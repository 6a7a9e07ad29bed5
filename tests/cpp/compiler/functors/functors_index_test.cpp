// The functor index over rule lists from program text: dependency sets, rules of a predicate with
// their dependencies, re-indexing, constants and iteration companions.
#include "compiler/functors/functors.h"

#include <gtest/gtest.h>

#include "compiler/functors/diagnostics.h"
#include "functors_test_support.h"

namespace quorvel::compiler::functors {
namespace {

using testing::joined;
using testing::rules_of;
using testing::summaries;

// Renders the dependency map as one "name: deps" line per predicate, in the order args() yields
// them, so a whole table compares against one string; the expected tables list names sorted,
// uppercase before lowercase, as in "T, building_q".
std::string args_table(const Functors& functors) {
  std::string text;
  for (const auto& [name, dependencies] : functors.args()) {
    text += name + ": " + joined(dependencies) + "\n";
  }
  return text;
}

// An empty rule list gives an empty index, and a predicate it has never seen gives an empty set.
TEST(FunctorIndex, EmptyRuleList) {
  Functors functors({});
  EXPECT_TRUE(functors.args().empty());
  EXPECT_TRUE(functors.defined_predicates().empty());
  EXPECT_EQ(functors.initial_rule_count(), 0u);
  EXPECT_TRUE(functors.args_of("P").empty());
}

TEST(FunctorIndex, TransitiveDependencySets) {
  struct Case {
    const char* program;
    const char* args;
  };
  // Each set holds every predicate reachable through rule bodies, including the head itself when
  // it lies on a cycle (the third case gives P: P, Q). An annotation such as @Ground gets a set
  // like any head. A column's type Q and a compared value R count as dependencies too.
  const Case cases[] = {
      {"P(x) :- Q(x); Q(x) :- R(x); R(x) :- T(x);", "P: Q, R, T\nQ: R, T\nR: T\n"},
      {"P(x) :- P(x), T(x);", "P: P, T\n"},
      {"P(x) :- Q(x); Q(x) :- P(x); R(x) :- Q(x);", "P: P, Q\nQ: P, Q\nR: P, Q\n"},
      {"Q(x) :- P(x); P(x) :- Q(x), S(x); S(x) :- T(x);", "P: P, Q, S, T\nQ: P, Q, S, T\nS: T\n"},
      {"@Ground(P); P(x) :- T(x);", "@Ground: P, T\nP: T\n"},
      {"P(x) :- building_q(x); building_q(x) :- T(x);", "P: T, building_q\nbuilding_q: T\n"},
      {"P(x, y: Q) :- T(x), y == R;", "P: Q, R, T\n"},
  };
  for (const Case& c : cases) {
    Functors functors(rules_of(c.program));
    EXPECT_EQ(args_table(functors), c.args) << c.program;
  }
}

// The rules form one cycle of 1001 predicates, P0 through P1000 and back to P0. Every member
// therefore reaches all 1001, itself included, so P17's set has length + 1 entries.
TEST(FunctorIndex, LongChainsNeedNoDeepStack) {
  std::string program;
  const int length = 1000;
  for (int i = 0; i < length; ++i) {
    program += "P" + std::to_string(i) + "(x) :- P" + std::to_string(i + 1) + "(x);\n";
  }
  program += "P" + std::to_string(length) + "(x) :- P0(x);\n";
  Functors functors(rules_of(program));
  EXPECT_EQ(functors.args_of("P17").size(), static_cast<std::size_t>(length + 1));
}

TEST(FunctorIndex, AllRulesOfFollowsDependenciesAndWarnsOfRecursion) {
  Functors functors(rules_of("P(x) :- Q(x); Q(x) :- R(x); R(x) :- T(x); S(x) :- S(x), Q(x);"));
  // The capture starts after construction, so it holds only what the all_rules_of calls emit.
  DiagnosticCapture capture;
  // The predicate's own rules come first, then those of its dependencies. T has no rules, so it
  // gives an empty list.
  EXPECT_EQ(summaries(functors.all_rules_of("P")),
            (std::vector<std::string>{"P <- Q", "Q <- R", "R <- T"}));
  EXPECT_TRUE(functors.all_rules_of("T").empty());
  EXPECT_EQ(capture.text(), "");
  // S reads itself, so asking for it emits one recursion warning, while the calls for P and T
  // emitted none.
  EXPECT_EQ(summaries(functors.all_rules_of("S")),
            (std::vector<std::string>{"S <- Q, S", "Q <- R", "R <- T"}));
  EXPECT_EQ(capture.text(), "[WARNING] Failed to eliminate recursion of S.\n");
}

TEST(FunctorIndex, UpdateStructureIndexesAppendedRules) {
  Functors functors(rules_of("P(x) :- Q(x); Q(x) :- T(x);"));
  for (parser::Json& rule : rules_of("N(x) :- P(x); Q(x) :- U(x);")) {
    functors.rules_mut().push_back(std::move(rule));
  }
  // Rules appended through rules_mut are not indexed until this call. After it, N appears and U
  // joins the sets of P and Q. initial_rule_count still reports the 2 rules given at construction.
  functors.update_structure("Q");
  EXPECT_EQ(args_table(functors), "N: P, Q, T, U\nP: Q, T, U\nQ: T, U\n");
  EXPECT_EQ(summaries(functors.all_rules_of("Q")), (std::vector<std::string>{"Q <- T", "Q <- U"}));
  EXPECT_EQ(functors.initial_rule_count(), 2u);
}

TEST(FunctorIndex, ConstantNamesCountUpAndRepeat) {
  Functors functors({});
  EXPECT_EQ(functors.get_constant_function("int:3"), "PemoraCompilerConstant0");
  EXPECT_EQ(functors.get_constant_function("str:a"), "PemoraCompilerConstant1");
  EXPECT_EQ(functors.get_constant_function("int:3"), "PemoraCompilerConstant0");
  // Each new key takes the next number, and a repeated key returns its earlier name. So "int:4"
  // gets 2, not 3.
  EXPECT_EQ(functors.get_constant_function("int:4"), "PemoraCompilerConstant2");
}

TEST(FunctorIndex, IterationCompanions) {
  Functors functors(
      rules_of("@Iteration(P, predicates: [P, Q], repetitions: 3);"
               "@Iteration(P, predicates: [R, Q], repetitions: 2, stop: \"S\");"
               "@Iteration(\"x\", predicates: [T]);"));
  // Both statements with the head P are merged, giving the lists [P, Q] and [R, Q]. P's companions
  // are the other names, Q and R. The statement with the quoted head "x" leaves T with none.
  EXPECT_EQ(functors.iteration_companions("P"), (std::vector<std::string>{"Q", "R"}));
  // A predicate the statements repeat has the rest of them too: a copy of it takes its loop.
  EXPECT_EQ(functors.iteration_companions("Q"), (std::vector<std::string>{"P", "R"}));
  EXPECT_EQ(functors.iteration_companions("R"), (std::vector<std::string>{"P", "Q"}));
  EXPECT_TRUE(functors.iteration_companions("T").empty());
  EXPECT_TRUE(Functors({}).iteration_companions("P").empty());
}

}  // namespace
}  // namespace quorvel::compiler::functors
