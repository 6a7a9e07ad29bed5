// Propositions, negations, combines and rules, each parsed from a text of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse_sketch.h"
#include "parser/parse_internal.h"
#include "testing/parse_errors.h"

namespace quorvel::parser {
namespace {

using testing::outcome;
using testing::sketch;
using testing::source;

// A text and the sketch its parse should give.
struct Case {
  std::string text;
  std::string expected;
};

// Sketches the parsed proposition, or prints a failure as error: message @ location.
std::string proposition(std::string_view text) {
  return sketch(parse_proposition(source(text)), true);
}

// The combine inside a negation tree.
const Json& negated_combine(const Json& negation) {
  // A negation is IsNull over one positional field, whose expression is the combine holding the
  // negated body.
  const Json& field = negation["predicate"]["record"]["field_value"].as_array()[0];
  return field["value"]["expression"]["combine"];
}

TEST(ParseProposition, AlternativesInOrder) {
  // | binds loosest, then the comma, then =>, so in A(x), B(y) => C(x) only B(y) is the premise. A
  // => B becomes not(and(A, not(and(B)))), and a bare expression is wrapped in Constraint. A
  // top-level == is a unification shown without parentheses, and in needs spaces round it.
  const std::vector<Case> cases = {
      {"A(x) | B(x), C(x)", "or(A(x), and(B(x), C(x)))"},
      {"A(x), B(y) => C(x)", "and(A(x), not(and(B(y), not(and(C(x))))))"},
      {"A(x) => B(x)", "not(and(A(x), not(and(B(x)))))"},
      {"(A(x), B(x)) => C(x)", "not(and(A(x), B(x), not(and(C(x)))))"},
      {"a || b", "(a || b)"},
      {"a && b || c", "(a && (b || c))"},
      {"a == b", "a == b"},
      {"a == b == c", "((a == b) == c)"},
      {"x in l", "x in l"},
      {"x in y in z", "((x in y) in z)"},
      {"xin l", "error: Could not parse proposition. @ xin l"},
      {"x > 1", "(x > 1)"},
      {"x !~ y", "(x ! IsNull(combine(Min= 1 :- and(Constraint(y)))))"},
      {"x ~ y", "(x ~ y)"},
      {"~A(x)", "not(and(A(x)))"},
      {"~(A(x), B(x))", "not(and(A(x), B(x)))"},
      {"~A(x), B(x)", "and(not(and(A(x))), B(x))"},
      {"x", "Constraint(x)"},
      {"r.f", "Constraint(r.f)"},
      {"m Max= x :- P(x)", "m == combine(Max= x :- and(P(x)))"},
      {"r.f Max= x", "r.f == combine(Max= x)"},
      {"a <= b", "(a <= b)"},
      {"x = y", "(x = y)"},
      {"a b= c", "error: Could not parse expression of a value. @ a b"},
      {"A(x) ~ B(x)", "(A(x) ~ B(x))"},
  };
  for (const Case& c : cases) EXPECT_EQ(proposition(c.text), c.expected) << c.text;
}

TEST(ParseProposition, ConstraintWrapperAndNegationTree) {
  // A bare variable becomes a Constraint predicate whose single positional field holds it.
  EXPECT_EQ(outcome(parse_proposition(source("x"))),
            R"j({"predicate":{"predicate_name":"Constraint","record":{"field_value":[{"field":0,)j"
            R"j("value":{"expression":{"variable":{"var_name":"x"},"expression_heritage":)j"
            R"j("x"}}}]}}})j");
  // ~A() becomes IsNull over a combine taking Min= 1 over a body of A(). distinct_denoted is set,
  // and the negation's own text serves as both heritage and full_text.
  EXPECT_EQ(outcome(parse_proposition(source("~A()"))),
            R"j({"predicate":{"predicate_name":"IsNull","record":{"field_value":[{"field":0,)j"
            R"j("value":)j"
            R"j({"expression":{"combine":{"head":{"predicate_name":"Combine","record":)j"
            R"j({"field_value":)j"
            R"j([{"field":"pemora_value","value":{"aggregation":{"argument":{"literal":)j"
            R"j({"the_number":)j"
            R"j({"number":"1"}}},"expression_heritage":"~A()","operator":"Min"}}}]}},"body":)j"
            R"j({"conjunction":{"conjunct":[{"predicate":{"predicate_name":"A","record":)j"
            R"j({"field_value":[]}}}]}},"distinct_denoted":true,"full_text":"~A()"}}}}]}}})j");
  // The inner negation of an implication carries the text of the conclusion.
  auto implication = parse_proposition(source("A() => B()"));
  // The premise is conjunct 0 inside the outer negation's body, so the conclusion's negation is
  // conjunct 1.
  ASSERT_TRUE(implication);
  const Json& outer = negated_combine(*implication);
  EXPECT_EQ(outer["full_text"], Json("A() => B()"));
  const Json& inner = negated_combine(outer["body"]["conjunction"]["conjunct"].as_array()[1]);
  EXPECT_EQ(inner["full_text"], Json("B()"));
  // In expression position a negation is a call with its own heritage.
  EXPECT_EQ(outcome(parse_expression(source("~A()"))).substr(0, 64),
            R"j({"call":{"predicate_name":"IsNull","record":{"field_value":[{"fi)j");
  // parse_expression gives the same IsNull call, carrying the text as its heritage.
  auto negated = parse_expression(source("~A()"));
  ASSERT_TRUE(negated);
  EXPECT_EQ((*negated)["expression_heritage"], Json("~A()"));
}

TEST(ParseCombine, ThreeForms) {
  // In the keyword form, full_text starts after combine, while the heritage keeps the keyword.
  auto combine = parse_expression(source("combine Max= x :- P(x)"));
  ASSERT_TRUE(combine);
  EXPECT_EQ(outcome(combine),
            R"j({"combine":{"head":{"predicate_name":"Combine","record":{"field_value":[{"field":)j"
            R"j("pemora_value","value":{"aggregation":{"argument":{"variable":{"var_name":"x"},)j"
            R"j("expression_heritage":"x"},"expression_heritage":"Max= x :- P(x)","operator":)j"
            R"j("Max"}}}]}},)j"
            R"j("body":{"conjunction":{"conjunct":[{"predicate":{"predicate_name":"P","record":)j"
            R"j({"field_value":[{"field":0,"value":{"expression":{"variable":{"var_name":"x"},)j"
            R"j("expression_heritage":"x"}}}]}}}]}},"distinct_denoted":true,"full_text":"Max= x :)j"
            R"j(- P(x)"},)j"
            R"j("expression_heritage":"combine Max= x :- P(x)"})j");
  // A space before = is allowed, and the braced form Sum{...} takes its operator from the name
  // before the brace. combined is a variable, not the keyword.
  const std::vector<Case> cases = {
      {"combine += 1", "combine(+= 1)"},
      {"combine Max = x", "combine(Max= x)"},
      {"Max{x :- P(x)}", "combine(Max= x :- and(P(x)))"},
      {"Sum{x}", "combine(Sum= x)"},
      {"Sum{x :- a | b, c}",
       "combine(Sum= x :- and(or(Constraint(a), Constraint(b)), Constraint(c)))"},
      {"combined = x", "(combined = x)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sketch(parse_expression(source(c.text))), c.expected) << c.text;
  }
  // The braced form keeps the whole text, operator name and braces included, as full_text.
  auto ultra = parse_expression(source("Max{x :- P(x)}"));
  ASSERT_TRUE(ultra);
  EXPECT_EQ((*ultra)["combine"]["full_text"], Json("Max{x :- P(x)}"));
  // In the concise form, both the heritage and the combine's full_text hold the whole text, the
  // unified variable m included.
  auto concise = parse_proposition(source("m Max= x :- P(x)"));
  ASSERT_TRUE(concise);
  const Json& right = (*concise)["unification"]["right_hand_side"];
  EXPECT_EQ(right["expression_heritage"], Json("m Max= x :- P(x)"));
  EXPECT_EQ(right["combine"]["full_text"], Json("m Max= x :- P(x)"));
  // parse_negation rejects a ~ that is not at the start or is doubled, and declines text with no ~
  // at all.
  EXPECT_EQ(outcome(parse_negation(source("A(x) ~ B(x)"))),
            "error: Negation \"~\" is a unary operator. @ A(x) ~ B(x)");
  EXPECT_EQ(outcome(parse_negation(source("~~A(x)"))),
            "error: Negation \"~\" is a unary operator. @ ~~A(x)");
  EXPECT_EQ(outcome(parse_negation(source("A(x)"))), "none");
  // Comparisons, a bare =, two words before b= and m+= with no space before the operator are no
  // concise combines.
  for (std::string_view text :
       {"x == y", "x <= y", "x >= y", "x != y", "x = y", "a b= c", "m+= 1"}) {
    EXPECT_EQ(outcome(parse_concise_combine(source(text))), "none") << text;
  }
  // A tab after the combine keyword makes parse_combine decline.
  EXPECT_EQ(outcome(parse_combine(source("combine\tMax= x"))), "none");
}

