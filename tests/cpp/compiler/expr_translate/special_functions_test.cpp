// Calls the translator compiles itself, emulated Format and arrow aggregations, per engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/dialects/dialects.h"
#include "compiler/expr_translate/format.h"
#include "translation_testing.h"

namespace quorvel::compiler::expr_translate {
namespace {

using testing::Engine;
using type_inference::Type;

// One check: the engine name, the expression, and the exact SQL expected, or "error: " followed by
// the message.
struct Case {
  std::string engine;
  std::string expression;
  std::string sql;
};

// Each variable maps to the column of its name on alias t, so x is expected as t.x.
const Vocabulary kVocabulary = {{"s", "t.s"}, {"n", "t.n"}, {"b", "t.b"}, {"x", "t.x"},
                                {"y", "t.y"}, {"c", "t.c"}, {"l", "t.l"}};

// Every case gets a fresh Engine, so no type or flag set for one case reaches the next. The
// streamed text names the case that failed.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // The flag "it's" holds a quote in its value, so FlagValue must double that quote in the SQL
    // literal ('o''k').
    Engine engine(c.engine, kVocabulary, {{"mode", "fast"}, {"it's", "o'k"}});
    // Only s, n and b get types. x, y, c and l stay untyped, and this is what separates ToInt64(x)
    // from ToInt64(s) and makes Min(b) a BOOL_AND on psql.
    engine.translator.variable_types = {
        {"s", Type::string()}, {"n", Type::number()}, {"b", Type::boolean()}};
    EXPECT_EQ(engine.sql(c.expression), c.sql) << c.engine << ": " << c.expression;
  }
}

// DuckDB's integer of a text: a text that is no whole number stops the query, as elsewhere. The
// text is read where it is tested, cast and named in the error.
std::string duckdb_integer_of(const std::string& text) {
  const std::string value = "CAST(" + text + " AS VARCHAR)";
  // The pattern allows spaces around an optional sign and digits. IS NOT FALSE sends a NULL text,
  // whose match is NULL, to the cast instead of the error, so NULL yields NULL. A text such as
  // '1.5' fails the match and stops the query with that text in the message.
  return "(CASE WHEN regexp_full_match(" + value +
         ", '\\s*[+-]?[0-9]+\\s*') IS NOT FALSE THEN CAST(" + value +
         " AS BIGINT) ELSE error('ToInt64 of a text that is no whole number: \"' || " + value +
         " || '\"') END)";
}

