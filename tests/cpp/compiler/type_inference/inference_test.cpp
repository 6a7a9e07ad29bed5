// Solving constraint graphs: inferred column types, mismatches with their bounds, the per-column
// merge, and the limits on passes and on types that grow without end.
#include "compiler/type_inference/inference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parsed.h"
#include "parser/parse.h"

namespace quorvel::compiler::type_inference {
namespace {

// "P.col0: number" for every column of every predicate with rules, or the mismatch text.
std::vector<std::string> solved(std::string_view program) {
  auto types = infer_predicate_types(parsed_rules(program).as_array());
  if (!types) return {types.error().text()};
  std::vector<std::string> lines;
  for (const auto& [predicate, columns] : *types) {
    for (const auto& [column, type] : columns) {
      lines.push_back(predicate + "." + column + ": " + type.text());
    }
  }
  return lines;
}

using Lines = std::vector<std::string>;
using parser::Json;

Expression variable(std::string name, Type type = Type::any()) {
  return Expression::Variable{std::move(name), std::move(type)};
}

Edge edge(EdgeKind kind, Expression left, Expression right, std::int64_t start = 0,
          std::int64_t stop = 0) {
  return Edge{kind, start, stop, std::move(left), std::move(right), nullptr, nullptr};
}

TEST(TypeInference, ColumnsTakeTheTypesTheirRulesForce) {
  const std::pair<std::string_view, Lines> cases[] = {
      // Q's call of P registers P's value column, which nothing types.
      {"P(x) :- x == 1; Q(z) :- P(x), z == x + 1;",
       {"P.col0: number", "P.pemora_value: any", "Q.col0: number"}},
      // A record column gains the fields read from it.
      {R"(P(r) :- r.a == 1, r.b == "s";)", {"P.col0: {a: number, b: string}"}},
      {"P(l) :- x in l, x == 1;", {"P.col0: [number]"}},
      {"P(x, l) :- x in l;", {"P.col0: any", "P.col1: [any]"}},
      {"P(r, r.a);", {"P.col0: {a: any}", "P.col1: any"}},
      {R"(F(x) = x ++ "a";)", {"F.col0: string", "F.pemora_value: string"}},
      {"P(x, y) :- x < y;", {"P.col0: atomic", "P.col1: atomic"}},
      {"P(x, y) :- x < y, y == 2;", {"P.col0: atomic", "P.col1: number"}},
      {"P(x) :- x == [1, 2]; Q(y) :- P(l), y in l;",
       {"P.col0: [number]", "P.pemora_value: any", "Q.col0: number"}},
      {"P(x) :- x == {a: 1}; Q(y) :- P(r), y == r.a;",
       {"P.col0: {a: number}", "P.pemora_value: any", "Q.col0: number"}},
      {"P(x);", {"P.col0: any"}},
      // Annotations and built-ins are left out.
      {R"(@Engine("psql"); P(x) :- x == Num(1);)", {"P.col0: number"}},
      // Rules of several bodies and aggregations.
      {R"(P(x) :- x == 1 | x == 2;)", {"P.col0: number"}},
      {"C(x) += 1 :- Q(x);", {"C.col0: any", "C.pemora_value: number"}},
      {"P(x) :- x == (if 1 > 2 then 1 else 3);", {"P.col0: number"}},
  };
  for (const auto& [program, types] : cases) EXPECT_EQ(solved(program), types) << program;
}

TEST(TypeInference, FieldsLearnedLateReachEveryReader) {
  // Passes skip an edge whose types did not change since it last wrote them back exactly. Open
  // records that share their known fields compare equal while one of them gained a field: the
  // edges reading such a record must still see the field.
  const std::pair<std::string_view, Lines> cases[] = {
      {R"(P(s) :- s == t, t == r, r.a == 1, r.b == "s";)", {"P.col0: {a: number, b: string}"}},
      {R"(P(s, u) :- s == r, u == r.b, r.a == 1, r.b == "s";)",
       {"P.col0: {a: number, b: string}", "P.col1: string"}},
      {R"(Q(r) :- r.b == "s"; P(s) :- Q(s), s.a == 1; R(x) :- P(y), x == y.b;)",
       {"P.col0: {a: number, b: any}", "P.pemora_value: any", "Q.col0: {a: number, b: string}",
        "Q.pemora_value: any", "R.col0: any"}},
      // A list or record literal takes the types its parts come to have.
      {R"(P(l) :- l == [r], r.a == 1, r.b == "s";)", {"P.col0: [{a: number, b: string}]"}},
      {"T(1); P(r: {a: x}) :- T(x); Q(s) :- P(r:), s == {z: r};",
       {"P.pemora_value: any", "P.r: {a: number}", "Q.col0: {z: {a: number}}", "T.col0: number",
        "T.pemora_value: any"}},
  };
  for (const auto& [program, types] : cases) EXPECT_EQ(solved(program), types) << program;
}

TEST(TypeInference, MismatchesNameTheirTypesAndBounds) {
  const std::pair<std::string_view, std::string> cases[] = {
      {R"(Q(x) :- x == 1, x == "a";)",
       "Type mismatch: cannot match number with string in `x == \"a\"`"},
      // P is relational: its rule and the call in Q share the type of P's column.
      {R"(P(x) :- x == 1; Q(y) :- P(y), y == "a";)",
       "Type mismatch: cannot match number with string in `P(y)`"},
      // A restricted built-in column binds every call.
      {R"(Q(Num("a"));)", "Type mismatch: cannot match number with string in `Num(\"a\")`"},
      {R"(Q(y) :- y == "a" + 1;)", "Type mismatch: cannot match number with string in `\"a\" + 1`"},
      {R"(Q(y) :- y == 1 ++ "a";)",
       "Type mismatch: cannot match number with string in `1 ++ \"a\"`"},
      // x in 5: the list side is named first.
      {"Q(x) :- x in 5;", "Type mismatch: cannot match number with any in `x in 5`"},
      // A number, a text or a list has no fields, whether its type is known before the read.
      {"Q(x) :- r == 1, x == r.a;", "Type mismatch: cannot match number with {} in `r.a`"},
      {"Q(x) :- x == r.a, r == 1;", "Type mismatch: cannot match number with {} in `r == 1`"},
      {R"(Q(x) :- r == "s", x == r.a;)", "Type mismatch: cannot match string with {} in `r.a`"},
      {"Q(x) :- r == [1], x == r.a;", "Type mismatch: cannot match [number] with {} in `r.a`"},
      {"Q(x) :- x == 1, x < true;", "Type mismatch: cannot match bool with atomic in `x < true`"},
      // A list literal is named as written (A's edges come first).
      {"A() :- Q(1); Q([a]);", "Type mismatch: cannot match number with [any] in `[a]`"},
      {R"(Q(l) :- l == [1], l == ["a"];)",
       "Type mismatch: cannot match number with string in `l == [\"a\"]`"},
      {R"(Q(r) :- r == {a: 1}, r == {a: "x"};)",
       "Type mismatch: cannot match number with string in `r == {a: \"x\"}`"},
      {R"(Q(r) :- r == {a: 1}, r == {b: 1};)",
       "Type mismatch: cannot match {a: number} with {b: number} in `r == {b: 1}`"},
      {"Q(x) :- x == [[1]], x == [1];",
       "Type mismatch: cannot match number with [number] in `x == [1]`"},
      // The elements of a list literal are of one type, as the arguments of a choice are.
      {"Q(l) :- l == [{a: 1}, {a: 2, b: 3}];",
       "Type mismatch: cannot match {a: number} with {a: number, b: number} in "
       "`[{a: 1}, {a: 2, b: 3}]`"},
      {R"(Q(l) :- l == [x, 1], x == "a";)",
       "Type mismatch: cannot match number with string in `x == \"a\"`"},
  };
  for (const auto& [program, text] : cases) EXPECT_EQ(solved(program), Lines{text}) << program;
}

TEST(TypeInference, SubscriptsAddFieldsEvenToClosedRecords) {
  Type closed = Type::record({{"b", Type::number()}}, false);
  Expression record = variable("r", closed);
  TypesGraph graph;
  graph.connect(edge(EdgeKind::Field, record, subscript_addressing(record, "a")));
  TypesGraphs graphs;
  graphs.emplace("G", std::move(graph));
  TypeInference inference(std::move(graphs));
  ASSERT_TRUE(inference.infer());
  const Type solved_record = inference.edges().front().second.left.type();
  EXPECT_EQ(solved_record.text(), "{a: any, b: number}");
  EXPECT_FALSE(solved_record.is_open());
}

TEST(TypeInference, SetUpMeetsSharedKeysAtZeroBounds) {
  TypesGraph graph;
  graph.connect(edge(EdgeKind::Equality, variable("v", Type::number()), variable("a"), 4, 5));
  graph.connect(edge(EdgeKind::Equality, variable("v", Type::string()), variable("b"), 6, 7));
  TypesGraphs graphs;
  graphs.emplace("G", std::move(graph));
  TypeInference inference(std::move(graphs));
  auto result = inference.infer();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Type mismatch: cannot match number with string at (0, 0)");
}

PredicateTypes all_types(std::string_view program) {
  TypesGraphBuilder builder;
  TypeInference inference(builder.run_rules(parsed_rules(program).as_array()));
  EXPECT_TRUE(inference.infer()) << program;
  return inference.all_predicate_types();
}

TEST(TypeInference, CallsOfFunctionsWithoutRulesAreTypedApart) {
  // Size has no rules: each call has its own columns, and the merge keeps the smaller text.
  std::string_view program = R"(P(Size([1]), Size(["a"]));)";
  EXPECT_EQ(solved(program), (Lines{"P.col0: number", "P.col1: number"}));
  PredicateTypes all = all_types(program);
  EXPECT_EQ(all.at("Size").at("col0").text(), "[number]");
  EXPECT_EQ(all.at("Size").at("pemora_value").text(), "number");
}

TEST(TypeInference, FunctionsThatWrapAnAggregateGiveItsValueInEveryCall) {
  // Only the call after a function's rule shares the rule's nodes: the others, and those before
  // the rule, take the aggregate's make-up from the function's call itself.
  const std::pair<std::string_view, Lines> cases[] = {
      {"Q0(m? Top2= x -> 1) distinct :- x == 2; Q(m? Top2= x -> 1) distinct :- E(x), x == 1;"
       "Top2(x) = ArgMaxK(x, 2);",
       {"Q.m: [number]", "Q0.m: [number]"}},
      {"L(x) = List(x); Q0(m? L= x) distinct :- x == 1; Q(m? L= x) distinct :- x == \"a\";",
       {"Q.m: [string]", "Q0.m: [number]"}},
      // Through a function that wraps another, and in a combine.
      {"K(x, k) = ArgMinK(x, k); T(x) = K(x, 2); Q0(m? T= 1 -> 1) distinct :- E(x);"
       "Q(m? T= {a: x} -> 1) distinct :- x == 1;",
       {"Q.m: [{a: number}]", "Q0.m: [number]"}},
      {"A(x) = Array(x); Q0(m? A= 1 -> \"a\") distinct :- E(x); Q(m:) :- m == A{1 -> x :- x == 1};",
       {"Q.m: [number]", "Q0.m: [string]"}},
      // The aggregate's own value type: a sum is a number.
      {"S(x) = Sum(x); Q0(m? S= 1) distinct :- E(x); Q(m? S= x) distinct :- E(x);",
       {"Q.m: number", "Q0.m: number"}},
      // A function of two rules, or one that does not pass its argument whole, wraps nothing.
      {"A(x) = ArgMax(x); A(x) = ArgMin(x); Q0(m? A= 1 -> 1) distinct :- E(x);"
       "Q(m? A= 1 -> 1) distinct :- E(x);",
       {"Q.m: any", "Q0.m: any"}},
  };
  for (const auto& [program, types] : cases) {
    Lines lines;
    for (const std::string& line : solved(program)) {
      if (line.starts_with("Q")) lines.push_back(line);
    }
    EXPECT_EQ(lines, types) << program;
  }
}

TEST(TypeInference, MergeKeepsTheMoreSpecificOfConflictingColumnTypes) {
  // Calls of a function without rules, each pinned to one type through its argument.
  const std::pair<std::string_view, std::string> cases[] = {
      {R"(P() :- F("a"), F(1);)", "number"},  // equal rank: the smaller text
      {R"(P() :- F(1), F("a");)", "number"},
      {R"(P() :- F(["a"]), F([1]);)", "[number]"},
      {"P() :- F([1]), F(1);", "[number]"},  // "[" sorts before "n"
      // a < 1 makes a atomic, which loses to anything but any.
      {"P() :- a < 1, F(a), F([1]);", "[number]"},
      {"P() :- a < 1, F([1]), F(a);", "[number]"},
      {"P() :- a < 1, F(a), F(true);", "bool"},
      // Where the meet succeeds it is kept.
      {R"(P() :- a < 1, F(a), F("s");)", "string"},
      {"P() :- F(x), F(1 == 1);", "bool"},
  };
  for (const auto& [program, type] : cases) {
    EXPECT_EQ(all_types(program).at("F").at("col0").text(), type) << program;
  }
}

TEST(TypeInference, StopsAfterTheLastPassWithoutError) {
  // Each pass carries the number one step further back along a chain longer than the pass limit.
  const std::size_t length = TypeInference::kMaxPasses + 10;
  TypesGraph graph;
  for (std::size_t i = 0; i < length; ++i) {
    graph.connect(edge(EdgeKind::Equality, variable("v" + std::to_string(i)),
                       variable("v" + std::to_string(i + 1))));
  }
  graph.connect(edge(EdgeKind::Equality, variable("v" + std::to_string(length)),
                     Expression::NumberLiteral{}));
  TypesGraphs graphs;
  graphs.emplace("G", std::move(graph));
  TypeInference inference(std::move(graphs));
  ASSERT_TRUE(inference.infer());
  const auto& edges = inference.edges();
  EXPECT_EQ(edges[length - 1].second.left.type().text(), "number");
  // Pass k reaches edge length - k + 1.
  EXPECT_EQ(edges[length - TypeInference::kMaxPasses + 1].second.left.type().text(), "number");
  EXPECT_EQ(edges[length - TypeInference::kMaxPasses].second.left.type().text(), "any");
}

TEST(TypeInference, EachRuleGetsTheTypesOfItsOwnVariables) {
  // The annotation between the rules is no rule: it has no variables, and the rules after it
  // keep their positions.
  const Json rules = parsed_rules(
      "Q(y) :- x in [], y == x.a; @OrderBy(Q, \"col0\"); P(x) :- x in l, l == [1];"
      "R(s) :- P(s), t == s + 1;");
  std::vector<const Json*> statements;
  for (const Json& rule : rules.as_array()) statements.push_back(&rule);
  auto types = infer_program_types(statements);
  ASSERT_TRUE(types);
  ASSERT_EQ(types->rule_variables.size(), 4u);
  auto texts = [&](std::size_t position) {
    std::vector<std::string> lines;
    for (const auto& [name, type] : types->rule_variables[position]) {
      lines.push_back(name + ": " + type.text());
    }
    return lines;
  };
  // x is only known to be a record with the field a, so the empty list is a list of those.
  EXPECT_EQ(texts(0), (Lines{"x: {a: any}", "y: any"}));
  EXPECT_EQ(texts(1), Lines{});
  EXPECT_EQ(texts(2), (Lines{"l: [number]", "x: number"}));
  // A name is the rule's own: x of P is no variable of R, whose s is P's number.
  EXPECT_EQ(texts(3), (Lines{"s: number", "t: number"}));
  EXPECT_EQ(types->predicates.at("R").at("col0").text(), "number");
}

TEST(TypeInference, RecordsAndListsGiveTheirTypesToTheVariablesOfLiteralsEquatedWithThem) {
  // A variable written only inside a literal takes the type of the field or element it stands
  // for, at any depth and on either side; the literal still types the other side.
  const std::pair<std::string_view, Lines> cases[] = {
      {"R(v: {p: 1}); D(x) :- R(v:), v == {p: x};", {"D.col0: number"}},
      {"R(v: {p: 1}); D(x) :- R(v:), {p: x} == v;", {"D.col0: number"}},
      {R"(R(v: {p: {q: "s"}}); D(x) :- R(v:), v == {p: {q: x}};)", {"D.col0: string"}},
      {"R(v: {p: {q: 1}}); D(x) :- R(v:), v == {p: x};", {"D.col0: {q: number}"}},
      {"R(l: [1]); D(x) :- R(l:), [x] == l;", {"D.col0: number"}},
      {"R(l: [1]); D(x, y) :- R(l:), l == [y, x];", {"D.col0: number", "D.col1: number"}},
      {"R(l: [{p: true}]); D(x) :- R(l:), {p: x} in l;", {"D.col0: bool"}},
      {"R(l: [{p: 1}]); D(x) :- R(l:), [{p: x}] == l;", {"D.col0: number"}},
      {R"(R(v: {p: ["s"]}); D(x) :- R(v:), v == {p: [x]};)", {"D.col0: string"}},
      {"N(1); D(x) :- N(y), y in [2, x];", {"D.col0: number"}},
      {"R(v: {p: 1}); D(x) :- R(v: {p: x});", {"D.col0: number"}},
      {"R(v: {p: 1}); D(x) :- R(v:), v == {p: x}; E(y) :- D(x), y == {a: x};",
       {"D.col0: number", "D.pemora_value: any", "E.col0: {a: number}"}},
      {"N(1); D(v) :- N(x), v == {p: x}; E(x) :- D(v), v == {p: x};",
       {"D.col0: {p: number}", "D.pemora_value: any", "E.col0: number"}},
      {R"(R(v: {p: 1}); D(x) :- R(v:), v == {p: x}, x == "s";)",
       {"Type mismatch: cannot match number with string in `v == {p: x}`"}},
      // Levels met field by field: beside other fields, constants and lists, and a mismatch
      // three levels down.
      {R"(R(v: {p: {q: {r: 1}, s: "t", u: [true]}}); D(x, y, z) :- R(v:), )"
       R"(v == {p: {q: {r: x}, s: y, u: [z]}};)",
       {"D.col0: number", "D.col1: string", "D.col2: bool"}},
      {R"(R(v: {p: {q: {r: 1, s: "t"}}}); D(x) :- R(v:), {p: {q: {r: x, s: "t"}}} == v;)",
       {"D.col0: number"}},
      {R"(R(v: {p: {q: {r: 1}}}); D(x) :- R(v:), v == {p: {q: {r: x}}}, x == "s";)",
       {"Type mismatch: cannot match number with string in `v == {p: {q: {r: x}}}`"}},
      {R"(R(v: {p: {q: {r: 1}}}); D(x) :- R(v:), v == {p: {q: {r: x}}}, x == {a: 1};)",
       {"Type mismatch: cannot match number with {a: number} in `v == {p: {q: {r: x}}}`"}},
      {R"(R(v: {p: [{q: [1]}]}); D(x) :- R(v:), v == {p: [{q: [x]}]};)", {"D.col0: number"}},
      {R"(R(v: {p: [{q: [1]}]}); D(x) :- R(v:), v == {p: [{q: [x]}]}, x == "s";)",
       {"Type mismatch: cannot match number with string in `v == {p: [{q: [x]}]}`"}},
  };
  for (const auto& [program, types] : cases) {
    Lines lines;
    for (std::string& line : solved(program)) {
      if (!line.starts_with("R.") && !line.starts_with("N.")) lines.push_back(std::move(line));
    }
    EXPECT_EQ(lines, types) << program;
  }
  // A variable that only literals name is among the rule's variables.
  const Json rules = parsed_rules("R(v: {p: 1}); D(y) :- R(v:), v == {p: x}, y == [{a: x}];");
  std::vector<const Json*> statements;
  for (const Json& rule : rules.as_array()) statements.push_back(&rule);
  auto types = infer_program_types(statements);
  ASSERT_TRUE(types);
  ASSERT_EQ(types->rule_variables.size(), 2u);
  EXPECT_EQ(types->rule_variables[1].at("x").text(), "number");
  EXPECT_EQ(types->rule_variables[1].at("y").text(), "[{a: number}]");
}

TEST(TypeInference, ProgramsNestedAsDeepAsTheParserAllowsAreSolved) {
  // The program's own types may be deeper than the growth limit.
  const int depth = parser::kMaxNesting - 4;
  std::string program = "P(x) :- x == " + std::string(depth, '[') + "1" + std::string(depth, ']') +
                        ", y in x, x == r.a.b;";
  auto types = infer_predicate_types(parsed_rules(program).as_array());
  ASSERT_TRUE(types);
  EXPECT_EQ(types->at("P").at("col0").depth(), static_cast<std::size_t>(depth));
}

TEST(TypeInference, TypesThatGrowWithoutEndStopGrowing) {
  const std::string_view programs[] = {
      "P(x) :- x in x;",                  // one list level more on every pass
      "P(x) :- x in y, y in z, z in x;",  // a cycle of inclusions
      "P(r) :- r.a == r, r.b == r;",      // the record doubles on every pass
  };
  for (std::string_view program : programs) {
    auto types = infer_predicate_types(parsed_rules(program).as_array());
    ASSERT_TRUE(types) << program;
    const Type& column = types->at("P").at("col0");
    EXPECT_GT(column.depth(), 10u);
    EXPECT_LE(column.depth(), TypeInference::kMaxDepthGrowth);
  }
}

TEST(TypeInference, EveryNodeOfAVariableSharesOneCopyOfItsType) {
  // r doubles on every pass until the growth limit stops it; the value node of the call that r
  // equals is mentioned by one edge per argument. Each node holding its own copy took memory in
  // the product of the two.
  std::string program = "Q(r) :- r.a == r, r.b == r, r == P(";
  for (int i = 0; i < 2000; ++i) program += (i > 0 ? ", a" : "a") + std::to_string(i) + ": 1";
  program += ");";
  TypesGraphBuilder builder;
  TypeInference inference(builder.run_rules(parsed_rules(program).as_array()));
  ASSERT_TRUE(inference.infer());
  std::vector<Type> value_types;
  for (const auto& [predicate, edge] : inference.edges()) {
    if (edge.kind == EdgeKind::CallColumn) value_types.push_back(edge.left.type());
  }
  ASSERT_EQ(value_types.size(), 2000u);
  EXPECT_GT(value_types.front().depth(), 10u);
  for (const Type& type : value_types) ASSERT_EQ(&type.fields(), &value_types.front().fields());
  EXPECT_GT(inference.all_predicate_types().at("Q").at("col0").depth(), 10u);
}

TEST(TypeInference, WideRecordsAreSolved) {
  std::string program = "Q(r) :- r.f0 == 1";
  for (int i = 1; i < 2000; ++i) program += ", r.f" + std::to_string(i) + " == 1";
  program += ";";
  auto types = infer_predicate_types(parsed_rules(program).as_array());
  ASSERT_TRUE(types);
  const Type& record = types->at("Q").at("col0");
  EXPECT_EQ(record.fields().size(), 2000u);
  EXPECT_EQ(record.field("f1999")->text(), "number");
}

}  // namespace
}  // namespace quorvel::compiler::type_inference
