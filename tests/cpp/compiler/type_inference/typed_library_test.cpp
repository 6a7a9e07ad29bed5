// Typing a program beside its engine's library typed once: every column type, every rule's
// variable types and every mismatch exactly as typing the program and the library together.
#include "compiler/type_inference/typed_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/dialects/dialects.h"
#include "parsed.h"

namespace quorvel::compiler::type_inference {
namespace {

using parser::Json;

// "P.col0: number" for every column, then "3 x: number" for every variable of the rule at
// position 3; or the mismatch text.
std::vector<std::string> lines(const std::expected<ProgramTypes, TypeInferenceError>& types) {
  if (!types) return {types.error().text()};
  std::vector<std::string> out;
  for (const auto& [predicate, columns] : types->predicates) {
    for (const auto& [column, type] : columns) {
      out.push_back(predicate + "." + column + ": " + type.text());
    }
  }
  for (std::size_t position = 0; position < types->rule_variables.size(); ++position) {
    for (const auto& [name, type] : types->rule_variables[position]) {
      out.push_back(std::to_string(position) + " " + name + ": " + type.text());
    }
  }
  return out;
}

TEST(TypedLibrary, ProgramsAreTypedAsTogetherWithTheLibrary) {
  const std::string_view programs[] = {
      "Q(x) :- x == 1;",
      // Calls of library functions, from predicates named before and after the library's, so
      // that their column types merge the program's calls between the library's own nodes.
      "Z(x) :- x == Num(\"a\"); A(y) :- y == Str(1), z == Num(2), w == Fingerprint(\"s\");",
      "Q(y) :- y == ArgMin({arg: 1, value: \"a\"}), t == TimeDiffSeconds(\"a\", \"b\");",
      "Q(x, y) :- x == Arrow(1, \"a\"), y == ArgMaxK(x, 2); @OrderBy(Q, \"col0\");",
      "Q(x) :- x == 1, x == \"a\";",  // a mismatch
      // The program defines a predicate the library defines or calls: typed whole.
      "Str(a) = a + 1; Q(x) :- x == Str(1);",
      "SqlExpr(x) :- x == 1; Q(y) :- SqlExpr(y), z == Num(y);",
      "Q(x) :- x == 1, Str(x) == \"a\"; Str(a) = a;",
      // Types that grow without end stop at the limits, which the library's types count in.
      "P(x) :- x in x; Q(y) :- y == Num(1);",
      "P(r) :- r.a == r, r.b == r, r.c == Str(r);",
  };
  for (std::string_view engine :
       {"duckdb", "sqlite", "psql", "bigquery", "trino", "presto", "databricks"}) {
    const Json library = parsed_rules(compiler::dialects::get(engine).value()->library_program());
    std::vector<const Json*> library_rules;
    for (const Json& rule : library.as_array()) library_rules.push_back(&rule);
    auto typed = type_library(library_rules);
    ASSERT_TRUE(typed->usable) << engine;
    for (std::string_view program : programs) {
      const Json rules = parsed_rules(program);
      std::vector<const Json*> statements;
      for (const Json& rule : rules.as_array()) statements.push_back(&rule);
      statements.insert(statements.end(), library_rules.begin(), library_rules.end());
      EXPECT_EQ(lines(infer_program_types(statements, *typed)),
                lines(infer_program_types(statements)))
          << engine << ": " << program;
    }
  }
}

}  // namespace
}  // namespace quorvel::compiler::type_inference