struct RuleCase {
  std::string text;
  std::string expected;  // the rule's keys besides head and full_text, and the head's sketch
};

// The rule's head as a call sketch, then its other keys in order with their sketches.
std::string rule_sketch(std::string_view text) {
  // Checks full_text against the input, then lists the other keys in the rule object's order. body
  // and the limit and order_by field lists get their sketches; other keys show only their names.
  auto rule = parse_rule(source(text));
  // A failure prints as error: message @ location, as outcome does.
  if (!rule) return "error: " + rule.error().message + " @ " + rule.error().location.to_string();
  EXPECT_EQ((*rule)["full_text"], Json(text));
  std::string out = testing::sketch_call((*rule)["head"]);
  for (const auto& [key, value] : rule->as_object()) {
    if (key == "head" || key == "full_text") continue;
    out += " " + std::string(key);
    if (key == "body") out += "=" + testing::sketch_proposition(value);
    if (key == "limit_denoted" || key == "orderby_denoted") {
      out += "=(" + testing::join_sketches(value["field_value"], testing::sketch_field) + ")";
    }
  }
  return out;
}

TEST(ParseRule, HeadsBodiesAndDenotations) {
  // = y adds a pemora_value field, and += y makes it aggregated and marks the rule distinct. A
  // bare limit gives an empty list. order_by must come before limit and hold plain expressions.
  // Expected keys follow sorted order, not the order written.
  const std::vector<Case> cases = {
      {"P(x)", "P(x)"},
      {"P(x) :- Q(x)", "P(x) body=Q(x)"},
      {"F(x) = y", "F(x, pemora_value: y)"},
      {"F(x) += y", "F(x, pemora_value? += y) distinct_denoted"},
      {"F(x, n? += 1) distinct", "F(x, n? += 1) distinct_denoted"},
      {"F(x, n? += 1) += 2", "F(x, n? += 1, pemora_value? += 2) distinct_denoted"},
      {"Q(x) distinct limit 5 :- P(x)", "Q(x) body=P(x) distinct_denoted limit_denoted=(5)"},
      {"F(x) limit 10 couldbe", "F(x) couldbe_denoted limit_denoted=(10)"},
      {"F(x) shouldbe cantbe couldbe", "F(x) cantbe_denoted couldbe_denoted shouldbe_denoted"},
      {"F(x) limit", "F(x) limit_denoted=()"},
      {"F(x) limit (10)", "F(x) limit_denoted=(10)"},
      {"F(x) limit 10 order_by y", "error: Could not parse expression of a value. @ 10 order_by y"},
      {"F(x) order_by y desc limit 3", "error: Could not parse expression of a value. @ y desc"},
      {"F(x) order_by y, z limit 3", "F(x) limit_denoted=(3) orderby_denoted=(y, z)"},
      {"Indistinct(x)", "Indistinct(x)"},
      {"@Engine(\"duckdb\")", "@Engine(\"duckdb\")"},
      {"R(m) :- (m Max= x :- P(x))", "R(m) body=m == combine(Max= x :- and(P(x)))"},
      {"P(x) :- A(x), B(x) | C(x)", "P(x) body=or(and(A(x), B(x)), C(x))"},
      {"P(x) :- ~A(x), x in [1, 2]", "P(x) body=and(not(and(A(x))), x in [1, 2])"},
  };
  // Indistinct is a name, not the distinct keyword, and an annotation such as @Engine parses as a
  // head.
  for (const Case& c : cases) EXPECT_EQ(rule_sketch(c.text), c.expected) << c.text;
  // The head's second field is the added pemora_value; its heritage is the text after the call,
  // leading space kept.
  auto aggregating = parse_rule(source("Count(x) += 1"));
  ASSERT_TRUE(aggregating);
  const Json& value = (*aggregating)["head"]["record"]["field_value"].as_array()[1]["value"];
  EXPECT_EQ(value["aggregation"]["expression_heritage"], Json(" += 1"));
  // A rule with no body and no denotation holds only head and full_text.
  EXPECT_EQ(outcome(parse_rule(source("P(1)"))),
            R"j({"head":{"predicate_name":"P","record":{"field_value":[{"field":0,"value":)j"
            R"j({"expression":)j"
            R"j({"literal":{"the_number":{"number":"1"}},"expression_heritage":"1"}}}]}},)j"
            R"j("full_text":"P(1)"})j");
}

