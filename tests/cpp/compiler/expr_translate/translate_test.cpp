// Expression to SQL: expressions parsed by the real parser, written for each engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/dialects/record_types.h"
#include "translation_testing.h"

namespace quorvel::compiler::expr_translate {
namespace {

using testing::Engine;
using type_inference::Type;

// One check: the engine, the expression, and the expected SQL, or "error: " plus the message.
struct Case {
  std::string engine;
  std::string expression;
  std::string sql;
};

// Each case gets a fresh Engine. The vocabulary maps each variable to the SQL it stands for and is
// empty by default.
void check(const std::vector<Case>& cases, const Vocabulary& vocabulary = {}) {
  for (const Case& c : cases) {
    Engine engine(c.engine, vocabulary);
    EXPECT_EQ(engine.sql(c.expression), c.sql) << c.engine << ": " << c.expression;
  }
}

TEST(Translate, LiteralsVariablesAndOperators) {
  // Numbers keep their written form, except that a decimal gains an exponent (2.5E0). Texts follow
  // the engine's quoting: doubled quotes on duckdb and double quotes on bigquery. sqlite division
  // casts to REAL and turns a zero divisor into NULL through NULLIF. Subscripting a literal record
  // folds to the field's value, while r.f stays a subscript.
  check(
      {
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
          {"duckdb", "x in [1, 2]", "(t_0.col0 IN (1, 2))"},
          // A JSON_EACH value, as the join with the list compares it: a TEXT column's '1' is not 1.
          {"sqlite", "x in [1, 2]",
           "(t_0.col0 IN (SELECT value FROM JSON_EACH(JSON_ARRAY(1, 2))))"},
          // An array's texts, not padded ones: as the join with the list compares them.
          {"psql", "x in [\"a\", \"b\"]", "(t_0.col0 = ANY(ARRAY['a', 'b']))"},
          {"duckdb", "!(x == 1)", "NOT (t_0.col0 = 1)"},
          {"duckdb", "-x", "- t_0.col0"},
          {"psql", "[1, 2]", "ARRAY[1, 2]"},
          {"duckdb", "[]", "[]"},
          {"psql", "[]", "'{}'"},
          {"duckdb", "if x == 1 then \"a\" else \"b\"",
           "CASE WHEN (t_0.col0 = 1) THEN 'a' ELSE 'b' END"},
          {"duckdb", "{a: 1, b: x}", "{a: 1, b: t_0.col0}"},
          {"duckdb", "{a: 1, b: x}.b", "t_0.col0"},
          {"duckdb", "r.f", "r.f"},
          {"duckdb", "x.f", "t_0.col0.f"},
      },
      {{"x", "t_0.col0"}, {"y", "t_1.col1"}, {"r", "r"}});
}

TEST(Translate, Errors) {
  check(
      {
          {"duckdb", "z",
           "error: Variable z is not bound: no predicate, `in` or equation with a bound value "
           "gives it a value."},
          {"duckdb", "foo(1)", "error: Unknown function or predicate: foo"},
          {"duckdb", "Like(x, y, 1)", "error: Built-in function Like expects 2-2 arguments, got 3"},
      },
      {{"x", "t_0.col0"}, {"y", "t_1.col1"}});
}

}  // namespace
}  // namespace quorvel::compiler::expr_translate

