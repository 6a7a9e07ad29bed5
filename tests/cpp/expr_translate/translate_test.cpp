// Expression to SQL: expressions parsed by the real parser, written for each engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "translation_testing.h"

namespace quorvel::compiler {
namespace {

using testing::Engine;
using type_inference::Type;

// A case gives the engine name, the expression source, and the expected SQL text or error text.
struct Case {
  std::string engine;
  std::string expression;
  std::string sql;
};

// Each case gets a new Engine built with the shared vocabulary, so no case sees another's state. A
// failure message names the engine and the expression.
void check(const std::vector<Case>& cases, const Vocabulary& vocabulary = {}) {
  for (const Case& c : cases) {
    Engine engine(c.engine, vocabulary);
    EXPECT_EQ(engine.sql(c.expression), c.sql) << c.engine << ": " << c.expression;
  }
}

// The engines differ in how they write literals. DuckDB doubles a single quote inside '...' while
// BigQuery keeps the double-quoted form, and SQLite division casts to REAL and guards the divisor
// with NULLIF.
TEST(Translate, LiteralsVariablesAndOperators) {
  check({
      {"duckdb", "3", "3"},
      {"duckdb", "-3", "-3"},
      {"duckdb", "2.5", "2.5E0"},
      {"duckdb", "1e5", "1e5"},
      {"duckdb", "\"it's\"", "'it''s'"},
      {"bigquery", "\"it's\"", "\"it's\""},
      {"duckdb", "true", "true"},
      {"duckdb", "false", "false"},
      {"duckdb", "null", "null"},
      {"duckdb", "x", "t_0.col0"},
      {"duckdb", "x + 1", "((t_0.col0) + (1))"},
      {"sqlite", "x / 2", "(CAST(t_0.col0 AS REAL) / NULLIF(2, 0))"},
      {"duckdb", "x == y", "(t_0.col0 = t_1.col1)"},
      {"duckdb", "x in [1, 2]", "(list_contains([1, 2], t_0.col0))"},
      {"sqlite", "x in [1, 2]", "(IN_LIST(t_0.col0, JSON_ARRAY(1, 2)))"},
      {"duckdb", "!(x == 1)", "NOT (t_0.col0 = 1)"},
      {"duckdb", "-x", "- t_0.col0"},
      {"psql", "[1, 2]", "ARRAY[1, 2]"},
      {"duckdb", "[]", "[]"},
      {"psql", "[]", "'{}'"},
      {"duckdb", "if x == 1 then \"a\" else \"b\"", "CASE WHEN (t_0.col0 = 1) THEN 'a' ELSE 'b' END"},
      {"duckdb", "{a: 1, b: x}", "{a: 1, b: t_0.col0}"},
      {"duckdb", "{a: 1, b: x}.b", "t_0.col0"},
      {"duckdb", "r.f", "r.f"},
      {"duckdb", "x.f", "t_0.col0.f"},
  },
        {{"x", "t_0.col0"}, {"y", "t_1.col1"}, {"r", "r"}});
}

// sql() returns errors as text starting with "error:". An undefined variable lists the
// vocabulary's names, and an argument-count error gives the allowed range.
TEST(Translate, Errors) {
  check({
      {"duckdb", "z", "error: Undefined variable: z (vocab: [\"x\", \"y\"]) [z]"},
      {"duckdb", "foo(1)", "error: Unknown function or predicate: foo"},
      {"duckdb", "Like(x, y, 1)", "error: Built-in function Like expects 2-2 arguments, got 3"},
  },
        {{"x", "t_0.col0"}, {"y", "t_1.col1"}});
}

}  // namespace
}  // namespace quorvel::compiler
