// The injections of one rule alone: how far a chain of single rules below its tables is inlined
// under a cap, what stays a table, and what the chain's depth is found to be.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/rule_translate/rule_extraction.h"
#include "compiler/universe/injections.h"
#include "compiler/universe/universe.h"
#include "parser/program.h"

namespace quorvel::compiler::universe {
namespace {

// A chain of single rules three levels deep below Q's table A, ending in the database table T.
constexpr std::string_view kChain = "C(x) :- T(x); B(x) :- C(x); A(x) :- B(x); Q(x) :- A(x);";

struct InlinerCase {
  std::string_view program;
  std::optional<std::size_t> cap;
  // The predicates of the tables Q's rule reads once inlined, in order.
  std::vector<std::string> tables;
  std::vector<std::string> kept;
  std::size_t levels_below;
};

TEST(Inliner, InlinesChainsAsDeepAsTheCapLets) {
  const InlinerCase cases[] = {
      // Uncapped, the whole chain: only the database table is left.
      {kChain, std::nullopt, {"T"}, {}, 3},
      // A cap keeps the predicate past it as a table, and says so; the depth is the chain's.
      {kChain, 1, {"B"}, {"B"}, 3},
      {kChain, 0, {"A"}, {"A"}, 3},
      {kChain, 3, {"T"}, {}, 3},
      // A predicate of two rules, or one that may not be inlined, stays a table; a single rule
      // beside it is inlined.
      {"P(x) :- T(x); P(x) :- U(x); A(x) :- T(x); Q(x) :- P(x), A(x);",
       std::nullopt,
       {"P", "T"},
       {},
       1},
      {"@NoInject(A); A(x) :- T(x); Q(x) :- A(x);", std::nullopt, {"A"}, {}, 0},
      // Tables read twice are inlined at each read.
      {"A(x) :- T(x), U(x); Q(x) :- A(x), A(y), x == y;",
       std::nullopt,
       {"T", "U", "T", "U"},
       {},
       1},
  };
  for (const InlinerCase& test : cases) {
    SCOPED_TRACE(std::string(test.program) + " cap " +
                 (test.cap ? std::to_string(*test.cap) : std::string("none")));
    auto parsed = parser::parse_file(test.program, std::nullopt, {});
    ASSERT_TRUE(parsed.has_value());
    auto program = PemoraProgram::new_with_engine(*parsed, {}, {}, "duckdb");
    ASSERT_TRUE(program.has_value()) << user_text(program.error());
    Inliner inliner(*program);
    // The same rule again: what the inliner kept of the predicates gives the same rule.
    for (int pass = 0; pass < 2; ++pass) {
      auto host = rule_translate::extract_rule_structure_with_vocabulary(
          *program->get_predicate_rules("Q").front(), program->new_names_allocator(), std::nullopt);
      ASSERT_TRUE(host.has_value()) << user_text(host.error());
      auto outcome = inliner.run_injections(*host, test.cap);
      ASSERT_TRUE(outcome.has_value()) << user_text(outcome.error());
      std::vector<std::string> tables;
      for (const auto& [_, predicate] : host->tables) tables.push_back(predicate);
      EXPECT_EQ(tables, test.tables);
      EXPECT_EQ(outcome->kept, test.kept);
      EXPECT_EQ(outcome->levels_below, test.levels_below);
    }
  }
}

}  // namespace
}  // namespace quorvel::compiler::universe
