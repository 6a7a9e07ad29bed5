/*
 * Tests the verifier's validate entry point end to end. Clean programs must give no errors, errors
 * must come grouped by check rather than by source position, and annotations must stay out of the
 * rule checks. Trees nested 100000 deep, built by hand, and deeply nested parsed text must be
 * handled too. Further tests run validate on one shared parsed program from several threads and
 * require every thread to see the same results. The last tests pin how CheckError, VerifyError and
 * fill_message render their texts. Most cases parse source through the support helpers and compare
 * error texts, filtered by kFirstChecks or not at all.
 */
#include "verifier/verifier.h"

#include <thread>

#include "verifier/errors.h"
#include "verifier_test_support.h"

namespace quorvel::verifier {
namespace {

using parser::Json;

// Only kFirstChecks errors are compared, so positional arguments and undefined names are allowed
// here.
TEST(Validate, CleanProgramsPass) {
  for (const char* source : {
           "",
           "@Engine(\"duckdb\");",
           "A(1);\nA(2);\nB(x) :- A(x), x > 1;",
           "F(x) = x + 1;\nQ(y) :- A(x), y == F(x);\nA(1);",
           "T(x, n? Sum= y) distinct :- A(x), B(x, y);\nA(1);\nB(1, 2);",
           "C(x) :- A(x), ~B(x);\nA(1);\nB(2);",
           "@Recursive(E, 8);\nE(x, y) :- G(x, y);\nE(x, z) :- E(x, y), G(y, z);\nG(1, 2);",
       }) {
    EXPECT_EQ(testing::error_texts(testing::kFirstChecks, source), std::vector<std::string>{})
        << source;
    // Warnings are compared unfiltered, so none of these programs may trip the contradiction check
    // either.
    EXPECT_TRUE(validate(testing::parsed(source)).warnings.empty()) << source;
  }
}

// Every error is compared here, so each program uses named arguments and only defined, built-in or
// table names; the last reads the dotted table my_dataset.table and calls built-in functions.
TEST(Validate, CleanProgramsPassEveryCheck) {
  for (const char* source : {
           "",
           "A(a: 1);\nA(a: 2);\nB(a: x) :- A(a: x), x > 1;",
           "F(x) = x + 1;\nQ(b: y) :- A(a: x), y == F(x);\nA(a: 1);",
           "T(a: x, n? Sum= y) distinct :- A(a: x), B(a: x, b: y);\nA(a: 1);\nB(a: 1, b: 2);",
           "C(a: x) :- A(a: x), ~B(a: x);\nA(a: 1);\nB(a: 2);",
           "@Recursive(E, 8);\nE(a: x, b: y) :- G(a: x, b: y);\n"
           "E(a: x, b: z) :- E(a: x, b: y), G(a: y, b: z);\nG(a: 1, b: 2);",
           "S(s: Substr(x, 0, 2), n: ToString(y)) :- my_dataset.table(x:, y:), Today() == y;",
       }) {
    EXPECT_EQ(testing::error_texts(source), std::vector<std::string>{}) << source;
  }
}

// validate must accept a tree with no "rule" key and one whose "rule" array is empty, and give no
// errors for either.
TEST(Validate, TreeWithoutStatementsGivesNothing) {
  EXPECT_TRUE(validate(Json::empty_object()).errors.empty());
  Json::Object program;
  program.emplace("rule", Json::empty_array());
  EXPECT_TRUE(validate(Json(std::move(program))).errors.empty());
}

TEST(Validate, ErrorsComeInTheOrderOfTheChecks) {
  // The unsafe rule stands last in the source; safety runs first.
  testing::expect_errors(testing::kFirstChecks,
                         {
                             {"A(x) :- B(x), ~A(x);\nB(1);\nC(x) :- B(y);",
                              {"Unbound variable 'x' in head of rule: C(x) :- B(y)",
                               "Negative recursion cycle detected: A",
                               "Recursive predicate 'A' missing @Recursive annotation"}},
                         });
}

TEST(Validate, AnnotationsAreNotRules) {
  // An annotation's arguments are never checked for safety or taken into the graph.
  testing::expect_errors(testing::kFirstChecks,
                         {{"@OrderBy(A, \"x\");\n@Limit(A, 10);\nA(1);", {}}});
  // statements_of keeps every statement in all but only non-annotations in rules, so the @Limit
  // and the fact give 2 against 1.
  Statements statements = statements_of(testing::parsed("@Limit(A, 1);\nA(1);").at("rule"));
  EXPECT_EQ(statements.all.size(), 2u);
  EXPECT_EQ(statements.rules.size(), 1u);
}

// CheckError::text forwards to the wrapped error; a stratification cycle is joined with " -> ",
// and directive and functor texts come back as given, braces included, without being filled.
TEST(Validate, CheckErrorTextIsTheWrappedText) {
  SafetyError safety{SafetyError::UnsafeNegation{"R", "v"}};
  EXPECT_EQ(CheckError{safety}.text(), safety.text());
  StratificationError cycle{{"A", "B", "C"}};
  EXPECT_EQ(CheckError{cycle}.text(), "Negative recursion cycle detected: A -> B -> C");
  EXPECT_EQ(CheckError{FunctorError{"Bad @Make instruction for F"}}.text(),
            "Bad @Make instruction for F");
  EXPECT_EQ(CheckError{DirectiveError{"{} as {0} it stands"}}.text(), "{} as {0} it stands");
}

TEST(Validate, TheLastChecksComeLastAndWarningsApart) {
  // Functor errors after the front matter's, directive errors after them, the contradictions
  // as warnings, whatever the order of the source.
  const CheckResult result = validate(
      testing::parsed("---\nname: P\ndescription: rows\n---\n@Limit(P);\n@OrderBy(P, \"a\");\n"
                      "Q(a: x) :- P(a: x), x < 1, x > 1;\nF := G();\nP(a: 1);"));
  // The front matter names and describes P and @OrderBy(P, "a") is present, so only two errors
  // come out. One is for F's undefined target G, the other for @Limit(P), which has no count. The
  // contradictory x < 1, x > 1 appears only among the warnings.
  std::vector<std::string> texts;
  for (const CheckError& error : result.errors) texts.push_back(error.text());
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Functor F names 'G', which the program does not define.",
                       "@Limit(P): the limit must be a whole number of rows, 0 or more"}));
  EXPECT_EQ(result.warnings, (std::vector<std::string>{
                                 "Contradictory conditions: x < 1, x > 1 can never all hold, "
                                 "so the rule gives no row: Q(a: x) :- P(a: x), x < 1, x > 1"}));
}

