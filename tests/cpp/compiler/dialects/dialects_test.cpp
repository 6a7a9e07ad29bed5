// Each engine's SQL forms, engine by engine, and the free functions of the dialects module.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compiler/dialects/dialects.h"
#include "compiler/engines.h"
#include "support/embedded.h"

namespace quorvel::compiler::dialects {
namespace {

// Looks an engine up by name, records a non-fatal failure and returns nullptr when get reports an
// error, so each test gets a plain pointer instead of the expected-like result.
const Dialect* dialect(std::string_view engine) {
  auto found = dialects::get(engine);
  if (!found) ADD_FAILURE() << "no dialect " << engine;
  return found.value_or(nullptr);
}

// Each name in kSupportedEngines must resolve to a dialect whose name() is that same string.
TEST(DialectLookup, EveryEngineByItsExactName) {
  for (std::string_view engine : kSupportedEngines) {
    EXPECT_EQ(dialect(engine)->name(), engine);
  }
}

// Lookup is exact: a different case, a leading space and the empty name all fail, and the message
// names the bad engine in single quotes followed by the list of supported engines.
TEST(DialectLookup, UnknownNameIsACompileError) {
  const std::string engines =
      "Supported engines: bigquery, sqlite, psql, trino, presto, databricks, duckdb.";
  struct Case {
    std::string engine;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"DuckDB", "Unsupported engine 'DuckDB'. " + engines},
           {" duckdb", "Unsupported engine ' duckdb'. " + engines},
           {"", "Unsupported engine ''. " + engines},
       }) {
    auto found = dialects::get(c.engine);
    ASSERT_FALSE(found.has_value()) << c.engine;
    EXPECT_EQ(found.error().message, c.message);
    // A lookup failure belongs to no rule, so its rule_text is empty and user_text shows the short
    // form.
    EXPECT_EQ(found.error().rule_text, "");
  }
}

TEST(SqlKeywords, ListAndCaseFolding) {
  std::string_view list = support::embedded_file("dialects/sql_keywords.txt").value();
  // The embedded list holds 129 newline-ended lines, and is_sql_keyword matches a whole word
  // regardless of case.
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 129);
  EXPECT_TRUE(dialects::is_sql_keyword("unnest"));
  EXPECT_TRUE(dialects::is_sql_keyword("Qualify"));
  EXPECT_TRUE(dialects::is_sql_keyword("VARIADIC"));  // the last one
  EXPECT_TRUE(dialects::is_sql_keyword("all"));       // the first one
  // Only exact words match: a longer word, the empty string, a trailing space or a non-ASCII
  // letter is not a keyword.
  EXPECT_FALSE(dialects::is_sql_keyword("selects"));
  EXPECT_FALSE(dialects::is_sql_keyword(""));
  EXPECT_FALSE(dialects::is_sql_keyword("SELECT "));
  EXPECT_FALSE(dialects::is_sql_keyword("s\xC3\xA9lect"));
}

// Names like x1 and _a stay bare, while keywords in any case, a leading digit, a hyphen, the empty
// name and a non-ASCII letter get the dialect's identifier quotes, double quotes on DuckDB and
// backticks on BigQuery.
TEST(SqlColumn, PlainNamesStayKeywordsAndOthersAreQuoted) {
  auto duckdb = dialect("duckdb");
  auto bigquery = dialect("bigquery");
  EXPECT_EQ(dialects::sql_column("x1", *duckdb), "x1");
  EXPECT_EQ(dialects::sql_column("_a", *duckdb), "_a");
  EXPECT_EQ(dialects::sql_column("select", *duckdb), "\"select\"");
  EXPECT_EQ(dialects::sql_column("SeLeCt", *duckdb), "\"SeLeCt\"");
  EXPECT_EQ(dialects::sql_column("1x", *duckdb), "\"1x\"");
  EXPECT_EQ(dialects::sql_column("a-b", *duckdb), "\"a-b\"");
  EXPECT_EQ(dialects::sql_column("", *duckdb), "\"\"");
  EXPECT_EQ(dialects::sql_column("caf\xC3\xA9", *duckdb), "\"caf\xC3\xA9\"");
  EXPECT_EQ(dialects::sql_column("order", *bigquery), "`order`");
  EXPECT_EQ(dialects::sql_column("name", *bigquery), "name");
}

