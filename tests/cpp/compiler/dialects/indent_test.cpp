#include "compiler/dialects/indent.h"

#include <gtest/gtest.h>

#include "compiler/dialects/dialects.h"

namespace quorvel::compiler::dialects {
namespace {

std::string indented(std::string_view sql, std::string_view engine, LineCut cut = LineCut::Exact) {
  return indent2(sql, *dialects::get(engine).value(), cut);
}

TEST(Indent, TwoBlanksBeforeEveryLine) {
  EXPECT_EQ(indented("a\nb\n", "duckdb"), "  a\n  b\n  ");
  EXPECT_EQ(indented("", "duckdb"), "  ");
  EXPECT_EQ(indented("x\r\ny", "duckdb"), "  x\r\n  y");
  EXPECT_EQ(indented("\n\n", "duckdb"), "  \n  \n  ");
}

TEST(Indent, TrimmedCutDropsCarriageReturnsAndTheFinalEmptyLine) {
  EXPECT_EQ(indented("a\r\nb\n", "duckdb", LineCut::Trimmed), "  a\n  b");
  EXPECT_EQ(indented("\n", "duckdb", LineCut::Trimmed), "  ");
  EXPECT_EQ(indented("", "duckdb", LineCut::Trimmed), "");
  EXPECT_EQ(indented("'a\r\nb'\n", "duckdb", LineCut::Trimmed), "  'a\r\nb'");
}

// A line break inside a quoted text is part of the value; each engine's own quoting decides
// where the text ends.
TEST(Indent, LineBreaksInsideQuotedTextsStartNoLine) {
  struct Case {
    std::string_view engine;
    std::string_view sql;
    std::string_view expected;
  };
  const Case cases[] = {
      {"duckdb", "SELECT 'a\nb' AS x\nFROM t", "  SELECT 'a\nb' AS x\n  FROM t"},
      {"sqlite", "'it''s\n' = \"col\nname\"\nAND", "  'it''s\n' = \"col\nname\"\n  AND"},
      // Only the E'...' form reads backslashes on PostgreSQL and DuckDB.
      {"psql", "E'a\\'\nb'\nx", "  E'a\\'\nb'\n  x"},
      {"duckdb", "e'a\\'\nb'\nx", "  e'a\\'\nb'\n  x"},
      {"psql", "'a\\'\nb'\nx", "  'a\\'\n  b'\nx"},
      {"psql", "TYPE'a\\'\nb'", "  TYPE'a\\'\n  b'"},
      {"trino", "'a\\'\nb'", "  'a\\'\n  b'"},
      // BigQuery and Databricks read them in every literal; backquoted names never.
      {"bigquery", "\"a\\\"\nb\"\nx", "  \"a\\\"\nb\"\n  x"},
      {"databricks", "'a\\'\nb'\nx", "  'a\\'\nb'\n  x"},
      {"databricks", "`a\\`\nb", "  `a\\`\n  b"},
      // Comments: a quote in a line comment opens nothing; a block comment's lines are lines.
      {"duckdb", "-- it's\n'x'", "  -- it's\n  'x'"},
      {"duckdb", "/* a\nb */ 'c\nd'", "  /* a\n  b */ 'c\nd'"},
      // Dollar-quoted texts on PostgreSQL and DuckDB; a dollar in a name or a parameter opens none.
      {"psql", "$$it's\n$$ = $t$a\n$$\n$t$\nx", "  $$it's\n$$ = $t$a\n$$\n$t$\n  x"},
      {"duckdb", "a$b$ '\n' $1$\nx", "  a$b$ '\n' $1$\n  x"},
      {"sqlite", "$$\n$$", "  $$\n  $$"},
      // An unclosed quote runs to the end.
      {"duckdb", "'a\nb", "  'a\nb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(indented(c.sql, c.engine), c.expected) << c.engine << ": " << c.sql;
  }
}

}  // namespace
}  // namespace quorvel::compiler::dialects
