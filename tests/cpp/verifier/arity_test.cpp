#include "verifier/arity.h"

#include "verifier_test_support.h"

namespace quorvel::verifier {
namespace {

using testing::Case;

void expect_arity_errors(const std::vector<Case>& cases) {
  testing::expect_errors(testing::only<ArityError>, cases);
}

TEST(Arity, HeadsOfOnePredicate) {
  expect_arity_errors({
      // The value column counts towards the arity, and is a column of its own.
      {"P(x) = 1;\nP(a, b);",
       {"Predicate 'P' defined with different columns: (col0, pemora_value) and (col0, col1)"}},
      // Columns in another order are the same columns.
      {"P(a: 1, b: 2);\nP(b: 3, a: 4);", {}},
      {"P(a);\nP(a, b);\nP(a, b);",
       {"Predicate 'P' defined with inconsistent arities: 1 and 2",
        "Predicate 'P' defined with inconsistent arities: 1 and 2"}},
      {"P(a: 1, a: 2, a: 3);",
       {"Column 'a' appears twice in the head of 'P'",
        "Column 'a' appears twice in the head of 'P'"}},
      {"P(x, x) :- Q(x);\nQ(1);", {}},
      // Within one rule its duplicate columns come before its arity error.
      {"P(a: 1);\nP(b: 1, b: 2);",
       {"Column 'b' appears twice in the head of 'P'",
        "Predicate 'P' defined with inconsistent arities: 1 and 2"}},
      // A head passing on a record has the columns of the row it reads; a rest is no column.
      {"T(a: 1, b: 2);\nP(..r) :- T(..r);\nP(a: 3, b: 4);\nQ(x) :- P(a: x, c: y), T(a:, ..r);", {}},
      // Annotations are no heads.
      {"@OrderBy(P, \"a\", \"b\");\nP(a: 1);", {}},
      // An aggregation over two bodies: once for each written head, under its own name.
      {"T(a: y, a: y, s? += 1) distinct :- A(v: y);\nT(a: y, a: y, s? += 1) distinct :- B(v: y);",
       {"Column 'a' appears twice in the head of 'T'",
        "Column 'a' appears twice in the head of 'T'"}},
  });
}

TEST(Arity, CallsAgainstTheShapeOfTheirPredicate) {
  expect_arity_errors({
      {"P(a, b);\nP(a, b, c);\nR(x) :- P(x, y);",
       {"Predicate 'P' defined with inconsistent arities: 2 and 3",
        "Arity mismatch for 'P': expected 3 arguments, got 2"}},
      {"Q(a: 1);\nQ(b: 2);\nR(z) :- Q(c: x, d: y, a: z);",
       {"Predicate 'Q' defined with different columns: (a) and (b)",
        "Unknown column 'c' for predicate 'Q'", "Unknown column 'd' for predicate 'Q'"}},
      // Positional calls of a predicate with named heads only: no count to compare, but each
      // position reads a column "col{}" that no head gives.
      {"Q(a: 1);\nR(x) :- Q(x, y), Q(a: x, b: y);",
       {"Predicate 'Q' does not have an argument 'col0', but this rule tries to access it.",
        "Predicate 'Q' does not have an argument 'col1', but this rule tries to access it.",
        "Unknown column 'b' for predicate 'Q'"}},
      {"Q(col0: 1);\nR(x) :- Q(x);", {}},
      // Named calls of a positional predicate are never a mismatch.
      {"P(1, 2);\nR(x) :- P(x);", {"Arity mismatch for 'P': expected 2 arguments, got 1"}},
      {"P(1, 2);\nR(x) :- P(pemora_value: x);",
       {"Unknown column 'pemora_value' for predicate 'P'"}},
      {"P(x) = x + 1;\nR(y) :- P(1) == y;", {}},
      // Built-ins are never compared, even when the program defines them.
      {"Range(a: 1);\nR(x) :- Range(5, x);", {}},
      // Undefined predicates have no shape.
      {"R(x) :- Undefined(x, y, z: 1);", {}},
  });
}

TEST(Arity, OrderOfUsageErrors) {
  expect_arity_errors({
      // In a body conjunct the calls inside an atom's arguments come first.
      {"P(a: 1) = 0;\nF(x) = x;\nR(r: 1) :- P(q: F(P(s: 1)));",
       {"Unknown column 's' for predicate 'P'", "Unknown column 'q' for predicate 'P'"}},
      // Inside an expression the outer call comes first. (The predicates called as values
      // define one.)
      {"P(a: 1) = 0;\nR(a:) :- a == P(q: 1, r: P(s: 1));",
       {"Unknown column 'q' for predicate 'P'", "Unknown column 'r' for predicate 'P'",
        "Unknown column 's' for predicate 'P'"}},
      // A unification: the right-hand side first.
      {"A(a: 1) = 0;\nB(b: 1) = 0;\nR(r: 1) :- A(x: 1) == B(y: 1);",
       {"Unknown column 'y' for predicate 'B'", "Unknown column 'x' for predicate 'A'"}},
      // Negations and combines are walked; in inclusions and heads only a call as a value that
      // compilation refuses is reported: of a predicate with no value, or with an argument a
      // function lacks.
      {"P(a: 1);\nR(x: y) :- P(a: y), ~P(c: 2), x in [P(e: 1)];",
       {"Unknown column 'c' for predicate 'P'",
        "Predicate 'P' has no value column: its rules give the columns a and no value "
        "(`P(...) = value`), so a call of it stands for no value. Read its columns by an atom "
        "in the body instead, as in P(a:)."}},
      {"F(x) = [x];\nR(y:) :- y in F(z: 1), y in F(1, 2);",
       {"Predicate 'F' does not have an argument 'z', but this rule tries to access it.",
        "Predicate 'F' does not have an argument 'col1', but this rule tries to access it."}},
      {"F(x) = x;\nR(a: F(x: 1), b: F(1, 2), c: F(1));",
       {"Predicate 'F' does not have an argument 'x', but this rule tries to access it.",
        "Predicate 'F' does not have an argument 'col1', but this rule tries to access it."}},
      // A position past a function's named arguments, in a body too.
      {"F(x:) = x;\nR(y:) :- y == F(1);",
       {"Predicate 'F' does not have an argument 'col0', but this rule tries to access it."}},
      {"P(a: 1) = 0;\nR(n? Sum= x) distinct :- x == P(f: 1);",
       {"Unknown column 'f' for predicate 'P'"}},
      {"P(a: 1) = 0;\nR(a: P(h: 1)) :- P(a: 1);",
       {"Predicate 'P' does not have an argument 'h', but this rule tries to access it."}},
      // A call of a predicate that defines no value, in a head too.
      {"P(a: 1);\nR(a: P(a: 1)) :- P(a: 1);",
       {"Predicate 'P' has no value column: its rules give the columns a and no value "
        "(`P(...) = value`), so a call of it stands for no value. Read its columns by an atom "
        "in the body instead, as in P(a:)."}},
      // And in an annotation's arguments, where a predicate literal is no call.
      {"P(a: 1);\n@NoWith(P());\n@OrderBy(P, \"a\");",
       {"Predicate 'P' has no value column: its rules give the columns a and no value "
        "(`P(...) = value`), so a call of it stands for no value. Read its columns by an atom "
        "in the body instead, as in P(a:)."}},
      {"P(a: 1);\nR(a:) :- P(a:), ~(P(b: 1) | P(c: 2), P(d: 3));",
       {"Unknown column 'b' for predicate 'P'", "Unknown column 'c' for predicate 'P'",
        "Unknown column 'd' for predicate 'P'"}},
      {"P(a: 1);\nR(r: s) :- s == (combine Sum= x :- P(a: x, g: 1));",
       {"Unknown column 'g' for predicate 'P'"}},
  });
}

TEST(Arity, FunctionsReadAsTables) {
  const std::string refused =
      "' is a function of its arguments: it has no table of its own, and is written where a rule "
      "calls it only when it has one rule and no @NoInject. Give it one rule (with an "
      "if-then-else for several cases), or drop its @NoInject.";
  expect_arity_errors({
      // Once per function, in the order of their first rules, wherever they are called.
      {"F(x) = x;\nG(x) = x;\nG(1) = 2;\nF(2) = 3;\nR(a: G(1)) :- F(1, pemora_value: 2);\n"
       "R(a: G(2));",
       {"'F" + refused, "'G" + refused}},
      {"F(x) = x;\n@NoInject(F);\nR(y:) :- y in [F(1)];", {"'F" + refused}},
      // Not called, called only by itself, one rule, or no inputs: nothing to refuse.
      {"F(x) = x;\nF(x) = x + 1;", {}},
      {"F(x) = x;\nR(a: F(1));\n@NoInject(R);", {}},
      {"F() = 1;\nF() = 2;\nR(a: F());", {}},
  });
}

TEST(Arity, AFunctionCalledWithoutAnInput) {
  const std::string unbound =
      "A variable is not bound: no predicate, `in` or equation with a bound value gives it a "
      "value.";
  expect_arity_errors({
      {"F(x, y:) = x + y;\nR(a: F(1));\nR(a:) :- a == F(y: 1);", {unbound, unbound}},
      // A literal field and the value are no inputs; an input given by name or place is given.
      {"F(x, y: 2) = x;\nG(x:) = x;\nR(a: F(1));\nR(a: G(x: 1));", {}},
  });
}

TEST(Arity, DistinctDenotationOfAllRulesOrNone) {
  expect_arity_errors({
      {"Q(x: 1);\nQ(x: 2) distinct;\nQ(x: 3);\nQ(x: 4) distinct;",
       {"Either all rules of a predicate must be distinct denoted or none. Predicate 'Q' violates "
        "it."}},
      {"Q(x: 1) distinct;\nQ(x:) distinct :- E(a: x);\nE(a: 1);", {}},
  });
}

TEST(Arity, FieldShapeOfAHeadAndACall) {
  arity::FieldShape shape = arity::field_shape(testing::first_rule("P(x, b: 1) = 2;").at("head"));
  EXPECT_EQ(shape.named, (std::set<std::string, std::less<>>{"b", "pemora_value"}));
  EXPECT_EQ(shape.positional, 1u);
  EXPECT_EQ(arity::field_shape(testing::first_rule("P();").at("head")).positional, 0u);
}

}  // namespace
}  // namespace quorvel::verifier