// One row per engine: its answers to the same arguments.
struct EngineForms {
  // The name passed to dialect() and shown by SCOPED_TRACE when a row fails.
  std::string engine;
  std::string str_literal;        // of: it's a\b "q" $x
  std::string quote_identifier;   // of: a`b\c"d
  std::string regex;              // of: col, ^a\d'
  std::string float_literal;      // of: 1.5
  std::string subscript;          // of: r, a, not a row
  std::string keyword_subscript;  // of: r, order, not a row
  std::string empty_array;
  std::string string_cast;        // of: x
  std::string predicate_literal;  // of: P
  std::string pagination;         // limit 10, offset 5
};

TEST(EngineForms, EngineByEngine) {
  const std::vector<EngineForms> rows = {
      {"duckdb", R"('it''s a\b "q" $x')", R"("a`b\c""d")", R"(regexp_matches(col, '^a\d'''))",
       "1.5E0", "r.a", R"(r."order")", "[]", "CAST(x AS TEXT)", "'predicate_name:P'",
       "\nLIMIT 10\nOFFSET 5"},
      {"sqlite", R"('it''s a\b "q" $x')", R"("a`b\c""d")", R"(col REGEXP '^a\d''')", "1.5",
       R"(JSON_EXTRACT(r, "$.a"))", R"(JSON_EXTRACT(r, "$.order"))", "JSON_ARRAY()",
       "CAST(x AS TEXT)", "'predicate_name:P'", "\nLIMIT 10\nOFFSET 5"},
      {"psql", R"(E'it''s a\\b "q" $x')", R"("a`b\c""d")", R"(col ~ E'^a\\d''')",
       "CAST(1.5 AS double precision)", "(r).a", R"((r)."order")", "'{}'", "CAST(x AS TEXT)",
       "'predicate_name:P'", "\nLIMIT 10\nOFFSET 5"},
      {"bigquery", R"("it's a\\b \u0022q\u0022 $x")", R"(`a\`b\\c"d`)",
       R"(REGEXP_LIKE(col, "^a\\d'"))", "1.5", "r.a", "r.`order`", "ARRAY[]", "CAST(x AS STRING)",
       R"(STRUCT("P" AS predicate_name))", "\nLIMIT 10\nOFFSET 5"},
      {"trino", R"('it''s a\b "q" $x')", R"("a`b\c""d")", R"(REGEXP_LIKE(col, '^a\d'''))", "1.5E0",
       "r.a", R"(r."order")", "ARRAY[]", "CAST(x AS VARCHAR)", "'predicate_name:P'",
       "\nOFFSET 5\nLIMIT 10"},
      {"presto", R"('it''s a\b "q" $x')", R"("a`b\c""d")", R"(REGEXP_LIKE(col, '^a\d'''))", "1.5E0",
       "r.a", R"(r."order")", "ARRAY[]", "CAST(x AS VARCHAR)", "'predicate_name:P'",
       "\nOFFSET 5\nLIMIT 10"},
      {"databricks", R"("it's a\\b \u0022q\u0022 \u0024x")", R"(`a``b\c"d`)",
       R"(REGEXP_LIKE(col, "^a\\d'"))", "1.5E0", "r.a", "r.`order`", "ARRAY()", "CAST(x AS STRING)",
       "'predicate_name:P'", "\nLIMIT 10\nOFFSET 5"},
  };
  // Beyond the table, every engine must give the same text for no pagination, for a limit alone
  // and for the star field.
  for (const EngineForms& row : rows) {
    SCOPED_TRACE(row.engine);
    auto d = dialect(row.engine);
    EXPECT_EQ(d->str_literal(R"(it's a\b "q" $x)"), row.str_literal);
    EXPECT_EQ(d->quote_identifier(R"(a`b\c"d)"), row.quote_identifier);
    EXPECT_EQ(d->regex_match_condition("col", R"(^a\d')"), row.regex);
    EXPECT_EQ(d->float_literal("1.5"), row.float_literal);
    EXPECT_EQ(d->subscript("r", "a", false), row.subscript);
    EXPECT_EQ(d->subscript("r", "order", false), row.keyword_subscript);
    EXPECT_EQ(d->empty_array_literal(), row.empty_array);
    EXPECT_EQ(d->string_cast("x"), row.string_cast);
    EXPECT_EQ(d->predicate_literal("P"), row.predicate_literal);
    EXPECT_EQ(d->pagination_clause(10, 5), row.pagination);
    EXPECT_EQ(d->pagination_clause(std::nullopt, std::nullopt), "");
    EXPECT_EQ(d->pagination_clause(3, std::nullopt), "\nLIMIT 3");
    EXPECT_EQ(d->record_field("*"), "*");
  }
}

