// The expression builders and readers of rule translation, on small trees written as JSON.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "compiler/rule_translate/expression_readers.h"
#include "parser/expression_builders.h"
#include "structure_text.h"
#include "support/fault.h"
#include "testing/json_reader.h"

namespace quorvel::compiler::rule_translate {
namespace {

using parser::Json;
using parser::make_equality;
using parser::make_subscript;
using parser::make_var_expr;
using parser::value_of_unnested;
using testing::expression_text;

// Reads JSON text into a parser::Json with the test reader, to write expected trees by hand.
Json json(std::string_view text) { return quorvel::testing::JsonReader(text).read(); }

Json var(std::string_view name) { return make_var_expr(name); }

// The expression of the first head field of a one-rule program "Q(v: EXPRESSION);".
Json parsed(std::string_view expression) {
  // Returns the null rule as it is when the program yields none.
  Json rule = testing::first_rule("Q(v: " + std::string(expression) + ");");
  if (rule.is_null()) return rule;
  return rule.at("head")
      .at("record")
      .at("field_value")
      .as_array()
      .front()
      .at("value")
      .at("expression");
}

TEST(ExpressionBuilders, Shapes) {
  EXPECT_EQ(var("x"), json(R"({"variable": {"var_name": "x"}})"));
  // An equality is a call to "==" with the fields left and right; a subscript holds the record and
  // the field name as a symbol literal; ValueOfUnnested takes the variable as positional field 0.
  EXPECT_EQ(make_equality(var("a"), json("1")),
            json(R"({"call": {"predicate_name": "==", "record": {"field_value": [
                  {"field": "left", "value": {"expression": {"variable": {"var_name": "a"}}}},
                  {"field": "right", "value": {"expression": 1}}]}}})"));
  EXPECT_EQ(make_subscript(var("r"), "f"),
            json(R"({"subscript": {"record": {"variable": {"var_name": "r"}},
                  "subscript": {"literal": {"the_symbol": {"symbol": "f"}}}}})"));
  EXPECT_EQ(value_of_unnested("x_4"),
            json(R"({"call": {"predicate_name": "ValueOfUnnested", "record": {"field_value": [
                  {"field": 0, "value": {"expression": {"variable": {"var_name": "x_4"}}}}]}}})"));
}

TEST(ExpressionBuilders, EqualityOwnsCopiesOfItsSides) {
  Json left = var("a");
  Json condition = make_equality(left, var("b"));
  // Reassigning left after the call leaves the condition as it was, so the equality holds its own
  // copies.
  left = var("changed");
  EXPECT_EQ(expression_text(condition), "(a == b)");
}

TEST(ExpressionReaders, VariableNameOfTheNodeItself) {
  EXPECT_EQ(
      extract_var_name(json(R"({"variable": {"var_name": "x"}, "expression_heritage": "x"})")),
      "x");
  // A numeric var_name is read as its text, so 7 gives "7"; a boolean one gives no name.
  EXPECT_EQ(extract_var_name(json(R"({"variable": {"var_name": 7}})")), "7");
  EXPECT_EQ(extract_var_name(json(R"({"variable": {"var_name": true}})")), std::nullopt);
  // Only the node itself is looked at: a call around a variable, or an array, has no name of its
  // own.
  EXPECT_EQ(extract_var_name(parsed("F(x)")), std::nullopt);
  EXPECT_EQ(extract_var_name(json("[]")), std::nullopt);
  // A variable without var_name, or a "variable" key that is not an object, throws support::Fault
  // instead of giving no name.
  EXPECT_THROW(static_cast<void>(extract_var_name(json(R"({"variable": {}})"))), support::Fault);
  EXPECT_THROW(static_cast<void>(extract_var_name(json(R"({"variable": 5})"))), support::Fault);
}

