/*
 * Checks the per-engine library program texts returned by library_program, engine by engine: exact
 * length, the shared first rule, the ";\n" ending, and no backslash or carriage return. Trino and
 * presto must return one and the same text. DuckDB's k_best_template is tested against each
 * sorted-list template found in the duckdb text. Every statement must parse with our own parser,
 * and the rule heads must come out in a fixed order. Lengths and head lists are fixed per engine,
 * so any edit to a library text needs matching edits here.
 */
#include "compiler/dialects/library_programs.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/dialects/dialect.h"
#include "compiler/dialects/dialects.h"
#include "compiler/engines.h"
#include "parser/parse.h"
#include "parser/traverse.h"

namespace quorvel::compiler::dialects {
namespace {

TEST(LibraryPrograms, TextsHaveTheirLengthsAndShape) {
  // at() throws for any engine in kSupportedEngines that has no entry, so each supported engine
  // needs a length here.
  const std::map<std::string_view, size_t> lengths = {
      {"duckdb", 2526}, {"sqlite", 1658}, {"psql", 1435},      {"bigquery", 1144},
      {"trino", 795},   {"presto", 795},  {"databricks", 1340}};
  for (std::string_view engine : kSupportedEngines) {
    std::string_view text = library_program(engine);
    EXPECT_EQ(text.size(), lengths.at(engine)) << engine;
    EXPECT_TRUE(text.starts_with("\n->(left:, right:) = {arg: left, value: right};\n")) << engine;
    EXPECT_TRUE(text.ends_with(";\n")) << engine;
    EXPECT_EQ(text.find('\\'), std::string_view::npos) << engine;
    EXPECT_EQ(text.find('\r'), std::string_view::npos) << engine;
  }
  // Comparing data() pointers rather than contents checks that both engines share one text, not
  // two equal copies.
  EXPECT_EQ(library_program("trino").data(), library_program("presto").data());
  // `F(x) = y` in a body calls "=" on every engine.
  EXPECT_NE(library_program("databricks").find("\n`=`(left:, right:) = right :- left == right;\n"),
            std::string_view::npos);
  EXPECT_NE(
      library_program("sqlite").find("\n\nArrow(left, right) = arrow :-\n  left == arrow.arg,"),
      std::string_view::npos);
}

// The form k_best replaces DuckDB's sorted lists of ArgMaxK and ArgMinK as the library writes them:
// each template it knows is in the library, and a k the heap refuses keeps the sorted list.
TEST(LibraryPrograms, DuckDbKBestKnowsTheLibrarysSortedLists) {
  const Dialect* duckdb = *get("duckdb");
  const std::string_view text = library_program("duckdb");
  int known = 0;
  // Each template runs from just after the opening quote to the next double quote. Since the texts
  // hold no backslash, no escaped quote can end a template early. The search goes on from the
  // template's start.
  for (std::size_t at = 0; (at = text.find("SqlExpr(\n  \"", at)) != std::string_view::npos;) {
    at += std::string_view("SqlExpr(\n  \"").size();
    const std::string_view sorted = text.substr(at, text.find('"', at) - at);
    // Templates that k_best_template does not know at k = 3 are skipped; exactly two must be
    // known.
    if (!duckdb->k_best_template(sorted, 3)) continue;
    ++known;
    EXPECT_EQ(duckdb->k_best_template(sorted, 999'999), duckdb->k_best_template(sorted, 3));
    // 999'999 still gives the k = 3 form while 1'000'000 gives none, so the heap's limit lies
    // between them.
    EXPECT_EQ(duckdb->k_best_template(sorted, 1'000'000), std::nullopt);
  }
  EXPECT_EQ(known, 2);
}

// The head names of a library's rules, in order, read by our parser statement by statement.
std::vector<std::string> parsed_heads(std::string_view engine) {
  using namespace parser;
  std::vector<std::string> heads;
  // If comments cannot be removed, or the text cannot be split on ";", the failure is recorded and
  // the empty list is returned.
  auto text = remove_comments(SpanString(std::string(library_program(engine))));
  EXPECT_TRUE(text.has_value()) << engine;
  if (!text) return heads;
  auto statements = split(SpanString(*text), ";");
  EXPECT_TRUE(statements.has_value()) << engine;
  if (!statements) return heads;
  for (const SpanString& statement : *statements) {
    // Empty pieces between separators are skipped rather than parsed.
    if (statement.empty()) continue;
    ParseResult<Json> rule = parse_rule(statement);
    EXPECT_TRUE(rule.has_value()) << engine << ": " << statement.view();
    if (rule) heads.push_back(rule->at("head").at("predicate_name").as_str());
  }
  return heads;
}

TEST(LibraryPrograms, EveryStatementParsesAndDefinesItsPredicate) {
  // bigquery, trino and presto all expect this one list.
  const std::vector<std::string> trino = {"->",      "=",       "ArgMin", "ArgMax",
                                          "ArgMaxK", "ArgMinK", "Array"};
  // Whole vectors are compared, so order matters: sqlite defines ArgMinK before ArgMaxK, the other
  // engines the reverse.
  const std::map<std::string_view, std::vector<std::string>> defines = {
      {"duckdb",
       {"->",
        "=",
        "Arrow",
        "ArgMin",
        "ArgMax",
        "ArgMaxK",
        "ArgMinK",
        "Array",
        "RecordAsJson",
        "Fingerprint",
        "Chr",
        "Ord",
        "Num",
        "Str",
        "Epoch",
        "TimeDiffSeconds",
        "ToTime",
        "NaturalHash",
        "UnsafeToUseUniqueNumber",
        "UniqueNumber",
        "MergeList",
        "ProverChoice"}},
      {"sqlite",
       {"->", "=", "Arrow", "ArgMin", "ArgMax", "ArgMinK", "ArgMaxK", "Array", "Fingerprint",
        "AssembleRecord", "DisassembleRecord", "Char"}},
      {"psql",
       {"->", "=", "ArgMin", "ArgMax", "ArgMaxK", "ArgMinK", "Array", "RecordAsJson", "Fingerprint",
        "Chr", "Num", "Str"}},
      {"bigquery", trino},
      {"trino", trino},
      {"presto", trino},
      {"databricks",
       {"->", "=", "ArgMin", "ArgMax", "ArgMaxK", "ArgMinK", "RMatch", "RExtract", "Array"}}};
  for (std::string_view engine : kSupportedEngines) {
    EXPECT_EQ(parsed_heads(engine), defines.at(engine)) << engine;
  }
}

}  // namespace
}  // namespace quorvel::compiler::dialects