// One row per engine: flags and fixed texts.
struct EngineFacts {
  std::string engine;
  bool emulates_format, nulls_first_ascending, nulls_first_descending, least_greatest_skip_nulls,
      supports_offset, is_postgresqlish, decorate_combine_rule;
  // How an engine writes GROUP BY, by expressions, by output names or by column positions, as the
  // rows below expect.
  GroupByMode group_by;
  // array_phrase holds a %s slot for the elements; the unnest phrases hold {0} for the array and
  // {1} for the alias, which some forms also reuse inside a tarvend_ relation name.
  std::string double_type, log10, cascade, except, array_phrase, unnest, unnest_records;
};

TEST(EngineForms, FlagsAndFixedTexts) {
  // Wraps each element in a ROW and names both the relation and its single column after {1}.
  const std::string trino_unnest =
      "UNNEST(TRANSFORM({0}, quorvel_e -> ROW(quorvel_e))) as tarvend_{1}({1})";
  const std::string databricks_unnest = "LATERAL (SELECT explode({0}) AS {1}) AS tarvend_{1}";
  const std::string duckdb_unnest = "(select unnest({0}) as unnested_pod) as {1}";
  // Only psql gives a different phrase for unnesting records than for plain arrays, a LATERAL
  // subquery.
  const std::vector<EngineFacts> rows = {
      {"duckdb", false, false, false, true, true, true, true, GroupByMode::Expressions, "DOUBLE",
       "LOG10", "", "EXCEPT", "[%s]", duckdb_unnest, duckdb_unnest},
      {"sqlite", false, true, false, false, true, false, true, GroupByMode::Expressions, "REAL",
       "LOG10", "", "EXCEPT", "JSON_ARRAY(%s)", "JSON_EACH({0}) as {1}", "JSON_EACH({0}) as {1}"},
      {"psql", true, false, true, true, true, true, true, GroupByMode::Expressions,
       "double precision", "LOG", " CASCADE", "EXCEPT", "ARRAY[%s]", "UNNEST({0}) as {1}",
       "LATERAL (SELECT UNNEST({0}) AS {1}) AS tarvend_{1}"},
      {"bigquery", false, true, false, false, true, false, false, GroupByMode::Names, "FLOAT64",
       "LOG10", "", "EXCEPT DISTINCT", "ARRAY[%s]", "UNNEST({0}) as {1}", "UNNEST({0}) as {1}"},
      {"trino", true, false, false, false, true, false, false, GroupByMode::Positions, "DOUBLE",
       "LOG10", "", "EXCEPT", "ARRAY[%s]", trino_unnest, trino_unnest},
      {"presto", true, false, false, false, false, false, false, GroupByMode::Positions, "DOUBLE",
       "LOG10", "", "EXCEPT", "ARRAY[%s]", trino_unnest, trino_unnest},
      {"databricks", false, true, false, true, true, false, false, GroupByMode::Positions, "DOUBLE",
       "LOG10", "", "EXCEPT", "ARRAY(%s)", databricks_unnest, databricks_unnest},
  };
  // A failing comparison is labelled with its engine through SCOPED_TRACE.
  for (const EngineFacts& row : rows) {
    SCOPED_TRACE(row.engine);
    auto d = dialect(row.engine);
    EXPECT_EQ(d->emulates_format(), row.emulates_format);
    // The argument tells whether the order is descending: psql puts nulls first only when
    // descending, while SQLite, BigQuery and Databricks do so only when ascending.
    EXPECT_EQ(d->nulls_first_by_default(false), row.nulls_first_ascending);
    EXPECT_EQ(d->nulls_first_by_default(true), row.nulls_first_descending);
    EXPECT_EQ(d->least_greatest_skip_nulls(), row.least_greatest_skip_nulls);
    EXPECT_EQ(d->supports_offset(), row.supports_offset);
    EXPECT_EQ(d->is_postgresqlish(), row.is_postgresqlish);
    // No engine here supports CREATE OR REPLACE.
    EXPECT_FALSE(d->supports_create_or_replace());
    EXPECT_EQ(d->decorate_combine_rule(), row.decorate_combine_rule);
    EXPECT_EQ(d->group_by_spec_by(), row.group_by);
    EXPECT_EQ(d->double_type(), row.double_type);
    EXPECT_EQ(d->log10_function(), row.log10);
    EXPECT_EQ(d->cascading_deletion_word(), row.cascade);
    EXPECT_EQ(d->except_distinct(), row.except);
    EXPECT_EQ(d->array_phrase(), row.array_phrase);
    EXPECT_EQ(d->unnest_phrase(), row.unnest);
    EXPECT_EQ(d->unnest_records_phrase(), row.unnest_records);
  }
}