TEST(ExpressionReaders, CountAndSize) {
  // Four: the bare x, the one in F, and both x inside the aggregation, which is entered.
  EXPECT_EQ(count_variable(parsed("x + F(x, y) + Sum{x :- P(x)}"), "x"), 4u);
  // The numeric var_name 7 matches "7"; the second element has no var_name and is not counted.
  EXPECT_EQ(count_variable(json(R"([{"variable": {"var_name": 7}}, {"variable": 7}])"), "7"), 1u);
  EXPECT_THROW(static_cast<void>(count_variable(json(R"({"variable": {"var_name": []}})"), "x")),
               support::Fault);

  // expression_size counts objects only: {} is 1, scalars and arrays themselves 0, so [{}, {}] is
  // 2, {"a": {"b": {}}} is 3, and a variable expression is 2 (itself and its "variable" object).
  EXPECT_EQ(expression_size(json("{}")), 1u);
  EXPECT_EQ(expression_size(json(R"("text")")), 0u);
  EXPECT_EQ(expression_size(json("5")), 0u);
  EXPECT_EQ(expression_size(json("[]")), 0u);
  EXPECT_EQ(expression_size(json("[{}, {}]")), 2u);
  EXPECT_EQ(expression_size(json(R"({"a": {"b": {}}})")), 3u);
  EXPECT_EQ(expression_size(var("x")), 2u);
}

TEST(ExpressionReaders, VariablesAndNullsAnywhere) {
  // Any "variable" key counts, even one that is not an object, and aggregations inside lists are
  // searched; the string "x" in a record is not a variable.
  EXPECT_TRUE(has_variable_deep(json(R"({"variable": 5})")));
  EXPECT_TRUE(has_variable_deep(parsed("[1, Sum{x :- P(x)}]")));
  EXPECT_FALSE(has_variable_deep(parsed("[1, {a: \"x\"}]")));

  EXPECT_TRUE(holds_null_literal(parsed("F(1, null)")));
  EXPECT_TRUE(holds_null_literal(parsed("[1, null]")));
  // A null literal is found in call arguments, in lists and inside an aggregation's body.
  EXPECT_TRUE(holds_null_literal(parsed("Sum{x :- P(x), x == null}")));
  EXPECT_TRUE(holds_null_literal(json(R"({"literal": {"null": 1}})")));
  EXPECT_FALSE(holds_null_literal(parsed("5")));
  // A literal that is not a null, beside an unrelated array, holds none.
  EXPECT_FALSE(holds_null_literal(json(R"({"literal": 1, "a": [2]})")));
}

TEST(ExpressionReaders, MentionedVariables) {
  struct Case {
    std::string expression;
    bool enter_combines;
    bool skip_root_variable;
    NameSet expected;
  };
  // "x" with the root variable skipped gives nothing, while F(x) still gives x, since only a root
  // that is itself a variable is skipped; the aggregation's x is added only when combines are
  // entered.
  const Case cases[] = {
      {"x", false, true, {}},
      {"x", false, false, {"x"}},
      {"F(x)", false, true, {"x"}},
      {"y + Sum{x + y :- P(x)}", false, false, {"y"}},
      {"y + Sum{x + y :- P(x)}", true, false, {"x", "y"}},
  };
  for (const Case& row : cases) {
    NameSet names;
    all_mentioned_variables_full(parsed(row.expression), names, row.enter_combines,
                                 row.skip_root_variable);
    EXPECT_EQ(names, row.expected) << row.expression;
  }
  // Names are added to what the set holds; an empty name is never added.
  NameSet names{"kept"};
  // A variable without var_name is passed over here without a fault, unlike in extract_var_name,
  // and the numeric name 3 is added as "3".
  all_mentioned_variables_full(
      json(R"([{"variable": {"var_name": ""}}, {"variable": {"var_name": 3}},
                                         {"variable": {}}])"),
      names, false, false);
  EXPECT_EQ(names, (NameSet{"3", "kept"}));
  // A variable expression is read whole, also where something beside or inside its variable
  // mentions more: with the root's own variable skipped, the others still count.
  const Case trees[] = {
      {R"({"variable": {"var_name": 7}, "expression_heritage": "x"})", false, false, {"7"}},
      {R"({"variable": {"var_name": ""}})", false, false, {}},
      {R"({"variable": {"var_name": "x"}, "b": {"variable": {"var_name": "z"}}})",
       false,
       true,
       {"z"}},
      {R"({"variable": {"var_name": "x", "b": [{"variable": {"var_name": "z"}}]}})",
       false,
       false,
       {"x", "z"}},
      {R"({"variable": {"var_name": "x"}, "combine": {"variable": {"var_name": "z"}}})",
       false,
       false,
       {"x"}},
  };
  // In the third tree only the root's x is skipped and the sibling z still counts; in the fourth
  // an array inside the variable object is searched; in the fifth the "combine" key is not
  // entered.
  for (const Case& row : trees) {
    NameSet found;
    all_mentioned_variables_full(json(row.expression), found, row.enter_combines,
                                 row.skip_root_variable);
    EXPECT_EQ(found, row.expected) << row.expression;
  }
}

