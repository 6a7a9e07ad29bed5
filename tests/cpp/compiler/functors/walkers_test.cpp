// Tree walks and re-parsing of generated program text.
#include "compiler/functors/walkers.h"

#include <gtest/gtest.h>

#include "functors_test_support.h"

namespace quorvel::compiler::functors {
namespace {

using testing::joined;
using testing::rules_of;

// parse_rules gives back the parsed rules of the text; here one rule, whose head predicate name is
// read from the parsed tree.
TEST(FunctorWalkers, ParseRulesReadsGeneratedText) {
  auto rules = parse_rules("P(x) :- Q(x);");
  ASSERT_TRUE(rules);
  ASSERT_EQ(rules->size(), 1u);
  EXPECT_EQ(parser::head_predicate_name((*rules)[0]), "P");
}

// A failed parse gives an error whose message is "Failed to parse generated program: " followed by
// exactly what parser::parse_file shows for the same text, and whose rule_text is empty.
TEST(FunctorWalkers, ParseRulesFailsWithTheParserText) {
  auto rules = parse_rules("P(x :- Q(x);");
  ASSERT_FALSE(rules);
  const std::string prefix = "Failed to parse generated program: Parsing:";
  EXPECT_EQ(rules.error().message.substr(0, prefix.size()), prefix);
  EXPECT_EQ(rules.error().rule_text, "");
  auto parsed = parser::parse_file("P(x :- Q(x);", std::nullopt, {});
  ASSERT_FALSE(parsed);
  EXPECT_EQ(rules.error().message,
            "Failed to parse generated program: " + parsed.error().show_message());
}

TEST(FunctorWalkers, ExtractPredicateNamesFindsCallsNegationsAggregationsAndValues) {
  auto rules = rules_of("P(x) distinct :- Q(x), ~R(x), y == (combine Sum= z :- S(z)), w == T;");
  ASSERT_EQ(rules.size(), 1u);
  // Combine, IsNull, Min and Sum are not written in the rule but are found all the same, since the
  // parsed tree of the negation and of the aggregation contains them; the value use of T is found
  // too.
  EXPECT_EQ(joined(extract_predicate_names(rules[0].at("body"))),
            "Combine, IsNull, Min, Q, R, S, Sum, T");
  // A node that is not an object, here the number 5, has no names to give.
  EXPECT_EQ(joined(extract_predicate_names(parser::Json(5))), "");
}

TEST(FunctorWalkers, WalkWithTabooSkipsTabooSubtrees) {
  auto rules = rules_of("P(x) :- P(x), x in Q(), y = Q;");
  ASSERT_EQ(rules.size(), 1u);
  const parser::Json& body = rules[0].at("body");
  // The value use y = Q is skipped under these taboo keys, as the second rule shows, so Q is found
  // here only through the call Q().
  EXPECT_EQ(joined(walk_with_taboo(body, {"P", "Q"}, {"the_predicate", "combine", "satellites"})),
            "P, Q");
  auto values = rules_of("P(x) :- P(x), y = Q, z = R;");
  EXPECT_EQ(joined(walk_with_taboo(values[0].at("body"), {"P", "Q", "R"},
                                   {"the_predicate", "combine", "satellites"})),
            "P");
  // With no taboo keys the value uses count as well; with no names to look for, nothing is
  // reported.
  EXPECT_EQ(joined(walk_with_taboo(values[0].at("body"), {"P", "Q", "R"}, {})), "P, Q, R");
  EXPECT_EQ(joined(walk_with_taboo(values[0].at("body"), {}, {})), "");
}

TEST(FunctorWalkers, WalkWithTabooDoesNotEnterCombines) {
  auto rules = rules_of("P(x) :- R(x), y == (combine += 1 :- Q(c));");
  ASSERT_EQ(rules.size(), 1u);
  // The combine's body lies under the taboo key "combine", so Q is not reported; without taboo
  // keys it is.
  EXPECT_EQ(joined(walk_with_taboo(rules[0].at("body"), {"Q", "R"},
                                   {"the_predicate", "combine", "satellites"})),
            "R");
  EXPECT_EQ(joined(walk_with_taboo(rules[0].at("body"), {"Q", "R"}, {})), "Q, R");
}

TEST(FunctorWalkers, WalkReplacePredicateRenamesWholeNamesOnly) {
  auto rules = rules_of("P(x) :- P(x), PP(x), y == P;");
  ASSERT_EQ(rules.size(), 1u);
  parser::Json rule = rules[0].clone();
  // Only the whole name P is renamed: PP stays, while the head, the call and the value use change.
  walk_replace_predicate(rule, "P", "P_f0");
  EXPECT_EQ(testing::summary(rule), "P_f0 <- PP, P_f0");
  // After the rename no P is left to be found, only P_f0.
  EXPECT_EQ(joined(walk_with_taboo(rule, {"P", "P_f0"}, {"the_predicate"})), "P_f0");
}

TEST(FunctorWalkers, RenamingAllAtOnceSwapsNames) {
  auto rules = rules_of("P(x) :- A(x), B(x);");
  parser::Json rule = rules[0].clone();
  // All renames are applied in one pass, so A and B swap instead of both ending as one name.
  walk_rename_predicates(rule, {{"A", "B"}, {"B", "A"}, {"P", "F"}});
  EXPECT_EQ(testing::summary(rule), "F <- A, B");
  // The summary lists the two names in the same way before and after a swap, so the first conjunct
  // is read directly: it was A and is now B.
  EXPECT_EQ(rule.at("body")
                .at("conjunction")
                .at("conjunct")
                .as_array()[0]
                .at("predicate")
                .at("predicate_name")
                .as_str(),
            "B");
}

// 200000 nested objects, each naming P; a walk that recursed once per level could exhaust the call
// stack here.
TEST(FunctorWalkers, DeepTreesAreWalkedWithoutRecursion) {
  parser::Json tree = parser::Json::empty_object();
  for (int i = 0; i < 200000; ++i) {
    parser::Json outer = parser::Json::empty_object();
    outer.set("predicate_name", parser::Json("P"));
    outer.set("x", std::move(tree));
    tree = std::move(outer);
  }
  // P appears at every level but is reported once.
  EXPECT_EQ(joined(extract_predicate_names(tree)), "P");
  walk_replace_predicate(tree, "P", "Q");
  EXPECT_EQ(joined(walk_with_taboo(tree, {"Q"}, {})), "Q");
}

}  // namespace
}  // namespace quorvel::compiler::functors
