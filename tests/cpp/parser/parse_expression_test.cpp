// Literals, variables, expressions, calls and records, each parsed from a text of its own.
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

// One input text and the text its parse should print, as outcome or sketch renders it.
struct Case {
  std::string text;
  std::string expected;
};

// outcome prints a parse as its JSON text, as none when the parser declines the text, or as
// "error: message @ location" when it fails.
std::string literal(std::string_view text) { return outcome(parse_literal(source(text))); }
// sketch prints the tree compactly: binary calls in parentheses, lists in brackets, other calls as
// name(args).
std::string expression(std::string_view text) { return sketch(parse_expression(source(text))); }

// A number keeps its text, with its sign, leading zeros and exponent. A trailing u is dropped, and
// the escaped three-byte sign, with or without u, is read as -1.
TEST(ParseLiteral, NumbersAreKeptAsWritten) {
  const std::vector<Case> cases = {
      {"1.5", "1.5"},
      {"1e3", "1e3"},
      {"-3", "-3"},
      {"+2", "+2"},
      {"007", "007"},
      {"1e400", "1e400"},
      {".5", ".5"},
      {"5.", "5."},
      {"7u", "7"},
      {"1.5u", "1.5"},
      {"2E-7", "2E-7"},
      {"\xE2\x88\x9E", "-1"},
      {"\xE2\x88\x9Eu", "-1"},
      {"inf", "inf"},
      {"Infinity", "Infinity"},
      {"NaN", "NaN"},
      {"-inf", "-inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(literal(c.text), R"({"the_number":{"number":")" + c.expected + R"("}})") << c.text;
  }
  // A lone exponent, dot or u is no number, and neither is a sign before that three-byte sign,
  // digit separators, hex, two numbers or letters mixed in. The literal parser declines all of
  // these.
  for (std::string_view text :
       {"1e", ".", "u", "-\xE2\x88\x9E", "1_000", "0x1F", "1 2", "aB", "1a"}) {
    EXPECT_EQ(literal(text), "none") << text;
  }
}

// Single-quoted text decodes escapes. A byte run that is not valid UTF-8 gives one replacement per
// maximal subpart, and a surrogate or a code point past the Unicode range is dropped. A short or
// non-hex escape keeps its characters without the backslash. Expected values are JSON text, so a
// backslash kept in the value shows doubled.
TEST(ParseLiteral, StringsInThreeQuotings) {
  const std::vector<Case> cases = {
      {R"("a\n")", R"(a\\n)"},  // double quotes keep backslashes
      {R"('a\n')", R"(a\n)"},
      {R"('a\')", R"(a\\)"},
      {R"('\"\'\\\r\t\q')", R"(\"'\\\r\tq)"},
      {R"('\xe9')", "\xEF\xBF\xBD"},
      {R"('\xc3\xa9')", "\xC3\xA9"},
      {R"('\xc3x')", "\xEF\xBF\xBDx"},
      {R"('\xe2\x88')", "\xEF\xBF\xBD"},  // one maximal subpart, one replacement
      {R"('\u00e9')", "\xC3\xA9"},
      {R"('\U0001F600')", "\xF0\x9F\x98\x80"},
      {R"('\ud800')", ""},
      {R"('\U00110000x')", "x"},
      {R"('\x4')", "4"},
      {R"('\u12')", "12"},
      {R"('\xZZ')", "ZZ"},
      {R"('it\'s')", "it's"},
      {R"("""a "b" c""")", R"(a \"b\" c)"},
      {R"("""""")", ""},
      {R"("")", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(literal(c.text), R"({"the_string":{"the_string":")" + c.expected + R"("}})")
        << c.text;
  }
  // A quote inside the text ends the string early and leaves text over, and a lone quote never
  // closes. Joined strings form an expression, so none of these is a literal.
  for (std::string_view text : {R"("a"b")", R"('a'b')", "\"", R"("""a""" + """b""")"}) {
    EXPECT_EQ(literal(text), "none") << text;
  }
}

TEST(ParseLiteral, ListsBooleansNullAndPredicates) {
  EXPECT_EQ(literal("[]"), R"({"the_list":{"element":[]}})");
  EXPECT_EQ(literal("[ ]"), R"({"the_list":{"element":[]}})");
  EXPECT_EQ(literal("[1, x]"),
            R"({"the_list":{"element":[{"literal":{"the_number":{"number":"1"}},)"
            R"("expression_heritage":"1"},)"
            R"({"variable":{"var_name":"x"},"expression_heritage":"x"}]}})");
  // A parenthesised tuple inside brackets gives its items as the list's elements, and lists nest.
  EXPECT_EQ(expression("[(1, 2)]"), "[1, 2]");
  EXPECT_EQ(expression("[[1], [[]]]"), "[[1], [[]]]");
  // A literal must span the whole text, so a sum of lists is declined.
  EXPECT_EQ(literal("[1] + [2]"), "none");
  EXPECT_EQ(literal("true"), R"({"the_bool":{"the_bool":"true"}})");
  EXPECT_EQ(literal("false"), R"({"the_bool":{"the_bool":"false"}})");
  EXPECT_EQ(literal("null"), R"({"the_null":{"the_null":"null"}})");
  // True, Null, nil, ++? and capitalised names all come back as predicate literals; the keywords
  // match only in lower case.
  for (std::string_view name : {"True", "Null", "nil", "++?", "Foo_1", "A"}) {
    EXPECT_EQ(literal(name),
              R"({"the_predicate":{"predicate_name":")" + std::string(name) + R"("}})");
  }
  // A dotted name, the empty text, a variable and a hyphenated name are no literal.
  for (std::string_view text : {"Foo.Bar", "", "x", "Foo-1"}) {
    EXPECT_EQ(literal(text), "none") << text;
  }
}

// An element that fails makes the whole literal an error rather than none, located at that
// element: empty after a trailing comma.
TEST(ParseLiteral, ListElementErrorsEndTheLiteral) {
  EXPECT_EQ(literal("[1,]"), "error: Could not parse expression of a value. @ ");
  EXPECT_EQ(literal("[1, x_2]"),
            "error: Variables starting with x_ are reserved to be Pemora compiler internal. Please "
            "use a different name. @ x_2");
}

TEST(ParseVariable, NamesAndTheReservedPrefix) {
  // Lowercase names and underscore-led names are variables, keywords such as if included.
  for (std::string_view name : {"x", "u", "_x", "a1", "x1_", "if"}) {
    EXPECT_EQ(outcome(parse_variable(source(name))),
              R"({"var_name":")" + std::string(name) + R"("})");
  }
  // A capital letter anywhere, a leading digit, a hyphen or a space makes the text no variable.
  for (std::string_view text : {"", "aB", "1a", "X", "a-b", "a b"}) {
    EXPECT_EQ(outcome(parse_variable(source(text))), "none") << text;
  }
  // The x_ prefix is an error, not none, and show_message frames the message with the parsed text.
  for (std::string_view name : {"x_", "x_1"}) {
    auto result = parse_variable(source(name));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().show_message(),
              "Parsing:\n" + std::string(name) +
                  "\n\n[ Error ] Variables starting with x_ are reserved to be Pemora compiler "
                  "internal. Please use a different name.\n");
  }
}

// Unary minus is a call with field 0, and a comparison is a call with left and right fields. A
// field access is a subscript holding a symbol literal. Each index of a[i, j] wraps the previous
// result in one more Element call.
TEST(ParseExpression, NodeShapes) {
  const std::vector<Case> cases = {
      {"x", R"({"variable":{"var_name":"x"},"expression_heritage":"x"})"},
      {"-x",
       R"({"call":{"predicate_name":"-","record":{"field_value":[{"field":0,"value":{"expression":)"
       R"({"variable":{"var_name":"x"},"expression_heritage":"x"}}}]}},"expression_heritage":)"
       R"("-x"})"},
      {"a < b", R"({"call":{"predicate_name":"<","record":{"field_value":[)"
                R"({"field":"left","value":{"expression":{"variable":{"var_name":"a"},)"
                R"("expression_heritage":"a"}}},)"
                R"({"field":"right","value":{"expression":{"variable":{"var_name":"b"},)"
                R"("expression_heritage":"b"}}}]}},)"
                R"("expression_heritage":"a < b"})"},
      {"x.y",
       R"({"expression_heritage":"x.y","subscript":{"record":{"variable":{"var_name":"x"},)"
       R"("expression_heritage":"x"},"subscript":{"literal":{"the_symbol":{"symbol":"y"}}}}})"},
      {"a[i, j]",
       R"({"call":{"predicate_name":"Element","record":{"field_value":[{"field":0,"value":)"
       R"({"expression":)"
       R"({"call":{"predicate_name":"Element","record":{"field_value":[{"field":0,"value":)"
       R"({"expression":)"
       R"({"variable":{"var_name":"a"},"expression_heritage":"a"}}},{"field":1,"value":)"
       R"({"expression":)"
       R"({"variable":{"var_name":"i"},"expression_heritage":"i"}}}]}}}}},{"field":1,"value":)"
       R"({"expression":)"
       R"({"variable":{"var_name":"j"},"expression_heritage":"j"}}}]}},"expression_heritage":)"
       R"("a[i, j]"})"},
      {"if a then 1 else 2",
       R"({"expression_heritage":"if a then 1 else 2","implication":{"if_then":[{"condition":)"
       R"({"variable":{"var_name":"a"},"expression_heritage":"a"},"consequence":{"literal":)"
       R"({"the_number":{"number":"1"}},"expression_heritage":"1"}}],"otherwise":{"literal":)"
       R"({"the_number":{"number":"2"}},"expression_heritage":"2"}}})"},
      {"{a: 1}",
       R"({"record":{"field_value":[{"field":"a","value":{"expression":{"literal":{"the_number":)"
       R"({"number":"1"}},"expression_heritage":"1"}}}]},"expression_heritage":"{a: 1}"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(parse_expression(source(c.text))), c.expected) << c.text;
  }
}

// The loosest operator splits first, at its last occurrence, so a + b - c splits at + and a - b -
// c at the second minus. A minus before an operand is unary. !~ expands into ! applied to IsNull
// over a combine of Constraint(y).
TEST(ParseExpression, OperatorsSplitAtTheirLastOccurrenceLoosestFirst) {
  const std::vector<Case> cases = {
      {"a + b - c", "(a + (b - c))"},
      {"a - b - c", "((a - b) - c)"},
      {"a / b % c", "(a / (b % c))"},
      {"a * -b", "(a * -(b))"},
      {"a * -3", "(a * -3)"},
      {"a - -b", "(a - -(b))"},
      {"-3", "-3"},
      {"!x", "!(x)"},
      {"-(a, b)", "-(a, b)"},
      {"x+(y)", "x+(y)"},
      {"x - (y)", "(x - y)"},
      {"(a - b) * c", "((a - b) * c)"},
      {"a || b && c", "(a || (b && c))"},
      {"a == b", "(a == b)"},
      {"a != b", "(a != b)"},
      {"a <= b", "(a <= b)"},
      {"a is not b", "(a is not b)"},
      {"a is b", "(a is b)"},
      {"x in l", "(x in l)"},
      {"a ++ b ++? c", "((a ++ b) ++? c)"},
      {"a ++? b", "(a ++? b)"},
      {"a -> b", "(a -> b)"},
      {"2 ^ x", "(2 ^ x)"},
      {"x !~ y", "(x ! IsNull(combine(Min= 1 :- and(Constraint(y)))))"},
      // The sign of a number's exponent is no operator.
      {"x - 1.5e-3", "(x - 1.5e-3)"},
      {"x * 1e-3", "(x * 1e-3)"},
      {"x + 2E+2 - .5e-1", "(x + (2E+2 - .5e-1))"},
      {"x - -1e-3", "(x - -1e-3)"},
      {"x1e-3", "(x1e - 3)"},
      {"a.e-3", "(a.e - 3)"},
  };
  // An exponent sign belongs to a number only when the text before it is a number, so in x1e-3 and
  // a.e-3 the minus is a subtraction.
  for (const Case& c : cases) EXPECT_EQ(expression(c.text), c.expected) << c.text;
  // The heritage of an operand is its own text, parentheses removed.
  auto tree = parse_expression(source("(a - b) * c"));
  ASSERT_TRUE(tree);
  // Field 0 of the * call is its left operand, whose heritage lacks the parentheses it was written
  // in.
  const Json& left = (*tree)["call"]["record"]["field_value"].as_array()[0]["value"];
  EXPECT_EQ(left["expression"]["expression_heritage"], Json("a - b"));
}

TEST(ParseInfix, TheNotMatchOperatorOutsideExpressions) {
  // Called on its own, parse_infix declines a leading ~, splits x !~ y at ! and x ~ y at ~. The
  // double check asks for success and for a call being present.
  EXPECT_EQ(outcome(parse_infix(source("~x"), std::nullopt, {})), "none");
  auto split = parse_infix(source("x !~ y"), std::nullopt, {});
  ASSERT_TRUE(split && *split);
  EXPECT_EQ((**split)["predicate_name"], Json("!"));
  auto match = parse_infix(source("x ~ y"), std::nullopt, {});
  ASSERT_TRUE(match && *match);
  EXPECT_EQ((**match)["predicate_name"], Json("~"));
}

TEST(ParseExpression, SubscriptsArraysAndConditionals) {
  // A dot with nothing after it stays in the text, and a dot inside a number is no subscript. An
  // else-if chain flattens into one if with several branches, and a bare if parses as a plain
  // name.
  const std::vector<Case> cases = {
      {"x.y", "x.y"},
      {"a.b.c", "a.b.c"},
      {"x.", "x."},
      {"F(x).y", "F(x).y"},
      {"1.5", "1.5"},
      {"a[i]", "Element(a, i)"},
      {"a[i, j]", "Element(Element(a, i), j)"},
      {"if a then b else c", "if(a then b; else c)"},
      {"if a then b else if c then d else e", "if(a then b; c then d; else e)"},
      {"if", "if"},
      {"if x == 1 then [1] else []", "if((x == 1) then [1]; else [])"},
  };
  for (const Case& c : cases) EXPECT_EQ(expression(c.text), c.expected) << c.text;
}

TEST(ParseExpression, Calls) {
  // A field with nothing after its colon takes the variable of its own name, and extra parentheses
  // drop away. Backticks round = and ~ vanish in the sketch, while `my pred` keeps them.
  const std::vector<Case> cases = {
      {"F()", "F()"},
      {"F(x, y: 2, ..r)", "F(x, y: 2, ..r)"},
      {"F(x:)", "F(x: x)"},
      {"F(X: 1)", "F(X: 1)"},
      {"F((x))", "F(x)"},
      {"(F(x))", "F(x)"},
      {"a.b(x)", "a.b(x)"},
      {"`=`(a, b)", "=(a, b)"},
      {"`~`(a)", "~(a)"},
      {"`my pred`(a)", "`my pred`(a)"},
      {"->(a, b)", "->(a, b)"},
      {"F(`a`: 1)", "F(`a`: 1)"},
      {"F(x) + G(y)", "(F(x) + G(y))"},
      {"{}", "{}"},
      {"{a: 1, b:}", "{a: 1, b: b}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expression(c.text), c.expected) << c.text;
  }
  // The ..r field is named *, and its except list holds every field named before it, with the
  // positional x counted as col0.
  auto rest = parse_expression(source("G(x, y: 2, ..r)"));
  ASSERT_TRUE(rest);
  EXPECT_EQ((*rest)["call"]["record"]["field_value"].as_array()[2].to_string_fmt(false),
            R"({"field":"*","value":{"expression":{"variable":{"var_name":"r"},)"
            R"("expression_heritage":"r"}},)"
            R"("except":["col0","y"]})");
  // With no field before ..r, the except key is left out rather than empty.
  auto only_rest = parse_expression(source("G(..r)"));
  ASSERT_TRUE(only_rest);
  EXPECT_FALSE((*only_rest)["call"]["record"]["field_value"].as_array()[0].contains("except"));
}

TEST(ParseCall, NoCallShapes) {
  // parse_call declines a space before the parenthesis, text before or after the call, a bare
  // parenthesis, a lone operator, square brackets and an unclosed call.
  for (std::string_view text : {"F (x)", "F(x) + G(y)", "(x)", "->", "a F(x)", "F[x]", "F(x"}) {
    EXPECT_EQ(outcome(parse_call(source(text), false)), "none") << text;
  }
}

TEST(ParseCall, AggregatedFieldsInHeads) {
  // With true, fields may aggregate: n? Max= c names the field n and takes the operator from the
  // text before =.
  EXPECT_EQ(outcome(parse_call(source("F(a, n? Max= c)"), true)),
            R"({"predicate_name":"F","record":{"field_value":[{"field":0,"value":{"expression":)"
            R"({"variable":{"var_name":"a"},"expression_heritage":"a"}}},{"field":"n","value":)"
            R"({"aggregation":{"argument":{"variable":{"var_name":"c"},"expression_heritage":"c"},)"
            R"("expression_heritage":"Max= c","operator":"Max"}}}]}})");
  // An operator left empty before = is kept as an empty string rather than failing.
  auto empty_operator = parse_call(source("F(n? = 1)"), true);
  ASSERT_TRUE(empty_operator && *empty_operator);
  const Json& field = (**empty_operator)["record"]["field_value"].as_array()[0];
  EXPECT_EQ(field["value"]["aggregation"]["operator"], Json(""));
}

TEST(ParseExpression, Errors) {
  // Each entry gives the text, the expected message and the span the error points at.
  quorvel::testing::expect_parse_errors(
      {
          {"", "Could not parse expression of a value.", ""},
          {"x!", "Could not parse expression of a value.", ""},
          {"aB", "Could not parse expression of a value.", "aB"},
          {"F(a$b: 1)", "Could not parse expression of a value.", "a$b: 1"},
          {"x.Y", "Subscript must be lowercase.", "x.Y"},
          {"x. y", "Subscript must be lowercase.", "x. y"},
          {"a[k: 1]", "Array subscription must only have positional arguments.", "a[k: 1]"},
          {"a[]", "Array subscription needs at least one index.", "a[]"},
          {"if a then b", "I expected string to be split by else in two.", "a then b"},
          {"if a else b", "I expected string to be split by then in two.", "a"},
          {"F(x))", "Parenthesis matches nothing.", ")"},
          {"F(x: 1, y)", "Positional argument can not go after non-positional arguments.", "y"},
          {"F(a: 1,)", "Positional argument can not go after non-positional arguments.", ""},
          {"F(..r, a)", "Field ..<rest_of> must go last.", "a"},
          {"{a: 1, ..r}", "Field ..<rest_of> in record literals is not currently supported.",
           "..r"},
          {"F(`a$b`: 1)", "A field name may not hold '$'.", "`a$b`"},
          {"F(X:)", "Record fields may not start with capital letter.", "X"},
          {"F(`x`:)", "Backticks in variable names are disallowed.", "`x`"},
          {"F(n? += 1)", "Aggregation of fields is only allowed in the head of a rule.", "n? += 1"},
          {"F(a: b: c)", "String should have been split by : in 1 or 2 pieces.", "a: b: c"},
          {"F(a :- b)", "Unexpected :- in record internals.", "a :- b"},
          {"F(x_1)",
           "Variables starting with x_ are reserved to be Pemora compiler internal. Please use a "
           "different name.",
           "x_1"},
          {"combine x :- P(x)", "A combine needs an operator: `combine += x`.", "x"},
      },
      [](const SpanString& text) { return parse_expression(text); });
}

TEST(ParseCall, AggregationErrors) {
  quorvel::testing::expect_parse_errors(
      {
          {"F(? += 1)", "Aggregated fields have to be named.", "? += 1"},
          {"F(n? 1)", "An aggregated field needs an operator: `n? += x`.", "1"},
          {"F(a ? b ? c)", "String should have been split by ? in 1 or 2 pieces.", "a ? b ? c"},
      },
      [](const SpanString& text) -> ParseResult<Json> {
        // expect_parse_errors takes a ParseResult<Json>, so the error is passed on as it is and a
        // call is taken out of both layers.
        auto call = parse_call(text, true);
        if (!call) return std::unexpected(call.error());
        return **call;
      });
}

// Nesting deeper than the parser follows is an error at the first character too deep, given from
// one walk, never a crash; every form of nesting counts.
TEST(ParseExpression, NestingLimit) {
  // 255 levels sit below kMaxNesting and must parse. 100000 must fail with this message, pointing
  // at a single character.
  const std::string message =
      "Expression is nested too deeply: the parser follows at most 256 levels of nesting.";
  // Builds levels openings, then the middle, then levels closings; for F( each closing also ends
  // one call.
  auto nested = [](std::string open, std::string middle, std::string close, int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    text += middle;
    for (int i = 0; i < levels; ++i) text += close;
    return text;
  };
  for (int levels : {255, 100000}) {
    // Brackets, calls, parentheses inside a call, records, braced aggregates and unary minus each
    // add one level per opening.
    for (const auto& text :
         {nested("[", "", "]", levels), nested("F(", "x", ")", levels),
          "F(" + nested("(", "x", ")", levels) + ")", nested("{a: ", "1", "}", levels),
          nested("Sum{", "1", "}", levels), nested("-(", "x", ")", levels)}) {
      auto result = parse_expression(source(text));
      if (levels < kMaxNesting) {
        EXPECT_TRUE(result) << text.substr(0, 10) << " " << outcome(result).substr(0, 200);
      } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, message);
        EXPECT_EQ(result.error().location.size(), 1u);
      }
    }
  }
  // A chain of operators builds a tree as deep as it is long.
  std::string chain = "a";
  // Each + adds one level, so 100000 of them fail while 200 stay within the limit.
  for (int i = 0; i < 100000; ++i) chain += " + a";
  auto result = parse_expression(source(chain));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, message);
  std::string short_chain = "a";
  for (int i = 0; i < 200; ++i) short_chain += " + a";
  EXPECT_TRUE(parse_expression(source(short_chain)));
  // So does a chain of field accesses, and an array subscription, one Element call per index.
  auto joined = [](std::string_view first, std::string_view separator, int count) {
    // Appends count copies of separator followed by a, giving a.a.a… or, after the opening a[a, a
    // run of indices.
    std::string text(first);
    for (int i = 0; i < count; ++i) text.append(separator).append("a");
    return text;
  };
  // 100000 field accesses fail, and so do 300 indices, each adding one Element call; 200 of either
  // parse.
  for (const std::string& text : {joined("a", ".", 100000), joined("a[a", ", ", 300) + "]"}) {
    auto deep = parse_expression(source(text));
    ASSERT_FALSE(deep) << text.substr(0, 10);
    EXPECT_EQ(deep.error().message, message);
  }
  EXPECT_TRUE(parse_expression(source(joined("a", ".", 200))));
  EXPECT_TRUE(parse_expression(source(joined("a[a", ", ", 200) + "]")));
}

}  // namespace
}  // namespace quorvel::parser