TEST(ExpressionReaders, ReplaceVariable) {
  Json tree = parsed("x + x");
  // Each x becomes the replacement, and the x inside the replacement is not replaced again: the
  // result is ((x + 1) + (x + 1)).
  replace_variable("x", parsed("x + 1"), tree);
  EXPECT_EQ(expression_text(tree), "((x + 1) + (x + 1))");

  // The replaced object goes whole, with its "expression_heritage".
  tree = parsed("F(x, y)");
  // The whole expression object at that place is replaced, so afterwards it equals var("z")
  // exactly, with no heritage of the old one.
  replace_variable("x", var("z"), tree);
  EXPECT_EQ(
      tree.at("call").at("record").at("field_value").as_array()[0].at("value").at("expression"),
      var("z"));

  tree = json(R"([{"variable": {"var_name": 7}}, {"combine": {"variable": {"var_name": "7"}}}])");
  // The numeric var_name 7 matches "7", and replacement does enter a "combine" key.
  replace_variable("7", var("q"), tree);
  EXPECT_EQ(
      tree,
      json(R"([{"variable": {"var_name": "q"}}, {"combine": {"variable": {"var_name": "q"}}}])"));

  // The places variable_places finds are the ones replace_variable fills.
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"x + x", 2}, {"F(x, G(x + 1), y)", 2}, {"y", 0}, {"x", 1}};
  for (const auto& [text, count] : cases) {
    Json replaced = parsed(text);
    replace_variable("x", parsed("x + 1"), replaced);
    Json filled = parsed(text);
    std::vector<Json*> places;
    // variable_places collects a pointer to each place holding x: two in "F(x, G(x + 1), y)", none
    // in "y".
    variable_places("x", filled, places);
    EXPECT_EQ(places.size(), count) << text;
    for (Json* place : places) *place = parsed("x + 1");
    // Filling each place by hand gives the same tree as replace_variable.
    EXPECT_EQ(filled, replaced) << text;
  }
}

TEST(ExpressionReaders, DeepTreesDoNotDeepenTheStack) {
  Json tree = var("x");
  for (int depth = 0; depth < 200000; ++depth) {
    Json outer = Json::empty_object();
    outer.set("n", std::move(tree));
    tree = std::move(outer);
  }
  EXPECT_EQ(count_variable(tree, "x"), 1u);
  // 200000 wrappers, plus the variable expression and its "variable" object, give 200002.
  EXPECT_EQ(expression_size(tree), 200002u);
  EXPECT_TRUE(has_variable_deep(tree));
  EXPECT_FALSE(holds_null_literal(tree));
  NameSet names;
  all_mentioned_variables_full(tree, names, false, false);
  EXPECT_EQ(names, (NameSet{"x"}));
  // The replacement is found and made at the bottom of the 200000 levels, where y is then counted
  // once.
  replace_variable("x", var("y"), tree);
  EXPECT_EQ(count_variable(tree, "y"), 1u);
}

}  // namespace
}  // namespace quorvel::compiler::rule_translate
