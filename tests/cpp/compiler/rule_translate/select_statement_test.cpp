// The SELECT statement of a rule: rules parsed from text and written for each engine, and small
// structures built by hand for the shapes no short rule gives (columns the driver types, grouping
// by absent columns, multi-line tables and conditions, errors of the driver and the translator).
#include "compiler/rule_translate/select_statement.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "../../../tools/rule_sql_driver.h"
#include "parser/expression_builders.h"
#include "parser/parse.h"
#include "support/fault.h"

namespace quorvel::compiler::rule_translate {
namespace {

using parser::Json;
using parser::make_equality;
using parser::make_var_expr;
using parser::value_of_unnested;
using testing::RuleSqlDriver;
using type_inference::Type;

struct Case {
  const char* engine;
  const char* program;
  const char* sql;
};

void expect_sql(const Case& row) {
  RuleSqlDriver driver(row.engine);
  EXPECT_EQ(driver.program_sql(row.program), row.sql) << row.engine << ": " << row.program;
}

TEST(SelectStatement, TablesConditionsAndColumns) {
  const Case cases[] = {
      {"duckdb", "Q(x, a: y) :- R(x, b: z), S(z, c: w), y == z + 1, w > 2;",
       "SELECT\n  R.col0 AS col0,\n  ((R.b) + (1)) AS a\nFROM\n  R, S\nWHERE\n"
       "  (S.c > 2) AND\n  (S.col0 = R.b)"},
      // Only the select section when nothing is read and nothing is tested.
      {"duckdb", "Q(a: 2);", "SELECT\n  2 AS a"},
      // A condition with nothing to read from still needs a FROM clause.
      {"sqlite", "Q(a: 1) :- 1 < 2;",
       "SELECT\n  1 AS a\nFROM\n  (SELECT 'singleton' as s) as unused_singleton\nWHERE\n  (1 < 2)"},
      // "~" is never written, yet the table it would read from stays.
      {"psql", "Q(x) :- R(x), x ~ 1;", "SELECT\n  R.col0 AS col0\nFROM\n  R"},
      // A column named like a keyword is quoted the engine's way.
      {"psql", "Q(order: x) :- R(x);", "SELECT\n  R.col0 AS \"order\"\nFROM\n  R"},
      {"bigquery", "Q(order: x) :- R(x);", "SELECT\n  R.col0 AS `order`\nFROM\n  R"},
      // A whole row: the dialect's subscript of "*", selected without a name.
      {"duckdb", "Q(r) :- R(..r);", "SELECT\n  R.*\nFROM\n  R"},
      {"psql", "Q(r) :- R(..r);", "SELECT\n  (R).*\nFROM\n  R"},
      // A whole row less some columns; the left-out names reach SQL quoted.
      {"bigquery", "Q(r) :- R(a:, ..r);",
       "SELECT\n  (SELECT AS STRUCT R.* EXCEPT (a)).*\nFROM\n  R"},
      {"bigquery", "Q(r) :- R(order:, b:, ..r);",
       "SELECT\n  (SELECT AS STRUCT R.* EXCEPT (`order`,b)).*\nFROM\n  R"},
      // DuckDB reads the row of a one-row subquery as the struct of its columns.
      {"duckdb", "Q(r) :- R(a:, ..r);",
       "SELECT\n  (SELECT quorvel_rest FROM (SELECT R.* EXCLUDE (a)) AS quorvel_rest) AS col0\n"
       "FROM\n  R"},
      // Engines without such a form need the table's columns, which only the program knows.
      {"psql", "Q(r) :- R(a:, ..r);",
       "error: The rest of a row of 'R' cannot leave out columns on psql: the columns of 'R' are "
       "not known to the program. Name the columns this rule reads instead."},
      // A line break inside a text belongs to the text: no blanks are put after it.
      {"duckdb", "Q(x) :- R(x), x == \"\"\"a\nb\"\"\";",
       "SELECT\n  R.col0 AS col0\nFROM\n  R\nWHERE\n  (R.col0 = 'a\nb')"},
      {"psql", "Q(x) :- R(x), x == \"\"\"it's\n\\\\\n\"\"\";",
       "SELECT\n  R.col0 AS col0\nFROM\n  R\nWHERE\n  (R.col0 = E'it''s\n\\\\\\\\\n')"},
  };
  for (const Case& row : cases) expect_sql(row);
}

TEST(SelectStatement, UnnestingsPerEngine) {
  const char* program = "Q(y) :- y in [1, 2];";
  const Case cases[] = {
      {"duckdb", program,
       "SELECT\n  x_1.unnested_pod AS col0\nFROM\n  (select unnest([1, 2]) as unnested_pod) as "
       "x_1"},
      {"sqlite", program,
       "SELECT\n  x_1.value AS col0\nFROM\n  JSON_EACH(JSON_ARRAY(1, 2)) as x_1"},
      {"psql", program, "SELECT\n  x_1 AS col0\nFROM\n  UNNEST(ARRAY[1, 2]) as x_1"},
      {"bigquery", program, "SELECT\n  x_1 AS col0\nFROM\n  UNNEST(ARRAY[1, 2]) as x_1"},
      {"trino", program,
       "SELECT\n  x_1 AS col0\nFROM\n"
       "  UNNEST(TRANSFORM(ARRAY[1, 2], quorvel_e -> ROW(quorvel_e))) as tarvend_x_1(x_1)"},
      {"databricks", program,
       "SELECT\n  x_1 AS col0\nFROM\n  LATERAL (SELECT explode(ARRAY(1, 2)) AS x_1) AS "
       "tarvend_x_1"},
      // Two unnestings of one rule, each under an alias of its own.
      {"presto", "Q(x, y) :- x in [1], y in [2];",
       "SELECT\n  x_2 AS col0,\n  x_3 AS col1\nFROM\n"
       "  UNNEST(TRANSFORM(ARRAY[1], quorvel_e -> ROW(quorvel_e))) as tarvend_x_2(x_2), "
       "UNNEST(TRANSFORM(ARRAY[2], quorvel_e -> ROW(quorvel_e))) as tarvend_x_3(x_3)"},
      {"databricks", "Q(x, y) :- x in [1], y in [2];",
       "SELECT\n  x_2 AS col0,\n  x_3 AS col1\nFROM\n"
       "  LATERAL (SELECT explode(ARRAY(1)) AS x_2) AS tarvend_x_2, "
       "LATERAL (SELECT explode(ARRAY(2)) AS x_3) AS tarvend_x_3"},
      // The list is put into the phrase in one scan: a text "{1}" in it stays.
      {"sqlite", "Q(y) :- y in [\"{1}\", \"{0}\"];",
       "SELECT\n  x_1.value AS col0\nFROM\n  JSON_EACH(JSON_ARRAY('{1}', '{0}')) as x_1"},
      // Unnestings after the tables, each after the one whose variable its list reads.
      {"sqlite", "Q(z) :- R(l), y in l, z in y;",
       "SELECT\n  x_3.value AS col0\nFROM\n  R, JSON_EACH(R.col0) as x_2, JSON_EACH(x_2.value) as "
       "x_3"},
      // Records are unnested by the records phrase.
      {"psql", "Q(x, y) :- R(x), y in [{a: 1}, {a: 2}];",
       "SELECT\n  R.col0 AS col0,\n  x_3 AS col1\nFROM\n  R, LATERAL (SELECT UNNEST(ARRAY["
       "ROW(1)::pemorarecord10303692402198018067, ROW(2)::pemorarecord10303692402198018067]) "
       "AS x_3) AS tarvend_x_3"},
      // An empty list's element type: a string when nothing tells, else what "==" equates the
      // element with, on either side.
      {"psql", "Q(y) :- y in [];",
       "SELECT\n  x_1 AS col0\nFROM\n  UNNEST(CAST('{}' AS text[])) as x_1"},
      {"psql", "Q(a: 1) :- y in [], y == 1;",
       "SELECT\n  1 AS a\nFROM\n  UNNEST(CAST('{}' AS numeric[])) as x_0\nWHERE\n  (x_0 = 1)"},
      {"psql", "Q(a: 1) :- y in [], 1 == y;",
       "SELECT\n  1 AS a\nFROM\n  UNNEST(CAST('{}' AS numeric[])) as x_0\nWHERE\n  (1 = x_0)"},
  };
  for (const Case& row : cases) expect_sql(row);
}

// DuckDB unnests in the select list the one list of a rule that reads a table, where one column
// alone returns its element; anything else that reads the element, or a second list, a grouping,
// a record element, keeps the join.
TEST(SelectStatement, ListsUnnestedInTheSelectList) {
  const Case cases[] = {
      {"duckdb", "Q(x, y) :- R(x, l), y in l;",
       "SELECT\n  R.col0 AS col0,\n  unnest(R.col1) AS col1\nFROM\n  R"},
      // Null and repeated elements are rows as in the join.
      {"duckdb", "Q(x, y) :- R(x), y in [1, null, 1];",
       "SELECT\n  R.col0 AS col0,\n  unnest([1, null, 1]) AS col1\nFROM\n  R"},
      // The element read by a condition, by two columns, by an expression.
      {"duckdb", "Q(x, y) :- R(x, l), y in l, y > 1;",
       "SELECT\n  R.col0 AS col0,\n  x_4.unnested_pod AS col1\nFROM\n  R, (select unnest(R.col1) "
       "as unnested_pod) as x_4\nWHERE\n  (x_4.unnested_pod > 1)"},
      {"duckdb", "Q(y, z: y) :- R(l), y in l;",
       "SELECT\n  x_3.unnested_pod AS col0,\n  x_3.unnested_pod AS z\nFROM\n  R, (select "
       "unnest(R.col0) as unnested_pod) as x_3"},
      {"duckdb", "Q(z: y + 1) :- R(l), y in l;",
       "SELECT\n  ((x_1.unnested_pod) + (1)) AS z\nFROM\n  R, (select unnest(R.col0) as "
       "unnested_pod) as x_1"},
      // Two lists, whose unnests in one select list would pair their elements.
      {"duckdb", "Q(y, z) :- R(l, m), y in l, z in m;",
       "SELECT\n  x_4.unnested_pod AS col0,\n  x_5.unnested_pod AS col1\nFROM\n  R, (select "
       "unnest(R.col0) as unnested_pod) as x_4, (select unnest(R.col1) as unnested_pod) as x_5"},
      // A grouping, computed after the select list's unnest.
      {"duckdb", "Q(y) distinct :- R(l), y in l;",
       "SELECT\n  x_2.unnested_pod AS col0\nFROM\n  R, (select unnest(R.col0) as unnested_pod) as "
       "x_2\nGROUP BY x_2.unnested_pod"},
      // Records stay joined; so does a list beside a user's own SQL, which may unnest too.
      {"duckdb", "Q(x, y) :- R(x), y in [{a: 1}];",
       "SELECT\n  R.col0 AS col0,\n  x_3.unnested_pod AS col1\nFROM\n  R, (select unnest([{a: "
       "1}]) as unnested_pod) as x_3"},
      {"duckdb", "Q(y, z: SqlExpr(\"unnest({a})\", {a: l})) :- R(l), y in l;",
       "SELECT\n  x_2.unnested_pod AS col0,\n  unnest(R.col0) AS z\nFROM\n  R, (select "
       "unnest(R.col0) as unnested_pod) as x_2"},
      // An engine without the form joins.
      {"psql", "Q(x, y) :- R(x, l), y in l;",
       "SELECT\n  R.col0 AS col0,\n  x_4 AS col1\nFROM\n  R, UNNEST(R.col1) as x_4"},
  };
  for (const Case& row : cases) expect_sql(row);
}

TEST(SelectStatement, GroupingPerEngine) {
  const char* program = "Q(x, s? += y) distinct :- R(x, b: y);";
  const Case cases[] = {
      {"duckdb", program, "SELECT\n  R.col0 AS col0,\n  SUM(R.b) AS s\nFROM\n  R\nGROUP BY R.col0"},
      {"bigquery", program, "SELECT\n  R.col0 AS col0,\n  SUM(R.b) AS s\nFROM\n  R\nGROUP BY col0"},
      {"trino", program, "SELECT\n  R.col0 AS col0,\n  SUM(R.b) AS s\nFROM\n  R\nGROUP BY 1"},
      {"bigquery", "Q(order: x) distinct :- R(x);",
       "SELECT\n  R.col0 AS `order`\nFROM\n  R\nGROUP BY `order`"},
      // A distinct rule reading nothing still has a FROM clause; a constant grouped by
      // expression is made an expression.
      {"duckdb", "Q(x) distinct :- x == 1;",
       "SELECT\n  1 AS col0\nFROM\n  (SELECT 'singleton' as s) as unused_singleton\nGROUP BY 1 + "
       "0"},
      // A combine is grouped by its position: written again it would read other aliases.
      {"psql", "Q(x, m) distinct :- R(x), m == Max{v :- S(x, v)};",
       "SELECT\n  R.col0 AS col0,\n  (SELECT\n  MAX((CASE WHEN x_7 = 0 THEN S.col1 ELSE NULL END)) "
       "AS pemora_value\nFROM\n  S, UNNEST(ARRAY[0]) as x_7\nWHERE\n  (S.col0 = R.col0)) AS col1\n"
       "FROM\n  R\nGROUP BY R.col0, 2"},
      {"presto", "Q(x, y) distinct :- R(x), y in [1];",
       "SELECT\n  R.col0 AS col0,\n  x_3 AS col1\nFROM\n  R, UNNEST(TRANSFORM(ARRAY[1], "
       "quorvel_e -> ROW(quorvel_e))) as tarvend_x_3(x_3)\nGROUP BY 1, 2"},
  };
  for (const Case& row : cases) expect_sql(row);
}

TEST(SelectStatement, CombinesAreNestedRules) {
  const Case cases[] = {
      {"bigquery", "Q(s: Sum{y :- y in [1, 2]});",
       "SELECT\n  (SELECT\n  SUM(x_1) AS pemora_value\nFROM\n  UNNEST(ARRAY[1, 2]) as x_1) AS s"},
      // The enclosing rule's variables are written as there.
      {"psql", "Q(x, m: Max{y :- y in [x, 3]}) :- R(x);",
       "SELECT\n  R.col0 AS col0,\n  (SELECT\n  MAX((CASE WHEN x_5 = 0 THEN x_4 ELSE NULL END)) AS "
       "pemora_value\nFROM\n  UNNEST(ARRAY[R.col0, 3]) as x_4, UNNEST(ARRAY[0]) as x_5) AS m\n"
       "FROM\n  R"},
  };
  for (const Case& row : cases) expect_sql(row);
}

// Combines nest as deep as the parser lets brackets nest, each level one more rule written by
// the driver; the statement is written without exhausting the stack.
TEST(SelectStatement, DeeplyNestedCombines) {
  std::string value = "1";
  for (int level = 0; level < 85; ++level) value = "Sum{y :- y in [" + value + "]}";
  RuleSqlDriver driver("duckdb");
  std::string sql = driver.program_sql("Q(s: " + value + ");");
  EXPECT_TRUE(sql.starts_with("SELECT\n  (SELECT\n")) << sql.substr(0, 200);
  std::size_t selects = 0;
  for (std::size_t at = 0; (at = sql.find("SELECT\n", at)) != std::string::npos; ++at) ++selects;
  EXPECT_EQ(selects, 86u);
}

// --- Structures built by hand ---

Json parsed(std::string_view text) {
  auto tree = parser::parse_expression(parser::SpanString(std::string(text)));
  EXPECT_TRUE(tree.has_value()) << text;
  return tree ? std::move(*tree) : Json();
}

std::string sql_of(const RuleStructure& structure, RuleSqlDriver& driver) {
  auto sql = structure.as_sql(driver, driver.dialect(), driver.flags);
  if (!sql) return "error: " + sql.error().message + " | " + sql.error().rule_text;
  return *sql;
}

TEST(SelectStatement, RuleWithoutColumnsFails) {
  RuleStructure structure;
  structure.full_rule_text = "Q() :- R()";
  structure.tables.insert_or_assign("R", "R");
  RuleSqlDriver driver("duckdb");
  EXPECT_EQ(sql_of(structure, driver), "error: Rule produces no columns | Q() :- R()");
  // Without tables the same structure passes, with an empty select list.
  structure.tables.clear();
  EXPECT_EQ(sql_of(structure, driver), "SELECT\n");
}

TEST(SelectStatement, NullOfATypedColumnOnPsql) {
  RuleStructure structure;
  structure.this_predicate_name = "Q";
  structure.select.insert_or_assign("a", parsed("null"));
  structure.select.insert_or_assign("b", parsed("null"));
  for (const char* engine : {"psql", "duckdb"}) {
    RuleSqlDriver driver(engine);
    driver.psql_types[{"Q", "a"}] = "numeric";
    std::string expected = std::string(engine) == "psql"
                               ? "SELECT\n  CAST(null AS numeric) AS a,\n  null AS b"
                               : "SELECT\n  null AS a,\n  null AS b";
    EXPECT_EQ(sql_of(structure, driver), expected) << engine;
  }
}

TEST(SelectStatement, ColumnTypesFromTheDriver) {
  // R's column l holds records, so the element unnested from it is a record.
  RuleStructure structure;
  structure.tables.insert_or_assign("R", "R");
  structure.inv_vars_map.insert_or_assign("x_0", {"R", "l"});
  structure.inv_vars_map.insert_or_assign("x_1", {"", "x_1"});
  structure.unnestings.emplace_back("x_1", make_var_expr("x_0"));
  structure.select.insert_or_assign("col0", make_var_expr("x_1"));
  RuleSqlDriver driver("psql");
  driver.column_types[{"R", "l"}] = Type::list(Type::record({{"a", Type::number()}}, false));
  EXPECT_EQ(sql_of(structure, driver),
            "SELECT\n  x_1 AS col0\nFROM\n  R, LATERAL (SELECT UNNEST(R.l) AS x_1) AS tarvend_x_1");
}

TEST(SelectStatement, GroupedColumnsByMode) {
  RuleStructure structure;
  structure.distinct_denoted = true;
  structure.select.insert_or_assign("a", parsed("1"));
  structure.select.insert_or_assign("b", parsed("\"t\""));
  structure.distinct_vars = {"b", "missing", "a"};
  const Case cases[] = {
      {"trino", "", "GROUP BY 2, 1"},
      {"duckdb", "", "GROUP BY ('t' || ''), 1 + 0"},
      {"bigquery", "", "GROUP BY b, missing, a"},
  };
  for (const Case& row : cases) {
    RuleSqlDriver driver(row.engine);
    std::string sql = sql_of(structure, driver);
    EXPECT_EQ(sql.substr(sql.find("\nGROUP BY") + 1), row.sql) << row.engine;
  }
  // No grouped column left: no GROUP BY at all.
  structure.distinct_vars = {"missing"};
  for (const char* engine : {"trino", "duckdb"}) {
    RuleSqlDriver driver(engine);
    EXPECT_EQ(sql_of(structure, driver).find("GROUP BY"), std::string::npos) << engine;
  }
}

TEST(SelectStatement, MultiLineTablesAndConditions) {
  RuleStructure structure;
  structure.tables.insert_or_assign("t_0", "P");
  structure.tables.insert_or_assign("R", "R");
  structure.inv_vars_map.insert_or_assign("x_0", {"t_0", "col0"});
  structure.select.insert_or_assign("col0", make_var_expr("x_0"));
  structure.constraints.push_back(parsed("SqlExpr(\"\"\"a\n\nb\"\"\", {})"));
  RuleSqlDriver driver("duckdb");
  driver.tables["P"] = "(SELECT 1 AS col0\r\nFROM T\n)";
  EXPECT_EQ(sql_of(structure, driver),
            "SELECT\n  t_0.col0 AS col0\nFROM\n  (SELECT 1 AS col0\n  FROM T\n  ) AS t_0, R\n"
            "WHERE\n  a\n  \n  b");
}

TEST(SelectStatement, ErrorsOfTheDriverAndTheTranslator) {
  RuleStructure structure;
  structure.tables.insert_or_assign("R", "R");
  structure.select.insert_or_assign("col0", parsed("1"));
  RuleSqlDriver driver("duckdb");
  driver.failing_tables["R"] = "No table R here.";
  EXPECT_EQ(sql_of(structure, driver), "error: No table R here. | ");
  driver.failing_tables.clear();
  structure.constraints.push_back(make_equality(make_var_expr("nowhere"), parsed("1")));
  EXPECT_EQ(sql_of(structure, driver).rfind("error: Variable nowhere is not bound", 0), 0u);
}

TEST(SelectStatement, EquatedWith) {
  auto dialect = dialects::get("duckdb").value();
  expr_translate::FlagValues flags;
  expr_translate::ExprTranslator translator({}, *dialect, flags);
  translator.variable_types["s"] = Type::string();
  const Json conditions[] = {
      make_equality(make_var_expr("u"), parsed("1")),
      make_equality(parsed("[1]"), value_of_unnested("v")),
      make_equality(make_var_expr("w"), make_var_expr("unknown")),
      make_equality(make_var_expr("w"), make_var_expr("s")),
      parsed("w > 2"),
  };
  EXPECT_EQ(equated_with("u", conditions, translator), Type::number());
  EXPECT_EQ(equated_with("v", conditions, translator), Type::list(Type::number()));
  // A condition that says nothing of the type is passed over for a later one.
  EXPECT_EQ(equated_with("w", conditions, translator), Type::string());
  EXPECT_EQ(equated_with("z", conditions, translator), std::nullopt);
  // A numbered variable name reads as its decimal text.
  Json numbered = make_var_expr("x");
  numbered.at_mut("variable").set("var_name", Json(7));
  const Json by_number[] = {make_equality(numbered, parsed("\"t\""))};
  EXPECT_EQ(equated_with("7", by_number, translator), Type::string());
}

// Shapes the parser never makes stop the call as internal faults with their texts.
TEST(SelectStatement, MalformedConditionsAreFaults) {
  auto fault_text = [](const std::vector<Json>& conditions) -> std::string {
    RuleStructure structure;
    structure.select.insert_or_assign("a", parsed("1"));
    structure.inv_vars_map.insert_or_assign("x_0", {"", "x_0"});
    structure.unnestings.emplace_back("x_0", parsed("[]"));
    structure.constraints = conditions;
    RuleSqlDriver driver("duckdb");
    try {
      (void)structure.as_sql(driver, driver.dialect(), driver.flags);
    } catch (const support::Fault& fault) {
      return fault.message();
    }
    return "no fault";
  };
  Json no_name = Json::empty_object();
  no_name.set("call", Json::empty_object());
  no_name.at_mut("call").set("record", Json::empty_object());
  Json no_value = make_equality(make_var_expr("x_0"), parsed("1"));
  no_value.at_mut("call").at_mut("record").at_mut("field_value").as_array_mut()[0].erase("value");
  EXPECT_EQ(fault_text({Json(1)}), "expected object, got \"int\"");
  EXPECT_EQ(fault_text({no_value}), "no entry found for key");
  // equated_with passes over a call without a name; writing it as a condition cannot.
  EXPECT_EQ(fault_text({no_name}), "no entry found for key");
}

}  // namespace
}  // namespace quorvel::compiler::rule_translate
