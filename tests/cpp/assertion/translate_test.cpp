#include "assertion/translate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tree_text.h"

namespace quorvel::assertion::translate {
namespace {

using testing::parsed;

const Schema kSchema = {
    {"P", {"a"}},
    {"Q", {"b"}},
    {"R", {"p"}},
    {"Order", {"id"}},
    {"Price", {"id", "value"}},
    {"Line", {"id", "order", "amount"}},
};

// "columns: rules" or the failure.
std::string translated(const std::string& statement) {
  Result<Translation> translation = translate(parsed(statement), kSchema, "Assert_T_n");
  if (!translation) return testing::text(translation.error());
  EXPECT_EQ(translation->predicate, "Assert_T_n");
  return testing::names_text(translation->columns) + ": " + translation->rules;
}

struct Case {
  std::string statement;
  std::string expected;
};

TEST(CounterexampleRules, OneRulePerWayToFail) {
  const Case cases[] = {
      {"\u2200 x, P x \u2192 Q x", "x: Assert_T_n(x: x) distinct :- P(a: x), ~Q(b: x);"},
      {"\u2200 x, \u00ac P x", "x: Assert_T_n(x: x) distinct :- P(a: x);"},
      {"\u2200 x, \u2200 y, Price x y \u2192 y \u2265 0",
       "x y: Assert_T_n(x: x, y: y) distinct :- Price(id: x, value: y), y < 0;"},
      {"\u2200 x, P x \u2194 Q x",
       "x: Assert_T_n(x: x) distinct :- P(a: x), ~Q(b: x);\n"
       "Assert_T_n(x: x) distinct :- Q(b: x), ~P(a: x);"},
      // A negated universal inside needs no rule of its own.
      {"\u2200 x, P x \u2192 \u2200 y, R y \u2192 y > x",
       "x: Assert_T_n(x: x) distinct :- P(a: x), R(p: q1__y), q1__y <= x;"},
      // A statement without columns has the single column "violated".
      {"\u2203 y, P y",
       "violated: Assert_T_n_1(holds: 1) distinct :- P(a: q1__y);\n"
       "Assert_T_n(violated: 1) distinct :- ~Assert_T_n_1(holds: 1);"},
      // Free variables are columns like leading universals; an equality binds.
      {"y = 3 \u2192 P y", "y: Assert_T_n(y: y) distinct :- y == 3, ~P(a: y);"},
      {"\u2200 x, P x \u2192 x \u2260 \"a\"",
       "x: Assert_T_n(x: x) distinct :- P(a: x), x == \"a\";"},
  };
  for (const Case& row : cases) EXPECT_EQ(translated(row.statement), row.expected) << row.statement;
}

TEST(CounterexampleRules, ValuesSumsAndTolerances) {
  const Case cases[] = {
      {"\u2200 o, Order o \u2192 Price o >= 0",
       "o: Assert_T_n(o: o) distinct :- Order(id: o), Price(id: o, value: s__1), s__1 < 0;"},
      {"\u2200 x, Price x > 0",
       "x: Assert_T_n(x: x) distinct :- Price(id: x, value: s__1), s__1 <= 0;"},
      {"\u2200 x, Price x > -1",
       "x: Assert_T_n(x: x) distinct :- Price(id: x, value: s__1), s__1 <= (-1);"},
      {"\u2200 x, Price x = 0.5",
       "x: Assert_T_n(x: x) distinct :- Price(id: x, value: s__1), Abs(s__1 - 0.5) > 0.000000001;"},
      {"\u2200 x, Price x = 1",
       "x: Assert_T_n(x: x) distinct :- Price(id: x, value: s__1), s__1 != 1;"},
      {"\u2200 x, P x \u2192 x + 0 = 1",
       "x: Assert_T_n(x: x) distinct :- P(a: x), Abs((x + 0) - 1) > 0.000000001;"},
      {"\u2200 x, P x \u2192 x * 2 / 4 \u2260 x - 1",
       "x: Assert_T_n(x: x) distinct :- P(a: x), Abs(((x * 2) / 4) - (x - 1)) <= 0.000000001;"},
      // Inside a negated atom x is bound by nothing: the column it is a value key of binds it.
      {"\u2200 x, Q (Price x)",
       "x: Assert_T_n(x: x) distinct :- Price(id: x, value: s__1), Price(id: x), ~Q(b: s__1);"},
      // An order without lines sums to 0: a second rule adds 0 for every order the enclosing
      // rule binds.
      {"\u2200 o, Order o \u2192 \u2211 i, Line i o >= 0",
       "o: Assert_T_n_1(o: o, total? += s__1) distinct :- Line(id: q1__i, order: o, amount: "
       "s__1);\n"
       "Assert_T_n_1(o: o, total? += 0) distinct :- Order(id: o);\n"
       "Assert_T_n(o: o) distinct :- Order(id: o), Assert_T_n_1(o: o, total: s__2), s__2 < 0;"},
      {"\u2200 o, Order o \u2192 Q (\u2211 i, Line i o)",
       "o: Assert_T_n_1(o: o, total? += s__1) distinct :- Line(id: q1__i, order: o, amount: "
       "s__1);\n"
       "Assert_T_n_1(o: o, total? += 0) distinct :- Order(id: o);\n"
       "Assert_T_n(o: o) distinct :- Order(id: o), Assert_T_n_1(o: o, total: s__2), ~Q(b: s__2);"},
      {"\u2200 o, Order o \u2192 \u2211 i, Line i o = Price o",
       "o: Assert_T_n_1(o: o, total? += s__1) distinct :- Line(id: q1__i, order: o, amount: "
       "s__1);\n"
       "Assert_T_n_1(o: o, total? += 0) distinct :- Order(id: o), Price(id: o, value: s__3);\n"
       "Assert_T_n(o: o) distinct :- Order(id: o), Assert_T_n_1(o: o, total: s__2), "
       "Price(id: o, value: s__3), Abs(s__2 - s__3) > 0.000000001;"},
  };
  for (const Case& row : cases) EXPECT_EQ(translated(row.statement), row.expected) << row.statement;
}

TEST(CounterexampleRules, EmptyGroupsSumToZero) {
  const Case cases[] = {
      // A sum that shares no variable is 0 over no rows at all.
      {"\u2211 o, Price o = 2",
       "violated: Assert_T_n_1(total? += s__1) distinct :- Price(id: q1__o, value: s__1);\n"
       "Assert_T_n_1(total? += 0) distinct;\n"
       "Assert_T_n(violated: 1) distinct :- Assert_T_n_1(total: s__2), "
       "Abs(s__2 - 2) > 0.000000001;"},
      // The groups come from the finished enclosing rule, also from a value read after the sum,
      // and without the totals of other sums.
      {"\u2200 o, \u2211 i, Line i o > Price o \u2227 \u2211 j, Line j o < 9",
       "o: Assert_T_n_1(o: o, total? += s__1) distinct :- Line(id: q1__i, order: o, amount: "
       "s__1);\n"
       "Assert_T_n_1(o: o, total? += 0) distinct :- Price(id: o, value: s__3);\n"
       "Assert_T_n_2(o: o, total? += s__4) distinct :- Line(id: q2__j, order: o, amount: s__4);\n"
       "Assert_T_n(o: o) distinct :- Assert_T_n_1(o: o, total: s__2), Price(id: o, value: s__3), "
       "s__2 <= s__3;\n"
       "Assert_T_n(o: o) distinct :- Assert_T_n_2(o: o, total: s__5), s__5 >= 9;"},
      // An equality binds the groups too.
      {"\u2200 o, o = 3 \u2192 \u2211 i, Line i o > 0",
       "o: Assert_T_n_1(o: o, total? += s__1) distinct :- Line(id: q1__i, order: o, amount: "
       "s__1);\n"
       "Assert_T_n_1(o: o, total? += 0) distinct :- o == 3;\n"
       "Assert_T_n(o: o) distinct :- Assert_T_n_1(o: o, total: s__2), o == 3, s__2 <= 0;"},
      // Nothing but the sum binds o: its groups are the orders that have lines.
      {"\u2200 o, \u2211 i, Line i o > 0",
       "o: Assert_T_n_1(o: o, total? += s__1) distinct :- Line(id: q1__i, order: o, amount: "
       "s__1);\n"
       "Assert_T_n(o: o) distinct :- Assert_T_n_1(o: o, total: s__2), s__2 <= 0;"},
      // A sum inside a sum takes its groups from the rows of the outer one.
      {"\u2200 o, Order o \u2192 \u2211 i, Line i o * \u2211 j, Line j i > 0",
       "o: Assert_T_n_2(q1__i: q1__i, total? += s__2) distinct :- Line(id: q2__j, order: q1__i, "
       "amount: s__2);\n"
       "Assert_T_n_2(q1__i: q1__i, total? += 0) distinct :- Line(id: q1__i, order: o, amount: "
       "s__1);\n"
       "Assert_T_n_1(o: o, total? += (s__1 * s__3)) distinct :- Line(id: q1__i, order: o, amount: "
       "s__1), Assert_T_n_2(q1__i: q1__i, total: s__3);\n"
       "Assert_T_n_1(o: o, total? += 0) distinct :- Order(id: o);\n"
       "Assert_T_n(o: o) distinct :- Order(id: o), Assert_T_n_1(o: o, total: s__4), s__4 <= 0;"},
      // In a sub-formula whose variable only the sum binds, the rule is seeded with the enclosing
      // conjuncts, which give the groups.
      {"\u2200 o, Order o \u2192 \u2203 u, R u \u2227 \u2211 i, Line i o > u",
       "o: Assert_T_n_2(o: o, total? += s__1) distinct :- Line(id: q2__i, order: o, amount: "
       "s__1);\n"
       "Assert_T_n_2(o: o, total? += 0) distinct :- Order(id: o), R(p: q1__u);\n"
       "Assert_T_n_1(o: o) distinct :- Order(id: o), R(p: q1__u), Assert_T_n_2(o: o, total: s__2), "
       "s__2 > q1__u;\n"
       "Assert_T_n(o: o) distinct :- Order(id: o), ~Assert_T_n_1(o: o);"},
  };
  for (const Case& row : cases) EXPECT_EQ(translated(row.statement), row.expected) << row.statement;
}

TEST(CounterexampleRules, SubFormulasSeededByTheEnclosingRule) {
  const Case cases[] = {
      {"\u2200 x, P x \u2192 \u2203 y, R y \u2227 y > x",
       "x: Assert_T_n_1(x: x) distinct :- P(a: x), R(p: q1__y), q1__y > x;\n"
       "Assert_T_n(x: x) distinct :- P(a: x), ~Assert_T_n_1(x: x);"},
      // The sub-formula needs nothing of the enclosing rule: no seed.
      {"\u2200 x, P x \u2192 \u2203 y, R y",
       "x: Assert_T_n_1(holds: 1) distinct :- R(p: q1__y);\n"
       "Assert_T_n(x: x) distinct :- P(a: x), ~Assert_T_n_1(holds: 1);"},
      // One auxiliary rule per alternative of the sub-formula; an equality binds x in the first,
      // the second is seeded.
      // A value inside a nested universal is read there: the rule is seeded with the enclosing
      // binding instead of taking o from the column of Price, so an order without a price makes
      // no counterexample of the inner universal, as it makes none at the top.
      {"\u2200 o, Order o \u2192 (\u2203 u, R u \u2227 (\u2200 w, R w \u2192 w \u2265 Price o))",
       "o: Assert_T_n_2(o: o) distinct :- R(p: q2__w), Price(id: o, value: s__1), q2__w < s__1;\n"
       "Assert_T_n_1(o: o) distinct :- Order(id: o), R(p: q1__u), ~Assert_T_n_2(o: o);\n"
       "Assert_T_n(o: o) distinct :- Order(id: o), ~Assert_T_n_1(o: o);"},
      // With nothing enclosing to bind o, its values still come from the column of Price.
      {"\u2200 o, \u2203 u, R u \u2227 (\u2200 w, R w \u2192 w \u2265 Price o)",
       "o: Assert_T_n_2(o: o) distinct :- R(p: q2__w), Price(id: o, value: s__1), q2__w < s__1;\n"
       "Assert_T_n_1(o: o) distinct :- R(p: q1__u), Price(id: o), ~Assert_T_n_2(o: o);\n"
       "Assert_T_n(o: o) distinct :- Price(id: o), ~Assert_T_n_1(o: o);"},
      {"\u2200 x, P x \u2192 \u2203 y, R y \u2227 (y = x \u2228 Q y)",
       "x: Assert_T_n_1(x: x) distinct :- R(p: q1__y), q1__y == x;\n"
       "Assert_T_n_1(x: x) distinct :- P(a: x), R(p: q1__y), Q(b: q1__y);\n"
       "Assert_T_n(x: x) distinct :- P(a: x), ~Assert_T_n_1(x: x);"},
  };
  for (const Case& row : cases) EXPECT_EQ(translated(row.statement), row.expected) << row.statement;
}

TEST(CounterexampleRules, StatementsThatCannotBeTranslated) {
  const Case cases[] = {
      {"\u2200 x, Zed x \u2192 Yak x", "missing: Zed Yak"},
      {"\u2200 x, P x \u2192 x", "invalid: 'x' is a value, not a formula"},
      {"\u2200 x, P x \u2192 3", "invalid: '3' is a value, not a formula"},
      {"\u2200 x, P (x > 1)", "invalid: 'a comparison' is a formula, not a value"},
      {"\u2200 x, P (Q x)",
       "invalid: 'Q' is used as a value: it must be applied to 0 arguments "
       "(its columns but the last: ), not 1"},
      {"\u2200 x, P (\u00ac Q x)", "invalid: '\u00ac ...' is a formula, not a value"},
      {"\u2200 x, P x x", "invalid: 'P' has 1 column (a) but is applied to 2 arguments"},
      {"\u2200 x, Line x",
       "invalid: 'Line' has 3 columns (id, order, amount) but is applied to 1 argument"},
      {"\u2200 x, P x \u2192 Line x > 0",
       "invalid: 'Line' is used as a value: it must be applied to 2 arguments (its columns but "
       "the last: id, order), not 1"},
      {"P (f x)",
       "invalid: 'f' is not a predicate: a raw table has no declared columns, wrap it in a "
       "predicate to state an assertion about it"},
      {"\u2200 x, Price x = \"a\nb\"",
       "unsupported: string literals cannot hold quotes or line breaks"},
      {"P x \u2192 x = y",
       "unsupported: variable 'y' is not bound by a predicate, so it has no values to check"},
      {"\u2200 x, x > 0",
       "unsupported: variable 'x' is not bound by a predicate, so it has no values to check"},
      // An atom reads the variables inside its arguments; it binds only whole ones.
      {"\u2200 x, P x \u2192 \u2203 y, R 1 \u2227 Q (y + 1)",
       "unsupported: variable 'y' is not bound by a predicate, so it has no values to check"},
      // Messages name a variable as the statement writes it.
      {"\u2200 x', x' > 0",
       "unsupported: variable 'x'' is not bound by a predicate, so it has no values to check"},
      {"\u2200 x, P x \u2192 \u2211 \u00c9, Price 1 * \u00c9 > 0",
       "unsupported: variable '\u00c9' of a sum is not bound by a predicate"},
      {"\u2200 x, P x \u2192 \u2203 y, y > x",
       "unsupported: variable 'y' is not bound by a predicate, so it has no values to check"},
      {"\u2200 x, P x \u2192 \u2211 y, 1 > 0", "unsupported: a sum ranges over no predicate"},
      {"\u2200 x, P x \u2192 \u2211 y, Price 1 * y > 0",
       "unsupported: variable 'y' of a sum is not bound by a predicate"},
      {"\u2200 x, P x \u2192 \u2211 i, Price i * x > 0",
       "unsupported: variable 'x' of a sum is not bound by a predicate"},
      {"(A1 \u2227 B1) \u2228 (A2 \u2227 B2) \u2228 (A3 \u2227 B3) \u2228 (A4 \u2227 B4) \u2228 "
       "(A5 \u2227 B5) \u2228 (A6 \u2227 B6) \u2228 (A7 \u2227 B7)",
       "missing: A1 B1 A2 B2 A3 B3 A4 B4 A5 B5 A6 B6 A7 B7"},
  };
  for (const Case& row : cases) EXPECT_EQ(translated(row.statement), row.expected) << row.statement;

  Schema wide = kSchema;
  for (int i = 1; i <= 7; ++i) {
    wide["A" + std::to_string(i)] = {"c"};
    wide["B" + std::to_string(i)] = {"c"};
  }
  std::string statement;
  for (int i = 1; i <= 7; ++i) {
    if (i > 1) statement += " \u2228 ";
    statement += "(A" + std::to_string(i) + " x \u2227 B" + std::to_string(i) + " x)";
  }
  Result<Translation> translation = translate(parsed(statement), wide, "Assert_T_n");
  ASSERT_FALSE(translation.has_value());
  EXPECT_EQ(testing::text(translation.error()),
            "unsupported: the statement has too many alternatives");
}

// Each level needs the variable of the level around it, so each is written twice: once alone,
// then seeded by the enclosing rule.
std::string nested_existentials(int levels) {
  std::string inner;
  for (int k = levels; k >= 1; --k) {
    const std::string variable = "x" + std::to_string(k);
    const std::string previous = "x" + std::to_string(k - 1);
    inner = "\u2203 " + variable + ", R " + variable + " \u2227 " + variable + " > " + previous +
            (inner.empty() ? "" : " \u2227 \u00ac (" + inner + ")");
  }
  return "\u2200 x0, P x0 \u2192 " + inner;
}

TEST(CounterexampleRules, SeededRetriesAreBounded) {
  EXPECT_EQ(translated(nested_existentials(2)),
            "x0: Assert_T_n_2(q1__x1: q1__x1) distinct :- P(a: x0), R(p: q1__x1), R(p: q2__x2), "
            "q1__x1 > x0, q2__x2 > q1__x1;\n"
            "Assert_T_n_1(x0: x0) distinct :- P(a: x0), R(p: q1__x1), q1__x1 > x0, "
            "~Assert_T_n_2(q1__x1: q1__x1);\n"
            "Assert_T_n(x0: x0) distinct :- P(a: x0), ~Assert_T_n_1(x0: x0);");
  Result<Translation> ten = translate(parsed(nested_existentials(10)), kSchema, "Assert_T_n");
  ASSERT_TRUE(ten.has_value());
  EXPECT_EQ(std::ranges::count(ten->rules, '\n'), 10);
  // Levels that need nothing of the level around them are written once, as deep as a statement
  // may nest.
  std::string independent = "\u2203 x60, R x60";
  for (int k = 59; k >= 1; --k) {
    independent = "\u2203 x" + std::to_string(k) + ", R x" + std::to_string(k) +
                  " \u2227 \u00ac (" + independent + ")";
  }
  Result<Translation> deep = translate(parsed(independent), kSchema, "Assert_T_n");
  ASSERT_TRUE(deep.has_value());
  EXPECT_EQ(std::ranges::count(deep->rules, '\n'), 60);
  // The attempts double with every level: 30 levels would take about 2^31 of them.
  EXPECT_EQ(translated(nested_existentials(30)),
            "unsupported: its quantifiers nest too deeply: its rules would be written more than "
            "65536 times");
}

TEST(CounterexampleRules, NamesInMessages) {
  EXPECT_EQ(display("q3__amount"), "amount");
  EXPECT_EQ(display("q12__v___ue9_"), "\u00e9");
  EXPECT_EQ(display("v__x_p"), "x'");
  EXPECT_EQ(display("total"), "total");
  const Case cases[] = {
      {"\u2200 x, P x", "\u2200 ..."},
      {"\u2203 x, P x", "\u2203 ..."},
      {"\u2211 x, P x", "\u2211 ..."},
      {"\u00ac P", "\u00ac ..."},
      {"-x", "- ..."},
      {"a = b", "a comparison"},
      {"a \u2227 b", "a compound formula"},
      {"a * b", "an arithmetic expression"},
      {"P x y", "P ..."},
      {"P", "P"},
      {"007", "007"},
      {"\"t\"", "\"t\""},
  };
  for (const Case& row : cases)
    EXPECT_EQ(show(parsed(row.statement)), row.expected) << row.statement;
}

}  // namespace
}  // namespace quorvel::assertion::translate