// On duckdb, ToInt64 of s, of -12 and of Upper(x) take the checked text form. The literal 1.5 and
// the untyped x are rounded before the BIGINT cast, and trino casts directly.
TEST(SpecialFunctions, ByTypeAndForm) {
  // Greatest on duckdb returns NULL if any argument is NULL. Size of a literal list is its count,
  // known at translation (3). ArrayConcat with an empty literal list yields the other side.
  // FlagValue refuses a missing flag, a non-literal name and a second argument.
  check({
      {"duckdb", "ToInt64(s)", duckdb_integer_of("t.s")},
      {"duckdb", "ToInt64(-12)", duckdb_integer_of("-12")},
      {"duckdb", "ToInt64(Upper(x))", duckdb_integer_of("UPPER(t.x)")},
      // A value that may change between two reads is bound once.
      {"duckdb", "ToInt64(Substr(SqlExpr(\"'12'\", {}), 1, 1))",
       "list_transform([SUBSTR('12', 1, 1)], lambda quorvel_v: " + duckdb_integer_of("quorvel_v") +
           ")[1]"},
      {"duckdb", "ToInt64(1.5)", "CAST(ROUND(1.5E0) AS BIGINT)"},
      {"duckdb", "ToInt64(x)", "CAST(ROUND(t.x) AS BIGINT)"},
      {"trino", "ToInt64(s)", "CAST(t.s AS BIGINT)"},
      {"psql", "Min(b)", "BOOL_AND(t.b)"},
      {"psql", "Max(b)", "BOOL_OR(t.b)"},
      {"psql", "Max(n)", "MAX(t.n)"},
      {"duckdb", "Greatest(x, y, c)",
       "(CASE WHEN t.x IS NULL OR t.y IS NULL OR t.c IS NULL THEN NULL ELSE GREATEST(t.x, t.y, "
       "t.c) END)"},
      {"sqlite", "Greatest(x, y)", "MAX(t.x, t.y)"},
      {"duckdb", "Least(x)", "LEAST(t.x)"},
      {"sqlite", "ToString(b == 1)", "(CASE (t.b = 1) WHEN 1 THEN 'true' WHEN 0 THEN 'false' END)"},
      {"sqlite", "ToString(n)", "QUORVEL_NUMBER_TEXT(t.n)"},
      {"sqlite", "ToString(s)", "CAST(t.s AS TEXT)"},
      {"duckdb", "Size([1, 2, x])", "3"},
      {"duckdb", "Size(l)", "LEN(t.l)"},
      {"psql", "ArrayConcat(l, [])", "t.l"},
      {"psql", "ArrayConcat([], l)", "t.l"},
      {"psql", "ArrayConcat(l, [1])", "t.l || ARRAY[1]"},
      {"duckdb", "CumulativeSum(x, [y, c], [n])",
       "SUM(t.x) OVER (PARTITION BY t.y, t.c ORDER BY t.n ROWS BETWEEN UNBOUNDED PRECEDING AND "
       "CURRENT ROW)"},
      {"duckdb", "WindowMax(x, y, [], 3)",
       "MAX(t.x) OVER (PARTITION BY t.y ORDER BY  ROWS BETWEEN 3 PRECEDING AND CURRENT ROW)"},
      {"duckdb", "WindowMax(x, y, c)", "error: WindowMax requires 4 arguments, got 3"},
      {"duckdb", "Cast(x, \"INT64\")", "CAST(t.x AS INT64)"},
      {"duckdb", "TryCast(x, \"DOUBLE\")", "TRY_CAST(t.x AS DOUBLE)"},
      {"duckdb", "Cast(z)",
       "error: Variable z is not bound: no predicate, `in` or equation with a bound value gives it "
       "a value."},
      {"duckdb", "Cast(x)", "error: Cast requires 2 arguments"},
      {"duckdb", "FlagValue(\"mode\")", "'fast'"},
      {"duckdb", "FlagValue(\"it's\")", "'o''k'"},
      {"duckdb", "FlagValue(\"other\")", "error: Undefined flag: other"},
      {"duckdb", "FlagValue(x)", "error: FlagValue argument must be a string literal"},
      {"duckdb", "FlagValue(\"a\", \"b\")", "error: FlagValue requires exactly 1 argument"},
  });
}

TEST(SpecialFunctions, RoundUsesTheRoundingTemplate) {
  Engine engine("duckdb", kVocabulary);
  // The expected text comes from the dialect's own template, so the test follows that dialect's
  // rounding text instead of fixing it here.
  std::string expected = dialects::round_to_digits_template(*engine.dialect);
  // {0} is replaced once with the value's SQL. Each {1} is then replaced with the digit count,
  // because the template may hold it more than once.
  expected.replace(expected.find("{0}"), 3, "t.x");
  while (expected.find("{1}") != std::string::npos) expected.replace(expected.find("{1}"), 3, "2");
  EXPECT_EQ(engine.sql("Round(x, 2)"), expected);
}

