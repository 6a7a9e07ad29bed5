/*
 * Tests three rewrites of a rule list held as JSON. dnf_rewrite multiplies disjunctive bodies out
 * into one rule per alternative. multi_body_aggregation_rewrite splits several distinct,
 * aggregating rules of one predicate into auxiliary rules and one gathering rule.
 * rewrite_aggregations_as_expressions turns aggregations into calls of their function. Inputs are
 * written as JSON text by small string builders and read with testing::json, and every rewrite is
 * checked to leave its input unchanged.
 */
#include "parser/rewrite.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/json_reader.h"

namespace quorvel::parser {
namespace {

using testing::json;

// A predicate with no fields, used as a leaf conjunct that shapes identifies by name alone.
std::string call(std::string_view name) {
  return R"({"predicate":{"predicate_name":")" + std::string(name) +
         R"(","record":{"field_value":[]}}})";
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : ",") + part;
  return out;
}
std::string conjunction(const std::vector<std::string>& parts) {
  return R"({"conjunction":{"conjunct":[)" + joined(parts) + "]}}";
}
std::string disjunction(const std::vector<std::string>& parts) {
  return R"({"disjunction":{"disjunct":[)" + joined(parts) + "]}}";
}
// The full_text "Head :- ..." is the text an error of the rule is located at. An empty body string
// leaves out "body" and makes the rule a fact.
std::string rule(std::string_view head, const std::string& body) {
  std::string text = R"({"head":{"predicate_name":")" + std::string(head) +
                     R"(","record":{"field_value":[]}},"full_text":")" + std::string(head) +
                     R"( :- ...")";
  if (!body.empty()) text += R"(,"body":)" + body;
  return text + "}";
}

// Each rule as "Head:" and its conjuncts, a predicate by its name and anything else as "?".
std::vector<std::string> shapes(const Json& rules) {
  std::vector<std::string> out;
  for (const Json& r : rules.as_array()) {
    std::string shape = r.at("head").at("predicate_name").as_str() + ":";
    if (const Json* body = r.find("body")) {
      for (const Json& conjunct : body->at("conjunction").at("conjunct").as_array()) {
        const Json* predicate = conjunct.find("predicate");
        shape += predicate != nullptr ? predicate->at("predicate_name").as_str() : "?";
      }
    }
    out.push_back(shape);
  }
  return out;
}

// On failure it records the message and returns an empty array, so the following comparison fails
// with shapes of nothing instead of throwing.
Json dnf(const Json& rules) {
  ParseResult<Json> result = dnf_rewrite(rules);
  if (!result) ADD_FAILURE() << result.error().message;
  return result.value_or(Json::empty_array());
}

TEST(DnfRewrite, MultipliesBodiesOutInWrittenOrder) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> expected;
  };
  // A single call comes out as a one-conjunct conjunction. In a product the first factor varies
  // slowest, so (A|B),(C|D) gives AC, AD, BC, BD.
  const Case cases[] = {
      {"single call", call("A"), {"P:A"}},
      {"two-way", disjunction({call("A"), call("B")}), {"P:A", "P:B"}},
      {"product, first factor slowest",
       conjunction({disjunction({call("A"), call("B")}), disjunction({call("C"), call("D")})}),
       {"P:AC", "P:AD", "P:BC", "P:BD"}},
      {"| binds looser than ,",
       disjunction({call("A"), conjunction({call("B"), call("C")})}),
       {"P:A", "P:BC"}},
      {"nested conjunctions flatten",
       conjunction({conjunction({call("A"), call("B")}), call("C")}),
       {"P:ABC"}},
      {"three levels",
       conjunction({call("A"),
                    disjunction({call("B"),
                                 conjunction({call("C"), disjunction({call("D"), call("E")})})})}),
       {"P:AB", "P:ACD", "P:ACE"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shapes(dnf(json("[" + rule("P", c.body) + "]"))), c.expected) << c.name;
  }
}

