// The engine-limit search alone, over a rule whose builder stands for a chain: each level of the
// chain inlined adds the same number of tables, and a build capped short of the chain's end keeps
// the next predicate on it as a table.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/universe/engine_limit_search.h"
#include "compiler/universe/universe.h"
#include "parser/expression_builders.h"
#include "parser/program.h"

namespace quorvel::compiler::universe {
namespace {

// A rule reading a chain `levels` predicates long (L1, L2, ...) whose every level inlined joins
// `width` tables more, with `conditions` conditions of its own.
struct Chain {
  std::size_t width;
  std::size_t levels;
  std::size_t conditions = 0;
};

RuleBuilder chain_builder(const Chain& chain) {
  return [chain](rule_translate::NamesAllocator names,
                 std::optional<std::size_t> cap) -> std::expected<BuiltRule, CompileError> {
    const std::size_t inlined = std::min(cap.value_or(chain.levels), chain.levels);
    BuiltRule built{.structure = rule_translate::RuleStructure(std::move(names)),
                    .injections = {.levels_below = chain.levels, .kept = {}},
                    .read = {},
                    .extracted_at_var_count = std::nullopt};
    rule_translate::RuleStructure& rule = built.structure;
    rule.full_rule_text = "Q(x) :- L1(x);";
    rule.tables.insert_or_assign(rule.names_allocator.alloc_table("T"), "T");
    for (std::size_t level = 1; level <= inlined; ++level) {
      for (std::size_t table = 0; table < chain.width; ++table) {
        rule.tables.insert_or_assign(rule.names_allocator.alloc_table("T"), "T");
      }
    }
    if (inlined < chain.levels) {
      const std::string next = "L" + std::to_string(inlined + 1);
      rule.tables.insert_or_assign(rule.names_allocator.alloc_table(next), next);
      built.injections.kept.push_back(next);
    }
    for (std::size_t condition = 0; condition < chain.conditions; ++condition) {
      rule.constraints.push_back(parser::make_var_expr("x"));
    }
    return built;
  };
}

struct SearchCase {
  std::string_view engine;
  Chain chain;
  // The tables the rule chosen joins, or the start of the error.
  std::size_t tables;
  NameSet materialized;
  NameSet joined_apart;
  std::string_view error = {};
};

TEST(EngineLimitSearch, KeepsTheDeepestInliningWithinTheEnginesLimits) {
  const SearchCase cases[] = {
      // Within the limits whole: every level inlined, nothing kept.
      {"sqlite", {.width = 2, .levels = 10}, 21, {}, {}},
      {"bigquery", {.width = 10, .levels = 50}, 501, {}, {}},
      // SQLite joins 64 tables: 6 levels of 10 and the table of the 7th; read by name, its WITH
      // table materialized.
      {"sqlite", {.width = 10, .levels = 20}, 62, {"L7"}, {}},
      // A chain deeper than the first cap tried is cut below it.
      {"sqlite", {.width = 3, .levels = 100}, 62, {"L21"}, {}},
      // DuckDB orders the joins of 32 tables quickly: those past them are joined apart.
      {"duckdb", {.width = 10, .levels = 5}, 32, {}, {"L4"}},
      // Past what the engine refuses with nothing inlined: said in the limit's terms.
      {"sqlite", {.width = 1, .levels = 5, .conditions = 1001}, 0, {}, {}, "SQLite"},
  };
  for (const SearchCase& test : cases) {
    SCOPED_TRACE(std::string(test.engine) + " width " + std::to_string(test.chain.width) +
                 " levels " + std::to_string(test.chain.levels));
    auto parsed = parser::parse_file("Q(1);", std::nullopt, {});
    ASSERT_TRUE(parsed.has_value());
    auto program = PemoraProgram::new_with_engine(*parsed, {}, {}, test.engine);
    ASSERT_TRUE(program.has_value());
    EngineLimitSearch search(*program);
    // The next rule of the same chain is cut alike, from what the search learnt of the first.
    for (int rule = 0; rule < 2; ++rule) {
      Pemora context;
      rule_translate::NamesAllocator names = program->new_names_allocator();
      auto chosen = search.build_within_limits(chain_builder(test.chain), names, &context);
      if (!test.error.empty()) {
        ASSERT_FALSE(chosen.has_value());
        EXPECT_TRUE(chosen.error().message.starts_with(test.error)) << chosen.error().message;
        continue;
      }
      ASSERT_TRUE(chosen.has_value()) << user_text(chosen.error());
      EXPECT_EQ(chosen->structure.tables.size(), test.tables);
      EXPECT_EQ(context.materialized, test.materialized);
      EXPECT_EQ(context.joined_apart, test.joined_apart);
    }
  }
}

}  // namespace
}  // namespace quorvel::compiler::universe
