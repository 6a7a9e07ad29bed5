#include "verifier/fact_shapes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/program.h"
#include "verifier/verifier.h"

namespace quorvel::verifier {
namespace {

// What a check answers, as the host shows it.
struct Shown {
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::vector<std::string> reports;
  bool operator==(const Shown&) const = default;
};

Shown shown(const CheckResult& result) {
  Shown answer;
  for (const CheckError& error : result.errors) answer.errors.push_back(error.text());
  answer.warnings = result.warnings;
  for (const assertions::AssertionReport& report : result.assertions) {
    answer.reports.push_back(report.predicate + "." + report.name + " " + report.statement + " " +
                             std::to_string(static_cast<int>(report.status)) + " " +
                             report.detail.value_or("-"));
  }
  return answer;
}

// `count` facts from `fact`, in which each "#" stands for the fact's number, one per line.
std::string facts(std::string_view fact, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    for (char byte : fact) {
      if (byte == '#') {
        text += std::to_string(i);
      } else {
        text += byte;
      }
    }
    text += ";\n";
  }
  return text;
}

struct Case {
  std::string_view name;
  std::string source;
  bool rows_answer;  // whether the trees of the shapes answer, or the whole tree is checked
};

// Programs whose many plain facts are read as rows give the messages that the same programs with
// a tree for every fact give: text, order, and the facts named in them. A finding that a fact
// of a shape seen before would repeat leaves the answer to the whole tree.
TEST(FactShapes, RowsAnswerAsTheTreesDo) {
  const std::string many = facts(R"(E(a: #, b: "n#"))", 60);
  const std::string positional = facts(R"(P(#, "n#", #.5))", 60);
  const Case cases[] = {
      {"clean", many + "Q(a:) :- E(a:, b:);\n", true},
      {"undefined predicate", many + "Q(a:) :- E(a:), Unknown(a:);\n" + many, true},
      {"undefined function", many + "Q(a:, c: Lenght(b)) :- E(a:, b:);\n", true},
      {"wrong arity once", many + "P(1, 2);\nP(1, 2, 3);\n" + many, true},
      {"wrong arity twice", many + "P(1, 2);\nP(1, 2, 3);\n" + many + "P(4, 5, 6);\n", false},
      {"other columns", many + R"(E(a: 1, c: "x");)" + "\n" + many, true},
      {"duplicate column", many + "E(a: 1, a: 2);\n" + many + "E(a: 3, a: 4);\n", false},
      {"type mismatch once", many + R"(E(a: "one", b: "n");)" + "\n" + many, true},
      {"type mismatch twice",
       many + R"(E(a: "one", b: "n");)" + "\n" + many + R"(E(a: "two", b: "n");)" + "\n", true},
      {"number kinds", facts("N(v: #)", 30) + facts("N(v: #.25)", 30) + facts("N(v: -#e2)", 5),
       true},
      {"undefined variable", many + "E(a: x, b: \"n\");\n" + many, true},
      {"unsafe head", many + "Q(a:, z:) :- E(a:);\n", true},
      {"positional facts", positional + "Q(x) :- P(x, y, z);\n", true},
      {"reserved name", facts("Cast(#)", 30) + facts("Today(#)", 30), true},
      {"distinct facts", facts("D(#) distinct", 30) + "D(x) distinct :- E(a: x);\n" + many, true},
      {"recursion over facts",
       facts("Edge(#, 1)", 40) + "Path(x, y) :- Edge(x, y);\n" +
           "Path(x, z) :- Path(x, y), Edge(y, z);\n",
       true},
      {"assertion",
       many + "Q(a:) :- E(a:);\n@Assert(Q, positive: \"\u2200 a, Q a \u2192 a >= 0\");\n", true},
      {"contradiction", many + "Q(a:) :- E(a:), a == 1, a == 2;\n", true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto whole = parser::parse_file(test.source, std::nullopt, {});
    auto rows = parser::parse_file_for_text(test.source, std::nullopt, {});
    ASSERT_TRUE(whole.has_value()) << whole.error().message;
    ASSERT_TRUE(rows.has_value());
    const Shown expected = shown(validate(*whole));
    std::optional<CheckResult> answered = validate_fact_rows(*rows);
    EXPECT_EQ(answered.has_value(), test.rows_answer);
    if (answered) {
      const Shown got = shown(*answered);
      EXPECT_EQ(got.errors, expected.errors);
      EXPECT_EQ(got.warnings, expected.warnings);
      EXPECT_EQ(got.reports, expected.reports);
    }
    if (test.name != "clean" && test.name != "distinct facts" && test.name != "number kinds" &&
        test.name != "recursion over facts") {
      EXPECT_FALSE(expected.errors.empty() && expected.warnings.empty() &&
                   expected.reports.empty());
    }
  }
}

}  // namespace
}  // namespace quorvel::verifier