// With only an offset, SQLite and BigQuery still write a LIMIT before it, SQLite with -1 and
// BigQuery with a very large count, while DuckDB and Trino write the OFFSET alone.
TEST(EngineForms, AnOffsetWithoutLimitIsValidSql) {
  EXPECT_EQ(dialect("sqlite")->pagination_clause(std::nullopt, 3), "\nLIMIT -1\nOFFSET 3");
  EXPECT_EQ(dialect("bigquery")->pagination_clause(std::nullopt, 3),
            "\nLIMIT 9223372036854775807\nOFFSET 3");
  EXPECT_EQ(dialect("duckdb")->pagination_clause(std::nullopt, 3), "\nOFFSET 3");
  EXPECT_EQ(dialect("trino")->pagination_clause(std::nullopt, 3), "\nOFFSET 3");
}

// Presto is expected to reuse Trino's answers except where these checks expect a difference.
TEST(EngineForms, PrestoIsTrinoButForNameAndOffset) {
  auto trino = dialect("trino");
  auto presto = dialect("presto");
  EXPECT_EQ(presto->today_relation_sql(), trino->today_relation_sql());
  EXPECT_EQ(presto->now_relation_sql(), trino->now_relation_sql());
  EXPECT_EQ(presto->bind_value(), trino->bind_value());
  EXPECT_EQ(presto->float_literal("2"), trino->float_literal("2"));
  EXPECT_EQ(presto->subscript("r", "a b", true), trino->subscript("r", "a b", true));
  // Presto reports no OFFSET support while Trino does, matching the facts table.
  EXPECT_NE(presto->supports_offset(), trino->supports_offset());
  // Its own data, found under its name.
  EXPECT_NE(presto->number_to_string(), trino->number_to_string());
  EXPECT_EQ(presto->library_program(), trino->library_program());
}

// The third argument tells whether the base is a row: on SQLite a row base uses dot access instead
// of JSON_EXTRACT, psql wraps the base in parentheses either way, and * passes through as the
// field.
TEST(EngineForms, SubscriptsAndRecordFields) {
  auto sqlite = dialect("sqlite");
  EXPECT_EQ(sqlite->subscript("r", "a", true), "r.a");
  EXPECT_EQ(sqlite->subscript("t_1", "*", true), "t_1.*");
  EXPECT_EQ(sqlite->record_field("order"), "order");  // sqlite keeps field names as written
  auto psql = dialect("psql");
  EXPECT_EQ(psql->subscript("r", "a", true), "(r).a");
  // DuckDB quotes a keyword field name, and the empty name too.
  EXPECT_EQ(dialect("duckdb")->record_field("order"), "\"order\"");
  EXPECT_EQ(dialect("duckdb")->record_field(""), "\"\"");
  EXPECT_EQ(dialect("duckdb")->subscript("t_0", "*", true), "t_0.*");
}

