#include "verifier/recursion.h"

#include "verifier_test_support.h"

namespace quorvel::verifier {
namespace {

using testing::Case;
using testing::expect_errors;

TEST(Recursion, BaseCasesTrivialLoopsAndAnnotations) {
  expect_errors(
      testing::kFirstChecks,
      {
          {"A(x) :- A(x);",
           {"Recursive predicate 'A' has no base case",
            "Trivial infinite loop: 'A' calls itself with same arguments",
            "Recursive predicate 'A' missing @Recursive annotation"}},
          {"A(x) :- A(x);\nA(x) :- B(x);",
           {"Trivial infinite loop: 'A' calls itself with same arguments",
            "Recursive predicate 'A' missing @Recursive annotation"}},
          {"@Recursive(A, 5);\nA(x) :- A(x);\nA(x) :- B(x);",
           {"Trivial infinite loop: 'A' calls itself with same arguments"}},
          // One base case anywhere in the component serves all its members.
          {"@Recursive(A, 5);\n@Recursive(B, 5);\nA(x) :- B(x);\nB(x) :- A(x);\nA(x) :- C(x);", {}},
          {"@Recursive(A, 5);\n@Recursive(B, 5);\nA(x) :- B(x);\nB(x) :- A(x);",
           {"Recursive predicate 'B' has no base case",
            "Recursive predicate 'A' has no base case"}},
          // A fact, and a body of conditions only, are base cases.
          {"@Recursive(A, 5);\nA(1);\nA(y) :- A(x), y == x + 1, y < 10;", {}},
          {"@Recursive(A, 5);\nA(y) :- y == 1;\nA(y) :- A(x), y == x + 1, y < 10;", {}},
          // The inside of a negation is not looked at for a base case.
          {"A(x) :- B(x), ~A(x);",
           {"Negative recursion cycle detected: A",
            "Recursive predicate 'A' missing @Recursive annotation"}},
      });
}

TEST(Recursion, TrivialLoopsCompareArgumentsByPosition) {
  const std::string loop = "Trivial infinite loop: 'P' calls itself with same arguments";
  expect_errors(
      testing::kFirstChecks,
      {
          {"@Recursive(P, 3);\nP(x, y) :- P(x, y), Q(x);\nP(1, 2);", {loop}},
          {"@Recursive(P, 3);\nP(x, y) :- P(y, x);\nP(1, 2);", {}},
          {"@Recursive(P, 3);\nP(x) :- P(y), Q(x, y);\nP(1);", {}},
          // Field names play no part, only positions.
          {"@Recursive(P, 3);\nP(a: x, b: y) :- P(b: x, a: y);\nP(a: 1, b: 2);", {loop}},
          // Expressions are compared as written.
          {"@Recursive(P, 3);\nP(x + 1) :- P(x + 1), Q(x);\nP(1);", {loop}},
          {"@Recursive(P, 3);\nP(x + 1) :- P(x+1), Q(x);\nP(1);", {}},
          // Each rule gives its own error.
          {"@Recursive(P, 3);\nP(x) :- P(x), Q(x);\nP(x) :- Q(x), P(x);\nP(1);", {loop, loop}},
          // A head without arguments is never tested.
          {"@Recursive(P, 3);\nP() :- P();\nP();", {}},
          // A self call inside a negation does not count.
          {"P(x) :- Q(x), ~P(x);",
           {"Negative recursion cycle detected: P",
            "Recursive predicate 'P' missing @Recursive annotation"}},
      });
}

TEST(Recursion, MultiBodyAggregationIsReportedUnderItsOwnName) {
  // Several bodies of an aggregating predicate become rules of P_MultBodyAggAux.
  const char* source = "P(x, s? Sum= y) distinct :- P(x, y);\nP(x, s? Sum= y) distinct :- Q(x, y);";
  std::vector<std::string> texts = testing::error_texts(testing::kFirstChecks, source);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(std::count(texts.begin(), texts.end(),
                       "Recursive predicate 'P' missing @Recursive annotation"),
            1);
  EXPECT_EQ(
      testing::error_texts(testing::kFirstChecks, std::string("@Recursive(P, 3);\n") + source),
      std::vector<std::string>{});
}

TEST(Recursion, PredicatesThatReadOnlyNil) {
  const std::string empty =
      " was proven to be empty. Most likely initial base condition of recursion is missing, or "
      "flat recursion is not given enough steps.";
  expect_errors(
      testing::kFirstChecks,
      {
          // Read beside an atom, and through another predicate: each is named, in rule order.
          {"R(k:) :- Q(k:);\nQ(k:) :- E(a: k), nil(k:);\nQ(k:) :- nil(k:), E(a: k);",
           {"Predicate R" + empty, "Predicate Q" + empty}},
          // Declared empty, read so, or given a name of a step of unfolding: meant, or not ours.
          {"Z(k:) :- nil(k:);\nQ(k:) :- E(a: k), Z(k:);\nW(k: nil);\nV(k:) :- W(k:);", {}},
          {"Q_x(k:) :- E(a: k), nil(k:);", {}},
          // One rule that reads something else, or nil in a negation, a combine or as a value.
          {"Q(k:) :- E(a: k), nil(k:);\nQ(k:) :- E(a: k);", {}},
          {"Q(k:) :- E(a: k), ~nil(k:);\nP(s? += 1) distinct :- nil(k:) | E(a: k);", {}},
      });
}

TEST(Recursion, ACallAsAValueIsNoRecursion) {
  // Neither a recursion without base nor one without @Recursive; but compilation unfolds it from
  // nil, so that every rule of a cycle that a call as a value closes reads nil in the end.
  const std::string empty =
      " was proven to be empty. Most likely initial base condition of recursion is missing, or "
      "flat recursion is not given enough steps.";
  expect_errors(
      testing::kFirstChecks,
      {{"F(x) = F(x - 1) + 1 :- x > 0;\nQ(y) :- B(x), y == F(x);", {"Predicate F" + empty}},
       {"F(x) = if x > 0 then G(x - 1) else 0;\nG(x) = F(x);\nG_x(x) = G_x(x);",
        {"Predicate F" + empty, "Predicate G" + empty}},
       // A rule that reads no member of the cycle founds it.
       {"F(0) = 1;\nF(x) = x * F(x - 1) :- x > 0;", {}}});
}

}  // namespace
}  // namespace quorvel::verifier