// {N} takes the Nth positional argument after the template, and {name} takes a field of a record
// argument, where {s:} binds s to the variable s. Both kinds may mix in one call.
TEST(SpecialFunctions, SqlExprTakesTheLiteralsOwnText) {
  // The template is the literal's text itself, not the engine's quoted form with its escapes.
  check({
      {"duckdb", "SqlExpr(\"{0} + {1}\", x, y)", "t.x + t.y"},
      {"duckdb", "SqlExpr(\"{x} * 2\", {x: y})", "t.y * 2"},
      {"duckdb", "SqlExpr(\"nextval('seq')\", {})", "nextval('seq')"},
      {"psql", "SqlExpr(\"('x' || {s})::bit(64)\", {s:})", "('x' || t.s)::bit(64)"},
      {"databricks", "SqlExpr(\"'$' || {s}\", {s:})", "'$' || t.s"},
      {"duckdb", "SqlExpr(\"f({a}, {0})\", {a: x}, y)", "f(t.x, t.y)"},
      {"duckdb", "SqlExpr(x)", "error: SqlExpr must have first argument be a string literal"},
      {"duckdb", "SqlExpr(a: \"x\")", "error: SqlExpr requires at least one positional argument"},
  });
}

// Without printf, %d casts to BIGINT then VARCHAR, and %f casts to DECIMAL(38, p), with p being 6
// when no precision is given and 0 for a bare dot. A width pads only text that is shorter. For
// %05d the sign stays in front: with n = -7, '-7' has length 2 < 5, so the result is '-' ||
// LPAD('7', 4, '0'), that is '-0007'.
TEST(Format, EmulatedOnEnginesWithoutPrintf) {
  const std::string n = "t.n";
  // %% gives one %, and quotes in the literal are doubled. A placeholder count unlike the argument
  // count is refused, and a non-literal, escaped or missing format string gets one message. duckdb
  // and databricks use their own functions.
  check({
      {"psql", "Format(\"x=%d\", n)", "'x=' || CAST(CAST(t.n AS BIGINT) AS VARCHAR)"},
      {"trino", "Format(\"%.2f\", n)", "CAST(CAST(t.n AS DECIMAL(38, 2)) AS VARCHAR)"},
      {"trino", "Format(\"%f\", n)", "CAST(CAST(t.n AS DECIMAL(38, 6)) AS VARCHAR)"},
      {"trino", "Format(\"%.f\", n)", "CAST(CAST(t.n AS DECIMAL(38, 0)) AS VARCHAR)"},
      {"presto", "Format(\"%5s\", s)",
       "(CASE WHEN LENGTH(t.s) >= 5 THEN t.s ELSE LPAD(t.s, 5, ' ') END)"},
      {"presto", "Format(\"%-5s\", s)",
       "(CASE WHEN LENGTH(t.s) >= 5 THEN t.s ELSE RPAD(t.s, 5, ' ') END)"},
      {"psql", "Format(\"%05d\", n)",
       "(CASE WHEN LENGTH(CAST(CAST(t.n AS BIGINT) AS VARCHAR)) >= 5 THEN CAST(CAST(t.n AS BIGINT) "
       "AS VARCHAR) ELSE (CASE WHEN t.n < 0 THEN '-' || LPAD(SUBSTR(CAST(CAST(t.n AS BIGINT) AS "
       "VARCHAR), 2), 4, '0') ELSE LPAD(CAST(CAST(t.n AS BIGINT) AS VARCHAR), 5, '0') END) END)"},
      {"psql", "Format(\"%0s\", s)", "t.s"},
      {"psql", "Format(\"100%%\")", "'100%'"},
      {"psql", "Format(\"\")", "''"},
      {"psql", "Format(\"it's %s\", s)", "'it''s ' || t.s"},
      {"psql", "Format(\"%x\", n)",
       "error: Format on this engine supports %s, %d and %f placeholders (with a width, 0 or - "
       "padding and a precision), not %x"},
      {"psql", "Format(\"abc%\")",
       "error: Format on this engine supports %s, %d and %f placeholders (with a width, 0 or - "
       "padding and a precision), not %"},
      {"psql", "Format(\"%d %d\", n)",
       "error: Format expects 2 argument(s) for its placeholders, got 1"},
      {"psql", "Format(s, n)", "error: Format on this engine requires a literal format string"},
      {"psql", "Format(\"a\\\\b%s\", n)",
       "error: Format on this engine requires a literal format string"},
      {"psql", "Format()", "error: Format on this engine requires a literal format string"},
      {"duckdb", "Format(\"%d\", n)", "Printf('%d', t.n)"},
      {"databricks", "Format(\"%d\", n)", "FORMAT_STRING(\"%d\", t.n)"},
  });
}