// DuckDB keeps text already in exponent form as written, though it appends E0 to a plain decimal
// such as 1.5; Databricks appends E0 to 0.25 and BigQuery leaves it unchanged.
TEST(EngineForms, FloatLiteralsOutsideSqlite) {
  auto duckdb = dialect("duckdb");
  EXPECT_EQ(duckdb->float_literal("1e5"), "1e5");
  EXPECT_EQ(duckdb->float_literal("2E-3"), "2E-3");
  EXPECT_EQ(dialect("bigquery")->float_literal("0.25"), "0.25");
  EXPECT_EQ(dialect("databricks")->float_literal("0.25"), "0.25E0");
}

// psql adds the E prefix only when the text holds a backslash; a single quote alone is just
// doubled.
TEST(EngineForms, PsqlStringLiterals) {
  auto psql = dialect("psql");
  EXPECT_EQ(psql->str_literal("it's"), "'it''s'");
  EXPECT_EQ(psql->str_literal(R"(a\b)"), R"(E'a\\b')");
  EXPECT_EQ(psql->str_literal("plain"), "'plain'");
  EXPECT_EQ(psql->str_literal(""), "''");
}

// Double-quoted BigQuery and Databricks literals spell line breaks as \n and \r, while a written
// backslash is doubled so a backslash followed by n stays two characters.
TEST(EngineForms, LineBreaksAreEscapedOnBigQueryAndDatabricks) {
  EXPECT_EQ(dialect("bigquery")->str_literal("a\nb\rc"), R"("a\nb\rc")");
  EXPECT_EQ(dialect("databricks")->str_literal("$\n"), R"("\u0024\n")");
  EXPECT_EQ(dialects::backslash_escaped_literal("\\n"), R"("\\n")");  // not a line break
  EXPECT_EQ(dialect("duckdb")->str_literal("a\nb"), "'a\nb'");        // raw breaks are fine there
}

