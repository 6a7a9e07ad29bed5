/*
 * Tests parsing of whole programs. It covers how line_bounds slices a text into lines, where
 * parse_file places errors in front matter, how it treats hand-written @Make statements, and the
 * default file name and prefix. It also checks that facts parse_file_for_text leaves as text
 * expand, through the deferred_facts helpers, into exactly the rule trees parse_file builds.
 * parse_file is always given std::nullopt or an empty name and an empty third argument.
 */
#include "parser/program.h"

#include <gtest/gtest.h>

#include "parser/deferred_facts.h"

namespace quorvel::parser {
namespace {

TEST(LineBounds, LinesWithoutTheirEnds) {
  EXPECT_EQ(line_bounds("ab\r\ncd", 1), std::make_pair(std::size_t{0}, std::size_t{2}));
  EXPECT_EQ(line_bounds("ab\r\ncd", 2), std::make_pair(std::size_t{4}, std::size_t{6}));
  EXPECT_EQ(line_bounds("ab\ncd", 3), std::make_pair(std::size_t{0}, std::size_t{0}));
  EXPECT_EQ(line_bounds("ab\n", 2), std::make_pair(std::size_t{0}, std::size_t{0}));
  EXPECT_EQ(line_bounds("", 1), std::make_pair(std::size_t{0}, std::size_t{0}));
  EXPECT_EQ(line_bounds("ab", 0), std::make_pair(std::size_t{0}, std::size_t{0}));
}

// Parses a source that must fail and returns the stretch of source its error location covers. If
// the parse succeeds, EXPECT_FALSE has already recorded the failure and "" is returned, so the
// comparison fails as well.
std::string located_text(std::string_view source) {
  auto program = parse_file(source, std::nullopt, {});
  EXPECT_FALSE(program.has_value());
  if (program) return "";
  return std::string(program.error().location.view());
}

// An unclosed YAML list and front matter with no closing "---" (here with CRLF endings) are both
// placed on the opening "---". A rejected name value and a stray list item among mapping entries
// are placed on their own line.
TEST(ParseFile, FrontMatterErrorsAreLocatedAtTheirLine) {
  EXPECT_EQ(located_text("---\nname: P\nbad: [1, 2\n---\nP(1);"), "---");
  EXPECT_EQ(located_text("---\ntitle: t\nname: Nope\n---\nP(1);"), "name: Nope");
  EXPECT_EQ(located_text("---\r\nname: x"), "---");
  EXPECT_EQ(located_text("---\nk: v\n- bad\n---\n"), "- bad");
}

// Hand-written @Make calls with no arguments, a positional one, a named one or two of any kind all
// parse and name no made predicate. Only the := statement adds its left-hand name, here "Sq", to
// made_predicates.
TEST(ParseFile, HandWrittenMakeOfAnyShapeIsTolerated) {
  for (const char* source : {"@Make();", "@Make(1);", "@Make(x: 1);", "@Make(\"P\", Q);"}) {
    auto program = parse_file(source, std::nullopt, {});
    ASSERT_TRUE(program.has_value()) << source;
    EXPECT_TRUE(made_predicates(program->at("rule")).empty()) << source;
  }
  auto program = parse_file("Sq := Square(P);", std::nullopt, {});
  ASSERT_TRUE(program.has_value());
  EXPECT_EQ(made_predicates(program->at("rule")), std::set<std::string>{"Sq"});
}

// With no file name the program is called "main". A given but empty name still parses, and its
// predicates_prefix is "_".
TEST(ParseFile, AbsentFileNameIsMain) {
  auto program = parse_file("P(1);", std::nullopt, {});
  ASSERT_TRUE(program.has_value());
  EXPECT_EQ(program->at("file_name").as_str(), "main");
  auto imported = parse_file("P(1);", std::string_view(""), {});
  ASSERT_TRUE(imported.has_value());
  EXPECT_EQ(imported->at("predicates_prefix").as_str(), "_");
}

// The rule list of parse_file_for_text with each run of facts left in their text replaced by the
// trees deferred_fact_tree gives them, or its error.
ParseResult<Json> expanded_rules(std::string_view source) {
  // An error of parse_file_for_text passes through unchanged. Every other path returns a rule
  // list.
  auto program = parse_file_for_text(source, std::nullopt, {});
  if (!program) return std::unexpected(program.error());
  Json::Array rules;
  for (const Json& rule : program->at("rule").as_array()) {
    // Rules that are not deferred facts are copied in place, so the expanded list keeps the
    // written order of rules and facts.
    if (!is_deferred_facts(rule)) {
      rules.push_back(rule);
      continue;
    }
    for_each_deferred_fact(deferred_statements(rule),
                           [&rules](FactForm form, std::string_view statement) {
                             rules.push_back(deferred_fact_tree(form, statement));
                           });
  }
  return Json(std::move(rules));
}

// The build reads facts left in their text as the trees parse_file gives them: plain, distinct,
// and distinct facts whose rules the aggregation rewrite gathers, by position or by name; and a
// program the rewrite refuses is refused alike.
TEST(DeferredFacts, TreesAreTheOnesTheParseBuilds) {
  // The sources mix plain facts with every literal kind ("-3u", "1e3", null, bool), distinct facts
  // around a distinct rule, interleaved predicates, named fields in either order, and named and
  // positional or distinct and plain facts of one predicate. Some of these may be refused by the
  // aggregation rewrite, and both paths must then refuse them the same way.
  for (std::string_view source : {
           R"(E(1, "a"); E(2.5, "b"); E(-3u, null); E(1e3, true); Q(x) :- E(x, y);)",
           R"(E(1) distinct; E(2) distinct; E(x) distinct :- F(x); F(3); E(4) distinct;)",
           R"(F(0); E(1) distinct; E(2) distinct; G("x") distinct; F(1); G("y") distinct;)",
           R"(M("a", "b") distinct; M("c", "d") distinct; M(x, y) distinct :- M(y, x);)",
           R"(N(a: 1, b: "x"); N(a: 2, b: "y"); N(b: "z", a: 3); Q(a:) :- N(a:);)",
           R"(D(a: 1) distinct; D(a: 2) distinct; D(a: x) distinct :- E(x); D(a: 4) distinct;)",
           R"(D(a: 1) distinct; D(a: 2) distinct; D(a: x) distinct :- E(x); D(4) distinct;)",
           R"(P(1) distinct; P(a: 2) distinct; P(x) distinct :- E(x);)",
           R"(P(1) distinct; P(2); P(x) distinct :- E(x);)",
       }) {
    SCOPED_TRACE(source);
    auto trees = parse_file(source, std::nullopt, {});
    auto expanded = expanded_rules(source);
    // Both paths must agree on success. On success the whole rule lists must be equal; on failure
    // only the show_message text is compared.
    ASSERT_EQ(expanded.has_value(), trees.has_value());
    if (trees) {
      EXPECT_EQ(*expanded, trees->at("rule"));
    } else {
      EXPECT_EQ(expanded.error().show_message(), trees.error().show_message());
    }
  }
}

TEST(DeferredFacts, LiteralsAreReadFromTheText) {
  std::vector<FactLiteral> literals;
  // Auxiliary form expects the trailing "distinct" and reads the five literals inside the
  // parentheses in order.
  append_fact_literals(FactForm::Auxiliary, R"(P(12u, "a b", false, null, -2.5e1) distinct)",
                       literals);
  // Each literal keeps its text: the "u" suffix of "12u" is dropped, the string loses its quotes,
  // and "-2.5e1" keeps its sign and exponent.
  ASSERT_EQ(literals.size(), 5u);
  const std::pair<LiteralKind, std::string_view> expected[] = {{LiteralKind::Number, "12"},
                                                               {LiteralKind::String, "a b"},
                                                               {LiteralKind::Bool, "false"},
                                                               {LiteralKind::Null, "null"},
                                                               {LiteralKind::Number, "-2.5e1"}};
  for (std::size_t i = 0; i < literals.size(); ++i) {
    EXPECT_EQ(literals[i].kind, expected[i].first);
    EXPECT_EQ(literals[i].value, expected[i].second);
  }
  // Auxiliary form names the fact's predicate with "_MultBodyAggAux" appended.
  EXPECT_EQ(deferred_fact_predicate(FactForm::Auxiliary, "P(1) distinct"), "P_MultBodyAggAux");
  // Plain form accepts constants only, so a variable argument makes it not a fact. Auxiliary form
  // rejects a statement without "distinct".
  EXPECT_TRUE(reads_as_fact(FactForm::Plain, "P(1, \"x\")"));
  EXPECT_FALSE(reads_as_fact(FactForm::Plain, "P(x)"));
  EXPECT_FALSE(reads_as_fact(FactForm::Auxiliary, "P(1)"));
}

}  // namespace
}  // namespace quorvel::parser