// With no rules at all, the functor and directive checks still run over annotation statements: G
// and P are both undefined.
TEST(Validate, AnnotationsAloneStillMeetTheStatementChecks) {
  EXPECT_EQ(
      testing::error_texts("@Limit(P, 1);\n@Make(F, G);"),
      (std::vector<std::string>{"Functor F names 'G', which the program does not define.",
                                "@Limit(P) is about 'P', which the program does not define"}));
}

// A negation nested `depth` times around B(x), built without the parser.
Json nested_negations(std::size_t depth) {
  // Wraps one value under one key as a JSON object.
  auto object = [](std::string_view key, Json value) {
    Json::Object entries;
    entries.emplace(std::string(key), std::move(value));
    return Json(std::move(entries));
  };
  // Builds {"conjunction": {"conjunct": [conjunct]}}, a body with a single conjunct.
  auto body_of = [&object](Json conjunct) {
    Json::Array conjuncts;
    conjuncts.push_back(std::move(conjunct));
    return object("conjunction", object("conjunct", Json(std::move(conjuncts))));
  };
  // A call with one argument under field 0, a positional argument, which is why the later checks
  // report positional arguments for A and B.
  auto call = [&object](std::string_view name, Json argument) {
    Json::Object entry;
    entry.emplace("field", Json(0));
    entry.emplace("value", object("expression", std::move(argument)));
    Json::Array entries;
    entries.push_back(Json(std::move(entry)));
    Json::Object predicate;
    predicate.emplace("predicate_name", Json(name));
    predicate.emplace("record", object("field_value", Json(std::move(entries))));
    return Json(std::move(predicate));
  };
  Json variable = object("variable", object("var_name", Json("x")));
  Json conjunct = object("predicate", call("B", variable));
  // Each level wraps the previous conjunct as the body of a combine passed to IsNull, so depth 2
  // gives IsNull(combine: IsNull(combine: B(x))).
  for (std::size_t level = 0; level < depth; ++level) {
    Json::Object combine;
    combine.emplace("body", body_of(std::move(conjunct)));
    conjunct = object("predicate", call("IsNull", object("combine", Json(std::move(combine)))));
  }
  // The head A(x) uses x, which occurs only inside the negations, so safety reports it both
  // unbound and only negated; "deep" is the full_text the messages quote.
  Json::Object rule;
  rule.emplace("head", call("A", variable));
  rule.emplace("body", body_of(std::move(conjunct)));
  rule.emplace("full_text", Json("deep"));
  Json::Array rules;
  rules.push_back(Json(std::move(rule)));
  return object("rule", Json(std::move(rules)));
}