TEST(DnfRewrite, KeepsRuleOrderAndEverythingButTheBody) {
  // A fact, a two-way rule, then another rule; the input stays as it was.
  const Json input =
      json("[" + rule("F", "") + "," + rule("P", disjunction({call("A"), call("B")})) + "," +
           rule("Q", call("C")) + "]");
  // The copy shows the rewrite built new rules instead of changing the input.
  const Json before = input;
  Json output = dnf(input);
  EXPECT_EQ(input, before);
  EXPECT_EQ(shapes(output), (std::vector<std::string>{"F:", "P:A", "P:B", "Q:C"}));
  // A fact passes through whole, and both alternatives of P keep P's head and its full_text.
  EXPECT_EQ(output.as_array()[0], input.as_array()[0]);
  for (int index : {1, 2}) {
    EXPECT_EQ(output.as_array()[index].at("head"), input.as_array()[1].at("head"));
    EXPECT_EQ(output.as_array()[index].at("full_text").as_str(), "P :- ...");
  }
}

// The IsNull field wraps a combine whose body is B|C. It stays one conjunct, so the rule is not
// split in two.
TEST(DnfRewrite, LeavesAreNotLookedInto) {
  // A disjunction inside a negation (or a combine) is a leaf and stays as written.
  const std::string negation =
      R"({"predicate":{"predicate_name":"IsNull","record":{"field_value":[{"field":0,"value":{"expression":{"combine":)" +
      disjunction({call("B"), call("C")}) + "}}}]}}}";
  Json output = dnf(json("[" + rule("P", conjunction({call("A"), negation})) + "]"));
  ASSERT_EQ(output.as_array().size(), 1u);
  EXPECT_EQ(output.as_array()[0].at("body").at("conjunction").at("conjunct").as_array()[1],
            json(negation));
}

TEST(DnfRewrite, DeepNestingNeedsNoRecursion) {
  Json body = json(call("A"));
  // 100000 levels alternate conjunction and disjunction, each with one part, around A. A rewrite
  // recursing once per level could run out of stack at this depth.
  for (int depth = 0; depth < 100000; ++depth) {
    Json parts = Json::empty_array();
    parts.push_back(std::move(body));
    Json inner = Json::empty_object();
    bool conjunction_level = depth % 2 == 0;
    inner.set(conjunction_level ? "conjunct" : "disjunct", std::move(parts));
    body = Json::empty_object();
    body.set(conjunction_level ? "conjunction" : "disjunction", std::move(inner));
  }
  // The placeholder body is replaced on the parsed rule, so the deep tree is never written out as
  // text and read back.
  Json input = json("[" + rule("P", "{}") + "]");
  input.as_array_mut()[0].set("body", std::move(body));
  EXPECT_EQ(shapes(dnf(input)), std::vector<std::string>{"P:A"});
}

// n conjuncts, each a two-way disjunction: 2^n alternatives.
Json two_way_conjunction(int n) {
  std::vector<std::string> parts;
  for (int index = 0; index < n; ++index) {
    parts.push_back(
        disjunction({call("A" + std::to_string(index)), call("B" + std::to_string(index))}));
  }
  return json("[" + rule("P", conjunction(parts)) + "]");
}

