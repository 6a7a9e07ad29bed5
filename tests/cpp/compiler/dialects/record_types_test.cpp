// Record values and record types on every engine: literals, ROW types, PostgreSQL type names.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/dialects/dialects.h"
#include "compiler/dialects/record_types.h"

namespace quorvel::compiler::dialects {
namespace {

using type_inference::Type;

const Dialect* dialect(std::string_view engine) { return dialects::get(engine).value(); }

// The open flag is false unless given.
Type record(type_inference::RecordFields fields, bool open = false) {
  return Type::record(std::move(fields), open);
}

// Columns are listed sorted by field name with quoted names. The type name depends only on that
// sorted list, so field order and the open flag leave it unchanged, while a different element type
// changes it. A type that is not a record has no columns but still gets a name.
TEST(RecordTypes, NamesAreDigestsOfTheColumnList) {
  EXPECT_EQ(dialects::psql_record_columns(record({{"a", Type::number()}})), R"("a" numeric)");
  EXPECT_EQ(dialects::record_type_name(record({{"a", Type::number()}})),
            "pemorarecord10303692402198018067");
  EXPECT_EQ(dialects::record_type_name(Type::number()), "pemorarecord3476900567878811119");
  EXPECT_EQ(dialects::psql_record_columns(Type::string()), "");

  Type b_then_a = record({{"b", Type::number()}, {"a", Type::list(Type::string())}});
  // Same fields in the other order, and open, yet the same name as b_then_a.
  Type a_then_b = record({{"a", Type::list(Type::string())}, {"b", Type::number()}}, true);
  EXPECT_EQ(dialects::psql_record_columns(b_then_a), R"("a" text[], "b" numeric)");
  EXPECT_EQ(dialects::record_type_name(b_then_a), dialects::record_type_name(a_then_b));
  Type numbers = record({{"a", Type::list(Type::number())}, {"b", Type::number()}});
  EXPECT_NE(dialects::record_type_name(b_then_a), dialects::record_type_name(numbers));
}

// A list of records is typed as the inner record's own name plus "[]". A field of unknown type is
// jsonb, while a list of unknown elements is text[].
TEST(RecordTypes, NestedRecordsAreNamedByTheirOwnTypes) {
  Type inner = record({{"x", Type::boolean()}});
  const std::string inner_name = dialects::record_type_name(inner);
  EXPECT_EQ(dialects::column_type(Type::list(inner)), inner_name + "[]");
  EXPECT_EQ(dialects::psql_record_columns(record({{"r", inner}, {"s", Type::any()}})),
            "\"r\" " + inner_name + ", \"s\" jsonb");
  // A field of unknown type keeps what it holds; a list of unknown elements is of texts.
  EXPECT_EQ(dialects::column_type(Type::list(Type::any())), "text[]");
}

// The double quote inside the name is doubled, and the backquotes are kept as ordinary characters
// of the one identifier.
TEST(RecordTypes, AFieldNameWithADoubleQuoteStaysOneIdentifier) {
  EXPECT_EQ(dialects::psql_record_columns(record({{"`a\"b`", Type::number()}})),
            "\"`a\"\"b`\" numeric");
}

// The fields are given as b then a. DuckDB keeps that order, while every other engine writes them
// sorted by name. The psql and trino forms give the values by position only, so the type that
// follows them names the fields. The psql name comes from an a-then-b record, since field order
// does not change the name.
TEST(RecordLiterals, EngineByEngine) {
  const std::vector<RecordLiteralField> fields = {{"b", "2", Type::number()},
                                                  {"a", "1", Type::number()}};
  const std::string psql_name =
      dialects::record_type_name(record({{"a", Type::number()}, {"b", Type::number()}}));
  struct Case {
    std::string engine, sql;
  };
  for (const Case& c : std::vector<Case>{
           {"duckdb", "{b: 2, a: 1}"},
           {"sqlite", "JSON_OBJECT('a', 1, 'b', 2)"},
           {"psql", "ROW(1, 2)::" + psql_name},
           {"bigquery", "STRUCT(1 AS a, 2 AS b)"},
           {"trino", "CAST(ROW(1, 2) AS ROW(a double, b double))"},
           {"presto", "CAST(ROW(1, 2) AS ROW(a double, b double))"},
           {"databricks", "STRUCT(1 AS a, 2 AS b)"},
       }) {
    EXPECT_EQ(dialect(c.engine)->record_literal(fields), c.sql) << c.engine;
  }
}

// Each engine quotes names in its own way: duckdb in double quotes, sqlite as a text key with the
// single quote doubled, bigquery in backquotes, and trino in double quotes inside the ROW type,
// where a text is varchar.
TEST(RecordLiterals, FieldNamesThatNeedQuoting) {
  const std::vector<RecordLiteralField> fields = {{"order", "1", Type::number()},
                                                  {"it's", "'x'", Type::string()}};
  EXPECT_EQ(dialect("duckdb")->record_literal(fields), R"({"order": 1, "it's": 'x'})");
  EXPECT_EQ(dialect("sqlite")->record_literal(fields), "JSON_OBJECT('it''s', 'x', 'order', 1)");
  EXPECT_EQ(dialect("bigquery")->record_literal(fields), "STRUCT('x' AS `it's`, 1 AS `order`)");
  EXPECT_EQ(dialect("trino")->record_literal(fields),
            R"(CAST(ROW('x', 1) AS ROW("it's" varchar, "order" double)))");
}

// Trino sorts fields by name at every level: the nested record lists x before y, and a list of
// records becomes array(ROW(...)). A list of lists of atomic values becomes array(array(varchar)).
TEST(RecordLiterals, TrinoRowTypesNestListsAndRecords) {
  Type nested = record({{"y", Type::list(Type::number())}, {"x", Type::boolean()}});
  const std::vector<RecordLiteralField> fields = {
      {"r", "r_sql", nested},
      {"l", "l_sql", Type::list(nested)},
      {"s", "s_sql", Type::list(Type::string())},
      {"ll", "ll_sql", Type::list(Type::list(Type::atomic()))},
  };
  EXPECT_EQ(dialect("trino")->record_literal(fields),
            "CAST(ROW(l_sql, ll_sql, r_sql, s_sql) AS "
            "ROW(l array(ROW(x boolean, y array(double))), "
            "ll array(array(varchar)), r ROW(x boolean, y array(double)), s array(varchar)))");
}

// On psql a list of scalars gets a cast, but a list of lists does not. Databricks casts only the
// text "null", and not when the element type is unknown. DuckDB gives no cast here.
TEST(TypedArrays, OnlyWhereTheEngineNeedsThem) {
  auto psql = dialect("psql");
  EXPECT_EQ(psql->typed_array("ARRAY[1]", Type::number()), "CAST(ARRAY[1] AS numeric[])");
  EXPECT_EQ(psql->typed_array("ARRAY['a']", Type::string()), "CAST(ARRAY['a'] AS text[])");
  EXPECT_EQ(psql->typed_array("x", Type::boolean()), "CAST(x AS bool[])");
  EXPECT_EQ(psql->typed_array("x", Type::list(Type::number())), std::nullopt);
  auto databricks = dialect("databricks");
  EXPECT_EQ(databricks->typed_array("null", Type::string()), "CAST(null AS ARRAY<STRING>)");
  EXPECT_EQ(databricks->typed_array("null", Type::number()), "CAST(null AS ARRAY<DOUBLE>)");
  EXPECT_EQ(databricks->typed_array("ARRAY(1)", Type::number()), std::nullopt);
  EXPECT_EQ(databricks->typed_array("null", Type::any()), std::nullopt);
  EXPECT_EQ(dialect("duckdb")->typed_array("null", Type::number()), std::nullopt);
}

// On psql each level of list adds "[]". Trino writes a list as array(...), and an empty record
// falls back to varchar.
TEST(ScalarSqlTypes, PsqlAndTheBase) {
  auto psql = dialect("psql");
  EXPECT_EQ(psql->scalar_sql_type(Type::list(Type::list(Type::boolean()))), "boolean[][]");
  EXPECT_EQ(psql->scalar_sql_type(Type::string()), "text");
  auto trino = dialect("trino");
  EXPECT_EQ(trino->scalar_sql_type(Type::list(Type::number())), "array(double)");
  EXPECT_EQ(trino->scalar_sql_type(record({})), "varchar");
}

}  // namespace
}  // namespace quorvel::compiler::dialects