// validate must walk all 100000 levels; of the first checks, exactly the two safety errors may
// appear.
TEST(Validate, DeepTreesDoNotExhaustTheStack) {
  std::vector<std::string> texts;
  for (const CheckError& error : validate(nested_negations(100000)).errors) {
    if (testing::kFirstChecks(error)) texts.push_back(error.text());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Unbound variable 'x' in head of rule: deep",
                                             "Unsafe negation: variable 'x' only appears negated "
                                             "in: deep"}));
}

// The later checks see the same tree: IsNull passes as reserved, B is undefined, and A, defined by
// the head and one edit away, is suggested for it.
TEST(Validate, DeepTreesInTheLaterChecks) {
  std::vector<std::string> texts;
  for (const CheckError& error : validate(nested_negations(100000)).errors) {
    if (!testing::kFirstChecks(error)) texts.push_back(error.text());
  }
  auto positional = [](std::string_view name) {
    return "Positional arguments in '" + std::string(name) +
           "': Quorvel requires named arguments \u2014 use `field_name: value` instead of "
           "positional arguments";
  };
  EXPECT_EQ(texts, (std::vector<std::string>{
                       positional("A"), positional("B"),
                       "Undefined predicate 'B': not defined and not a built-in \u2014 did you "
                       "mean 'A'?"}));
}

TEST(Validate, DeeplyNestedProgramText) {
  // Each of the 60 levels wraps the body as "B(x), ~(... | C(x))", so every negation holds a
  // disjunction, yet the rule must yield exactly one error.
  std::string body = "B(x)";
  for (int level = 0; level < 60; ++level) body = "B(x), ~(" + body + " | C(x))";
  std::vector<std::string> texts =
      testing::error_texts(testing::kFirstChecks, "A(x) :- " + body + ";");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0].starts_with("A disjunction inside a negation")) << texts[0];
}

TEST(Validate, CallsOnSeveralThreadsShareOnlyFixedData) {
  // The first call on any thread reads the message catalogue and builds the name sets.
  const Json program = testing::parsed("A(x) :- B(y);\nP(x) :- P(x);\nQ(x) :- R(x), ~Q(x);");
  auto positional = [](std::string_view name) {
    return "Positional arguments in '" + std::string(name) +
           "': Quorvel requires named arguments \u2014 use `field_name: value` instead of "
           "positional arguments";
  };
  // Safety first, then stratification, recursion, positional arguments and undefined names. P(x)
  // :- P(x) alone yields three recursion errors: no base case, a trivial loop, and no @Recursive.
  const std::vector<std::string> expected = {
      "Unbound variable 'x' in head of rule: A(x) :- B(y)",
      "Negative recursion cycle detected: Q",
      "Recursive predicate 'P' has no base case",
      "Trivial infinite loop: 'P' calls itself with same arguments",
      "Recursive predicate 'P' missing @Recursive annotation",
      "Recursive predicate 'Q' missing @Recursive annotation",
      positional("A"),
      positional("B"),
      positional("P"),
      positional("Q"),
      positional("R"),
      "Undefined predicate 'B': not defined and not a built-in \u2014 did you mean 'A'?",
      "Undefined predicate 'R': not defined and not a built-in \u2014 did you mean 'A'?",
  };
  // Each thread writes only its own slot, sized before any thread starts; the program is shared
  // read-only through the reference.
  std::vector<std::vector<std::string>> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&program, &seen, i] {
      for (const CheckError& error : validate(program).errors) seen[i].push_back(error.text());
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Every thread must get the full list in the same order, not merely the same set.
  for (const std::vector<std::string>& texts : seen) EXPECT_EQ(texts, expected);
}

