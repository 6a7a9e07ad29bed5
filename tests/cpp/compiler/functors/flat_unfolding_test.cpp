// Flat, iterative and semi-naive unfolding from program text: the rewritten rules and the exact
// texts of the generated statements.
#include "compiler/functors/flat_unfolding.h"

#include <gtest/gtest.h>

#include "compiler/functors/diagnostics.h"
#include "compiler/functors/make_statements.h"
#include "compiler/functors/recursion_unfolding.h"
#include "compiler/functors/semi_naive.h"
#include "functors_test_support.h"

namespace quorvel::compiler::functors {
namespace {

using testing::rules_of;
using testing::summaries;
using Lines = std::vector<std::string>;

struct Unfolded {
  Lines rules;      // every rule, as its head and the predicates it names
  Lines generated;  // the source texts of the statements after the program's own
};

// Unfolds the component of `members` directly, the way recursion unfolding hands it over.
Unfolded unfold_flat(std::string_view program, const NameSet& members, std::int64_t depth,
                     bool iterative, std::int64_t ignition) {
  std::vector<parser::Json> rules = rules_of(program);
  const std::size_t own = rules.size();
  Functors functors(rules);
  auto done = unfold_recursive_predicate_flat(functors, members, depth, rules, iterative, ignition);
  EXPECT_TRUE(done) << (done ? "" : done.error().message);
  Unfolded unfolded;
  unfolded.rules = summaries(rules);
  for (std::size_t i = own; i < rules.size(); ++i) {
    unfolded.generated.push_back(rules[i].at("full_text").as_str());
  }
  return unfolded;
}

constexpr const char* kPath =
    "P(x, y) :- E(x, y); P(x, z) :- P(x, y), E(y, z); R(x) :- P(0, x); @Ground(P); "
    "@OrderBy(P, \"col0\");";

TEST(FlatUnfolding, FlatFormRewritesTheComponentIntoOneStepFunctors) {
  Unfolded unfolded = unfold_flat(kPath, {"P"}, 2, false, 5);
  EXPECT_EQ(unfolded.rules,
            (Lines{"P_ROne <- E", "P_ROne <- E, P_RZero", "R <- P", "@Ground <- P_ROne",
                   "@OrderBy <- P", "@Make <- P_ROne, P_fr0, nil", "@Make <- P_ROne, P_fr0, P_fr1",
                   "@Make <- P_ROne, P_fr1, P_fr2", "@Make <- P, P_fr2"}));
  EXPECT_EQ(unfolded.generated,
            (Lines{"P_fr0 := P_ROne(P_RZero: nil)", "P_fr1 := P_ROne(P_RZero: P_fr0)",
                   "P_fr2 := P_ROne(P_RZero: P_fr1)", "P := P_fr2()"}));
  // Iterative style below ignition: each step is grounded, and a @Ground of the member stays
  // on the member so that it never overrides the grounds of the steps.
  EXPECT_EQ(unfold_flat(kPath, {"P"}, 1, true, 4).rules[3], "@Ground <- P");
  EXPECT_EQ(unfold_flat(kPath, {"P"}, 1, true, 4).generated,
            (Lines{"P_fr0 := P_ROne(P_RZero: nil)", "@Ground(P_fr0)",
                   "P_fr1 := P_ROne(P_RZero: P_fr0)", "@Ground(P_fr1)", "P := P_fr1()"}));
}

TEST(FlatUnfolding, IterativeFormRepeatsTheTwoStepsBeforeTheLast) {
  EXPECT_EQ(unfold_flat(kPath, {"P"}, 8, true, 5).generated,
            (Lines{"P_ifr0 := P_ROne(P_RZero: nil)", "@Ground(P_ifr0)",
                   "P_ifr1 := P_ROne(P_RZero: P_ifr0)", "@Ground(P_ifr1)",
                   "P_ifr2 := P_ROne(P_RZero: P_ifr1)", "@Ground(P_ifr2)",
                   "P_ifr3 := P_ROne(P_RZero: P_ifr2)", "@Ground(P_ifr3, P_ifr1)",
                   "P_ifr4 := P_ROne(P_RZero: P_ifr3)", "@Ground(P_ifr4)", "P := P_ifr4()",
                   "@Iteration(P, predicates: [P_ifr2, P_ifr3], repetitions: 3)"}));
  // Depth equal to ignition repeats once; the depth of "until nothing changes" many times.
  EXPECT_EQ(unfold_flat(kPath, {"P"}, 5, true, 5).generated.back(),
            "@Iteration(P, predicates: [P_ifr2, P_ifr3], repetitions: 1)");
  EXPECT_EQ(unfold_flat(kPath, {"P"}, kUntilNothingChanges, true, 5).generated.back(),
            "@Iteration(P, predicates: [P_ifr2, P_ifr3], repetitions: 499999999)");
}

TEST(FlatUnfolding, SeveralMembersBindEachOthersPreviousStep) {
  const char* program = "P(x) :- T(x); P(x) :- Q(x); Q(x) :- P(x), Q(x); @Ground(Q); @Limit(Q, 3);";
  Unfolded unfolded = unfold_flat(program, {"P", "Q"}, 1, false, 5);
  EXPECT_EQ(Lines(unfolded.rules.begin(), unfolded.rules.begin() + 5),
            (Lines{"P_ROne <- T", "P_ROne <- Q_RZero", "Q_ROne <- P_RZero, Q_RZero",
                   "@Ground <- Q_ROne", "@Limit <- Q"}));
  EXPECT_EQ(unfolded.generated,
            (Lines{"P_fr0 := P_ROne(Q_RZero: nil)", "P_fr1 := P_ROne(Q_RZero: Q_fr0)",
                   "P := P_fr1()", "Q_fr0 := Q_ROne(P_RZero: nil, Q_RZero: nil)",
                   "Q_fr1 := Q_ROne(P_RZero: P_fr0, Q_RZero: Q_fr0)", "Q := Q_fr1()"}));
  Lines iterated = unfold_flat(program, {"P", "Q"}, 7, true, 6).generated;
  EXPECT_EQ(iterated[9], "@Ground(P_ifr4, P_ifr2)");
  EXPECT_EQ(iterated[22], "@Ground(Q_ifr4, Q_ifr2)");
  EXPECT_EQ(iterated.back(),
            "@Iteration(P, predicates: [P_ifr3, Q_ifr3, P_ifr4, Q_ifr4], repetitions: 2)");
}

TEST(FlatUnfolding, AuxiliaryMembersAreLookedThrough) {
  // P reads Q only through its auxiliary; the auxiliary keeps its name and reads the parameters.
  Unfolded unfolded = unfold_flat(
      "P(x) :- T(x); P(x) :- P_MultBodyAggAux(x); P_MultBodyAggAux(x) :- Q(x); "
      "Q(x) :- P(x); R(x) :- Q(x);",
      {"P", "P_MultBodyAggAux", "Q"}, 0, false, 6);
  EXPECT_EQ(unfolded.rules,
            (Lines{"P_ROne <- T", "P_ROne <- P_MultBodyAggAux", "P_MultBodyAggAux <- Q_RZero",
                   "Q_ROne <- P_RZero", "R <- Q", "@Make <- P_ROne, P_fr0, nil",
                   "@Make <- P, P_fr0", "@Make <- Q_ROne, Q_fr0, nil", "@Make <- Q, Q_fr0"}));
  EXPECT_EQ(unfolded.generated.front(), "P_fr0 := P_ROne(Q_RZero: nil)");
  // A member that reads no visible member gets a functor applied with empty parentheses.
  EXPECT_EQ(unfold_flat("P(x) :- T(x); P(x) :- P_MultBodyAggAux(x); "
                        "P_MultBodyAggAux(x) :- P_MultBodyAggAux(x);",
                        {"P", "P_MultBodyAggAux"}, 0, false, 5)
                .generated,
            (Lines{"P_fr0 := P_ROne()", "P := P_fr0()"}));
}

constexpr const char* kDistinctPath =
    "P(x, y) distinct :- E(x, y); P(x, z) distinct :- P(x, y), E(y, z);";

TEST(SemiNaive, FieldsOnlyForLinearDistinctRulesWithOneHead) {
  struct Case {
    const char* program;
    const char* fields;  // "" when the form does not apply
  };
  // Distinct rules with several bodies move them to the auxiliary, a member of the component.
  const Case cases[] = {
      {kDistinctPath, "[0,1]"},
      {"P(a: x, b: y) distinct :- E(x, y); P(a: x, b: z) distinct :- P(a: x, b: y), E(y, z);",
       "[\"a\",\"b\"]"},
      {"P(x, y) distinct :- E(x, y); P(u, w) distinct :- P(u, v), E(v, w);", "[0,1]"},
      {"P(x, y) :- E(x, y); P(x, z) :- P(x, y), E(y, z);", ""},
      {"P(x, y) distinct :- E(x, y); P(x, z) distinct :- P(x, y), P(y, z);", ""},
      // A negation is a combine underneath, so a negated member does not fit either.
      {"P(x, y) distinct :- E(x, y); P(x, z) distinct :- E(x, z), ~P(z, x);", ""},
      {"P(x, y) distinct :- E(x, y); P(x, z) distinct :- E(x, z), ~P(z, x), P(x, x);", ""},
      {"P(x, s? += y) distinct :- E(x, y); P(x, s? += y) distinct :- P(x, y);", ""},
      {"P(x, c) distinct :- E(x, c); "
       "P(x, c) distinct :- E(x, y), c == (combine Max= z :- P(z, y));",
       ""},
      {"P(x) = y :- E(x, y); P(x) = z :- P(x) == y, E(y, z);", ""},
  };
  for (const Case& c : cases) {
    auto fields = semi_naive_fields(rules_of(c.program), {"P", "P_MultBodyAggAux"}, "P");
    std::string shown;
    if (fields)
      shown =
          parser::Json(parser::Json::Array(fields->begin(), fields->end())).to_string_fmt(false);
    EXPECT_EQ(shown, c.fields) << c.program;
  }
}

// The columns a loop tests null-safely: those some rule may fill with a null, through any chain
// of predicates, recursion included; a column of a table the program does not define may hold
// one.
TEST(SemiNaive, ColumnsThatMayHoldANull) {
  struct Case {
    std::string program;
    std::string predicate;
    std::string nullable;  // per column of the predicate's first rule, '1' where it may be null
  };
  const Case cases[] = {
      {"E(1, \"a\"); P(x, y) :- E(x, y); P(x, z) :- P(x, y), E(y, z);", "P", "00"},
      {"E(1, null); P(x, y) :- E(x, y); P(x, z) :- P(x, y), E(y, z);", "P", "01"},
      {"E(1, 2); P(x, y) :- E(x, y); P(x, z / 0) :- P(x, y), E(y, z);", "P", "01"},
      {"E(1, 2); P(x, y) :- E(x, y); P(y, x) :- P(x, y), Table(x);", "P", "00"},
      {"P(x, y) :- Table(x, y); P(y, x) :- P(x, y);", "P", "11"},
      {"E(1, 2); P(x, y) :- E(x, y); P(x, y) :- E(x, y), ~E(y, x);", "P", "00"},
      {"E(1, 2); P(x, n? Max= y) distinct :- E(x, y);", "P", "01"},
      {"E(1, 2); P(x, y) :- E(x, _), y == x;", "P", "01"},
      {"E(a: 1, b: 2); P(a:, b:) :- E(a:, b:); P(a: 3);", "P", "01"},
      {"E(1, 2); P(x, y) :- E(x, y); Q(x, y) :- P(y, x); P(x, y) :- Q(x, y);", "Q", "00"},
  };
  for (const Case& c : cases) {
    const std::vector<parser::Json> rules = rules_of(c.program);
    std::vector<const parser::Json*> statements;
    const parser::Json* first = nullptr;
    for (const parser::Json& rule : rules) {
      statements.push_back(&rule);
      if (first == nullptr && rule.at("head").at("predicate_name").as_str() == c.predicate)
        first = &rule;
    }
    ASSERT_NE(first, nullptr) << c.program;
    const ColumnNulls nulls = ColumnNulls::of(statements);
    std::string shown;
    for (const parser::Json& entry : first->at("head").at("record").at("field_value").as_array()) {
      shown += nulls.may_be_null(c.predicate, entry.at("field")) ? '1' : '0';
    }
    EXPECT_EQ(shown, c.nullable) << c.program;
  }
}

TEST(SemiNaive, TextOfTheForm) {
  const std::string text = get_semi_naive_recursion_functor("P", {parser::Json("a")}, 8, false);
  EXPECT_EQ(text,
            "P_sn_delta := P_ROne(P_RZero: nil);\n"
            "@Ground(P_sn_delta);\n"
            "P_sn_t0(a: v0) :- P_sn_delta(a: v0);\n"
            "@Limit(P_sn_t0, 0);\n"
            "@Ground(P_sn_t0);\n"
            "P_sn_r1 := P_ROne(P_RZero: P_sn_t0);\n"
            "P_sn_t1(a: v0) :- P_sn_r1(a: v0);\n"
            "@Limit(P_sn_t1, 0);\n"
            "@Ground(P_sn_t1);\n"
            "P_sn_r2 := P_ROne(P_RZero: P_sn_t1);\n"
            "P_sn_t2(a: v0) :- P_sn_r2(a: v0);\n"
            "@Limit(P_sn_t2, 0);\n"
            "@Ground(P_sn_t2);\n"
            "P_sn_r3 := P_ROne(P_RZero: P_sn_t2);\n"
            "P_sn_t3(a: v0) :- P_sn_r3(a: v0);\n"
            "@Limit(P_sn_t3, 0);\n"
            "@Ground(P_sn_t3);\n"
            "P_sn_full(a: v0) :- P_sn_delta(a: v0) | P_sn_t1(a: v0) | P_sn_t2(a: v0) | "
            "P_sn_t3(a: v0);\n"
            "@Ground(P_sn_full);\n"
            "P_sn_step := P_ROne(P_RZero: P_sn_delta);\n"
            "P_sn_new(a: v0) distinct :- P_sn_step(a: v0), ~P_sn_full(a: v0), "
            "~(P_sn_full(a: w0), w0 is v0, w0 is null);\n"
            "@Ground(P_sn_new);\n"
            "P_sn_back_step := P_ROne(P_RZero: P_sn_new);\n"
            "P_sn_back(a: v0) distinct :- P_sn_back_step(a: v0), ~P_sn_full(a: v0), "
            "~(P_sn_full(a: w0), w0 is v0, w0 is null);\n"
            "@Ground(P_sn_back, P_sn_delta);\n"
            "P(a: v0) :- P_sn_full(a: v0);\n"
            "@Iteration(P_sn_delta, predicates: [P_sn_new, P_sn_back], repetitions: 8, "
            "accumulate: P_sn_full);");
}

TEST(SemiNaive, ChosenOnlyForIterativeSingleMembers) {
  Unfolded iterative =
      unfold_flat(kDistinctPath, {"P", "P_MultBodyAggAux"}, kUntilNothingChanges, true, 5);
  ASSERT_GE(iterative.generated.size(), 2u);
  auto has = [&iterative](const std::string& line) {
    return std::ranges::find(iterative.generated, line) != iterative.generated.end();
  };
  // Each carrier of a step's rows has its limit of no rows and a table of its own.
  std::vector<std::string> carriers;
  for (const std::string& line : iterative.generated) {
    if (line.starts_with("P_sn_t")) carriers.push_back(line.substr(0, line.find('(')));
  }
  ASSERT_FALSE(carriers.empty());
  for (const std::string& carrier : carriers) {
    EXPECT_TRUE(has("@Limit(" + carrier + ", 0)")) << carrier;
    EXPECT_TRUE(has("@Ground(" + carrier + ")")) << carrier;
  }
  // The accumulated predicate reads the delta and every later carrier, the first of which the
  // delta is; its disjunction is one rule per alternative, each of the one text.
  std::string accumulated = "P_sn_full(v0, v1) :- P_sn_delta(v0, v1)";
  for (std::size_t i = 1; i < carriers.size(); ++i) accumulated += " | " + carriers[i] + "(v0, v1)";
  EXPECT_EQ(std::ranges::count(iterative.generated, accumulated),
            static_cast<std::ptrdiff_t>(carriers.size()));
  // The base rule reads the seed: bound to its row before the loop, to nil in the loop's steps.
  EXPECT_EQ(iterative.generated[0], "P_sn_seed(0)");
  EXPECT_EQ(iterative.generated[1],
            "P_sn_delta := P_ROne(P_RZero: nil, P_sn_seed_RZero: P_sn_seed)");
  EXPECT_NE(std::ranges::find(iterative.generated,
                              "P_sn_step := P_ROne(P_RZero: P_sn_delta, P_sn_seed_RZero: nil)"),
            iterative.generated.end());
  EXPECT_EQ(iterative.generated.back(),
            "@Iteration(P_sn_delta, predicates: [P_sn_new, P_sn_back], repetitions: " +
                std::to_string(kUntilNothingChanges) + ", accumulate: P_sn_full)");
  EXPECT_EQ(unfold_flat(kDistinctPath, {"P", "P_MultBodyAggAux"}, 2, false, 5).generated.front(),
            "P_fr0 := P_ROne(P_RZero: nil)");
}

// Q reads P twice and has no rule of its own that reads no member: its one rule becomes one
// rule per atom, gathered as the parser gathers a distinct predicate's rules.
constexpr const char* kMutual =
    "P(x, y) distinct :- E(x, y); P(x, z) distinct :- Q(x, y), E(y, z);"
    "Q(x, z) distinct :- P(x, y), P(y, z);";

TEST(ComponentSemiNaive, EveryRuleReadsEachOfItsAtomsOnceFromADelta) {
  const NameSet members{"P", "P_MultBodyAggAux", "Q"};
  Unfolded unfolded = unfold_flat(kMutual, members, kUntilNothingChanges, true, 6);
  EXPECT_EQ(
      Lines(unfolded.rules.begin(), unfolded.rules.begin() + 6),
      (Lines{"P_MultBodyAggAux <- E, P_sn_seed_RZero", "P_MultBodyAggAux <- E, Q_sn_delta_RZero",
             "Q_ROne_MultBodyAggAux <- P_RZero, P_sn_delta_RZero",
             "Q_ROne_MultBodyAggAux <- P_sn_delta_RZero, P_sn_old_RZero",
             "Q_ROne <- Q_ROne_MultBodyAggAux", "P_ROne <- P_MultBodyAggAux"}));
  const Lines& text = unfolded.generated;
  auto has = [&text](const std::string& line) {
    return std::ranges::find(text, line) != text.end();
  };
  // The carriers start from the base rows and bind full rows and deltas alike; only the steps
  // before the loop give the base rules their seed.
  EXPECT_TRUE(has("P_sn_seed(0)"));
  EXPECT_FALSE(has("Q_sn_seed(0)"));
  EXPECT_TRUE(has("P_sn_t0 := P_ROne(P_sn_seed_RZero: P_sn_seed, Q_sn_delta_RZero: nil)"));
  EXPECT_TRUE(has(
      "Q_sn_r1 := Q_ROne(P_RZero: P_sn_t0, P_sn_delta_RZero: P_sn_t0, P_sn_old_RZero: P_sn_t0)"));
  // P, which has base rows, comes first in a round: Q reads the rows P found in it too.
  // Q's second copy reads P's first atom without the rows its delta holds: a derivation from
  // two new rows is made by the first copy alone.
  EXPECT_TRUE(
      has("Q_sn_step := Q_ROne(P_RZero: P_sn_full, P_sn_delta_RZero: P_sn_fresh, P_sn_old_RZero: "
          "P_sn_old_dn)"));
  // ... and so none of P's in the second half: the first half read them all, and P's rows of
  // the second half wait for the next round. A second half that reads nothing else is proven
  // empty, and the plan empties its delta.
  EXPECT_TRUE(
      has("Q_sn_back_step := Q_ROne(P_RZero: P_sn_full, P_sn_delta_RZero: nil, "
          "P_sn_old_RZero: P_sn_full)"));
  EXPECT_TRUE(
      has("P_sn_old_dn(v0, v1) :- P_sn_full(v0, v1), ~P_sn_delta(v0, v1), "
          "~(P_sn_delta(w0, w1), w0 is v0, w1 is v1, w0 is null || w1 is null), ~P_sn_new(v0, v1), "
          "~(P_sn_new(w0, w1), w0 is v0, w1 is v1, w0 is null || w1 is null)"));
  EXPECT_FALSE(
      has("Q_sn_old_d(v0, v1) :- Q_sn_full(v0, v1), ~Q_sn_delta(v0, v1), "
          "~(Q_sn_delta(w0, w1), w0 is v0, w1 is v1, w0 is null || w1 is null)"));
  EXPECT_TRUE(has("P_sn_fresh(v0, v1) :- P_sn_delta(v0, v1) | P_sn_new(v0, v1)"));
  EXPECT_TRUE(has("P_sn_step := P_ROne(P_sn_seed_RZero: nil, Q_sn_delta_RZero: Q_sn_delta)"));
  EXPECT_TRUE(has("P_sn_back_step := P_ROne(P_sn_seed_RZero: nil, Q_sn_delta_RZero: Q_sn_new)"));
  // P reads no base rows in the rounds, nor does any member take rows of a table that only
  // stands in for none: where a round's steps are proven empty, the plan runs without them.
  EXPECT_TRUE(
      has("P_sn_new(v0, v1) distinct :- P_sn_step(v0, v1), ~P_sn_full(v0, v1), "
          "~(P_sn_full(w0, w1), w0 is v0, w1 is v1, w0 is null || w1 is null)"));
  EXPECT_TRUE(
      has("P_sn_back(v0, v1) distinct :- P_sn_back_step(v0, v1), ~P_sn_full(v0, v1), "
          "~(P_sn_full(w0, w1), w0 is v0, w1 is v1, w0 is null || w1 is null)"));
  EXPECT_TRUE(
      has("Q_sn_new(v0, v1) distinct :- Q_sn_step(v0, v1), ~Q_sn_full(v0, v1), "
          "~(Q_sn_full(w0, w1), w0 is v0, w1 is v1, w0 is null || w1 is null)"));
  EXPECT_FALSE(has("Q_sn_fresh(v0, v1) :- Q_sn_delta(v0, v1) | Q_sn_new(v0, v1)"));
  EXPECT_FALSE(
      std::ranges::any_of(text, [](const std::string& line) { return line.contains("_sn_none"); }));
  // Q has no base rows: its delta reads its last carrier too, the one at the step where the
  // iterated form would start its loop (6, past 2 * 2 + 1).
  EXPECT_TRUE(has("Q_sn_delta(v0, v1) :- Q_sn_t0(v0, v1) | Q_sn_t6(v0, v1)"));
  EXPECT_FALSE(has("Q_sn_t7(v0, v1) :- Q_sn_r7(v0, v1)"));
  EXPECT_TRUE(
      has("@Iteration(P_sn_delta, predicates: [P_sn_new, Q_sn_new, P_sn_back, Q_sn_back], "
          "repetitions: " +
          std::to_string(kUntilNothingChanges) + ", accumulate: [P_sn_full, Q_sn_full])"));
}

TEST(ComponentSemiNaive, RoundsComputeMembersAlongTheFlowOfRows) {
  // Each member reads the one before it on a cycle: A <- D <- C <- B <- A, D has base rules;
  // E reads A and D in full.
  auto reads = [](std::initializer_list<std::string> delta, std::initializer_list<std::string> full,
                  bool base) {
    return DeltaParameters{NameSet(full), NameSet(delta), base, false, {}};
  };
  struct Case {
    std::map<std::string, DeltaParameters, std::less<>> reads;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {{{"A", reads({"B"}, {}, false)},
        {"B", reads({"C"}, {}, false)},
        {"C", reads({"D"}, {}, false)},
        {"D", reads({"A"}, {}, true)},
        {"E", reads({}, {"A", "D"}, false)}},
       {"D", "C", "B", "A", "E"}},
      // Without base rules the walk starts at the first name.
      {{{"A", reads({"B"}, {}, false)}, {"B", reads({"A"}, {}, false)}}, {"A", "B"}},
      // Two members with base rules: the first by name starts, the other follows its readers.
      {{{"A", reads({"C"}, {}, true)},
        {"B", reads({"A"}, {}, true)},
        {"C", reads({"B"}, {}, false)}},
       {"A", "B", "C"}},
  };
  for (const Case& c : cases) EXPECT_EQ(round_order(c.reads), c.order);
}

TEST(ComponentSemiNaive, OnlyForMonotoneDistinctRulesUntilNothingChanges) {
  struct Case {
    const char* program;
    std::int64_t depth;
    bool chosen;
  };
  const Case cases[] = {
      {kMutual, kUntilNothingChanges, true},
      // A fixed depth counts steps, which rounds that read rows found in the same round outrun.
      {kMutual, 30, false},
      {"P(x, y) :- E(x, y); P(x, z) :- Q(x, y), E(y, z); Q(x, z) :- P(x, y), P(y, z);",
       kUntilNothingChanges, false},
      {"P(x, y) distinct :- E(x, y); P(x, z) distinct :- Q(x, y), E(y, z);"
       "Q(x, z) distinct :- P(x, z), ~P(z, x);",
       kUntilNothingChanges, false},
      {"P(x, y) distinct :- E(x, y); P(x, z) distinct :- Q(x, y), E(y, z);"
       "Q(x, c) distinct :- P(x, c), c == (combine Max= z :- P(z, x));",
       kUntilNothingChanges, false},
      {"P(x, y) distinct :- E(x, y); P(x, z) distinct :- Q(x, y), E(y, z);"
       "Q(a: x, b: z) distinct :- P(x, z);",
       kUntilNothingChanges, true},
  };
  for (const Case& c : cases) {
    Unfolded unfolded = unfold_flat(c.program, {"P", "P_MultBodyAggAux", "Q"}, c.depth, true, 6);
    EXPECT_EQ(std::ranges::any_of(unfolded.generated,
                                  [](const std::string& line) {
                                    return line.starts_with("@Iteration(") &&
                                           line.contains("accumulate: [P_sn_full, Q_sn_full]");
                                  }),
              c.chosen)
        << c.program << " " << c.depth;
  }
}

TEST(FlatUnfolding, GeneratedApplicationsBecomeRules) {
  for (const char* depth : {"3", "-1"}) {
    for (const char* program : {kPath, kDistinctPath}) {
      auto unfolded =
          unfold_recursion(rules_of(std::string(program) + "@Recursive(P, " + depth + ");"),
                           /*iterative_only=*/true);
      ASSERT_TRUE(unfolded) << program;
      DiagnosticCapture capture;
      auto made = run_makes_with_deps(*unfolded);
      ASSERT_TRUE(made) << program << "\n" << made.error().message;
      EXPECT_EQ(capture.text(), "") << program;
      // Only the one-step functor's own rules read its parameter.
      for (const std::string& rule : summaries(made->first)) {
        if (rule.starts_with("P_ROne ") || rule.starts_with("P_MultBodyAggAux ")) continue;
        EXPECT_EQ(rule.find("P_RZero"), std::string::npos) << rule;
      }
    }
  }
}

}  // namespace
}  // namespace quorvel::compiler::functors