TEST(Format, WidthsOfAnyLengthReachTheSqlAsWritten) {
  // Widths and precisions are kept as digit text, so a width beyond any integer type is parsed and
  // written without overflow. In %-012.3f both - and 0 are flags and 12 is the width. Left
  // alignment wins, so zero_pad is false, and the literal | is the middle piece.
  auto pieces = parse_format_string("%-012.3f|%99999999999999999999999d");
  ASSERT_TRUE(pieces.has_value());
  ASSERT_EQ(pieces->size(), 3u);
  FormatPlaceholder first = std::get<FormatPlaceholder>((*pieces)[0]);
  EXPECT_TRUE(first.left_align);
  EXPECT_FALSE(first.zero_pad);
  EXPECT_EQ(first.width, "12");
  EXPECT_EQ(first.precision, "3");
  EXPECT_EQ(std::get<FormatPlaceholder>((*pieces)[2]).width, "99999999999999999999999");
  // The width 100000000000000000000 is above the 64-bit range. The padding after a minus sign
  // needs one less, and the expected 99999999999999999999 shows that subtraction done exactly.
  check({{"psql", "Format(\"%0100000000000000000000d\", n)",
          "(CASE WHEN LENGTH(CAST(CAST(t.n AS BIGINT) AS VARCHAR)) >= 100000000000000000000 THEN "
          "CAST(CAST(t.n AS BIGINT) AS VARCHAR) ELSE (CASE WHEN t.n < 0 THEN '-' || "
          "LPAD(SUBSTR(CAST(CAST(t.n AS BIGINT) AS VARCHAR), 2), 99999999999999999999, '0') ELSE "
          "LPAD(CAST(CAST(t.n AS BIGINT) AS VARCHAR), 100000000000000000000, '0') END) END)"}});
  // The bytes after % are reported whole at the end of the message.
  EXPECT_EQ(parse_format_string("%\xC3\xA9").error().message,
            "Format on this engine supports %s, %d and %f placeholders (with a width, 0 or - "
            "padding and a precision), not %\xC3\xA9");
}

