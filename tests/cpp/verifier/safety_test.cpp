#include "verifier/safety.h"

#include "verifier_test_support.h"

namespace quorvel::verifier {
namespace {

using testing::Case;
using testing::expect_errors;

TEST(RuleSafety, UnboundVariablesByKindInByteOrder) {
  expect_errors(
      testing::kFirstChecks,
      {
          // A fact binds nothing: a variable it states has no value, as compile says too. A
          // function's inputs come from its caller.
          {"A(1, \"a\");", {}},
          {"A(x, y);",
           {"Unbound variable 'x' in head of rule: A(x, y)",
            "Unbound variable 'y' in head of rule: A(x, y)"}},
          {"F(x) = x + 1;", {}},
          {"A(x) :- B(y);", {"Unbound variable 'x' in head of rule: A(x) :- B(y)"}},
          {"A(x, b, a1) :- B(y);",
           {"Unbound variable 'a1' in head of rule: A(x, b, a1) :- B(y)",
            "Unbound variable 'b' in head of rule: A(x, b, a1) :- B(y)",
            "Unbound variable 'x' in head of rule: A(x, b, a1) :- B(y)"}},
          // A head variable that is only compared is reported once, as a head variable.
          {"A(x) :- B(y), x > y;", {"Unbound variable 'x' in head of rule: A(x) :- B(y), x > y"}},
          {"A(y) :- B(y), z > y, w != 0;",
           {"Unbound variable 'w': it is tested (compared, negated, matched) but never given a "
            "value "
            "in: A(y) :- B(y), z > y, w != 0",
            "Unbound variable 'z': it is tested (compared, negated, matched) but never given a "
            "value "
            "in: A(y) :- B(y), z > y, w != 0"}},
          {"A(y) :- B(y), Like(s, \"a%\");",
           {"Unbound variable 's': it is tested (compared, negated, matched) but never given a "
            "value "
            "in: A(y) :- B(y), Like(s, \"a%\")"}},
          {"A(x) :- B(x), ~C(x, y);",
           {"Unsafe negation: variable 'y' only appears negated in: A(x) :- B(x), ~C(x, y)"}},
          // y is bound inside the negation and used there twice: it is the negation's own.
          {"A(x) :- B(x), ~(C(x, y), D(y));", {}},
          {"A(x) :- B(x), ~C(z, z);", {}},
          // A head variable that only a negation names is reported by both checks.
          {"A(x, y) :- B(x), ~C(y);",
           {"Unbound variable 'y' in head of rule: A(x, y) :- B(x), ~C(y)",
            "Unsafe negation: variable 'y' only appears negated in: A(x, y) :- B(x), ~C(y)"}},
          // A body that calls an aggregate is also refused by the shape check.
          {"A(s) :- B(x), s == Sum(y);",
           {"Unsafe aggregation: variable 'y' not bound outside aggregate in: A(s) :- B(x), s == "
            "Sum(y)",
            "'Sum' is an aggregate: aggregate in a head with distinct (`n? Sum= x`) or in a "
            "combine "
            "(`(combine Sum= x :- ...)`), in: A(s) :- B(x), s == Sum(y)"}},
          {"A(x, n? Sum= y) distinct :- B(x);",
           {"Unsafe aggregation: variable 'y' not bound outside aggregate in: A(x, n? Sum= y) "
            "distinct :- B(x)"}},
          // The anonymous variable is never reported; a longer name with "_" is.
          {"A(x) :- B(x), _ > 1;", {}},
          {"A(_x) :- B(x);", {"Unbound variable '_x' in head of rule: A(_x) :- B(x)"}},
      });
}

TEST(RuleSafety, BindingThroughUnificationsInclusionsAndDisjunctions) {
  expect_errors(
      testing::kFirstChecks,
      {
          {"A(x, y) :- B(x), y == x + 1;", {}},
          {"A(x) :- x in [1, 2];", {}},
          {"A(l) :- x in l, B(x);", {"Unbound variable 'l' in head of rule: A(l) :- x in l, B(x)"}},
          // A value-defining rule takes its other fields from its caller.
          {"F(a, b) = a + b :- a > 0;", {}},
          {"F(a) = a + b :- a > 0;",
           {"Unbound variable 'b' in head of rule: F(a) = a + b :- a > 0"}},
          // Variables inside a combine in the head are the combine's own.
          {"A(x, y: (combine Sum= z :- T(z))) :- B(x);", {}},
          // An if-then-else in the head needs every one of its parts bound.
          {"A(x, y: if x > 0 then p else q) :- B(x, p);",
           {"Unbound variable 'q' in head of rule: A(x, y: if x > 0 then p else q) :- B(x, p)"}},
      });
}

TEST(RuleSafety, RuleTextIsUnknownWithoutFullText) {
  parser::Json rule = testing::first_rule("A(x) :- B(y);");
  ASSERT_TRUE(rule.erase("full_text"));
  std::vector<SafetyError> errors = safety::check_rule_safety(rule);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text(), "Unbound variable 'x' in head of rule: <unknown>");
}

TEST(ShapeSafety, FunctionsUsedAsConditions) {
  expect_errors(
      testing::kFirstChecks,
      {
          {"F(x) = x + 1;\nQ(x) :- B(x), F(x);",
           {"'F' is a function: as a condition, F(...) holds whatever its value; compare its value "
            "(F(...) == true) in: Q(x) :- B(x), F(x)"}},
          // Every occurrence is reported.
          {"F(x) = x + 1;\nQ(x) :- B(x), F(x), F(1);",
           {"'F' is a function: as a condition, F(...) holds whatever its value; compare its value "
            "(F(...) == true) in: Q(x) :- B(x), F(x), F(1)",
            "'F' is a function: as a condition, F(...) holds whatever its value; compare its value "
            "(F(...) == true) in: Q(x) :- B(x), F(x), F(1)"}},
          // One rule without a value makes F a table.
          {"F(x) = x + 1;\nF(x) :- B(x);\nQ(x) :- B(x), F(x);", {}},
          {"F(x) = x + 1;\nQ(x) :- B(x), F(x) == 2;", {}},
      });
}

TEST(ShapeSafety, DisjunctionInsideNegationOrCombine) {
  const std::string message =
      "A disjunction inside a negation or a combine is not supported: write the alternatives as "
      "rules of a predicate of their own and use it there, in: ";
  expect_errors(
      testing::kFirstChecks,
      {
          {"A(x) :- B(x), ~(C(x) | D(x));", {message + "A(x) :- B(x), ~(C(x) | D(x))"}},
          // Reported once per rule, however many there are.
          {"A(x) :- B(x), ~(C(x) | D(x)), ~(C(x) | E(x));",
           {message + "A(x) :- B(x), ~(C(x) | D(x)), ~(C(x) | E(x))"}},
          {"A(x, y) :- B(x), y == (combine Sum= z :- C(z) | D(z));",
           {message + "A(x, y) :- B(x), y == (combine Sum= z :- C(z) | D(z))"}},
          // What every alternative of the negated disjunction binds is the negation's own, also
          // where an alternative is a single atom.
          {"A(x) :- B(x), ~(C(x, y) | D(x, y));", {message + "A(x) :- B(x), ~(C(x, y) | D(x, y))"}},
          {"A(x) :- B(x), ~(C(x, y) | D(x));",
           {"Unsafe negation: variable 'y' only appears negated in: A(x) :- B(x), ~(C(x, y) | "
            "D(x))",
            message + "A(x) :- B(x), ~(C(x, y) | D(x))"}},
          // A disjunction in the rule's own body is a matter of the rewrite, not of this check.
          {"A(x) :- B(x) | C(x);", {}},
      });
}

TEST(ShapeSafety, AggregatesOutsideAnAggregation) {
  const std::string sum_text =
      "'Sum' is an aggregate: aggregate in a head with distinct (`n? Sum= x`) or in a combine "
      "(`(combine Sum= x :- ...)`), in: ";
  const std::string arg_max_k_text =
      "ArgMaxK is an aggregate that takes how many values to keep: name it with the count, "
      "`Top2(x) = ArgMaxK(x, 2);`, and aggregate with it in a head with distinct, `best? Top2= "
      "item -> score`, in: ";
  expect_errors(
      testing::kFirstChecks,
      {
          // Once per rule, however often it is called.
          {"A(x) :- B(x, Sum(x)), C(Sum(x));", {sum_text + "A(x) :- B(x, Sum(x)), C(Sum(x))"}},
          {"A(x, y: Sum(x)) :- B(x);", {sum_text + "A(x, y: Sum(x)) :- B(x)"}},
          // An aggregate inside the argument of an aggregation is reported, the aggregation is not.
          {"A(x, n? Sum= Count(x)) distinct :- B(x);",
           {"'Count' is an aggregate: aggregate in a head with distinct (`n? Count= x`) or in a "
            "combine (`(combine Count= x :- ...)`), in: A(x, n? Sum= Count(x)) distinct :- B(x)"}},
          {"A(x, n? ArgMaxK= x) distinct :- B(x);",
           {arg_max_k_text + "A(x, n? ArgMaxK= x) distinct :- B(x)"}},
          {"A(x) :- B(x, ArgMaxK(x, 2));", {arg_max_k_text + "A(x) :- B(x, ArgMaxK(x, 2))"}},
          // A value rule may call an aggregate, and makes its predicate an aggregate too, wherever
          // the rule that uses it stands.
          {"H(x) = G(x);\nA(x, n? H= y) distinct :- B(x, y);\nQ(x) :- B(x, H(x));\nG(x) = Sum(x);",
           {"'H' is an aggregate: aggregate in a head with distinct (`n? H= x`) or in a combine "
            "(`(combine H= x :- ...)`), in: Q(x) :- B(x, H(x))"}},
          {"Top2(x) = ArgMaxK(x, 2);\nA(x, n? Top2= y) distinct :- B(x, y);", {}},
      });
}

TEST(ShapeSafety, ErrorsComeGroupedByCheck) {
  expect_errors(
      testing::kFirstChecks,
      {
          {"F(x) = x + 1;\n"
           "Q(x) :- B(x), F(x), C(Sum(x));\n"
           "R(x) :- B(x), ~(C(x) | D(x)), E(y);\n",
           {"'F' is a function: as a condition, F(...) holds whatever its value; compare its value "
            "(F(...) == true) in: Q(x) :- B(x), F(x), C(Sum(x))",
            "A disjunction inside a negation or a combine is not supported: write the alternatives "
            "as "
            "rules of a predicate of their own and use it there, in: R(x) :- B(x), ~(C(x) | D(x)), "
            "E(y)",
            "'Sum' is an aggregate: aggregate in a head with distinct (`n? Sum= x`) or in a "
            "combine "
            "(`(combine Sum= x :- ...)`), in: Q(x) :- B(x), F(x), C(Sum(x))"}},
      });
}

}  // namespace
}  // namespace quorvel::verifier
