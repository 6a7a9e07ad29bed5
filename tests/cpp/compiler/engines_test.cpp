/*
 * Checks that is_supported_engine matches names exactly, rejecting case changes, a leading space
 * and the empty string, and that supported_engines_text lists the seven engines in a fixed order.
 */
#include "compiler/engines.h"

#include <gtest/gtest.h>

namespace quorvel::compiler {
namespace {

TEST(Engines, NamesAreExactAndCaseSensitive) {
  EXPECT_TRUE(is_supported_engine("duckdb"));
  EXPECT_TRUE(is_supported_engine("psql"));
  EXPECT_FALSE(is_supported_engine("DuckDB"));
  EXPECT_FALSE(is_supported_engine(" duckdb"));
  EXPECT_FALSE(is_supported_engine(""));
  EXPECT_EQ(supported_engines_text(), "bigquery, sqlite, psql, trino, presto, databricks, duckdb");
}

}  // namespace
}  // namespace quorvel::compiler