TEST(DnfRewrite, CapsTheRulesOneStatementExpandsInto) {
  // 2^13 = 8192 alternatives stay under the cap of 10000.
  EXPECT_EQ(dnf(two_way_conjunction(13)).as_array().size(), 8192u);

  // 2^14 = 16384 is already over the cap. 2^64 could never be built, so a success within the time
  // bound shows the count is checked before any rule is made.
  for (int n : {14, 30, 64}) {
    auto start = std::chrono::steady_clock::now();
    ParseResult<Json> result = dnf_rewrite(two_way_conjunction(n));
    ASSERT_FALSE(result) << n;
    EXPECT_EQ(result.error().message,
              "The disjunctions of this rule multiply out to more than 10000 rules: split it into "
              "smaller rules, or give a group of alternatives a predicate of its own.");
    // The error is located at the rule's full_text.
    EXPECT_EQ(result.error().location.view(), "P :- ...");
    // Refused before anything is built (a loose bound, not a timing test).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }

  // The cap counts alternatives, also those of one wide disjunction.
  std::vector<std::string> wide;
  // 10001 alternatives of one disjunction are refused and 10000 accepted, so the cap allows
  // exactly 10000.
  for (int index = 0; index <= 10000; ++index) wide.push_back(call("A"));
  EXPECT_FALSE(dnf_rewrite(json("[" + rule("P", disjunction(wide)) + "]")));
  wide.pop_back();
  EXPECT_EQ(dnf(json("[" + rule("P", disjunction(wide)) + "]")).as_array().size(), 10000u);
}

// ---- Multi-body aggregation ----

// A head field: positional (an Int name) or named, plain or aggregated.
std::string field(std::string_view name, std::string_view expression) {
  return R"({"field":)" + std::string(name) + R"(,"value":{"expression":)" +
         std::string(expression) + "}}";
}
std::string aggregated(std::string_view name, std::string_view operator_text,
                       std::string_view argument, std::string_view heritage) {
  return R"({"field":)" + std::string(name) + R"(,"value":{"aggregation":{"operator":")" +
         std::string(operator_text) + R"(","argument":)" + std::string(argument) +
         R"(,"expression_heritage":")" + std::string(heritage) + R"("}}})";
}
std::string variable(std::string_view name) {
  return R"({"variable":{"var_name":")" + std::string(name) + R"("},"expression_heritage":")" +
         std::string(name) + R"("})";
}
// The body is one call of the named predicate. distinct adds "distinct_denoted":true, and extra is
// raw JSON members appended to the rule, so it must start with a comma.
std::string head_rule(std::string_view name, const std::vector<std::string>& fields,
                      std::string_view body, std::string_view full_text, bool distinct = true,
                      std::string_view extra = "") {
  return R"({"head":{"predicate_name":")" + std::string(name) + R"(","record":{"field_value":[)" +
         joined(fields) + R"(]}},"body":{"conjunction":{"conjunct":[)" + call(body) +
         R"(]}},"full_text":")" + std::string(full_text) + "\"" +
         (distinct ? R"(,"distinct_denoted":true)" : "") + std::string(extra) + "}";
}

TEST(MultiBodyAggregation, SplitsIntoAuxiliaryAndGatheringRules) {
  // Two distinct Total rules aggregate field s by "+", with a non-distinct Other rule between
  // them, and the second Total rule also carries limit_denoted.
  const Json input = json(
      "[" +
      head_rule("Total", {aggregated(R"("s")", "+", variable("x"), "+= x")}, "A",
                "Total(s? += x) distinct :- A(x)") +
      "," + head_rule("Other", {field("0", variable("x"))}, "C", "Other(x) :- C(x)", false) + "," +
      head_rule("Total", {aggregated(R"("s")", "+", variable("y"), "+= y")}, "B",
                "Total(s? += y) distinct :- B(y)", true, R"(,"limit_denoted":{})") +
      "]");
  const Json before = input;
  ParseResult<Json> output = multi_body_aggregation_rewrite(input);
  ASSERT_TRUE(output) << output.error().message;
  EXPECT_EQ(input, before);
  // Each Total rule becomes a Total_MultBodyAggAux rule in place. Its aggregated field is replaced
  // by the plain argument, distinct_denoted is dropped, and any other member such as limit_denoted
  // is kept. The gathering rule comes after all of them, Other included.
  const Json expected = json(
      "[" +
      std::string(R"({"head":{"predicate_name":"Total_MultBodyAggAux","record":{"field_value":[)") +
      field(R"("s")", variable("x")) + R"(]}},"body":{"conjunction":{"conjunct":[)" + call("A") +
      R"j(]}},"full_text":"Total(s? += x) distinct :- A(x)"},)j" +
      head_rule("Other", {field("0", variable("x"))}, "C", "Other(x) :- C(x)", false) + "," +
      R"({"head":{"predicate_name":"Total_MultBodyAggAux","record":{"field_value":[)" +
      field(R"("s")", variable("y")) + R"(]}},"body":{"conjunction":{"conjunct":[)" + call("B") +
      R"j(]}},"full_text":"Total(s? += y) distinct :- B(y)","limit_denoted":{}},)j" +
      // The gathering rule: the first rule's aggregation over the variable named after the field,
      // the last rule's text.
      R"({"head":{"predicate_name":"Total","record":{"field_value":[)" +
      R"({"field":"s","value":{"aggregation":{"operator":"+","argument":{"variable":{"var_name":"s"}},"expression_heritage":"+= x"}}}]}},)" +
      R"("body":{"conjunction":{"conjunct":[{"predicate":{"predicate_name":"Total_MultBodyAggAux","record":{"field_value":[)" +
      R"({"field":"s","value":{"expression":{"variable":{"var_name":"s"}}}}]}}}]}},)" +
      R"j("full_text":"Total(s? += y) distinct :- B(y)","distinct_denoted":true}])j");
  EXPECT_EQ(output->to_string_fmt(true), expected.to_string_fmt(true));
}

