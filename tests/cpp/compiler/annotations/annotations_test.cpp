// Annotations from program text: the argument judges, extraction and its error texts, the
// questions the driver asks, the engines' set-up scripts and iteration statements.
#include "compiler/annotations/annotations.h"

#include <gtest/gtest.h>

#include "compiler/annotations/annotation_arguments.h"
#include "parser/program.h"
#include "support/fault.h"
#include "testing/json_reader.h"

namespace quorvel::compiler::annotations {
namespace {

using parser::Json;
using quorvel::testing::json;

// Parses the text and passes its statement list, the "rule" member, to
// Annotations::extract_statements.
std::expected<Annotations, CompileError> extract(std::string_view program) {
  auto parsed = parser::parse_file(program, std::nullopt, {});
  if (!parsed) {
    ADD_FAILURE() << "does not parse: " << program;
    // A parse failure is recorded here and turned into a CompileError, so callers only ever handle
    // one error type.
    return std::unexpected(CompileError("parse"));
  }
  return Annotations::extract_statements(parsed->at("rule"));
}

// Used for programs that must be accepted: on a refusal it records the failure with user_text and
// returns a default Annotations, so later expectations compare against defaults instead of reading
// an error.
Annotations annotations_of(std::string_view program) {
  auto annotations = extract(program);
  if (!annotations) {
    ADD_FAILURE() << program << " -> " << user_text(annotations.error());
    return {};
  }
  return *annotations;
}

// The value of argument 1 of "@Limit(Q, <text>)".
Json second_argument(std::string_view text) {
  std::string program = "@Limit(Q, " + std::string(text) + ");";
  auto parsed = parser::parse_file(program, std::nullopt, {});
  // A text that does not parse gives a default Json, which every helper under test reads as no
  // value.
  if (!parsed) return {};
  // Reads the head of the only statement; field_values yields its arguments in order, and index 0
  // is the subject Q.
  auto arguments = annotations::field_values(parsed->at("rule").as_array()[0].at("head"));
  // The clone gives the caller its own copy, because parsed, the tree the value was read from,
  // ends with this function; a missing second argument gives a default Json.
  return arguments.size() > 1 ? arguments[1].value->clone() : Json();
}

// Positional arguments are named by their index as text ("0", "1"), named ones by their key, and a
// head with no argument list has none.
TEST(AnnotationArguments, FieldValuesNameArgumentsAndTakeTheirExpressions) {
  auto parsed = parser::parse_file("@Engine(\"psql\", 7, threads: x);", std::nullopt, {});
  ASSERT_TRUE(parsed);
  const Json& head = parsed->at("rule").as_array()[0].at("head");
  auto arguments = annotations::field_values(head);
  ASSERT_EQ(arguments.size(), 3u);
  EXPECT_EQ(arguments[0].name, "0");
  EXPECT_EQ(arguments[1].name, "1");
  EXPECT_EQ(arguments[2].name, "threads");
  EXPECT_EQ(annotations::extract_string_literal(*arguments[0].value), "psql");
  EXPECT_EQ(annotations::extract_predicate_name(*arguments[2].value), "x");
  EXPECT_TRUE(annotations::field_values(json(R"({"predicate_name": "@Flag"})")).empty());
}

TEST(AnnotationArguments, NamesAndStringsOfValues) {
  struct Case {
    const char* argument;
    std::optional<std::string> name;
    std::optional<std::string> text;
  };
  // A predicate or variable name comes back as its name, a quoted text as its content, and a
  // number or a list as neither.
  const Case cases[] = {
      {"Q", "Q", std::nullopt},
      {"x", "x", std::nullopt},
      {"\"a b\"", std::nullopt, "a b"},
      {"10", std::nullopt, std::nullopt},
      {"[Q]", std::nullopt, std::nullopt},
  };
  for (const Case& row : cases) {
    Json value = second_argument(row.argument);
    EXPECT_EQ(annotations::extract_predicate_name(value), row.name) << row.argument;
    EXPECT_EQ(annotations::extract_string_literal(value), row.text) << row.argument;
  }
  // Hand-made shapes: an integer variable name, a plain text string, non-objects.
  EXPECT_EQ(annotations::extract_predicate_name(json(R"({"variable": {"var_name": 3}})")), "3");
  // A plain string under the_string is accepted, while an object there is not.
  EXPECT_EQ(annotations::extract_string_literal(json(R"({"literal": {"the_string": "t"}})")), "t");
  EXPECT_EQ(annotations::extract_string_literal(json(R"({"literal": {"the_string": {}}})")),
            std::nullopt);
  // A value that is not an object yields nothing, even the JSON string "t".
  EXPECT_EQ(annotations::extract_predicate_name(json("5")), std::nullopt);
  EXPECT_EQ(annotations::extract_string_literal(json("\"t\"")), std::nullopt);
}

TEST(AnnotationArguments, LimitNumberReadsWholeDecimalNumbers) {
  struct Case {
    const char* number;
    std::optional<std::int64_t> limit;
  };
  // An optional sign, leading zeros and the full int64 range are read; one past either end,
  // fractions, exponents, an empty text, a lone or doubled sign and a leading space are all
  // refused.
  const Case cases[] = {
      {"0", 0},
      {"10", 10},
      {"+7", 7},
      {"-3", -3},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {" 1", std::nullopt},
  };
  for (const Case& row : cases) {
    // Each row writes its text in place of the empty placeholder under literal.the_number.number,
    // the shape in which the parser stores a number.
    Json value = json(R"({"literal": {"the_number": {"number": ""}}})");
    value.at_mut("literal").at_mut("the_number").set("number", Json(row.number));
    EXPECT_EQ(annotations::limit_number(value), row.limit) << row.number;
  }
  // An integer stored directly under the_number is taken as is, while an object without a number,
  // a numeric string, a string literal or a bare value gives nothing.
  EXPECT_EQ(annotations::limit_number(json(R"({"literal": {"the_number": 12}})")), 12);
  EXPECT_EQ(annotations::limit_number(json(R"({"literal": {"the_number": {}}})")), std::nullopt);
  EXPECT_EQ(annotations::limit_number(json(R"({"literal": {"the_number": "5"}})")), std::nullopt);
  EXPECT_EQ(annotations::limit_number(json(R"({"literal": {"the_string": "5"}})")), std::nullopt);
  EXPECT_EQ(annotations::limit_number(json("5")), std::nullopt);
  // As the parser writes them: infinity is the number -1.
  EXPECT_EQ(annotations::limit_number(second_argument("25")), 25);
  // The parser writes ∞ as -1, so the call reads it like any negative number.
  EXPECT_EQ(annotations::limit_number(second_argument("∞")), -1);
  // A quoted "10" is a string literal, not a number, so it gives no limit.
  EXPECT_EQ(annotations::limit_number(second_argument("\"10\"")), std::nullopt);
}

TEST(AnnotationArguments, SchemaNames) {
  // A schema name is one or more parts joined by '.', each of ASCII letters, digits, '_' and '-',
  // where a part may begin with a digit or '_' but not '-'; an empty part, a space, a ';', a quote
  // or a non-ASCII letter makes the name invalid.
  const std::pair<const char*, bool> cases[] = {
      {"pemora_home", true}, {"my-project.data_1", true},
      {"1x", true},          {"_a._b", true},
      {"", false},           {".a", false},
      {"a.", false},         {"a..b", false},
      {"-a", false},         {"a.-b", false},
      {"a b", false},        {"a;drop", false},
      {"a\"b", false},       {"é", false},
  };
  for (const auto& [name, valid] : cases) {
    EXPECT_EQ(annotations::is_schema_name(name), valid) << name;
  }
}

TEST(AnnotationArguments, OrderingItems) {
  // An item is a column name, optionally followed by ASC or DESC in any case and then NULLS FIRST
  // or NULLS LAST; a lone "desc" or "ASC" is read as a column name, and spaces, tabs and a
  // no-break space all separate words.
  const char* valid[] = {
      "a",
      "_x1",
      "desc",
      "ASC",
      "a desc",
      "a ASC",
      "a nulls first",
      "a NULLS LAST",
      "a desc nulls last",
      "  a \t Desc  ",
      "a\xC2\xA0"
      "desc",  // a no-break space separates words too
  };
  for (const char* item : valid) {
    EXPECT_EQ(annotations::order_by_item_error(item), std::nullopt) << item;
  }
  // Each of these breaks that shape: a name starting with a digit, a hyphen, two directions, NULLS
  // without FIRST or LAST, trailing words or a quoted name.
  const char* invalid[] = {
      "",
      " ",
      "a b",
      "1a",
      "a-b",
      "desc asc",
      "asc desc",
      "a desc desc",
      "a nulls",
      "a nulls middle",
      "a desc nulls first x",
      "a first",
      "\"a\"",
      "a;drop table t",
      "a asc nulls last nulls",
  };
  for (const char* item : invalid) {
    // Every refusal gets the same message, quoting the item exactly as written.
    EXPECT_EQ(annotations::order_by_item_error(item),
              "'" + std::string(item) +
                  "' is not a column to order by: write a column name, optionally followed by "
                  "ASC or DESC")
        << item;
  }
}

TEST(AnnotationExtraction, ProgramWithoutAnnotationsHasDefaults) {
  // Without annotations the engine is "duckdb", no dataset is set and every map stays empty.
  Annotations annotations = annotations_of("Q(x) :- P(x); P(1);");
  EXPECT_EQ(annotations.engine, "duckdb");
  EXPECT_EQ(annotations.dataset, std::nullopt);
  EXPECT_TRUE(annotations.predicate_annotations.empty());
  EXPECT_TRUE(annotations.flag_values.empty());
  EXPECT_TRUE(annotations.engine_settings.empty());
}

TEST(AnnotationExtraction, EngineAndSettings) {
  // Settings of all @Engine statements are merged by name, with the later value winning, so
  // threads ends as "4" and two keys remain.
  Annotations annotations = annotations_of(
      "@Engine(\"sqlite\", threads: 2); @Engine(psql, type_checking: false, threads: \"4\");");
  // An unquoted engine name is a variable and names no engine; its settings still count.
  EXPECT_EQ(annotations.engine, "sqlite");
  ASSERT_EQ(annotations.engine_settings.size(), 2u);
  EXPECT_EQ(annotations::extract_string_literal(annotations.engine_settings.at("threads")), "4");
  // The stored setting is the parsed expression of false, an object, not a plain boolean.
  EXPECT_TRUE(annotations.engine_settings.at("type_checking").is_object());
  // A later quoted engine name replaces an earlier one.
  EXPECT_EQ(annotations_of("@Engine(\"psql\"); @Engine(\"trino\");").engine, "trino");
}

TEST(AnnotationExtraction, FlagsKeepTheFirstDefinitionAndTheLastReset) {
  // The first @DefineFlag of a name sets its value and later ones are dropped ("a" stays "1"); the
  // last @ResetFlagValue wins even when it comes before the definition, and it also adds a flag
  // nobody defined ("z").
  Annotations annotations = annotations_of(
      "@ResetFlagValue(\"b\", \"reset early\");"
      "@DefineFlag(\"a\", \"1\"); @DefineFlag(\"a\", \"2\");"
      "@DefineFlag(\"b\", \"default\"); @DefineFlag(\"c\"); @DefineFlag(\"d\", 5);"
      "@DefineFlag(e, \"unnamed\");"
      "@ResetFlagValue(\"b\", \"reset late\"); @ResetFlagValue(\"z\", \"new\");");
  // A definition without a text value gives "" ("c" and "d"), and an unquoted flag name such as e
  // gives no flag at all.
  const std::map<std::string, std::string, std::less<>> expected = {
      {"a", "1"}, {"b", "reset late"}, {"c", ""}, {"d", ""}, {"z", "new"}};
  EXPECT_EQ(annotations.flag_values, expected);
}

TEST(AnnotationExtraction, PerPredicateEntries) {
  Annotations annotations = annotations_of(
      "@Limit(Q, 5); @Limit(Q, 0); @Limit(R); @OrderBy(Q, \"a desc\", b); @OrderBy(S);"
      "@Ground(Q); @Ground(R, T, overwrite: \"false\"); @Ground(U, overwrite: true);"
      "@NoInject(Q); @With(R); @NoWith(R); @NoWith(S); @With(S);"
      "@Flag(Q); @BareAggregation(Q); @CompileAsTvf(Q);"
      "@Recursive(Q, 3); @Assert(Q, \"x\"); @Make(N, F, {a: B});");
  const auto& entries = annotations.predicate_annotations;
  // Only Q, R, S and U get entries: T, named as a ground table, gets none of its own, and @Make
  // adds none for N.
  ASSERT_EQ(entries.size(), 4u);  // Q, R, S, U
  // The later @Limit(Q, 0) replaces the earlier 5, and @Limit(R) with no number stores no limit.
  EXPECT_EQ(annotations::limit_number(entries.at("Q").at("limit")), 0);
  EXPECT_FALSE(entries.at("R").contains("limit"));
  // order_by keeps the arguments after the subject as a list, which is empty for @OrderBy(S).
  EXPECT_EQ(entries.at("Q").at("order_by").as_array().size(), 2u);
  EXPECT_TRUE(entries.at("S").at("order_by").as_array().empty());
  // ground holds the name of the target table: the subject itself unless a second argument names
  // another; an overwrite argument is stored as written under ground_overwrite.
  EXPECT_EQ(entries.at("Q").at("ground"), Json("Q"));
  EXPECT_EQ(entries.at("R").at("ground"), Json("T"));
  EXPECT_EQ(annotations::extract_string_literal(entries.at("R").at("ground_overwrite")), "false");
  EXPECT_EQ(entries.at("U").at("ground"), Json("U"));
  EXPECT_EQ(entries.at("Q").at("no_inject"), Json(true));
  // Of @With and @NoWith for the same predicate, the later one wins: R ends false and S ends true.
  EXPECT_EQ(entries.at("R").at("with"), Json(false));
  EXPECT_EQ(entries.at("S").at("with"), Json(true));
}

TEST(AnnotationExtraction, Dataset) {
  // A quoted schema name is taken, a later @Dataset replaces an earlier one, an unquoted name
  // counts as its text, and a number sets nothing.
  EXPECT_EQ(annotations_of("@Dataset(\"proj-1.data_2\");").dataset, "proj-1.data_2");
  EXPECT_EQ(annotations_of("@Dataset(\"a\"); @Dataset(warehouse);").dataset, "warehouse");
  EXPECT_EQ(annotations_of("@Dataset(5);").dataset, std::nullopt);
}

TEST(AnnotationExtraction, IterationArgumentsAreKeptByName) {
  Annotations annotations = annotations_of(
      "@Iteration(Loop, predicates: [A], repetitions: 3);"
      "@Iteration(Loop, repetitions: 4, extra: 1);");
  // Entries are keyed "@Iteration_" plus the name; arguments are merged by key across statements
  // with the later value winning (repetitions 4), and the subject itself is not stored, which
  // leaves three keys.
  const auto& loop = annotations.predicate_annotations.at("@Iteration_Loop");
  EXPECT_EQ(loop.size(), 3u);
  EXPECT_EQ(annotations::limit_number(loop.at("repetitions")), 4);
  EXPECT_TRUE(loop.contains("predicates"));
  EXPECT_TRUE(loop.contains("extra"));
}

TEST(AnnotationExtraction, ErrorsAndTheirTexts) {
  // The first case is refused for @Foo although a bad @Limit comes first, so names are checked
  // before arguments; case counts, so @LIMIT is unknown too.
  const std::string only =
      "Only @Limit, @OrderBy, @Ground, @Flag, @DefineFlag, @NoInject, @Make, @CompileAsTvf, "
      "@With, @NoWith, @CompileAsUdf, @ResetFlagValue, @Dataset, @AttachDatabase, @Engine, "
      "@Recursive, @Iteration, @BareAggregation and @Assert special predicates are allowed.";
  const std::string not_a_column =
      "' is not a column to order by: write a column name, optionally followed by ASC or DESC";
  struct Case {
    const char* program;
    std::string message;
    std::string rule_text;
  };
  // OrderBy arguments are numbered by their field names, with the subject as 0; for @Ground
  // copy_to_file, @Dataset and @AttachDatabase the rule text is only the annotation's name.
  const Case cases[] = {
      {"@Limit(Q, -1); @Foo(Q);", only, "@Foo(Q)"},
      {"@LIMIT(Q, 1);", only, "@LIMIT(Q, 1)"},
      {"@Limit(Q, -1);", "@Limit(Q): the limit must be a whole number of rows, 0 or more",
       "@Limit(Q, -1)"},
      {"@Limit(Q, \"10\");", "@Limit(Q): the limit must be a whole number of rows, 0 or more",
       "@Limit(Q, \"10\")"},
      {"@Limit(Q, 2.5);", "@Limit(Q): the limit must be a whole number of rows, 0 or more",
       "@Limit(Q, 2.5)"},
      {"@OrderBy(Q, \"a desc nulls first\", \"b\", \"a b\");", "@OrderBy(Q): 'a b" + not_a_column,
       "@OrderBy(Q, \"a desc nulls first\", \"b\", \"a b\")"},
      {"@OrderBy(Q, 1);", "@OrderBy(Q): argument 1 is not a column name", "@OrderBy(Q, 1)"},
      {"@OrderBy(Q, a, 1);", "@OrderBy(Q): argument 2 is not a column name", "@OrderBy(Q, a, 1)"},
      {"@OrderBy(Q, a, by: 1);", "@OrderBy(Q): argument by is not a column name",
       "@OrderBy(Q, a, by: 1)"},
      {"@Ground(Q, copy_to_file: \"f.csv\");",
       "@Ground: copy_to_file is not supported: a program writes no file", "@Ground"},
      {"@Ground(Q, \"file\");",
       "@Ground(Q): the table is named by a predicate name, as in @Ground(Q, T), which stores the "
       "rows in the table of T; a text or an expression names no table",
       "@Ground(Q, \"file\")"},
      {"@Dataset(\"a b\");",
       "@Dataset: 'a b' is not a schema name: write names of letters, digits, '_' and '-', "
       "joined by '.'",
       "@Dataset"},
      {"@AttachDatabase(\"x\", \"f.db\");",
       "@AttachDatabase is not supported: a program reads the tables of the database it runs "
       "on, not files",
       "@AttachDatabase"},
      {"@AttachDatabase();",
       "@AttachDatabase is not supported: a program reads the tables of the database it runs "
       "on, not files",
       "@AttachDatabase"},
      // The first error in program order wins within the second pass.
      {"@Dataset(\"a;b\"); @Limit(Q, -1);",
       "@Dataset: 'a;b' is not a schema name: write names of letters, digits, '_' and '-', "
       "joined by '.'",
       "@Dataset"},
  };
  for (const Case& row : cases) {
    auto annotations = extract(row.program);
    ASSERT_FALSE(annotations) << row.program;
    EXPECT_EQ(annotations.error().message, row.message) << row.program;
    EXPECT_EQ(annotations.error().rule_text, row.rule_text) << row.program;
  }
}

TEST(AnnotationExtraction, StatementsWithoutSubjectAreIgnored) {
  // An empty argument list, a record or a call where the subject should be makes these statements
  // add nothing, not an error.
  Annotations annotations = annotations_of(
      "@Dataset(); @Engine(); @NoInject(); @NoInject({a: 1}); @With(Q());"
      "@Iteration(L(), repetitions: \"x\");");
  EXPECT_TRUE(annotations.predicate_annotations.empty());
  EXPECT_EQ(annotations.dataset, std::nullopt);
}

// A literal that is no predicate names none: refused, as the functor stage refuses it. So is
// anything else that names none where @Limit, @OrderBy, @Ground or @Recursive needs the predicate
// it is about, as check refuses it: passed over, a @Limit would limit nothing.
TEST(AnnotationExtraction, LiteralSubjectsThatAreNoPredicateAreRefused) {
  // A string literal subject is refused for @NoInject and @Iteration, while the empty, record and
  // call subjects of the previous test are ignored; for @Limit, @OrderBy, @Ground and @Recursive,
  // any subject that is no name is refused.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"@Limit(\"Q\", -1);", "@Limit needs the predicate it is about as its first argument"},
      {"@OrderBy(5, 1);", "@OrderBy needs the predicate it is about as its first argument"},
      {"@Ground(\"Q\", copy_to_file: 1);",
       "@Ground needs the predicate it is about as its first argument"},
      {"@Limit();", "@Limit needs the predicate it is about as its first argument"},
      {"@Limit(Q(), 3);", "@Limit needs the predicate it is about as its first argument"},
      {"@OrderBy();", "@OrderBy needs the predicate it is about as its first argument"},
      {"@Ground({a: 1}, copy_to_file: 1);",
       "@Ground needs the predicate it is about as its first argument"},
      {"@Ground(x: {a: Q});", "@Ground needs the predicate it is about as its first argument"},
      {"@Recursive(3);", "@Recursive needs the predicate it is about as its first argument"},
      {"@Recursive(Q + 1, 3);", "@Recursive needs the predicate it is about as its first argument"},
      {"@NoInject(\"Q\");",
       "This annotation requires predicate symbol as the first positional argument."},
      {"@Iteration(\"L\", repetitions: \"x\");",
       "This annotation requires predicate symbol as the first positional argument."}};
  for (const auto& [program, message] : cases) {
    // Each program gets " Q(1);" appended and goes through Annotations::extract with pairs whose
    // names are empty, so only the statements themselves decide.
    auto parsed = parser::parse_file(std::string(program) + " Q(1);", std::nullopt, {});
    ASSERT_TRUE(parsed) << program;
    std::vector<std::pair<std::string, Json>> rules;
    for (const Json& rule : parsed->at("rule").as_array()) rules.emplace_back("", rule.clone());
    auto annotations = Annotations::extract(rules);
    ASSERT_FALSE(annotations) << program;
    EXPECT_EQ(annotations.error().message, message) << program;
  }
}

TEST(AnnotationExtraction, RuleListPairsAreReadByTheirStatements) {
  auto parsed = parser::parse_file("@Limit(Q, 3); Q(1);", std::nullopt, {});
  ASSERT_TRUE(parsed);
  std::vector<std::pair<std::string, Json>> rules;
  for (const Json& rule : parsed->at("rule").as_array()) {
    // The pair's name is not what decides: the statement's head is.
    rules.emplace_back("ignored", rule.clone());
  }
  auto annotations = Annotations::extract(rules);
  ASSERT_TRUE(annotations);
  EXPECT_EQ(annotations->limit_of("Q"), 3);
}

TEST(AnnotationQueries, PredicateWithoutAnnotations) {
  // A predicate without annotations has no limit or ordering and no ground table, and both
  // inlining and WITH are allowed.
  Annotations annotations = annotations_of("Q(1);");
  EXPECT_EQ(annotations.limit_of("Q"), std::nullopt);
  EXPECT_EQ(annotations.limit_clause("Q"), "");
  EXPECT_EQ(annotations.order_by("Q"), std::nullopt);
  EXPECT_EQ(annotations.order_by_clause("Q"), "");
  EXPECT_TRUE(annotations.ok_injection("Q"));
  EXPECT_TRUE(annotations.use_with("Q"));
  EXPECT_EQ(annotations.ground("Q"), std::nullopt);
  EXPECT_TRUE(annotations.grounded_predicates().empty());
}

TEST(AnnotationQueries, LimitsAndInlining) {
  // The limit clause starts with a space so it can be appended directly to a query.
  Annotations annotations =
      annotations_of("@Limit(L, 12); @OrderBy(O); @Ground(G); @NoInject(N); @With(W); @NoWith(X);");
  EXPECT_EQ(annotations.limit_of("L"), 12);
  EXPECT_EQ(annotations.limit_clause("L"), " LIMIT 12");
  // @OrderBy with no items gives an empty list and an empty clause.
  EXPECT_EQ(annotations.order_by("O"), std::vector<std::string>{});
  EXPECT_EQ(annotations.order_by_clause("O"), "");
  // Any @Limit, @OrderBy, @Ground, @NoInject or @With stops injection, but @NoWith does not;
  // use_with is true unless the predicate has @NoWith.
  for (const char* predicate : {"L", "O", "G", "N", "W"}) {
    EXPECT_FALSE(annotations.ok_injection(predicate)) << predicate;
  }
  EXPECT_TRUE(annotations.ok_injection("X"));
  EXPECT_TRUE(annotations.use_with("W"));
  EXPECT_FALSE(annotations.use_with("X"));
  EXPECT_TRUE(annotations.use_with("L"));
}

TEST(AnnotationQueries, OrderByClausePerEngine) {
  struct Case {
    const char* engine;
    const char* items;
    const char* clause;
  };
  // By the rows below, "psql" adds NULLS LAST to descending items and "sqlite" and "databricks"
  // add it to ascending ones, with written NULLS kept and runs of whitespace collapsed to one
  // space.
  const Case cases[] = {
      {"psql", "a, \"desc\"", " ORDER BY a DESC NULLS LAST"},
      {"psql", "a", " ORDER BY a"},
      {"bigquery", "a, \"desc\"", " ORDER BY a DESC"},
      {"sqlite", "a, \"DESC\"", " ORDER BY a DESC"},
      {"databricks", "a", " ORDER BY a NULLS LAST"},
      {"sqlite", "\"a asc\", b", " ORDER BY a asc NULLS LAST, b NULLS LAST"},
      {"sqlite", "\"a desc\"", " ORDER BY a desc"},
      {"duckdb", "a, \"desc\", b", " ORDER BY a DESC, b"},
      {"trino", "a, \"desc\"", " ORDER BY a DESC"},
      {"presto", "a", " ORDER BY a"},
      {"psql", "\"a   desc \t nulls  first\"", " ORDER BY a desc nulls first"},
      {"bigquery", "\"a nulls first\"", " ORDER BY a nulls first"},
      {"duckdb", "\"select desc\"", " ORDER BY \"select\" desc"},
      {"bigquery", "\"select desc\"", " ORDER BY `select` desc"},
      {"psql", "\"Order\"", " ORDER BY \"Order\""},
      {"duckdb", "\"asc\"", " ORDER BY \"asc\""},
      {"duckdb", "\"desc\"", ""},
      {"nonesuch", "\"select\", \"desc\"", " ORDER BY select DESC"},
  };
  for (const Case& row : cases) {
    std::string program =
        "@Engine(\"" + std::string(row.engine) + "\"); @OrderBy(Q, " + row.items + ");";
    EXPECT_EQ(annotations_of(program).order_by_clause("Q"), row.clause) << program;
  }
}

TEST(AnnotationQueries, GroundTablesAndDatasets) {
  struct Case {
    const char* program;
    const char* predicate;
    std::optional<GroundTable> ground;
  };
  // The table is qualified by the engine's default dataset or by @Dataset; for "psql" a keyword
  // name such as Select gets "_table" appended.
  const Case cases[] = {
      {"@Ground(Q);", "Q", GroundTable{"pemora_home.Q", true}},
      {"@Engine(\"sqlite\"); @Ground(Q);", "Q", GroundTable{"pemora_test.Q", true}},
      {"@Engine(\"psql\"); @Ground(Select);", "Select",
       GroundTable{"pemora_home.Select_table", true}},
      {"@Dataset(\"lake.raw\"); @Ground(Q);", "Q", GroundTable{"lake.raw.Q", true}},
      {"@Ground(P, T); @Ground(T);", "P", GroundTable{"pemora_home.T", true}},
      {"@Ground(P, T);", "P", GroundTable{"pemora_home.T", true}},
      {"@Ground(P, T); @Ground(T, T2); @Ground(T2, T3);", "P", GroundTable{"T2", true}},
      {"@Ground(Q, overwrite: \"false\");", "Q", GroundTable{"pemora_home.Q", false}},
      {"@Ground(Q, overwrite: \"False\");", "Q", GroundTable{"pemora_home.Q", true}},
      {"@Ground(Q, overwrite: false);", "Q", GroundTable{"pemora_home.Q", false}},
      {"@Ground(Q, overwrite: true);", "Q", GroundTable{"pemora_home.Q", true}},
      {"@Ground(Q, overwrite: \"no\");", "Q", GroundTable{"pemora_home.Q", true}},
      {"@Ground(Q);", "P", std::nullopt},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(annotations_of(row.program).ground(row.predicate), row.ground) << row.program;
  }
  // Entries set by hand with a plain boolean false work like the parsed literal.
  Annotations annotations;
  annotations.predicate_annotations["Q"]["ground"] = Json("Q");
  annotations.predicate_annotations["Q"]["ground_overwrite"] = Json(false);
  EXPECT_EQ(annotations.ground("Q"), (GroundTable{"pemora_home.Q", false}));

  // Only the exact names "duckdb" and "psql" use pemora_home; every other engine, including a
  // miscased "DuckDB", uses pemora_test.
  const std::pair<const char*, const char*> datasets[] = {
      {"duckdb", "pemora_home"},   {"psql", "pemora_home"},   {"sqlite", "pemora_test"},
      {"bigquery", "pemora_test"}, {"DuckDB", "pemora_test"},
  };
  for (const auto& [engine, dataset] : datasets) {
    Annotations on_engine;
    on_engine.engine = engine;
    EXPECT_EQ(on_engine.dataset_name(), dataset) << engine;
  }
  Annotations keyword;
  // Even on the default engine a keyword such as select gets "_table" appended, while Q is kept as
  // it is.
  EXPECT_EQ(keyword.default_table("select"), "pemora_home.select_table");
  EXPECT_EQ(keyword.default_table("Q"), "pemora_home.Q");
  // The grounded set holds the subjects of @Ground (A and B), not the target C or a predicate that
  // is only limited.
  EXPECT_EQ(annotations_of("@Ground(B); @Ground(A, C); @Limit(D, 1);").grounded_predicates(),
            (std::set<std::string>{"A", "B"}));
}

TEST(AnnotationQueries, TypeCheckingIsOffOnlyForFalse) {
  // Type checking stays on for everything except a false value: the number 0 leaves it on.
  Annotations annotations;
  EXPECT_TRUE(annotations.should_typecheck());
  annotations.engine_settings["type_checking"] = Json(false);
  EXPECT_FALSE(annotations.should_typecheck());
  annotations.engine_settings["type_checking"] = Json(true);
  EXPECT_TRUE(annotations.should_typecheck());
  annotations.engine_settings["type_checking"] = Json(0);
  EXPECT_TRUE(annotations.should_typecheck());
  EXPECT_FALSE(annotations_of("@Engine(\"duckdb\", type_checking: false);").should_typecheck());
  EXPECT_TRUE(annotations_of("@Engine(\"duckdb\", type_checking: true);").should_typecheck());
  // A later setting replaces an earlier one; an `@Engine` without it keeps it.
  EXPECT_FALSE(annotations_of("@Engine(\"duckdb\", type_checking: false); @Engine(\"duckdb\");")
                   .should_typecheck());
  EXPECT_TRUE(annotations_of("@Engine(\"duckdb\", type_checking: false);"
                             "@Engine(\"duckdb\", type_checking: true);")
                  .should_typecheck());
}

// The DuckDB preamble creates the schema and an empty record type, then sets division by zero to
// give NULL; the sequence line is kept apart because some settings leave it out.
const std::string kDuckDbSetup =
    "-- Initializing DuckDB environment.\n"
    "create schema if not exists pemora_home;\n"
    "-- Empty record, has to have a field by DuckDB syntax.\n"
    "drop type if exists pemorarecord893574736 cascade; create type pemorarecord893574736 as "
    "struct(nirvana numeric);\n"
    "-- A division by zero is NULL, the meaning the division templates give it.\n"
    "set error_on_division_by_zero = false;\n";
const std::string kSequence = "create sequence if not exists eternal_logical_sequence;\n\n";
const std::string kPostgresSetup =
    "-- Initializing PostgreSQL environment.\n"
    "set client_min_messages to warning;\n"
    "create schema if not exists pemora_home;\n"
    "-- Empty pemora type: pemorarecord893574736;\n"
    "DO $$ BEGIN if not exists (select 'I(am) :- I(think)' from pg_type where typname = "
    "'pemorarecord893574736') then create type pemorarecord893574736 as (nirvana numeric); end "
    "if; END $$;\n\n";
// The single statement a "sqlite" program needs once something is grounded.
const std::string kAttach = "ATTACH DATABASE ':memory:' AS pemora_test;";
const std::string kDatabricksSetup =
    "-- Initializing Databricks environment.\n"
    "create schema if not exists pemora_test;\n\n";
const std::string kTrinoSetup =
    "-- Initializing Trino environment.\n"
    "create schema if not exists pemora_test;\n";
const std::string kPrestoSetup =
    "-- Initializing Presto environment.\n"
    "create schema if not exists pemora_test;\n";

TEST(SetupScripts, PerEngine) {
  struct Case {
    const char* program;
    std::string preamble;
  };
  // The "duckdb" preamble is always written; threads is added as a normalized count ("+08" gives
  // 8), and a motherduck of true or even "" drops the sequence but keeps its blank line, while
  // false and null keep it.
  const Case cases[] = {
      {"Q(1);", kDuckDbSetup + kSequence},
      {"@Engine(\"duckdb\", threads: \"4\");", kDuckDbSetup + kSequence + "set threads to 4;\n"},
      {"@Engine(\"duckdb\", threads: \"+08\");", kDuckDbSetup + kSequence + "set threads to 8;\n"},
      {"@Engine(\"duckdb\", threads: 4);", kDuckDbSetup + kSequence + "set threads to 4;\n"},
      {"@Engine(\"duckdb\", motherduck: true);", kDuckDbSetup + "\n"},
      {"@Engine(\"duckdb\", motherduck: false);", kDuckDbSetup + kSequence},
      {"@Engine(\"duckdb\", motherduck: null);", kDuckDbSetup + kSequence},
      {"@Engine(\"duckdb\", motherduck: \"\", threads: \"2\");",
       kDuckDbSetup + "\nset threads to 2;\n"},
      {"@Engine(\"duckdb\"); @Dataset(\"elsewhere\"); @Ground(Q);", kDuckDbSetup + kSequence},
      {"@Engine(\"psql\");", kPostgresSetup},
      {"@Engine(\"psql\"); @Dataset(\"elsewhere\");", kPostgresSetup},
      {"@Engine(\"sqlite\");", ""},
      {"@Engine(\"sqlite\"); @Ground(Q); @Ground(R);", kAttach + "\n\n"},
      {"@Engine(\"bigquery\"); @Ground(Q);", ""},
      {"@Engine(\"trino\");", ""},
      {"@Engine(\"presto\");", ""},
      {"@Engine(\"trino\"); @Ground(Q);", kTrinoSetup},
      {"@Engine(\"presto\"); @Ground(Q);", kPrestoSetup},
      {"@Engine(\"trino\"); @Dataset(\"mine\"); @Ground(Q);", ""},
      {"@Engine(\"databricks\");", ""},
      {"@Engine(\"databricks\"); @Ground(Q); @Ground(R);", kDatabricksSetup},
      {"@Engine(\"databricks\"); @Dataset(\"mine\"); @Ground(Q);", ""},
      {"@Engine(\"Psql\");", ""},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(annotations_of(row.program).preamble(), row.preamble) << row.program;
  }
  // A thread count the engine cannot take is refused, not dropped.
  for (std::string_view threads : {"2.5", "\"four\"", "\"4; drop table t\"", "0", "-1"}) {
    // Each refusal quotes the threads argument as written.
    const std::string program = "@Engine(\"duckdb\", threads: " + std::string(threads) + ");";
    auto refused = extract(program);
    ASSERT_FALSE(refused) << program;
    EXPECT_EQ(refused.error().message,
              "@Engine: the setting threads must be a whole number of threads, 1 or more, not " +
                  std::string(threads));
  }
  // Plain values, as the driver may set them: an integer count, a Null motherduck.
  Annotations annotations;
  annotations.engine_settings["threads"] = Json(3);
  annotations.engine_settings["motherduck"] = Json();
  // An integer count of 3 and a null motherduck give the same text that parsed values do.
  EXPECT_EQ(annotations.preamble(), kDuckDbSetup + kSequence + "set threads to 3;\n");
  // attach_database_statements lists the attach line for a grounded "sqlite" program and nothing
  // for "duckdb".
  EXPECT_EQ(annotations_of("@Engine(\"sqlite\"); @Ground(Q);").attach_database_statements(),
            std::vector<std::string>{kAttach});
  EXPECT_TRUE(
      annotations_of("@Engine(\"duckdb\"); @Ground(Q);").attach_database_statements().empty());
}

TEST(Iterations, ReadBackAndChecked) {
  // Only predicate names are kept in the step list (x and "s" are dropped), a stop signal only as
  // a text ("done", but not the name Stop), and an accumulated predicate only as a name (C, but
  // not "D").
  auto iterations = annotations_of(
                        "@Iteration(Loop, predicates: [A, B, x, \"s\"], repetitions: 5);"
                        "@Iteration(Acc, predicates: [C, E], repetitions: 1, stop_signal: \"done\","
                        " accumulate: C);"
                        "@Iteration(Ign, predicates: [D, F], repetitions: 2, stop_signal: Stop,"
                        " accumulate: \"D\");")
                        .iterations();
  ASSERT_TRUE(iterations);
  ASSERT_EQ(iterations->size(), 3u);
  // IterationDef is built here as steps, stop signal, accumulated predicates, repetitions.
  EXPECT_EQ(iterations->at("Loop"), (IterationDef{{"A", "B"}, std::nullopt, {}, 5}));
  EXPECT_EQ(iterations->at("Acc"), (IterationDef{{"C", "E"}, "done", {"C"}, 1}));
  EXPECT_EQ(iterations->at("Ign"), (IterationDef{{"D", "F"}, std::nullopt, {}, 2}));
  // Several accumulated predicates, each taking the steps at its place in the two halves.
  auto several =
      annotations_of("@Iteration(L, predicates: [A, B, C, D], repetitions: 3, accumulate: [E, F]);")
          .iterations();
  ASSERT_TRUE(several);
  // Two accumulated predicates call for four steps, twice their number.
  EXPECT_EQ(several->at("L"), (IterationDef{{"A", "B", "C", "D"}, std::nullopt, {"E", "F"}, 3}));
  // A program without @Iteration gives an empty map, not an error.
  auto none = annotations_of("@Limit(Q, 1); Q(1);").iterations();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(Iterations, ErrorsNameTheIteration) {
  struct Case {
    const char* program;
    const char* message;
    const char* rule_text;
  };
  // Every message names the iteration by its name as the rule text; a list that holds no predicate
  // name counts as no list at all.
  const Case cases[] = {
      {"@Iteration(L, repetitions: 3);", "Iteration must specify list of predicates.", "L"},
      {"@Iteration(L, predicates: [x, \"A\"], repetitions: 3);",
       "Iteration must specify list of predicates.", "L"},
      {"@Iteration(L, predicates: A, repetitions: 3);",
       "Iteration must specify list of predicates.", "L"},
      {"@Iteration(L, predicates: []);", "Iteration must specify list of predicates.", "L"},
      {"@Iteration(L, predicates: [A, B]);", "Iteration must specify number of repetitions.", "L"},
      {"@Iteration(L, predicates: [A, B], repetitions: \"3\");",
       "Iteration repetitions must be a number.", "L"},
      {"@Iteration(L, predicates: [A, B], repetitions: 1.5);",
       "Iteration repetitions must be a number.", "L"},
      // A loop of one step has nothing to compare its repetitions with; one that repeats
      // nothing, or a negative number of times, has no meaning.
      {"@Iteration(L, predicates: [A, x], repetitions: 3);",
       "Iteration must specify at least two predicates, the steps it compares.", "L"},
      {"@Iteration(L, predicates: [C], repetitions: 2, accumulate: C);",
       "Iteration must specify at least two predicates, the steps it compares.", "L"},
      {"@Iteration(L, predicates: [A, B, C], repetitions: 2, accumulate: [D, E]);",
       "Iteration that accumulates into 2 predicates must list twice as many predicates, the "
       "steps of each.",
       "L"},
      {"@Iteration(L, predicates: [A, B], repetitions: 0);",
       "Iteration repetitions must be at least 1.", "L"},
      // The statement's own shape is checked before the number of its steps.
      {"@Iteration(L, predicates: [P], repetitions: \"3\");",
       "Iteration repetitions must be a number.", "L"},
      {"@Iteration(L, predicates: [P]);", "Iteration must specify number of repetitions.", "L"},
      {"@Iteration(L, predicates: [A, B], repetitions: -2);",
       "Iteration repetitions must be at least 1.", "L"},
      // Of several faulty iterations, the first by name is reported.
      {"@Iteration(Zed, predicates: [A]); @Iteration(Alpha, repetitions: 1);",
       "Iteration must specify list of predicates.", "Alpha"},
  };
  // Several faulty iterations report the first in name order, as the Alpha row shows.
  for (const Case& row : cases) {
    auto iterations = annotations_of(row.program).iterations();
    ASSERT_FALSE(iterations) << row.program;
    EXPECT_EQ(iterations.error().message, row.message) << row.program;
    EXPECT_EQ(iterations.error().rule_text, row.rule_text) << row.program;
  }
  // An iteration with an empty name is shown without a rule.
  Annotations annotations;
  // With an empty name the error has no rule text, so user_text gives only the prefix and the
  // message.
  annotations.predicate_annotations["@Iteration_"]["repetitions"] = Json(1);
  auto unnamed = annotations.iterations();
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(user_text(unnamed.error()),
            "Compile error: Iteration must specify list of predicates.");
}

// Every annotation with arguments of every shape the parser writes: extraction and every
// question either answer or report an error; none meets a tree it does not expect.
TEST(AnnotationExtraction, ArgumentsOfAnyShapeAreAnsweredOrRefused) {
  // 13 names, each with 17 × 17 pairs of the first two arguments and every named key set to the
  // second shape; programs that do not parse or are refused are skipped.
  const char* names[] = {"@Limit",          "@OrderBy",    "@Ground",         "@NoInject",
                         "@With",           "@NoWith",     "@Dataset",        "@Engine",
                         "@Iteration",      "@DefineFlag", "@ResetFlagValue", "@Flag",
                         "@BareAggregation"};
  const char* shapes[] = {"Q",   "x",      "\"s\"",    "7",     "-2.5",      "[Q, x, \"s\", 1]",
                          "[]",  "{a: 1}", "P(1)",     "1 + 2", "null",      "true",
                          "x.y", "∞",      "{a: [Q]}", "[[Q]]", "\"a desc\""};
  int answered = 0;
  for (const char* name : names) {
    for (const char* first : shapes) {
      for (const char* shape : shapes) {
        std::string arguments = std::string(first) + ", " + shape;
        for (const char* key : {"overwrite", "predicates", "repetitions", "threads", "motherduck",
                                "stop_signal", "accumulate", "type_checking"}) {
          arguments += std::string(", ") + key + ": " + shape;
        }
        std::string program = std::string(name) + "(" + arguments + ");";
        auto parsed = parser::parse_file(program, std::nullopt, {});
        if (!parsed) continue;
        try {
          auto annotations = Annotations::extract_statements(parsed->at("rule"));
          if (!annotations) continue;
          ++answered;
          // Each accepted result is asked every question under four engines and three subjects,
          // and a support::Fault from any of them is reported with its program.
          for (const char* engine : {"duckdb", "sqlite", "psql", "bigquery"}) {
            annotations->engine = engine;
            for (const char* predicate : {"Q", "x", "s"}) {
              (void)annotations->limit_clause(predicate);
              (void)annotations->order_by_clause(predicate);
              (void)annotations->ok_injection(predicate);
              (void)annotations->use_with(predicate);
              (void)annotations->ground(predicate);
            }
            (void)annotations->preamble();
            (void)annotations->should_typecheck();
            (void)annotations->iterations();
          }
        } catch (const support::Fault& fault) {
          ADD_FAILURE() << program << " -> " << fault.report();
        }
      }
    }
  }
  // More than 1000 accepted programs shows that the shapes reach the questions and are not all
  // refused at extraction.
  EXPECT_GT(answered, 1000);
}

}  // namespace
}  // namespace quorvel::compiler::annotations
