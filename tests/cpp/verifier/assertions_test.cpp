/*
 * Tests of the @Assert checks over parsed programs. Each helper parses a source, gathers its rule
 * statements, and flattens what the checker gives back into comparable strings. check_assertions
 * gives every statement's status report plus the annotation errors. assertion_check picks one
 * statement by predicate and name, and gives either its translated rules or the text of why it
 * cannot be searched.
 */
#include "verifier/assertions.h"

#include "verifier_test_support.h"

namespace quorvel::verifier::assertions {
namespace {

using testing::parsed;

// The list holds pointers into the "rule" array of `program`, so that Json must outlive the list.
// Both callers keep it as a local for the whole check for this reason.
StatementList statement_list_of(const parser::Json& program) {
  StatementList statements;
  for (const parser::Json& statement : program.at("rule").as_array())
    statements.push_back(&statement);
  return statements;
}

// Each report as "P.n status: detail | statement as written", then each error's text.
std::vector<std::string> judged(std::string_view source) {
  const parser::Json program = parsed(source);
  // Reports and errors come back apart. They are joined below with reports first, so every
  // expected vector lists the reports before the errors.
  const auto [reports, errors] = check_assertions(statement_list_of(program));
  std::vector<std::string> lines;
  for (const AssertionReport& report : reports) {
    // Without a detail the colon is dropped. The second status case gives "P.first unchecked | ∀
    // x, P x → Q x", while a pending one gives "P.waits pending: waiting for Zed, Yak | ...".
    lines.push_back(report.predicate + "." + report.name + " " +
                    std::string(status_text(report.status)) +
                    (report.detail ? ": " + *report.detail : "") + " | " + report.statement);
  }
  for (const AssertionError& error : errors) lines.push_back(error.text());
  return lines;
}

// A source and every line `judged` should give for it, in order. An empty list means the program
// states no assertion and raises no error.
struct Case {
  const char* source;
  std::vector<std::string> expected;
};

TEST(AssertionCheck, StatusesOfStatements) {
  const Case cases[] = {
      {"P(a: 1);", {}},
      {"P(a: 1);\nQ(b: 1);\n@Assert(P, first: \"\u2200 x, P x \u2192 Q x\", second: \"\u2203 x, P "
       "x\");",
       {"P.first unchecked | \u2200 x, P x \u2192 Q x", "P.second unchecked | \u2203 x, P x"}},
      {"P(a: 1);\n@Assert(P, waits: \"\u2200 x, P x \u2192 Zed x \u2228 Yak x\");",
       {"P.waits pending: waiting for Zed, Yak | \u2200 x, P x \u2192 Zed x \u2228 Yak x"}},
      // The assertion's own predicate: capitalised, undefined and not reserved.
      {"P(a: 1);\n@Assert(Ghost, n: \"\u2200 x, P x \u2192 x > 0\");",
       {"Ghost.n pending: waiting for Ghost | \u2200 x, P x \u2192 x > 0"}},
      {"P(a: 1);\n@Assert(ghost, n: \"\u2200 x, P x \u2192 x > 0\");",
       {"ghost.n unchecked | \u2200 x, P x \u2192 x > 0"}},
      {"P(a: 1);\n@Make(Made, P, {});\n@Assert(Made, n: \"\u2200 x, Made x \u2192 x > 0\");",
       {"Made.n unchecked | \u2200 x, Made x \u2192 x > 0"}},
      {"P(a: 1);\n@Assert(Today, n: \"\u2200 x, P x \u2192 x > 0\");",
       {"Today.n unchecked | \u2200 x, P x \u2192 x > 0"}},
      {"P(a: 1);\n@Assert(P, n: \"\u2200 x, x > 0\");",
       {"P.n unsupported: variable 'x' is not bound by a predicate, so it has no values to check "
        "| \u2200 x, x > 0"}},
      // An invalid statement is reported without a detail, and is an error.
      {"P(a: 1);\n@Assert(P, n: \"\u2200 x, P x @\");",
       {"P.n unsupported | \u2200 x, P x @",
        "Invalid assertion 'P.n': unexpected character '@' (at character 10)"}},
      {"P(a: 1);\n@Assert(P, n: \"\u2200 x, P x x\");",
       {"P.n unsupported | \u2200 x, P x x",
        "Invalid assertion 'P.n': 'P' has 1 column (a) but is applied to 2 arguments"}},
  };
  // Streaming the source names the failing program, since the cases share one loop.
  for (const Case& row : cases) EXPECT_EQ(judged(row.source), row.expected) << row.source;
}

TEST(AssertionCheck, MalformedAnnotationsAndRepeats) {
  // Shared tail of the malformed-annotation messages. A name that is not a string gives its own
  // message without this tail.
  const std::string expected = "expected @Assert(Predicate, name: \"...\")";
  const std::string first =
      "Malformed @Assert: the first argument must be a predicate; " + expected;
  const Case cases[] = {
      {"P(a: 1);\n@Assert(n: \"\u2203 x, P x\");", {first}},
      {"P(a: 1);\n@Assert(3, n: \"\u2203 x, P x\");", {first}},
      {"P(a: 1);\n@Assert();", {first}},
      {"P(a: 1);\n@Assert(P);", {"Malformed @Assert: no named argument; " + expected}},
      // A second positional argument spoils the whole annotation, good statements too.
      {"P(a: 1);\n@Assert(P, Q, good: \"\u2203 x, P x\");",
       {"Malformed @Assert: unexpected positional argument; " + expected}},
      {"P(a: 1);\n@Assert(P, n: 3);", {"Malformed @Assert: 'n' must be a string"}},
      // Failures stop at the first: the bad name comes before the missing predicate.
      {"P(a: 1);\n@Assert(3, n: 4);", {"Malformed @Assert: 'n' must be a string"}},
      // Repeats: one report, for the first; errors after the malformed ones, in entry order.
      {"P(a: 1);\n@Assert(P, n: \"\u2200 x, P x @\", n: \"\u2203 x, P x\");\n"
       "@Assert(P, m: \"\u2203 x, P x\");\n@Assert(Q);\n@Assert(P, n: \"\u2203 y, P y\");",
       {"P.n unsupported | \u2200 x, P x @", "P.m unchecked | \u2203 x, P x",
        "Malformed @Assert: no named argument; " + expected,
        "Invalid assertion 'P.n': unexpected character '@' (at character 10)",
        "Duplicate assertion 'P.n': it is stated more than once",
        "Duplicate assertion 'P.n': it is stated more than once"}},
  };
  for (const Case& row : cases) EXPECT_EQ(judged(row.source), row.expected) << row.source;
}

// On success the result reads "Predicate(col, col): rules", as in "Assert_P_n(x): ...". On failure
// it is the error text unchanged, so a searched case and a refused one compare the same way.
std::string searched(std::string_view source, std::string_view predicate, std::string_view name) {
  const parser::Json program = parsed(source);
  auto translation = assertion_check(statement_list_of(program), predicate, name);
  if (!translation) return translation.error();
  std::string columns;
  // The first column gets no separator because `columns` is still empty. Two columns x and y give
  // "x, y".
  for (const std::string& column : translation->columns)
    columns += (columns.empty() ? "" : ", ") + column;
  return translation->predicate + "(" + columns + "): " + translation->rules;
}

TEST(AssertionCheck, SearchOfOneAssertion) {
  // One source holds every kind of statement: checkable, pending, unbound, invalid, repeated, and
  // under a malformed or undefined-predicate annotation. Each search below then picks out one of
  // them by name.
  const std::string source =
      "P(a: 1);\nQ(b: 1);\n@Assert(P, n: \"\u2200 x, P x \u2192 Q x\", w: \"\u2200 x, P x \u2192 "
      "Zed x\", "
      "u: \"\u2200 x, x > 0\", i: \"@\");\n@Assert(3, broken: 4);\n@Assert(P, n: \"@\");\n"
      "@Assert(Ghost, g: \"\u2203 x, P x\");";
  struct Search {
    const char* predicate;
    const char* name;
    std::string expected;
  };
  // "P.n" appears twice: a checkable statement and a later invalid one. The search answers with
  // the first.
  const Search searches[] = {
      // The first statement of that predicate and name; later ones are reported nowhere.
      {"P", "n", "Assert_P_n(x): Assert_P_n(x: x) distinct :- P(a: x), ~Q(b: x);"},
      {"P", "w", "Assertion 'P.w' is pending: waiting for Zed"},
      {"Ghost", "g", "Assertion 'Ghost.g' is pending: waiting for Ghost"},
      {"P", "u",
       "Assertion 'P.u' cannot be checked: variable 'x' is not bound by a predicate, so it has "
       "no values to check"},
      {"P", "i", "Invalid assertion 'P.i': unexpected character '@' (at character 1)"},
      {"P", "missing", "No assertion 'P.missing'"},
      {"Q", "n", "No assertion 'Q.n'"},
  };
  for (const Search& row : searches) {
    EXPECT_EQ(searched(source, row.predicate, row.name), row.expected) << row.name;
  }
  // A program with no @Assert at all refuses a search with the same text as an unknown name.
  EXPECT_EQ(searched("P(a: 1);", "P", "n"), "No assertion 'P.n'");
}

}  // namespace
}  // namespace quorvel::verifier::assertions