// The backtick-quoted name is joined to the predicate_name: prefix before escaping, so the result
// is one literal; Databricks keeps the single-quoted form for a.b and P but picks the
// double-quoted form for a name holding a quote and a dollar sign.
TEST(EngineForms, PredicateLiteralsStayOneLiteral) {
  EXPECT_EQ(dialect("duckdb")->predicate_literal("`a'b`"), "'predicate_name:`a''b`'");
  EXPECT_EQ(dialect("psql")->predicate_literal(R"(`a\b`)"), R"(E'predicate_name:`a\\b`')");
  EXPECT_EQ(dialect("bigquery")->predicate_literal(R"(`a"b`)"),
            R"(STRUCT("`a\u0022b`" AS predicate_name))");
  EXPECT_EQ(dialect("databricks")->predicate_literal("`a'b$`"), R"("predicate_name:`a'b\u0024`")");
  EXPECT_EQ(dialect("databricks")->predicate_literal("a.b"), "'predicate_name:a.b'");
}

// Every element of BigQuery's array of rows has the same struct type: nulls and whole numbers
// among fractions are cast to their column's type; values of no common type keep the union.
TEST(EngineForms, BigQueryConstantTables) {
  // The second name is passed already quoted and appears verbatim after AS.
  const std::vector<std::string> columns = {"col0", "`from`"};
  struct Case {
    std::vector<std::string> cells;
    std::optional<std::string> rows;  // the elements of the array
  };
  // Cells run row by row over the two columns, so each pair is one STRUCT; in the second case the
  // fraction 2.5 makes col0 FLOAT64, so the whole number 1 is cast, and nulls in the boolean
  // column are cast to BOOL, while an all-null column leaves null bare; empty and null arrays take
  // the element type found in their column, and three cells cannot fill whole rows.
  for (const Case& c : std::vector<Case>{
           {{"1", R"("a\u0022, b")", "-2", "null"},
            R"(STRUCT(1 AS col0, "a\u0022, b" AS `from`),
  STRUCT(-2 AS col0, CAST(NULL AS STRING) AS `from`))"},
           {{"1", "null", "2.5", "true", "-1e3", "NULL"},
            R"(STRUCT(CAST(1 AS FLOAT64) AS col0, CAST(NULL AS BOOL) AS `from`),
  STRUCT(2.5 AS col0, true AS `from`),
  STRUCT(-1e3 AS col0, CAST(NULL AS BOOL) AS `from`))"},
           {{"null", "7", "null", "8"},
            "STRUCT(null AS col0, 7 AS `from`),\n  STRUCT(null AS col0, 8 AS `from`)"},
           {{"ARRAY[1, 2]", "null", "ARRAY[]", R"(ARRAY["a, b", null])", "null", "ARRAY[]"},
            R"(STRUCT(ARRAY<INT64>[1, 2] AS col0, CAST(NULL AS ARRAY<STRING>) AS `from`),
  STRUCT(ARRAY<INT64>[] AS col0, ARRAY<STRING>["a, b", null] AS `from`),
  STRUCT(CAST(NULL AS ARRAY<INT64>) AS col0, ARRAY<STRING>[] AS `from`))"},
           {{"ARRAY[1]", "1", "ARRAY[2.5]", "2"},
            "STRUCT(ARRAY<FLOAT64>[1] AS col0, 1 AS `from`),\n"
            "  STRUCT(ARRAY<FLOAT64>[2.5] AS col0, 2 AS `from`)"},
           {{"1", "2", "\"a\"", "3"}, std::nullopt},     // a text among numbers
           {{"true", "2", "1", "3"}, std::nullopt},      // a truth value among numbers
           {{"[1]", "2", "[2]", "3"}, std::nullopt},     // of a form whose type is not told
           {{"1.", "2", "1e", "3"}, std::nullopt},       // not numbers as BigQuery writes them
           {{"ARRAY[1]", "2", "3", "3"}, std::nullopt},  // a list among numbers
           {{"ARRAY[ARRAY[1]]", "2", "ARRAY[]", "3"}, std::nullopt},  // lists of lists
           {{"ARRAY[1, , 2]", "2", "ARRAY[1]", "3"}, std::nullopt},
           {{"ARRAY[]", "2", "ARRAY[null]", "3"}, std::nullopt},  // no element tells the type
           {{"ARRAY[1]", "2", R"(ARRAY["a"])", "3"}, std::nullopt},
           {{"1", "2", "3"}, std::nullopt},  // not whole rows
       }) {
    auto table = dialect("bigquery")->constant_table(c.cells, columns, "t");
    if (!c.rows) {
      // When a table comes back unexpectedly, the streamed text shows what was produced.
      EXPECT_FALSE(table) << *table;
      continue;
    }
    // Each STRUCT sits on its own line with two spaces of indent, joined by a comma and a line
    // break, inside SELECT * FROM UNNEST([ ... ]).
    EXPECT_EQ(table, "SELECT * FROM UNNEST([\n  " + *c.rows + "\n])");
  }
}

// Inside the double-quoted JSON path, SQLite doubles the field name's double quote.
TEST(EngineForms, SqlitePathOfAFieldWithADoubleQuote) {
  EXPECT_EQ(dialect("sqlite")->subscript("r", R"(`a"b`)", false), R"(JSON_EXTRACT(r, "$.`a""b`"))");
}

