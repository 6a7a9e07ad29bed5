// Decoration of a combine's rule for the engines that need it.
#include "compiler/rule_translate/combine_rewrites.h"

#include <gtest/gtest.h>

#include "structure_text.h"

namespace quorvel::compiler::rule_translate {
namespace {

using parser::Json;
using testing::combine_rule;
using testing::first_rule;
using testing::rule_text;

// The rule of the combine that a negation, the second body conjunct, stands for.
Json negated_rule(const Json& rule) {
  // The negation ~S(x) is parsed as a call whose first field's value is a combine; this path reads
  // that combine's rule.
  return rule.at("body")
      .at("conjunction")
      .at("conjunct")
      .as_array()[1]
      .at("predicate")
      .at("record")
      .at("field_value")
      .as_array()[0]
      .at("value")
      .at("expression")
      .at("combine");
}

// The aggregated value is wrapped in MagicalEntangle with the given variable, and "x_7 in [0]" is
// added to the body, or becomes the whole body when there was none.
TEST(DecorateCombineRule, EntanglesTheAggregatedValue) {
  struct Case {
    const char* program;
    bool negation;
    bool drop_body;
    const char* decorated;
  };
  const Case cases[] = {
      {"Q(s: Sum{x :- P(x)});", false, false,
       "Combine(pemora_value: agg Sum(MagicalEntangle(x, x_7))) :- P(x), x_7 in [0]"},
      {"Q(s: Sum{x :- P(x)});", false, true,
       "Combine(pemora_value: agg Sum(MagicalEntangle(x, x_7))) :- x_7 in [0]"},
      {"Q(s: ArgMax{x -> y :- P(x, y)});", false, false,
       "Combine(pemora_value: agg ArgMax(MagicalEntangle((x -> y), x_7))) :- P(x, y), "
       "x_7 in [0]"},
      {"Q(x) :- R(x), ~S(x);", true, false,
       "Combine(pemora_value: agg Min(MagicalEntangle(1, x_7))) :- S(x), x_7 in [0]"},
  };
  for (const Case& row : cases) {
    Json rule = first_rule(row.program);
    // A program that yields no rule is skipped.
    if (rule.is_null()) continue;
    Json combine = row.negation ? negated_rule(rule) : combine_rule(rule);
    if (row.drop_body) combine.erase("body");
    // The clone lets the test check that decorate_combine_rule leaves its argument unchanged and
    // returns a new rule.
    Json before = combine.clone();
    Json decorated = decorate_combine_rule(combine, "x_7");
    EXPECT_EQ(rule_text(decorated), row.decorated) << row.program;
    EXPECT_EQ(combine, before) << row.program;
    // Everything else is kept as it was.
    decorated.erase("body");
    before.erase("body");
    decorated.erase("head");
    before.erase("head");
    EXPECT_EQ(decorated, before) << row.program;
  }
}

}  // namespace
}  // namespace quorvel::compiler::rule_translate