TEST(ArrowAggregations, EngineForms) {
  // ArgMax and ArgMin read a record with arg and value in either field order. trino, databricks
  // and bigquery leave out rows whose value is NULL, and bigquery orders by the NULL test first,
  // so SAFE_OFFSET(0) is NULL when no row remains. Around MagicalEntangle, trino reads the fields
  // directly, while sqlite keeps the call and extracts them by JSON path. On sqlite, Array joins
  // two JSON arrays by dropping the first's closing bracket and the second's opening one. A
  // non-record argument goes to a function of the same name.
  check({
      {"trino", "ArgMax({arg: x, value: y})",
       "(ARRAY_AGG(t.x order by t.y desc) FILTER (WHERE t.y IS NOT NULL))[1]"},
      {"duckdb", "ArgMax({arg: x, value: y})", "arg_max_null(t.x, t.y)"},
      {"duckdb", "ArgMin({value: y, arg: x})", "arg_min_null(t.x, t.y)"},
      {"databricks", "ArgMax({arg: x, value: y})",
       "TRY_ELEMENT_AT(SORT_ARRAY(COLLECT_LIST(IF(t.y IS NULL, NULL, STRUCT(t.y AS value, t.x AS "
       "arg))), false), 1).arg"},
      {"psql", "Array({arg: x, value: y})", "ARRAY_AGG(t.y order by t.x)"},
      {"bigquery", "ArgMin({arg: x, value: y})",
       "ARRAY_AGG(IF(t.y IS NULL, NULL, STRUCT(t.x AS arg)) IGNORE NULLS order by "
       "[t.y][offset(0)] IS NULL, [t.y][offset(0)] limit 1)[SAFE_OFFSET(0)].arg"},
      {"bigquery", "ArgMax({arg: x, value: y})",
       "ARRAY_AGG(IF(t.y IS NULL, NULL, STRUCT(t.x AS arg)) IGNORE NULLS order by "
       "[t.y][offset(0)] IS NULL, [t.y][offset(0)] desc limit 1)[SAFE_OFFSET(0)].arg"},
      // The host's aggregates take each item as JSON text: a text quoted.
      {"sqlite", "ArgMax(MagicalEntangle({arg: s, value: y}, c))",
       "JSON_EXTRACT(ArgMax(JSON_QUOTE(JSON_EXTRACT(MagicalEntangle(JSON_OBJECT('arg', t.s, "
       "'value', t.y), t.c), \"$.arg\")), JSON_EXTRACT(MagicalEntangle(JSON_OBJECT('arg', t.s, "
       "'value', t.y), t.c), \"$.value\"), 1), '$[0]')"},
      {"trino", "ArgMax(MagicalEntangle({arg: x, value: y}, c))",
       "(ARRAY_AGG(t.x order by t.y desc) FILTER (WHERE t.y IS NOT NULL))[1]"},
      {"sqlite", "Array({arg: x, value: n})",
       "(CASE WHEN COUNT(*) = 0 THEN NULL WHEN COUNT(t.x) = COUNT(*) THEN ArgMin(JSON_QUOTE(t.n), "
       "t.x, null) WHEN COUNT(t.x) = 0 THEN ArgMin(JSON_QUOTE(t.n), 0, null) ELSE "
       "JSON(SUBSTR(ArgMin(JSON_QUOTE(t.n), t.x, null), 1, LENGTH(ArgMin(JSON_QUOTE(t.n), t.x, "
       "null)) - 1) || ',' || SUBSTR(ArgMin(JSON_QUOTE(t.n), 0, null) FILTER (WHERE t.x IS NULL), "
       "2)) END)"},
      {"duckdb", "ArgMax(l)", "ArgMax(t.l)"},
      {"duckdb", "Array(l)", "ARRAY_AGG(t.l)"},
      {"duckdb", "ArgMax(x, y)", "ARGMAX(t.x, t.y)"},
      {"psql", "ArgMin({arg: z, value: y})",
       "error: Variable z is not bound: no predicate, `in` or equation with a bound value gives it "
       "a value."},
  });
}