// Only a rule whose head is P and whose body is exactly one call of P_MultBodyAggAux counts as
// gathering. In the output that is the third rule.
TEST(MultiBodyAggregation, TheGatheringRuleIsKnownByItsShape) {
  const Json input = json("[" +
                          head_rule("Total", {aggregated(R"("s")", "+", variable("x"), "+= x")},
                                    "A", "Total(s? += x) distinct :- A(x)") +
                          "," +
                          head_rule("Total", {aggregated(R"("s")", "+", variable("y"), "+= y")},
                                    "B", "Total(s? += y) distinct :- B(y)") +
                          "]");
  ParseResult<Json> output = multi_body_aggregation_rewrite(input);
  ASSERT_TRUE(output);
  std::vector<bool> gathering;
  for (const Json& rule : output->as_array()) gathering.push_back(is_gathering_rule(rule));
  EXPECT_EQ(gathering, (std::vector<bool>{false, false, true}));
  // A rule of another predicate that reads the auxiliary, and one with a second conjunct.
  EXPECT_FALSE(is_gathering_rule(json(R"({"head":{"predicate_name":"Other"},"body":{"conjunction":)"
                                      R"({"conjunct":[)" +
                                      call("Total_MultBodyAggAux") + "]}}}")));
  EXPECT_FALSE(is_gathering_rule(json(R"({"head":{"predicate_name":"Total"},"body":{"conjunction":)"
                                      R"({"conjunct":[)" +
                                      call("Total_MultBodyAggAux") + "," + call("A") + "]}}}")));
  // A rule with no body is not a gathering rule.
  EXPECT_FALSE(is_gathering_rule(json(R"({"head":{"predicate_name":"Total"}})")));

  // The suffix is stripped only where it ends the name, even when nothing is left before it. A
  // name where it is followed by more text stays whole.
  EXPECT_EQ(split_predicate_name("Total_MultBodyAggAux"), "Total");
  EXPECT_EQ(split_predicate_name("Total"), "Total");
  EXPECT_EQ(split_predicate_name("_MultBodyAggAux"), "");
  EXPECT_EQ(split_predicate_name("Total_MultBodyAggAux_x"), "Total_MultBodyAggAux_x");
}

