// The parser stack SQLite needs for a statement, counted from its text: the depths at which the
// SQLite this project tests on stops taking these statements are one past the limit.
#include <gtest/gtest.h>

#include <string>

#include "compiler/dialects/sqlite_parser_stack.h"

namespace quorvel::compiler::dialects {
namespace {

std::string nested(int depth, const std::string& before, const std::string& after) {
  std::string sql = "1";
  for (int i = 0; i < depth; ++i) sql = before + sql + after;
  return "SELECT " + sql;
}

TEST(SqliteParserStack, EachNestingAtTheDepthSqliteRefuses) {
  struct Case {
    std::string before, after;
    int deepest_taken;  // measured: one more level and SQLite reports a parser stack overflow
  };
  for (const Case& c :
       {Case{"(", ")", 93}, Case{"abs(", ")", 31}, Case{"coalesce(1, ", ")", 18},
        Case{"(1 + ", ")", 31}, Case{"(1 = ", ")", 31}, Case{"CASE WHEN 1 THEN ", " END", 18},
        Case{"(SELECT ", ")", 18}, Case{"- ", "", 94}, Case{"NOT ", "", 94},
        Case{"(", " IS NULL)", 92}, Case{"CAST(", " AS INTEGER)", 45}, Case{"(1 = 1 AND ", ")", 31},
        Case{"(1 AND 1 = ", ")", 18}}) {
    EXPECT_LE(sqlite_parser_stack_use(nested(c.deepest_taken, c.before, c.after)),
              kSqliteParserStack)
        << c.before;
  }
  // Where the count is exact, the next level is past the limit.
  for (const Case& c : {Case{"(", ")", 93}, Case{"abs(", ")", 31}, Case{"(1 + ", ")", 31},
                        Case{"coalesce(1, ", ")", 18}, Case{"- ", "", 94}, Case{"NOT ", "", 94},
                        Case{"(", " IS NULL)", 92}, Case{"(1 AND 1 = ", ")", 18}}) {
    EXPECT_GT(sqlite_parser_stack_use(nested(c.deepest_taken + 1, c.before, c.after)),
              kSqliteParserStack)
        << c.before;
  }
}

TEST(SqliteParserStack, QuotedTextAndCommentsHoldNothing) {
  EXPECT_EQ(sqlite_parser_stack_use("SELECT '((((', \"((\" -- (((\n"), 0u);
  EXPECT_EQ(sqlite_parser_stack_use("SELECT 'it''s (', (1)"), 8u);
  // The second column of a SELECT holds no more than the first.
  EXPECT_EQ(sqlite_parser_stack_use("SELECT 1, (1)"), sqlite_parser_stack_use("SELECT (1)"));
}

}  // namespace
}  // namespace quorvel::compiler::dialects