// Spark orders a null element of an array first: lists are compared by a key that puts it last.
TEST(SpecialFunctions, ListsOnSparkGoByTheirKeys) {
  // The key pairs each element with its NULL test. Since false sorts before true, NULL elements go
  // last. quorvel_k0 names the element at the first nesting level.
  const std::string key =
      "TRANSFORM(t.l, quorvel_k0 -> NAMED_STRUCT('n', quorvel_k0 IS NULL, 'v', quorvel_k0))";
  // Sorting structs, MAX_BY and ARRAY_MIN all compare by the key. In Max(r) each nullable record
  // level gains its own n0/v0 pair, and the inner list of a list uses quorvel_k1. Sort(l) keeps
  // ARRAY_SORT, as it orders numbers, not lists.
  const std::vector<Case> cases = {
      {"databricks", "ArgMax({arg: x, value: l})",
       "TRY_ELEMENT_AT(SORT_ARRAY(COLLECT_LIST(IF(t.l IS NULL, NULL, STRUCT(" + key +
           " AS value, t.x AS arg))), false), 1).arg"},
      {"databricks", "Array({arg: l, value: x})",
       "(CASE WHEN COUNT(*) = 0 THEN NULL ELSE TRANSFORM(ARRAY_SORT(COLLECT_LIST(STRUCT(t.l IS "
       "NULL AS n, " +
           key + " AS arg, t.x AS value))), s -> s.value) END)"},
      {"databricks", "Max(l)",
       "MAX_BY(t.l, CASE WHEN t.l IS NULL THEN NULL ELSE NAMED_STRUCT('n0', " + key +
           " IS NULL, 'v0', " + key + ") END)"},
      {"databricks", "Least(l, [1])",
       "(CASE WHEN t.l IS NULL OR ARRAY(1) IS NULL THEN NULL ELSE ARRAY_MIN(TRANSFORM(ARRAY(t.l, "
       "ARRAY(1)), quorvel_g -> STRUCT(TRANSFORM(quorvel_g, quorvel_k0 -> NAMED_STRUCT('n', "
       "quorvel_k0 IS NULL, 'v', quorvel_k0)) AS k, quorvel_g AS v))).v END)"},
      {"databricks", "Max(r)",
       "MAX_BY(t.r, CASE WHEN t.r IS NULL THEN NULL ELSE NAMED_STRUCT('n0', IF(t.r.a IS NULL, "
       "NULL, "
       "NAMED_STRUCT('n0', t.r.a.b IS NULL, 'v0', TRANSFORM(t.r.a.b, quorvel_k0 -> "
       "NAMED_STRUCT('n', quorvel_k0 IS NULL, 'v', TRANSFORM(quorvel_k0, quorvel_k1 -> "
       "NAMED_STRUCT('n', quorvel_k1 IS NULL, 'v', quorvel_k1)))))) IS NULL, 'v0', IF(t.r.a IS "
       "NULL, NULL, NAMED_STRUCT('n0', t.r.a.b IS NULL, 'v0', TRANSFORM(t.r.a.b, quorvel_k0 -> "
       "NAMED_STRUCT('n', quorvel_k0 IS NULL, 'v', TRANSFORM(quorvel_k0, quorvel_k1 -> "
       "NAMED_STRUCT('n', quorvel_k1 IS NULL, 'v', quorvel_k1))))))) END)"},
      {"databricks", "Sort(l)", "ARRAY_SORT(t.l)"},
      // Engines whose order of lists is the language's keep their own forms.
      {"duckdb", "Max(l)", "MAX(t.l)"},
      {"psql", "Max(l)", "MAX(t.l)"},
  };
  Vocabulary vocabulary = kVocabulary;
  // r is added to a copy, so the shared vocabulary stays unchanged for the other tests.
  vocabulary.insert_or_assign("r", "t.r");
  const Type numbers = Type::list(Type::number());
  for (const Case& c : cases) {
    Engine engine(c.engine, vocabulary);
    // The keys follow these types: l is a list of numbers, and r holds a record a whose field b is
    // a list of such lists.
    engine.translator.variable_types = {
        {"l", numbers},
        {"r", Type::record({{"a", Type::record({{"b", Type::list(numbers)}}, false)}}, false)}};
    EXPECT_EQ(engine.sql(c.expression), c.sql) << c.engine << ": " << c.expression;
  }
}

TEST(ArrowAggregations, WithoutAnEngineFormTheWholeArgumentIsPassed) {
  // psql has no form for ArgMin, so the whole record is passed to a function of the call's name,
  // as a ROW of jsonb values cast to a record type. Only the start and the closing parenthesis are
  // checked.
  Engine engine("psql", kVocabulary);
  std::string sql = engine.sql("ArgMin({arg: x, value: y})");
  EXPECT_TRUE(sql.starts_with("ArgMin(ROW(to_jsonb(t.x), to_jsonb(t.y))::pemorarecord")) << sql;
  EXPECT_TRUE(sql.ends_with(")")) << sql;
}

}  // namespace
}  // namespace quorvel::compiler::expr_translate
