#include "verifier/stratification.h"

#include "verifier_test_support.h"

namespace quorvel::verifier {
namespace {

using stratification::DepEdge;
using testing::Case;
using testing::expect_errors;

std::vector<std::string> edge_texts(std::string_view source) {
  std::vector<std::string> texts;
  for (const DepEdge& edge : stratification::extract_deps(testing::first_rule(source))) {
    texts.push_back(edge.from + (edge.negated ? " ~> " : " -> ") + edge.to);
  }
  return texts;
}

TEST(DependencyEdges, NegationsAndDisjunctionsInOrder) {
  using Texts = std::vector<std::string>;
  EXPECT_EQ(edge_texts("A(x) :- B(x), ~C(x), D(x);"), (Texts{"A -> B", "A ~> C", "A -> D"}));
  EXPECT_EQ(edge_texts("A(x) :- B(x), ~(C(x) | E(x));"), (Texts{"A -> B", "A ~> C", "A ~> E"}));
  // A negation inside a negation is one negated edge to "IsNull".
  EXPECT_EQ(edge_texts("A(x) :- D(x), ~(B(x), ~A(x));"),
            (Texts{"A -> D", "A ~> B", "A ~> IsNull"}));
  // Conditions are edges too; calls as values and facts are not.
  EXPECT_EQ(edge_texts("A(x) :- B(x), x > 1, y == F(1), B(x);"),
            (Texts{"A -> B", "A -> >", "A -> B"}));
  EXPECT_EQ(edge_texts("A(1);"), Texts{});
}

TEST(Components, EachComesAfterWhatItReaches) {
  stratification::DepGraph graph = stratification::build_graph({
      {"A", "B", false},
      {"B", "A", false},
      {"B", "C", false},
      {"C", "C", false},
      {"D", "E", false},
  });
  std::vector<stratification::Component> components = stratification::tarjan(graph);
  EXPECT_EQ(components, (std::vector<stratification::Component>{{"C"}, {"B", "A"}, {"E"}, {"D"}}));
  EXPECT_TRUE(stratification::is_cyclic(graph, components[0]));
  EXPECT_TRUE(stratification::is_cyclic(graph, components[1]));
  EXPECT_FALSE(stratification::is_cyclic(graph, components[2]));
}

TEST(Components, ANameWithoutAnEntryHasNoSuccessors) {
  stratification::DepGraph graph;
  graph["A"] = {{"B", false}, {"A", true}};
  EXPECT_EQ(stratification::tarjan(graph), (std::vector<stratification::Component>{{"B"}, {"A"}}));
}

TEST(Stratification, NegativeCycles) {
  expect_errors(
      testing::kFirstChecks,
      {
          {"@Recursive(A, 3);\nA(x) :- B(x), ~A(x);\nB(1);",
           {"Negative recursion cycle detected: A"}},
          // Roots are taken in byte order, so the search enters this cycle at A.
          {"A(x) :- B(x);\nB(x) :- C(x), ~A(x);\nC(1);",
           {"Negative recursion cycle detected: B -> A",
            "Recursive predicate 'A' missing @Recursive annotation",
            "Recursive predicate 'B' missing @Recursive annotation"}},
          // The auxiliary rules of an aggregation over several bodies are the aggregation's.
          {"T(s? += x) distinct :- A(v: x), Q(v: x);\nT(s? += x) distinct :- B(v: x);\n"
           "Q(v: x) :- A(v: x), ~T(s: x);\nA(v: 1);\nB(v: 1);",
           {"Negative recursion cycle detected: T -> Q",
            "Recursive predicate 'Q' missing @Recursive annotation",
            "Recursive predicate 'T' missing @Recursive annotation"}},
          // Only one of two negative cycles is reported.
          {"A(x) :- C(x), ~A(x);\nB(x) :- C(x), ~B(x);\nC(1);",
           {"Negative recursion cycle detected: A",
            "Recursive predicate 'A' missing @Recursive annotation",
            "Recursive predicate 'B' missing @Recursive annotation"}},
      });
}

TEST(Stratification, ProgramsWithoutNegativeCycles) {
  for (const char* source : {
           "A(1);\nB(x) :- A(x), x > 0;",
           "A(x) :- B(x), ~C(x);\nB(1);\nC(1);",
           // The double negation names A only inside the inner negation.
           "A(x) :- D(x), ~(B(x), ~A(x));\nB(1);\nD(1);",
           // A dependency only through a call as a value is not in the graph.
           "A(x) :- B(x), ~C(x);\nC(x) :- B(x), y == A(x);\nB(1);",
       }) {
    auto result = validate(testing::parsed(source));
    for (const CheckError& error : result.errors) {
      EXPECT_FALSE(std::holds_alternative<StratificationError>(error.value))
          << source << ": " << error.text();
    }
  }
}

}  // namespace
}  // namespace quorvel::verifier
