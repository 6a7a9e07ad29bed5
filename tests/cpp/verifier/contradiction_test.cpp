/*
 * Tests how contradiction::term reads a rule's JSON terms into variables, numbers and strings, and
 * how contradiction::comparisons picks comparisons out of a rule body. The number cases check that
 * one value always yields one text however it is written, so equal values can be matched as equal
 * terms. The last test parses a whole rule with testing::first_rule and lists each comparison
 * found as its operator and its written condition.
 */
#include "verifier/contradiction.h"

#include "testing/json_reader.h"
#include "verifier_test_support.h"

namespace quorvel::verifier {
namespace {

using contradiction::Term;
using parser::Json;

// Wraps the given JSON as the_number of a literal and reads it. It answers nullopt when no term is
// read, and "not a number" when a term of another kind comes back.
std::optional<std::string> number_text(std::string_view literal_json) {
  std::optional<Term> read = contradiction::term(
      quorvel::testing::json(R"({"literal":{"the_number":)" + std::string(literal_json) + "}}"));
  if (!read) return std::nullopt;
  const auto* number = std::get_if<Term::Num>(&read->value);
  if (number == nullptr) return "not a number";
  return number->text;
}

TEST(Contradiction, NumbersAreKnownByTheirValue) {
  // The text is the value in plain decimal: "1.0" and "1e0" give "1", "10.50" drops its trailing
  // zero, "-0.0" loses its sign, and "1e21" is written out as 22 digits with no exponent. A bare
  // JSON number such as 7 is read too.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"number":"1"})", "1"},
      {R"({"number":"1.0"})", "1"},
      {R"({"number":"1e0"})", "1"},
      {R"({"number":"10.50"})", "10.5"},
      {R"({"number":"-0.0"})", "0"},
      {R"({"number":"2.5e3"})", "2500"},
      {R"({"number":"-0.125"})", "-0.125"},
      {"7", "7"},
      {R"({"number":"1e21"})", "1000000000000000000000"},
  };
  for (const auto& [literal, text] : cases) EXPECT_EQ(number_text(literal), text) << literal;
  // Beyond the double range, the words for infinity and not-a-number, and other texts read as
  // no number at all.
  for (const char* literal :
       {R"({"number":"1e400"})", R"({"number":"-1e400"})", R"({"number":"1e-400"})",
        R"({"number":"inf"})", R"({"number":"nan"})", R"({"number":"infinity"})",
        R"({"number":"1x"})", R"({"number":""})", R"("5")"}) {
    EXPECT_EQ(number_text(literal), std::nullopt) << literal;
  }
}

TEST(Contradiction, TermsOfEachKind) {
  using quorvel::testing::json;
  // Gives "kind text" for a term that reads, and "none" otherwise.
  auto kind_and_text = [](const char* expression) -> std::string {
    std::optional<Term> read = contradiction::term(json(expression));
    if (!read) return "none";
    return std::visit(
        [](const auto& term) -> std::string {
          using Kind = std::decay_t<decltype(term)>;
          if constexpr (std::is_same_v<Kind, Term::Var>) return "var " + term.name;
          if constexpr (std::is_same_v<Kind, Term::Num>) return "num " + term.text;
          if constexpr (std::is_same_v<Kind, Term::Str>) return "str " + term.text;
        },
        read->value);
  };
  EXPECT_EQ(kind_and_text(R"({"variable":{"var_name":"x"}})"), "var x");
  EXPECT_EQ(kind_and_text(R"({"literal":{"the_string":"a b"}})"), "str a b");
  // A the_string nested inside the_string is read through to its inner text.
  EXPECT_EQ(kind_and_text(R"({"literal":{"the_string":{"the_string":"c"}}})"), "str c");
  for (const char* other :
       {"{}", "[]", "1", R"({"call":{"predicate_name":"F"}})", R"({"literal":{"the_bool":true}})",
        R"({"literal":{"the_null":"null"}})"}) {
    EXPECT_EQ(kind_and_text(other), "none") << other;
  }
  // The same term needs the same kind: the string "1" is not the number 1.
  EXPECT_FALSE(*contradiction::term(json(R"({"literal":{"the_string":"1"}})")) ==
               *contradiction::term(json(R"({"literal":{"the_number":{"number":"1"}}})")));
}

// Of the body's eight conjuncts only four come back: the call compared with F(x) > 1, the
// inclusion and the negated comparison are not listed.
TEST(Contradiction, ComparisonsOfTheTopLevelOnly) {
  const Json rule = testing::first_rule(
      "Q(a: x) :- P(a: x), x == 1, 2 < x, F(x) > 1, x in [1], x != \"s\", ~(x > 3), x >= y;");
  std::vector<std::string> seen;
  for (const contradiction::Comparison& comparison :
       contradiction::comparisons(body_conjuncts(rule.at("body")))) {
    // Joins each comparison's operator with its condition text as written in the rule.
    seen.push_back(comparison.operation + " | " + comparison.condition);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"== | x == 1", "< | 2 < x", "!= | x != \"s\"",
                                            ">= | x >= y"}));
}

}  // namespace
}  // namespace quorvel::verifier