namespace quorvel::compiler::expr_translate {
namespace {

TEST(Translate, CallsThroughTablesNamedArgumentsAndUnknownNames) {
  // With no subquery translator, an unknown name such as Foo is written as an upper-case call of
  // its arguments.
  Engine engine("duckdb", {{"x1", "a"}, {"x2", "b"}, {"y", "c"}});
  // Positional arguments by position, then named ones as written.
  engine.translator.subquery_translator = nullptr;
  EXPECT_EQ(engine.sql("Foo(x1, x2, b: y)"), "FOO(a, b, c)");
  // Positions out of order are sorted.
  parser::Json call = testing::parse("Foo(x1, x2, b: y)");
  // Reorders the parsed arguments: [x1, x2, b: y] becomes [b: y, x2, x1] after the first swap and
  // [x2, b: y, x1] after the second. The SQL must still be FOO(a, b, c).
  parser::Json::Array& entries =
      call.at_mut("call").at_mut("record").at_mut("field_value").as_array_mut();
  std::swap(entries[0], entries[2]);
  std::swap(entries[0], entries[1]);
  // The tree is passed directly, so the reordered arguments reach the translator without going
  // through the parser again.
  EXPECT_EQ(engine.translator.convert_to_sql_expecting(call, Type::any()).value(), "FOO(a, b, c)");
  EXPECT_EQ(engine.sql("Foo()"), "FOO()");
  EXPECT_EQ(engine.sql("Acos(x1)"), "ACOS(a)");
  // Count translates as a count of distinct values, not of rows.
  EXPECT_EQ(engine.sql("Count(x1)"), "COUNT(DISTINCT a)");
  EXPECT_EQ(engine.sql("If(x1, x2, y)"), "(CASE WHEN a THEN b ELSE c END)");
  EXPECT_EQ(engine.sql("Like(x1)"), "error: Built-in function Like expects 2-2 arguments, got 1");
  // A form whose places outnumber the arguments would keep "{2}" in the SQL.
  EXPECT_EQ(engine.sql("Replace(x1, x2)"),
            "error: Built-in function Replace expects 3-3 arguments, got 2");
  EXPECT_EQ(engine.sql("Substr(x1)"),
            "error: Built-in function Substr expects 3-3 arguments, got 1");
  // An argument past the places would be left out of the SQL unsaid.
  EXPECT_EQ(engine.sql("Replace(x1, x2, y, x1)"),
            "error: Built-in function Replace expects 3-3 arguments, got 4");
}

TEST(Translate, PredicatesCalledAsFunctions) {
  Engine engine("duckdb", {{"a", "t_0.a"}, {"b", "t_0.b"}});
  // The fake subquery translator knows only P, as p_table. A call to P becomes a scalar subquery
  // of pemora_value, filtered on column colN for the Nth positional argument.
  testing::FakeSubqueries subqueries;
  subqueries.tables = {{"P", "p_table"}};
  engine.translator.subquery_translator = &subqueries;
  EXPECT_EQ(engine.sql("P()"), "(SELECT pemora_value FROM p_table)");
  EXPECT_EQ(engine.sql("P(a, b)"),
            "(SELECT pemora_value FROM p_table WHERE col0 = t_0.a AND col1 = t_0.b)");
  // A named argument is compared with the column of its name.
  EXPECT_EQ(engine.sql("P(a, from: b)"),
            "(SELECT pemora_value FROM p_table WHERE col0 = t_0.a AND \"from\" = t_0.b)");
  // Q is not a known table, so it is written as a plain function call.
  EXPECT_EQ(engine.sql("Q(a)"), "Q(t_0.a)");
}

TEST(Translate, OneScanFillingKeepsArgumentTextsAsWritten) {
  // A string argument holding a placeholder or "%s" reaches the SQL unchanged.
  check(
      {
          {"duckdb", "\"{right}\" in l", "(list_contains(l, '{right}'))"},
          {"duckdb", "Join(l, \"{1}\")", "ARRAY_TO_STRING(l, '{1}')"},
          {"duckdb", "\"%s\" ++ \"{0}\"", "(('%s') || ('{0}'))"},
          {"duckdb", "SqlExpr(\"f({0}, {1})\", \"{1}\", 2)", "f('{1}', 2)"},
          {"duckdb", "SqlExpr(\"g({a}, {b})\", {a: \"{b}\", b: 1})", "g('{b}', 1)"},
          {"duckdb", "CumulativeSum(\"{2}\", [\"{1}\"], [\"{0}\"])",
           "SUM('{2}') OVER (PARTITION BY '{1}' ORDER BY '{0}' ROWS BETWEEN UNBOUNDED PRECEDING "
           "AND "
           "CURRENT ROW)"},
      },
      {{"l", "l"}});
}

// A form nested inside another as its first or last argument is written inside it as it is
// written alone, whichever argument's text the levels are written onto. Each case nests three
// forms; the SQL must be each form's own text with the variable replaced by the SQL of the form
// inside it.
TEST(Translate, FormsNestedInOneAnotherCompose) {
  // Fixed nestings come first, with every sub-expression's parentheses shown. On psql, Greatest's
  // NULL check repeats the whole inner expression.
  check(
      {
          {"duckdb", "Abs(Abs(x + 1) - 2)", "ABS(((ABS(((t_0.x) + (1)))) - (2)))"},
          {"sqlite", "1 + (2 - Abs(3 * x))", "((1) + (((2) - (ABS(((3) * (t_0.x)))))))"},
          {"psql", "Abs(Greatest((x + 1) * 2 - 1, 2))",
           "ABS((CASE WHEN ((((((t_0.x) + (1))) * (2))) - (1)) IS NULL OR 2 IS NULL THEN NULL "
           "ELSE GREATEST(((((((t_0.x) + (1))) * (2))) - (1)), 2) END))"},
      },
      {{"x", "t_0.x"}});
  // There are fifteen forms, each with x where the nested form goes. nest replaces the first x, so
  // no form may hold an x before its variable.
  const std::vector<std::string> forms = {"x + 1",
                                          "x * 2 - 1",
                                          "Abs(x)",
                                          "Greatest(x, 2)",
                                          "x ++ \"a\"",
                                          "-x",
                                          "x == 1",
                                          "x / 3",
                                          "If(x > 1, 2, 3)",
                                          "Round(x, 2)",
                                          "Concat(x, \"b\")",
                                          "1 + x",
                                          "2 * x - 3",
                                          "Concat(\"b\", x)",
                                          "Greatest(2, x)"};
  // Replaces each t_0.x in text with inner and resumes the search after the inserted text, so a
  // t_0.x inside inner is not replaced again. For example, ABS(t_0.x) with inner - t_0.x becomes
  // ABS(- t_0.x) after one replacement.
  auto replaced = [](std::string text, const std::string& inner) {
    for (std::size_t at = text.find("t_0.x"); at != std::string::npos;
         at = text.find("t_0.x", at + inner.size())) {
      text.replace(at, 5, inner);
    }
    return text;
  };
  for (const char* name : {"duckdb", "sqlite", "psql", "bigquery", "trino"}) {
    Engine engine(name, {{"x", "t_0.x"}});
    for (std::size_t i = 0; i < forms.size(); ++i) {
      const std::string& outer = forms[i];
      // Offsets 5 and 7 modulo 15 pick three different forms per step. For i = 0, the outer x + 1,
      // middle -x and inner x / 3 give (-(x / 3)) + 1.
      const std::string& middle = forms[(i + 5) % forms.size()];
      const std::string& inner = forms[(i + 7) % forms.size()];
      auto nest = [](const std::string& form, const std::string& in) {
        std::string text = form;
        text.replace(text.find('x'), 1, "(" + in + ")");
        return text;
      };
      const std::string expression = nest(outer, nest(middle, inner));
      // The expected SQL comes from translating each form alone and substituting the inner SQL for
      // t_0.x. This lets the test hold on every engine without writing its SQL out.
      const std::string expected =
          replaced(engine.sql(outer), replaced(engine.sql(middle), engine.sql(inner)));
      EXPECT_EQ(engine.sql(expression), expected) << name << ": " << expression;
    }
  }
}

TEST(Translate, SubscriptsOfRecordsAndConditionals) {
  // A subscript folds when the record is known. A literal record gives the field's value, and a
  // conditional whose branches are both literal records gives a CASE of the fields. Otherwise the
  // subscript stays on the expression, the reserved name select is quoted, and a variable bound to
  // a table alias reads the column from that alias.
  check(
      {
          {"duckdb", "{a: 1, b: 2}.b", "2"},
          {"duckdb", "{a: 1}.c", "{a: 1}.c"},
          {"duckdb", "(if p then {a: 1} else {a: 2}).a", "CASE WHEN p THEN 1 ELSE 2 END"},
          {"duckdb", "(if p then {a: 1} else r).a", "CASE WHEN p THEN {a: 1} ELSE r END.a"},
          {"duckdb", "r.select", "r.\"select\""},
          {"duckdb", "t.a", "t_0.a"},
          {"bigquery", "row.a", "t_1.a"},
      },
      {{"p", "p"}, {"r", "r"}, {"t", "t_0"}, {"row", "t_1"}});
}

TEST(Translate, ErrorsForNodesOfNoKnownKind) {
  // These are hand-built nodes that the parser would not produce.
  Engine engine("duckdb");
  // The keys expression_heritage and type alone leave no expression, which is reported as empty.
  parser::Json empty(parser::Json::Object{{"expression_heritage", "x"}, {"type", "t"}});
  EXPECT_EQ(engine.translator.convert_to_sql_expecting(empty, Type::any()).error().message,
            "Empty expression");
  parser::Json odd(parser::Json::Object{{"zeta", 1}, {"alpha", 2}, {"type", "t"}});
  // The unknown keys appear in alphabetical order, not the order of construction, and type is left
  // out.
  EXPECT_EQ(engine.translator.convert_to_sql_expecting(odd, Type::any()).error().message,
            "Unknown expression type: [\"alpha\", \"zeta\"]");
  parser::Json number(7);
  EXPECT_EQ(engine.translator.convert_to_sql_expecting(number, Type::any()).error().message,
            "Expected object expression, got: 7");
  parser::Json literal(parser::Json::Object{{"literal", parser::Json::Object{{"odd", 1}}}});
  EXPECT_EQ(engine.translator.convert_to_sql_expecting(literal, Type::any()).error().message,
            "Unknown literal type");
}

TEST(Translate, TypedNullsAndEmptyListsWhereAListIsExpected) {
  // On psql, a NULL or an empty list where a list is expected is cast to the array type of its
  // element. A NULL where a number is expected is left bare, and Join's first argument gets text[]
  // from its use. duckdb writes the NULL without a cast.
  Engine psql("psql", {{"n", "null"}, {"x", "t_0.x"}});
  EXPECT_EQ(psql.sql("null", Type::list(Type::number())), "CAST(null AS numeric[])");
  // n stands for the SQL null, so it is typed the same way as the literal.
  EXPECT_EQ(psql.sql("n", Type::list(Type::string())), "CAST(null AS text[])");
  EXPECT_EQ(psql.sql("n", Type::number()), "null");
  EXPECT_EQ(psql.sql("[]", Type::list(Type::string())), "CAST('{}' AS text[])");
  EXPECT_EQ(psql.sql("Join([], x)"), "ARRAY_TO_STRING(CAST('{}' AS text[]), t_0.x)");
  Engine duckdb("duckdb", {{"n", "null"}});
  EXPECT_EQ(duckdb.sql("n", Type::list(Type::string())), "null");
}

TEST(Translate, RecordsRegisterTheirTypesAndTakeHintedFieldTypes) {
  Engine engine("psql", {{"x", "t_0.x"}});
  testing::FakeSubqueries subqueries;
  engine.translator.subquery_translator = &subqueries;
  engine.translator.variable_types = {{"x", Type::number()}};
  // The fields are written in the order of the type, a then b, not as written. The type is
  // registered once with the subquery translator, and its name is what the ROW is cast to.
  Type expected = Type::record({{"a", Type::string()}, {"b", Type::number()}}, false);
  std::string sql = engine.sql("{b: x, a: null}", expected);
  ASSERT_EQ(subqueries.records.size(), 1u);
  EXPECT_EQ(subqueries.records[0].text(), "{a: string, b: number}");
  EXPECT_EQ(sql, "ROW(null, t_0.x)::" + dialects::record_type_name(subqueries.records[0]));
}

// A constant in GROUP BY is wrapped in an expression that keeps its value, because standard SQL
// reads a bare integer there as a column position. A variable is written as is.
TEST(Translate, GroupByFormsOfConstants) {
  Engine engine("duckdb", {{"x", "t_0.x"}});
  auto group_by = [&](std::string_view text) {
    // Each parsed tree is kept in engine.trees, and unique_ptr keeps its address fixed as the
    // vector grows.
    engine.trees.push_back(std::make_unique<parser::Json>(testing::parse(text)));
    return engine.translator.convert_to_sql_for_group_by(*engine.trees.back()).value();
  };
  EXPECT_EQ(group_by("\"a\""), "('a' || '')");
  EXPECT_EQ(group_by("7"), "7 + 0");
  EXPECT_EQ(group_by("x"), "t_0.x");
}

TEST(Translate, CombinesAreSubqueriesOfTheDriver) {
  Engine psql("psql", {{"l", "t_0.l"}});
  parser::Json tree = testing::parse("Sum{x :- x in l}");
  // A Combine needs a subquery translator and fails without one. The fake returns (SELECT
  // combined) and records the rule text with " (combine)". Once it reports a psql type, the
  // subquery inside arithmetic on psql is cast to that type.
  EXPECT_EQ(psql.translator.convert_to_sql_expecting(tree, Type::any()).error().message,
            "Combine expressions require a subquery translator");
  testing::FakeSubqueries subqueries;
  psql.translator.subquery_translator = &subqueries;
  EXPECT_EQ(psql.sql("Sum{x :- x in l}"), "(SELECT combined)");
  subqueries.psql_type = "numeric";
  EXPECT_EQ(psql.sql("1 + Sum{x :- x in l}"), "((1) + (CAST((SELECT combined) AS numeric)))");
  EXPECT_EQ(subqueries.rules.back(), "Sum{x :- x in l} (combine)");
  Engine duckdb("duckdb");
  duckdb.translator.subquery_translator = &subqueries;
  EXPECT_EQ(duckdb.sql("Sum{x :- x in l}"), "(SELECT combined)");
}

// The record expression {a: value}.
parser::Json parse_record_of(const parser::Json& value) {
  // Parses {a: 1} and puts value in place of the 1, so a tree too deep to parse can still become a
  // record's field.
  parser::Json tree = testing::parse("{a: 1}");
  tree.at_mut("record")
      .at_mut("field_value")
      .as_array_mut()[0]
      .at_mut("value")
      .set("expression", value);
  return tree;
}

TEST(Translate, DeepNestingNeedsNoDeepStack) {
  // Deeper than the parser allows: trees built by substitution can be.
  parser::Json tree(parser::Json::Object{{"variable", parser::Json::Object{{"var_name", "x"}}}});
  const int depth = 20000;
  for (int i = 0; i < depth; ++i) {
    parser::Json::Array entries;
    for (const char* side : {"left", "right"}) {
      parser::Json value(parser::Json::Object{});
      // The conditional evaluates std::move(tree) only for the left side, so the tree is moved
      // once per level and reassigned below.
      value.set("expression", std::string_view(side) == "left"
                                  ? std::move(tree)
                                  : parser::Json(parser::Json::Object{
                                        {"literal", parser::Json::Object{{"the_number", 1}}}}));
      parser::Json entry(parser::Json::Object{{"field", side}});
      entry.set("value", std::move(value));
      entries.push_back(std::move(entry));
    }
    parser::Json record(parser::Json::Object{});
    record.set("field_value", parser::Json(std::move(entries)));
    parser::Json call(parser::Json::Object{{"predicate_name", "+"}});
    call.set("record", std::move(record));
    parser::Json node(parser::Json::Object{});
    node.set("call", std::move(call));
    tree = std::move(node);
  }
  Engine engine("duckdb", {{"x", "x"}});
  // A list of numbers is expected, yet the sum still translates and its value type is a number.
  auto sql = engine.translator.convert_to_sql_expecting(tree, Type::list(Type::number()));
  ASSERT_TRUE(sql.has_value());
  // Each level wraps its operand as ((...) + (1)), adding 10 characters around the 1-character x:
  // 20000 × 10 + 1 = 200001.
  EXPECT_EQ(sql->size(), std::size_t{depth} * std::string("(() + (1))").size() + 1);
  EXPECT_TRUE(engine.translator.value_type(tree) == Type::number());

  // Types by form of a deep list stop at a bounded depth instead of exhausting the stack.
  parser::Json list(parser::Json::Object{{"literal", parser::Json::Object{{"the_number", 1}}}});
  for (int i = 0; i < depth; ++i) {
    parser::Json elements = parser::Json::empty_array();
    elements.push_back(std::move(list));
    parser::Json the_list(parser::Json::Object{});
    the_list.set("element", std::move(elements));
    parser::Json literal(parser::Json::Object{});
    literal.set("the_list", std::move(the_list));
    parser::Json node(parser::Json::Object{});
    node.set("literal", std::move(literal));
    list = std::move(node);
  }
  EXPECT_TRUE(engine.translator.value_type(list).is_list());
  EXPECT_TRUE(engine.translator.value_type(parse_record_of(list)).is_record());
  auto list_sql = engine.translator.convert_to_sql_expecting(list, Type::list(Type::number()));
  ASSERT_TRUE(list_sql.has_value());
  // Each level adds two characters around the inner list, so the SQL is 2 × 20000 + 1 = 40001
  // characters long.
  EXPECT_EQ(list_sql->size(), std::size_t{depth} * 2 + 1);
}

}  // namespace
}  // namespace quorvel::compiler::expr_translate