TEST(Validate, TheLastChecksOnSeveralThreads) {
  // The functor stage runs on each thread's own copies; the schema and flag sets are the call's.
  const Json program = testing::parsed(
      "G(a: x) :- A(a: x);\nA(a: 1);\nB(a: 2);\nF := G(B: A);\n@OrderBy(G, \"z\");\n"
      "Q(a: FlagValue(\"f\")) :- A(a: x), x < 1, x > 1;");
  // The single-threaded result is the reference; asserting 3 errors and 1 warning makes sure the
  // functor, directive and contradiction stages really run.
  const CheckResult expected = validate(program);
  ASSERT_EQ(expected.errors.size(), 3u);
  ASSERT_EQ(expected.warnings.size(), 1u);
  std::vector<CheckResult> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Each thread assigns a whole CheckResult to its own slot.
    threads.emplace_back([&program, &seen, i] { seen[i] = validate(program); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const CheckResult& result : seen) {
    ASSERT_EQ(result.errors.size(), expected.errors.size());
    for (std::size_t i = 0; i < result.errors.size(); ++i) {
      EXPECT_EQ(result.errors[i].text(), expected.errors[i].text());
    }
    EXPECT_EQ(result.warnings, expected.warnings);
  }
}

TEST(MessageCatalogue, FillsInOneScan) {
  // "{}" takes the next argument in turn and "{0}" takes argument 0 without moving that turn, so
  // the fills are a, a, then b.
  EXPECT_EQ(fill_message("'{}' then {0} and {}", {"a", "b"}), "'a' then a and b");
  // Text put in is not scanned again; unknown and unmatched braces stay.
  EXPECT_EQ(fill_message("{} {}", {"{}", "x"}), "{} x");
  // An index past the arguments, a non-numeric name and a lone "{" are all left as written.
  EXPECT_EQ(fill_message("{5} {x} {", {"a"}), "{5} {x} {");
  // When the arguments run out, the remaining "{}" stays.
  EXPECT_EQ(fill_message("{} {}", {"a"}), "a {}");
}

// The bool of ReservedName picks function or library wording, an empty MissingDescription drops
// the predicate from the text, and a suggestion on UndefinedFunction adds "did you mean".
TEST(MessageCatalogue, VerifyErrorTexts) {
  struct Row {
    VerifyError error;
    const char* text;
  };
  const Row rows[] = {
      {{VerifyError::DisjunctionInside{"R"}},
       "A disjunction inside a negation or a combine is not supported: write the alternatives as "
       "rules of a predicate of their own and use it there, in: R"},
      {{VerifyError::ReservedName{"Count", true}},
       "Reserved predicate name 'Count': it is a built-in function and cannot be redefined"},
      {{VerifyError::ReservedName{"ArgMin", false}},
       "Reserved predicate name 'ArgMin': it is a built-in library predicate and cannot be "
       "redefined"},
      {{VerifyError::UnsafeSqlExpr{"P"}},
       "Unsafe SqlExpr in rule 'P': raw SQL bypasses verification and portability"},
      {{VerifyError::InvalidTableName{"P", "a b"}},
       "Invalid table name in rule 'P': 'a b' is not a table name: write names of letters, "
       "digits and '_', joined by '.'"},
      {{VerifyError::MissingName{}},
       "The front matter has no name: give the predicate this file is about, the one that runs "
       "(name: ...)"},
      {{VerifyError::MissingDescription{"P"}},
       "The front matter has no description for 'P': say what its rows are \u2014 in the words "
       "someone would search for (description: ...)"},
      {{VerifyError::MissingDescription{std::nullopt}},
       "The front matter has no description: say what this file is about \u2014 in the words "
       "someone would search for (description: ...)"},
      {{VerifyError::Directive{"as {} is"}}, "as {} is"},
      {{VerifyError::Functor{"Bad @Make instruction for X"}}, "Bad @Make instruction for X"},
      {{VerifyError::MissingOrderBy{"P"}},
       "Missing @OrderBy for 'P', the predicate this file is about: without it its rows come "
       "back in no stable order and pages differ between runs; add @OrderBy(P, \"column\"); "
       "before its rules"},
      {{VerifyError::UndefinedFunction{"Foo", std::nullopt}},
       "Undefined function 'Foo': not defined and not a built-in"},
      {{VerifyError::UndefinedFunction{"Sun", "Sum"}},
       "Undefined function 'Sun': not defined and not a built-in \u2014 did you mean 'Sum'?"},
  };
  // Each row's error must render exactly its expected text.
  for (const Row& row : rows) EXPECT_EQ(row.error.text(), row.text);
}

}  // namespace
}  // namespace quorvel::verifier