TEST(ParseProposition, Errors) {
  // true is no proposition, a trailing comma leaves an empty conjunct, => does not chain, and head
  // aggregation is refused in a body.
  quorvel::testing::expect_parse_errors(
      {
          {"true", "Could not parse proposition.", "true"},
          {"A(x), B(x),", "Could not parse proposition.", ""},
          {"x + ", "Could not parse expression of a value.", ""},
          {"x.Y", "Could not parse proposition.", "x.Y"},
          {"if c then 1 else 2",
           "If-then-else clause is only supported as an expression, not as a proposition.",
           "if c then 1 else 2"},
          {"A(x) => B(x) => C(x)", "Could not parse expression of a value.", ""},
          {"F(n? += 1)", "Aggregation of fields is only allowed in the head of a rule.", "n? += 1"},
          {"m Max= x :- P(x) :- Q(x)", "String should have been split by :- in 1 or 2 pieces.",
           "x :- P(x) :- Q(x)"},
          {"m == combine x :- P(x)", "A combine needs an operator: `combine += x`.", "x"},
          // The list is read before the element, so its error is the one reported.
          {"x.Y in l.Z", "Subscript must be lowercase.", "l.Z"},
      },
      [](const SpanString& text) { return parse_proposition(text); });
  // A second :- inside a combine is reported at the combine's inner text, without braces or
  // keyword.
  quorvel::testing::expect_parse_errors(
      {
          {"Max{x :- P(x) :- Q(x)}", "String should have been split by :- in 1 or 2 pieces.",
           "x :- P(x) :- Q(x)"},
          {"combine Max= x :- P(x) :- Q(x)",
           "String should have been split by :- in 1 or 2 pieces.", "Max= x :- P(x) :- Q(x)"},
      },
      [](const SpanString& text) { return parse_expression(text); });
}

