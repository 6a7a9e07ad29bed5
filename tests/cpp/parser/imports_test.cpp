// Renaming predicates across a file's rules: the filed renamer against the plain walk of each rule.
#include "parser/imports.h"

#include <gtest/gtest.h>

namespace quorvel::parser {
namespace {

// Parses a file and returns its rule array. On a parse error it records a test failure and returns
// an empty array, so the test can go on.
Json rules_of(std::string_view source) {
  auto program = parse_file(source, std::nullopt, {});
  if (!program) ADD_FAILURE() << program.error().message;
  return program ? program->at("rule") : Json::empty_array();
}

TEST(PredicateRenamer, DoesWhatRenamingEveryRuleDoes) {
  const Json rules = rules_of(
      "A(1);\nUtil_A(2);\nB(x) :- A(x), Util_A(x), C(A: x);\n"
      "F := G(A: B);\n"
      "@Assert(A, name: \"A\", statement: 'A(x) and \"A\" != A(y) and Util_A(x)');\n"
      "@Assert(B, name: \"b\", statement: 'B(x) or Bx(x) or B(x)');\n"
      "S(\"A B\") :- B(x);");
  // The renames run in order and build on each other. After A becomes Util_A, the step Util_A ->
  // Util_Util_A renames both predicates. B -> B changes nothing, Nowhere matches nothing, and B is
  // then followed through Lib_B and Q_B to Z.
  const std::pair<std::string_view, std::string_view> renames[] = {
      {"A", "Util_A"},  {"B", "B"},       {"Util_A", "Util_Util_A"},  {"C", "My-B"},
      {"B", "Lib_B"},   {"Lib_B", "Q_B"}, {"@Assert", "Util_Assert"}, {"Q_B", "Z"},
      {"Nowhere", "X"}, {"G", "Util_G"},
  };
  Json filed = rules;
  Json walked = rules;
  // The renamer is built once over `filed` and edits it in place across all renames, while
  // `walked` is renamed rule by rule each time. After every step both must report the same count
  // and hold equal trees.
  PredicateRenamer renamer(filed);
  for (const auto& [old_name, new_name] : renames) {
    std::size_t walked_count = 0;
    for (Json& rule : walked.as_array_mut())
      walked_count += rename_predicate(rule, old_name, new_name);
    EXPECT_EQ(renamer.rename(old_name, new_name), walked_count) << old_name << " -> " << new_name;
    EXPECT_EQ(filed, walked) << old_name << " -> " << new_name;
  }
  // The renamed tree still carries statement_source text.
  EXPECT_NE(to_string(filed).find("statement_source"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::parser
