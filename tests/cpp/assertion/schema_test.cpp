#include "assertion/schema.h"

#include <gtest/gtest.h>

#include "parser/program.h"

namespace quorvel::assertion {
namespace {

using Columns = std::vector<std::string>;

Schema schema_of(std::string_view source) {
  auto program = parser::parse_file(source, std::nullopt, {});
  if (!program) {
    ADD_FAILURE() << program.error().message;
    return {};
  }
  std::vector<const parser::Json*> statements;
  for (const parser::Json& statement : program->at("rule").as_array()) {
    statements.push_back(&statement);
  }
  return schema(statements);
}

TEST(Schema, ColumnsOfTheFirstFullyNamedHead) {
  EXPECT_TRUE(schema_of("").empty());
  // A positional head gives nothing, so a later named one gives the columns, in either order.
  EXPECT_EQ(schema_of("P(1, 2);\nP(a: 1, b: 2);"), (Schema{{"P", Columns{"a", "b"}}}));
  EXPECT_EQ(schema_of("P(a: 1, b: 2);\nP(1, 2);"), (Schema{{"P", Columns{"a", "b"}}}));
  EXPECT_EQ(schema_of("P(a: 1, b: 2);\nP(c: 1);"), (Schema{{"P", Columns{"a", "b"}}}));
  EXPECT_EQ(schema_of("P();"), (Schema{{"P", Columns{}}}));
  EXPECT_EQ(schema_of("F(a:) = a;"), (Schema{{"F", Columns{"a", "pemora_value"}}}));
  EXPECT_EQ(schema_of("@OrderBy(P, \"a\");\n@Limit(P, 1);"), Schema{});
}

TEST(Schema, MadePredicatesTakeTheirSourcesColumns) {
  // Before the rules of their source, and along a chain written backwards.
  EXPECT_EQ(schema_of("S := R();\nR := Q();\nQ(a: 1, b: 2);"),
            (Schema{{"Q", Columns{"a", "b"}}, {"R", Columns{"a", "b"}}, {"S", Columns{"a", "b"}}}));
  // A rule of the made predicate keeps its own columns.
  EXPECT_EQ(schema_of("R := Q();\nQ(a: 1);\nR(c: 1);"),
            (Schema{{"Q", Columns{"a"}}, {"R", Columns{"c"}}}));
  // A source without columns, or an application that is not of predicates, gives nothing.
  EXPECT_EQ(schema_of("R := Q();\nQ(1);\n@Make(r, Q);\n@Make(T, q);"), Schema{});
}

}  // namespace
}  // namespace quorvel::assertion
