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

// A prefix operator nested `depth` times around `operand` in a clause of a statement: the
// clause and the operand hold symbols of their own below and above the chain.
std::string in_clause(const std::string& clause, const std::string& op, int depth,
                      const std::string& operand) {
  std::string expression = operand;
  for (int i = 0; i < depth; ++i) {
    expression = op == "IS NULL" ? "(" + expression + " IS NULL)" : op + " " + expression;
  }
  const std::size_t at = clause.find('@');
  return clause.substr(0, at) + expression + clause.substr(at + 1);
}

TEST(SqliteParserStack, EachPrefixAtTheEdgeOfEachClause) {
  struct Case {
    std::string clause, op, operand;
    int deepest_taken;  // measured: one more level and SQLite reports a parser stack overflow
  };
  for (const Case& c : {
           Case{"SELECT T.x FROM T WHERE @", "NOT", "T.x", 91},
           Case{"SELECT T.x FROM T WHERE @", "-", "T.x", 91},
           Case{"SELECT T.x FROM T WHERE @", "IS NULL", "T.x", 91},
           Case{"SELECT T.x FROM T WHERE @", "NOT", "1", 93},
           Case{"SELECT T.x FROM T WHERE (@ = 1)", "-", "T.x", 90},
           Case{"SELECT T.x FROM T WHERE (@ = 1)", "-", "1", 92},
           Case{"SELECT T.x, @ FROM T", "-", "T.x", 92},
           Case{"SELECT @ FROM T", "NOT", "main.T.x", 90},
           Case{"SELECT 1 FROM T JOIN U ON @", "NOT", "T.x", 87},
           Case{"SELECT 1 FROM T GROUP BY @", "IS NULL", "T.x", 89},
           Case{"SELECT 1 FROM T GROUP BY T.x HAVING @", "NOT", "1", 91},
           Case{"SELECT 1 FROM T ORDER BY @", "-", "T.x", 87},
           Case{"WITH a AS (SELECT 1) SELECT 1 FROM T WHERE @", "NOT", "T.x", 89},
           Case{"CREATE TABLE z AS SELECT 1 FROM T WHERE @", "-", "T.x", 89},
           Case{"SELECT (SELECT 1 FROM T WHERE @)", "IS NULL", "T.x", 86},
           Case{"SELECT 1 FROM T WHERE EXISTS (SELECT 1 FROM U WHERE @)", "NOT", "T.x", 84},
           Case{"SELECT 1 FROM U, (SELECT 1 FROM T WHERE @)", "-", "1", 87},
           Case{"SELECT 1 FROM T WHERE ((T.x NOT IN (SELECT @ FROM U)) IS NOT FALSE)", "NOT", "1",
                84},
           // A table-valued function's arguments hold the tables before them; a cast's type name
           // is a name above the value and AS.
           Case{"SELECT * FROM (SELECT 1 AS q) AS E, JSON_EACH(@) AS v", "-", "q", 90},
           Case{"SELECT @", "-", "CAST(1 AS INTEGER)", 89},
       }) {
    EXPECT_LE(sqlite_parser_stack_use(in_clause(c.clause, c.op, c.deepest_taken, c.operand)),
              kSqliteParserStack)
        << c.clause << " " << c.op;
    EXPECT_GT(sqlite_parser_stack_use(in_clause(c.clause, c.op, c.deepest_taken + 1, c.operand)),
              kSqliteParserStack)
        << c.clause << " " << c.op;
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