TEST(MultiBodyAggregation, PositionalFieldsPassThroughUnderTheirNumber) {
  // Count(x, n? += 1) distinct :- A(x) and the same over B(x).
  const std::string one = R"({"literal":{"the_number":{"number":"1"}},"expression_heritage":"1"})";
  const Json input =
      json("[" +
           head_rule("Count", {field("0", variable("x")), aggregated(R"("n")", "+", one, "+= 1")},
                     "A", "Count(x, n? += 1) distinct :- A(x)") +
           "," +
           head_rule("Count", {field("0", variable("x")), aggregated(R"("n")", "+", one, "+= 1")},
                     "B", "Count(x, n? += 1) distinct :- B(x)") +
           "]");
  ParseResult<Json> output = multi_body_aggregation_rewrite(input);
  ASSERT_TRUE(output);
  ASSERT_EQ(output->as_array().size(), 3u);
  const Json& auxiliary = output->as_array()[0].at("head").at("record").at("field_value");
  // The positional field keeps number 0 in the auxiliary head, and the aggregated n becomes the
  // plain value 1.
  EXPECT_EQ(auxiliary, json("[" + field("0", variable("x")) + "," + field(R"("n")", one) + "]"));
  const Json& gathering = output->as_array()[2];
  // In the gathering head the positional field reads a variable whose var_name is the Int 0, which
  // as_var_name gives back as "0".
  EXPECT_EQ(gathering.at("head").at("record").at("field_value").as_array()[0],
            json(R"({"field":0,"value":{"expression":{"variable":{"var_name":0}}}})"));
  EXPECT_EQ(gathering.at("head")
                .at("record")
                .at("field_value")
                .as_array()[0]
                .at("value")
                .at("expression")
                .at("variable")
                .at("var_name")
                .as_var_name(),
            "0");
}

TEST(MultiBodyAggregation, LeavesOtherProgramsAlone) {
  const std::string plain = head_rule("P", {field("0", variable("x"))}, "A", "P(x) :- A(x)", false);
  const std::string distinct =
      head_rule("P", {field("0", variable("x"))}, "B", "P(x) distinct :- B(x)");
  // The rewrite applies to a predicate only when it has more than one rule and its first rule is
  // distinct. Each of these lists comes back equal to its input.
  const std::string cases[] = {
      "[" + plain + "," + plain + "]",     // not distinct
      "[" + distinct + "]",                // distinct, one rule
      "[" + plain + "," + distinct + "]",  // only the first rule decides
  };
  for (const std::string& rules : cases) {
    ParseResult<Json> output = multi_body_aggregation_rewrite(json(rules));
    ASSERT_TRUE(output);
    EXPECT_EQ(*output, json(rules));
  }
}

TEST(MultiBodyAggregation, ReportsInconsistentRules) {
  const auto sum = [](std::string_view operator_text, std::string_view name,
                      std::string_view argument) {
    return aggregated(name, operator_text, variable(argument), "op");
  };
  struct Case {
    const char* name;
    std::vector<std::string> second_fields;
    bool second_distinct;
    std::optional<std::string_view> message;
  };
  // The second rule must match the first in operator, field names, field count and which fields
  // aggregate, but its argument may differ. A non-distinct second rule gives the distinct error
  // instead.
  const Case cases[] = {
      {"same operator, other argument", {sum("+", R"("s")", "y")}, true, std::nullopt},
      {"other operator", {sum("Max", R"("s")", "x")}, true, "Signature differs for bodies."},
      {"other field name", {sum("+", R"("t")", "x")}, true, "Signature differs for bodies."},
      {"not aggregated", {field(R"("s")", variable("x"))}, true, "Signature differs for bodies."},
      {"one field more",
       {sum("+", R"("s")", "x"), field("1", variable("x"))},
       true,
       "Signature differs for bodies."},
      {"not distinct",
       {field(R"("s")", variable("x"))},
       false,
       "Inconsistency in distinct denoting."},
  };
  for (const Case& c : cases) {
    const std::string first = head_rule("T", {sum("+", R"("s")", "x")}, "A", "first");
    const std::string second = head_rule("T", c.second_fields, "B", "second", c.second_distinct);
    // A third rule that is not distinct is never reached when the second one fails.
    const std::string third =
        head_rule("T", {sum("+", R"("s")", "x")}, "C", "third", !c.message.has_value());
    ParseResult<Json> output =
        multi_body_aggregation_rewrite(json("[" + first + "," + second + "," + third + "]"));
    if (!c.message) {
      EXPECT_TRUE(output) << c.name;
      continue;
    }
    ASSERT_FALSE(output) << c.name;
    EXPECT_EQ(output.error().message, *c.message) << c.name;
    // The error shows its own copy of the predicate name or of the rule's text, nothing around it.
    const bool distinct_error = std::string_view(*c.message).starts_with("Inconsistency");
    // A signature error is located at the rule's full_text ("second"), a distinct error at the
    // predicate name "T".
    EXPECT_EQ(output.error().location.view(), distinct_error ? "T" : "second") << c.name;
    // Heritage equal to the view shows the location holds its own copy of that text.
    EXPECT_EQ(output.error().location.heritage(), output.error().location.view()) << c.name;
  }
}

