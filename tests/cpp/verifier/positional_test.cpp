#include "verifier/positional.h"

#include "verifier_test_support.h"

namespace quorvel::verifier {
namespace {

std::string positional(std::string_view predicate) {
  return "Positional arguments in '" + std::string(predicate) +
         "': Quorvel requires named arguments \u2014 use `field_name: value` instead of "
         "positional arguments";
}

TEST(Positional, EachOffendingPredicateOnceAtItsFirstUse) {
  testing::expect_errors(
      testing::only<PositionalError>,
      {
          // Functional heads and calls of value-defining predicates pass.
          {"F(x) = x + 1;\nR(a: y) :- F(y) == 2, S(a: y);\nS(a: 1);", {}},
          {"P(1, 2);\nP(3, 4);\nR(a:) :- P(a, b);", {positional("P")}},
          // Another rule's value does not excuse a positional head without one.
          {"G(x) = 1;\nG(x, y) :- H(a: x, b: y);\nH(a: 1, b: 2);", {positional("G")}},
          // Mixed fields count as positional; built-ins pass; in order of first occurrence.
          {"R(a:) :- Z(a, b: 1), Q(a: 1), Y(a), Upper(a), ToString(a);",
           {positional("Z"), positional("Y")}},
          // Atoms inside negations and combines are found; calls in expressions are not.
          {"R(a:) :- Q(a:), ~U(a), a == (combine Sum= x :- V(x)), W(a: X(1));",
           {positional("U"), positional("V")}},
          // The head comes before the body.
          {"R(a) :- Q(1);", {positional("R"), positional("Q")}},
          {"R(a: 1);\nS(b:) :- R(a: b);", {}},
          // The positional head of an aggregation over several bodies is reported once, under the
          // name written, not under the name of its auxiliary rules.
          {"T(y, n? += 1) distinct :- A(v: y);\nT(y, n? += 1) distinct :- B(v: y);",
           {positional("T")}},
      });
}

TEST(Positional, RecordDefinesValue) {
  EXPECT_TRUE(
      positional::record_defines_value(testing::first_rule("F(x) = 1;").at("head").at("record")));
  EXPECT_FALSE(
      positional::record_defines_value(testing::first_rule("F(x, y: 1);").at("head").at("record")));
}

}  // namespace
}  // namespace quorvel::verifier
