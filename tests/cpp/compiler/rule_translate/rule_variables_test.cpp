// The variables of one rule by their role, read from rules written in the language.
#include "compiler/rule_translate/rule_variables.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "parser/program.h"

namespace quorvel::compiler::rule_translate::vars {
namespace {

using Set = NameSet;

// The first statement of `source`.
parser::Json first_rule(std::string_view source) {
  auto program = parser::parse_file(source, std::nullopt, {});
  // A failed parse and a program without a "rule" entry both fall through to the failure below.
  const parser::Json* rules = program ? program->find("rule") : nullptr;
  if (rules == nullptr || rules->as_array().empty()) {
    ADD_FAILURE() << "no statement in: " << source;
    // An empty object lets the calling test go on after the failure is recorded.
    return parser::Json::empty_object();
  }
  return rules->as_array().front();
}

TEST(RuleVariables, PositiveSets) {
  struct Row {
    const char* source;
    Set positive;
  };
  // Atoms, equalities between variables and "in" bind their variables, while other comparisons and
  // Like bind none. "_" is not included, and y == Sum(x) binds y but not x.
  const Row rows[] = {
      {"A(x) :- B(x, _);", {"x"}},
      {"A(1);", {}},
      {"A(x) :- x > y, x != 0, Like(s, \"a\");", {}},
      {"A(x) :- x == y;", {"x", "y"}},
      {"A(x) :- x in l;", {"x"}},
      {"A(y) :- y == Sum(x);", {"y"}},
      // A call in an atom's argument binds what it holds.
      {"A(x) :- B(F(x));", {"x"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(positive_vars(first_rule(row.source)), row.positive) << row.source;
  }
}

TEST(RuleVariables, DisjunctionsBindWhatEveryAlternativeBinds) {
  // The parser writes an alternative of one atom as that atom, of several as a conjunction.
  parser::Json rule = first_rule("A(x) :- B(x), ~((P(x, y), S(z)) | R(y));");
  const parser::Json& negation = rule.at("body").at("conjunction").at("conjunct").as_array()[1];
  const parser::Json& body = negation.at("predicate")
                                 .at("record")
                                 .at("field_value")
                                 .as_array()[0]
                                 .at("value")
                                 .at("expression")
                                 .at("combine")
                                 .at("body");
  // x is only in the first alternative and z only in the first, while y is in both, so only y is
  // bound.
  Set bound;
  collect_positive_vars(body, bound);
  EXPECT_EQ(bound, (Set{"y"}));
}

TEST(RuleVariables, NegatedComparedAggregatedAndFunctionInputs) {
  EXPECT_EQ(negated_vars(first_rule("A(x) :- B(x), ~P(x, y);")), (Set{"x", "y"}));
  EXPECT_EQ(negated_vars(first_rule("A(x) :- B(x), ~(P(x, y), S(y));")), (Set{"x"}));
  EXPECT_EQ(negated_vars(first_rule("A(x) :- B(x), ~P(z, z);")), (Set{}));
  // Comparisons other than "==", and Like, give their variables; "==" and a negation give none.
  EXPECT_EQ(compared_vars(first_rule("A(x) :- B(x), x > y, x != 0, Like(s, \"a\");")),
            (Set{"s", "x", "y"}));
  EXPECT_EQ(compared_vars(first_rule("A(x) :- x == y, ~B(z);")), (Set{}));
  EXPECT_EQ(aggregation_vars(first_rule("A(y) :- B(z), y == Sum(x);")), (Set{"x"}));
  // Only the aggregating call at the top of a side is found.
  EXPECT_EQ(aggregation_vars(first_rule("A(y) :- B(z), y == F(Sum(x));")), (Set{}));
  EXPECT_EQ(aggregation_vars(first_rule("A(x, n? Sum= y) distinct :- B(x, y);")), (Set{"y"}));
  // Only a rule written in the "=" form has function inputs.
  EXPECT_EQ(function_input_vars(first_rule("F(a, b) = a + b;")), (Set{"a", "b"}));
  EXPECT_EQ(function_input_vars(first_rule("F(a, b) :- G(a, b);")), (Set{}));
  // z, used only inside the head's combine, is not a head variable.
  EXPECT_EQ(head_vars(first_rule("A(x, y: (combine Sum= z :- T(z))) :- B(x);")), (Set{"x"}));
}

TEST(RuleVariables, UseCountsSeeEveryOccurrence) {
  UseCounts counts;
  count_var_uses(first_rule("A(x) :- B(x, _), C([x, y]);").at("body"), counts);
  // Every occurrence is counted, "_" and list elements included, yet y, which is only inside a
  // list argument, is not positive.
  EXPECT_EQ(counts, (UseCounts{{"_", 1}, {"x", 2}, {"y", 1}}));
  EXPECT_EQ(positive_vars(first_rule("A(x) :- B(x, _), C([x, y]);")), (Set{"x"}));
}

TEST(RuleVariables, WithoutCombinesReplacesEachCombineByNull) {
  parser::Json rule = first_rule("A(x, y: (combine Sum= z :- T(z))) :- B(x);");
  parser::Json cut = without_combines(rule.at("head"));
  std::string text = cut.to_string_fmt(false);
  EXPECT_EQ(text.find("combine"), std::string::npos) << text;
  // Each combine is replaced by a null literal, found here by its serialized form.
  EXPECT_NE(text.find("\"the_null\":\"null\""), std::string::npos) << text;
}

}  // namespace
}  // namespace quorvel::compiler::rule_translate::vars