TEST(MultiBodyAggregation, StripsOnlyTheHeritageOfAggregations) {
  const Json fields = json("[" + field("0", variable("x")) + "," +
                           aggregated(R"("s")", "+", variable("x"), "+= x") + "]");
  // Only the aggregation's expression_heritage goes. The variable inside it and the plain field
  // keep theirs.
  EXPECT_EQ(strip_aggregation_heritage(fields),
            json("[" + field("0", variable("x")) +
                 R"(,{"field":"s","value":{"aggregation":{"operator":"+","argument":)" +
                 variable("x") + "}}}]"));
}

// ---- Aggregations as expressions ----

TEST(AggregationsAsExpressions, BecomeCallsOfTheirFunction) {
  // "+" and "++" get an "Agg" prefix, "*" is backquoted, a name such as Max is used as it is, and
  // an empty operator gives an empty name.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"+", "Agg+"}, {"++", "Agg++"}, {"*", "`*`"}, {"Max", "Max"}, {"", ""}};
  for (const auto& [operator_text, function] : cases) {
    const Json input = json(
        "[" +
        head_rule("F", {aggregated(R"("s")", operator_text, variable("y"), "op= y")}, "A", "t") +
        "]");
    const Json before = input;
    Json output = rewrite_aggregations_as_expressions(input);
    EXPECT_EQ(input, before);
    // The argument becomes field 0 of a call wrapped in "aggregation". The aggregation's heritage
    // is copied to both the call and the wrapper.
    const Json expected_value =
        json(R"({"aggregation":{"expression":{"call":{"predicate_name":")" + std::string(function) +
             R"(","record":{"field_value":[{"field":0,"value":{"expression":)" + variable("y") +
             R"(}}]}},"expression_heritage":"op= y"},"expression_heritage":"op= y"}})");
    EXPECT_EQ(
        output.as_array()[0].at("head").at("record").at("field_value").as_array()[0].at("value"),
        expected_value)
        << operator_text;
  }
}

TEST(AggregationsAsExpressions, ReachesAggregationsInsideArguments) {
  // An aggregated value whose argument holds a combine with its own aggregated head.
  const std::string combine =
      R"({"combine":{"head":{"predicate_name":"Combine","record":{"field_value":[)" +
      aggregated(R"("pemora_value")", "Min", variable("z"), "Min= z") +
      R"(]}}},"expression_heritage":"c"})";
  const Json input =
      json("[" + head_rule("F", {aggregated(R"("s")", "+", combine, "+= c")}, "A", "t") + "]");
  const std::string text = rewrite_aggregations_as_expressions(input).to_string_fmt(false);
  // No "operator" key may remain anywhere in the output, and calls of both Agg+ and Min must
  // appear.
  EXPECT_EQ(text.find("\"operator\""), std::string::npos) << text;
  EXPECT_NE(text.find(R"("predicate_name":"Agg+")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("predicate_name":"Min")"), std::string::npos) << text;

  const Json plain = json("[" + head_rule("P", {field("0", variable("x"))}, "A", "t") + "]");
  // A rule list without aggregations comes back equal.
  EXPECT_EQ(rewrite_aggregations_as_expressions(plain), plain);
}

}  // namespace
}  // namespace quorvel::parser