TEST(ParseRule, Errors) {
  // Most head errors point at the whole statement. couldbe cantbe fails though shouldbe cantbe
  // couldbe passes, a couldbe may not come before limit, and aggregation needs distinct.
  quorvel::testing::expect_parse_errors(
      {
          {"P(x) :- Q(x) :- R(x)", "Too many :- in a rule. Did you forget semicolon?",
           "P(x) :- Q(x) :- R(x)"},
          {"F(x) limit 1 limit 2", "Too many denotations.", "F(x) limit 1 limit 2"},
          {"F(x) couldbe cantbe", "Too many denotations or incorrect place.",
           "F(x) couldbe cantbe"},
          {"F(x) couldbe limit 10", "Too many denotations or incorrect place.",
           "F(x) couldbe limit 10"},
          {"F(x) limit (1), (2)", "Can not parse denotations when extracting.",
           "F(x) limit (1), (2)"},
          {"F(x) distinct extra", "Can not parse rule head. Something is wrong with distinct.",
           "F(x) distinct extra"},
          {"distinct F(x)", "Can not parse rule head. Something is wrong with distinct.",
           "distinct F(x)"},
          {"F(x))", "Parenthesis matches nothing.", ")"},
          {"F", "Found no call in rule head.", "F"},
          {"F[x]", "Found no call in rule head.", "F[x]"},
          {"Sort_order_by(x)", "Found no call in rule head.", "Sort_"},
          {"F(x", "Could not parse predicate call.", "F"},
          // The first character of an unclosed head, whole even when it takes several bytes.
          {"é(x", "Could not parse predicate call.", "é"},
          {"a F(x)", "Could not parse predicate call.", "a F(x)"},
          {"F(x) G(y)", "Unexpected text in the head of a rule.", "G(y)"},
          {"F(x, n? += 1)",
           "Aggregation appears in a non-distinct predicate. Did you forget distinct?",
           "F(x, n? += 1)"},
          {"P(x) :- if c then 1 else 2",
           "If-then-else clause is only supported as an expression, not as a proposition.",
           "if c then 1 else 2"},
          {"P(x_1)",
           "Variables starting with x_ are reserved to be Pemora compiler internal. Please use a "
           "different name.",
           "x_1"},
      },
      [](const SpanString& text) { return parse_rule(text); });
}

// The nesting limit applies inside a head's arguments too.
TEST(ParseRule, DeepNestingIsAnErrorNotACrash) {
  std::string text = "P(";
  for (int i = 0; i < 100000; ++i) text += "[";
  for (int i = 0; i < 100000; ++i) text += "]";
  text += ")";
  auto result = parse_rule(source(text));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "Expression is nested too deeply: the parser follows at most 256 levels of nesting.");
  // P( takes offsets 0 and 1, so the first bracket sits at 2, and the error lands on bracket 256,
  // at 2 + 255.
  EXPECT_EQ(result.error().location.start(), 2u + 255u);
  // Conditions nest through combines and negations; they count as well.
  std::string body = "P(x) :- ";
  // Each round adds a negation, a parenthesis and a Sum combine, so 200 rounds run past the limit.
  for (int i = 0; i < 200; ++i) body += "~(y == Sum{x :- ";
  body += "Q(x)";
  for (int i = 0; i < 200; ++i) body += "})";
  auto conditions = parse_rule(source(body));
  ASSERT_FALSE(conditions);
  EXPECT_EQ(conditions.error().message,
            "Expression is nested too deeply: the parser follows at most 256 levels of nesting.");
}

}  // namespace
}  // namespace quorvel::parser