// Short decimals and exponent forms are kept as written; others, such as 0.30000000000000004,
// become an integer cast to REAL scaled by factors, chained when one factor is not enough, with a
// written plus sign dropped; texts that do not read as a number, or whose value overflows or
// underflows, like 1e400 and 1e-400, come back unchanged.
TEST(EngineForms, SqliteFloatLiterals) {
  auto sqlite = dialect("sqlite");
  struct Case {
    std::string text, sql;
  };
  // The expected form for 1e300: the same multiplication applied 15 times, then one final factor,
  // each step in its own parentheses.
  std::string huge = "CAST(1681218273811815 AS REAL)";
  for (int i = 0; i < 15; ++i) huge = "(" + huge + " * 4611686018427387904)";
  huge = "(" + huge + " * 65536)";
  // Likewise for 4.9e-324, with 17 equal divisions and then one final one.
  std::string tiny = "CAST(1 AS REAL)";
  for (int i = 0; i < 17; ++i) tiny = "(" + tiny + " / 4611686018427387904)";
  tiny = "(" + tiny + " / 1048576)";
  for (const Case& c : std::vector<Case>{
           {"0.1", "0.1"},
           {"1.5", "1.5"},
           {"-2.25", "-2.25"},
           {"1e-7", "1e-7"},
           {"2.5E22", "2.5E22"},
           {"2.5E23", "2.5E23"},
           {"0.30000000000000004", "(CAST(1351079888211149 AS REAL) / 4503599627370496)"},
           {"-1.5e-30",
            "(-(((CAST(8563486156235759 AS REAL) / 4611686018427387904) / 4611686018427387904) / "
            "268435456))"},
           {"1e300", huge},
           {"9007199254740993.0", "(CAST(1 AS REAL) * 9007199254740992)"},
           {"1e400", "1e400"},
           {"1e-400", "1e-400"},
           {"12abc", "12abc"},  // does not read as a number
           // The parser keeps a written plus sign in the literal's text.
           {"+0.30000000000000004", "(CAST(1351079888211149 AS REAL) / 4503599627370496)"},
           {"+1.5", "+1.5"},
           {"+-1.5", "+-1.5"},
           {"1.5e+99999999999999999999", "1.5e+99999999999999999999"},  // exponent overflows
           {"1e-9223372036854775808", "1e-9223372036854775808"},        // reads as zero
           {"4.9e-324", tiny},  // the smallest subnormal, 2^-1074
           {"0.000000000000000000000001",
            "(((CAST(5444517870735015 AS REAL) / 4611686018427387904) / 4611686018427387904) / "
            "256)"},
       }) {
    EXPECT_EQ(sqlite->float_literal(c.text), c.sql) << c.text;
  }
}

// The template binds {0} once as quorvel_v: psql selects it in a subquery with OFFSET 0, DuckDB
// maps a lambda over a one-element list and takes element [1]; a NULL value or NULL {1} yields
// NULL, a zero value is handled before the logarithm, which uses LOG on psql, and no {body} slot
// remains.
TEST(RoundToDigits, WrapsTheBodyInTheEnginesBinding) {
  const std::string psql = dialects::round_to_digits_template(*dialect("psql"));
  const std::string head =
      "(SELECT (CASE WHEN quorvel_v IS NULL OR {1} IS NULL THEN NULL WHEN CAST(quorvel_v AS double "
      "precision) = 0 THEN ";
  EXPECT_EQ(psql.substr(0, head.size()), head);
  EXPECT_TRUE(psql.ends_with(" + 0 END) FROM (SELECT {0} AS quorvel_v OFFSET 0) AS quorvel_n)"));
  EXPECT_NE(psql.find("FLOOR(LOG(ABS(CAST(quorvel_v AS double precision))))"), std::string::npos);
  EXPECT_EQ(psql.find("{body}"), std::string::npos);
  const std::string duckdb = dialects::round_to_digits_template(*dialect("duckdb"));
  EXPECT_TRUE(duckdb.starts_with("list_transform([{0}], lambda quorvel_v: (CASE WHEN"));
  EXPECT_TRUE(duckdb.ends_with("END))[1]"));
}

// Templates an engine may lack come back as optionals: DuckDB has int64_of_text and BigQuery none;
// SQLite turns 1 and 0 into 'true' and 'false' while DuckDB has no such template; psql gives
// BOOL_AND and BOOL_OR as its boolean minimum and maximum, Trino none.
TEST(ValueTemplates, OptionalOnesArePresentWhereTheEngineHasThem) {
  EXPECT_TRUE(dialect("duckdb")->int64_of_text().value_or("").starts_with(
      "(CASE WHEN regexp_full_match(CAST({0} AS VARCHAR), "));
  EXPECT_EQ(dialect("bigquery")->int64_of_text(), std::nullopt);
  EXPECT_EQ(dialect("sqlite")->boolean_to_string(),
            "(CASE {0} WHEN 1 THEN 'true' WHEN 0 THEN 'false' END)");
  EXPECT_EQ(dialect("duckdb")->boolean_to_string(), std::nullopt);
  auto psql_min_max = dialect("psql")->boolean_min_max();
  ASSERT_TRUE(psql_min_max.has_value());
  EXPECT_EQ(psql_min_max->first, "BOOL_AND(%s)");
  EXPECT_EQ(psql_min_max->second, "BOOL_OR(%s)");
  EXPECT_EQ(dialect("trino")->boolean_min_max(), std::nullopt);
}

}  // namespace
}  // namespace quorvel::compiler::dialects
