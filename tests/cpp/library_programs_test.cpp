/*
 * Checks each engine's library program text: its exact byte length, a shared first rule, a closing
 * ";\n", no backslash or carriage return, and a few facts for single engines. trino and presto
 * must return the very same text.
 */
#include "compiler/dialects/library_programs.h"

#include <gtest/gtest.h>

#include "compiler/engines.h"

namespace quorvel::compiler::dialects {
namespace {

TEST(LibraryPrograms, TextsHaveTheirLengthsAndShape) {
  // The lengths pin each text to the byte, so any edit to a library program must also change its
  // number here.
  const std::map<std::string_view, size_t> lengths = {
      {"duckdb", 2027}, {"sqlite", 907}, {"psql", 881},        {"bigquery", 819},
      {"trino", 655},   {"presto", 655}, {"databricks", 1123}};
  for (std::string_view engine : kSupportedEngines) {
    std::string_view text = library_program(engine);
    // at() throws for any engine in kSupportedEngines that has no entry in this map.
    EXPECT_EQ(text.size(), lengths.at(engine)) << engine;
    EXPECT_TRUE(text.starts_with("\n->(left:, right:) = {arg: left, value: right};\n")) << engine;
    EXPECT_TRUE(text.ends_with(";\n")) << engine;
    EXPECT_EQ(text.find('\\'), std::string_view::npos) << engine;
    EXPECT_EQ(text.find('\r'), std::string_view::npos) << engine;
  }
  // Comparing data() pointers rather than contents shows that both names return one shared text.
  EXPECT_EQ(library_program("trino").data(), library_program("presto").data());
  EXPECT_EQ(library_program("databricks").find("`=`"), std::string_view::npos);
  EXPECT_NE(
      library_program("sqlite").find("\n\nArrow(left, right) = arrow :-\n  left == arrow.arg,"),
      std::string_view::npos);
}

}  // namespace
}  // namespace quorvel::compiler::dialects