namespace quorvel::parser {
namespace {

// Facts written plainly take a pass of their own: whenever it answers, its tree is the one the
// rule parser gives for the same text, and it leaves every other statement (every error too) to
// the rule parser.
TEST(ParsePlainFact, SameTreeAsTheRuleParserOrNone) {
  // These hold only literals, positional or named, inside one call. Quoted text may carry commas,
  // parentheses, :-, keywords and non-ASCII, spacing may vary, and names like Order_by_not, limits
  // or x only resemble keywords.
  const std::vector<std::string> plain = {
      "F()",
      "F( )",
      "Edge(1, 2)",
      "New(\"v769_4\", \"o0\", \"f769\")",
      "F(\"\", \"a, b\", \"(x\", \"x)\", \"a :- b\", \"limit 1 distinct\", \"order_by\")",
      "F(\"#x\", \"/* y\", \"\u00e9\", \"a\tb\", \"'\")",
      "F(-2, +3, 1.5, .5, 5., 1e3, 1e-3, 7u, 007)",
      "F(true, false, null)",
      "F(\n  1,\r\n  2\t,\f3\n)",
      "Order_by_not(1)",
      "limits(1)",
      "Distinct_2(1)",
      "x(1)",
      "F(a: 1)",
      "F(a: 1, b: \"x\", c: true, d: null, e: -2.5e1u)",
      "F( a :1 ,B_2:\"x, y: z\" )",
      "F(a: 1, a: 2)",
      "F(col0: 1, col1: 2)",
      "F(order: \"a :- b\")",
      "F('a', '', 'b \"c\" d', '\u00e9, (x')",
      "F(a: 'x', b: \"'\")",
  };
  // Anything beyond that goes to the rule parser: variables, nested or escaped values, extra or
  // missing items, denotations, bodies, keyword names, bad numbers and space outside the call.
  const std::vector<std::string> other = {
      "F",
      "F(x)",
      "F(Foo)",
      "F(x_1)",
      "F(a.b)",
      "F(1,)",
      "F(,1)",
      "F(1 2)",
      "F((1))",
      "F([1])",
      "F('a\\'b')",
      "F('a\\nb')",
      "F('a\nb')",
      "F('a''b')",
      "F('a)",
      "F(\"\"\"q\"\"\")",
      "F(\"a\nb\")",
      "F(\"a\"b)",
      "F(1e)",
      "F(-)",
      "F(e)",
      "F(inf)",
      "F(1)(2)",
      "F(1) distinct",
      "F(1) :- G(1)",
      "F(1) = 2",
      "F(a: 1, 2)",
      "F(1, a: 2)",
      "F(a:-1)",
      "F(a:=1)",
      "F(a: )",
      "F(a:)",
      "F(: 1)",
      "F(a b: 1)",
      "F(a: b)",
      "F(a: 1,)",
      "F(1a: 1)",
      "F(limit: 1)",
      "F(distinct: 1)",
      "F(x_order_by: 1)",
      "F(a.b: 1)",
      "F(a: 1: 2)",
      "order_by(1)",
      "Sort_order_by(1)",
      "limit(1)",
      "distinct(1)",
      "couldbe(1)",
      "1F(1)",
      "F (1)",
      " F(1)",
      "F(1) ",
      "(F(1))",
      "F(1))",
      "F(\"a\"",
      "@Limit(F, 1)",
      "a.b(1)",
      "F(1 -> 2)",
      "F(1-->2)",
      "F(\"x\" ++ \"y\")",
      "F(-(1))",
      "F(~1)",
  };
  for (const std::string& text : plain) {
    // Trees are compared through to_string_fmt(true), so the fact pass must match the rule
    // parser's tree exactly.
    const std::optional<Json> fact = parse_plain_fact(text);
    ASSERT_TRUE(fact.has_value()) << text;
    const ParseResult<Json> rule = parse_rule(SpanString(text));
    ASSERT_TRUE(rule.has_value()) << text;
    EXPECT_EQ(fact->to_string_fmt(true), rule->to_string_fmt(true)) << text;
  }
  // For these the fact pass only declines, leaving acceptance or the error to parse_rule.
  for (const std::string& text : other) {
    EXPECT_FALSE(parse_plain_fact(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace quorvel::parser
