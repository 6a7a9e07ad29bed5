// Solving constraint graphs: inferred column types, mismatches with their bounds, the per-column
// merge, and the limits on passes and on types that grow without end.
#include "compiler/type_inference/inference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trees.h"

namespace quorvel::type_inference {
namespace {

using namespace trees;

// "P.col0: number" for every column of every predicate with rules, or the mismatch text.
std::vector<std::string> solved(const std::vector<Json>& rules) {
  auto types = infer_predicate_types(rules);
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

Expression variable(std::string name, Type type = Type::any()) {
  return Expression::Variable{std::move(name), std::move(type)};
}

Edge edge(EdgeKind kind, Expression left, Expression right, std::int64_t start = 0,
          std::int64_t stop = 0) {
  return Edge{kind, start, stop, std::move(left), std::move(right)};
}

TEST(TypeInference, ColumnsTakeTheTypesTheirRulesForce) {
  // P(x) :- x == 1;  Q(z) :- P(x), z == x + 1;  Q's call of P registers P's value column, which
  // nothing types.
  EXPECT_EQ(solved({rule("P", {var("x")}, {unify(var("x"), num())}),
                    rule("Q", {var("z")},
                         {predicate("P", {var("x")}), unify(var("z"), op("+", var("x"), num()))})}),
            (Lines{"P.col0: number", "P.pemora_value: any", "Q.col0: number"}));
  // P(r) :- r.a == 1, r.b == "s";  a record column gains the fields read from it.
  EXPECT_EQ(solved({rule("P", {var("r")}, {unify(subscript(var("r"), "a"), num()),
                                           unify(subscript(var("r"), "b"), str())})}),
            (Lines{"P.col0: {a: number, b: string}"}));
  // P(l) :- x in l, x == 1;  a list column.
  EXPECT_EQ(solved({rule("P", {var("l")}, {in(var("x"), var("l")), unify(var("x"), num())})}),
            (Lines{"P.col0: [number]"}));
  // Functional rules have a value column; a column without constraints stays any.
  EXPECT_EQ(solved({rule("F", {var("x")}, {}, op("++", var("x"), str()))}),
            (Lines{"F.col0: string", "F.pemora_value: string"}));
  EXPECT_EQ(solved({rule("P", {var("x")})}), (Lines{"P.col0: any"}));
}

TEST(TypeInference, MismatchesNameTheirTypesAndBounds) {
  const std::pair<std::vector<Json>, std::string> cases[] = {
      // Q(x) :- x == 1, x == "a";
      {{rule("Q", {var("x")}, {unify(var("x"), num()), unify(var("x"), str())})},
       "Type mismatch: cannot match number with string at (0, 0)"},
      // P is relational: its rule and the call in Q share the type of P's column.
      {{rule("P", {var("x")}, {unify(var("x"), num())}),
        rule("Q", {var("y")}, {predicate("P", {var("y")}), unify(var("y"), str())})},
       "Type mismatch: cannot match number with string at (0, 0)"},
      // A restricted built-in column binds every call.
      {{rule("Q", {call("Num", {str()})})},
       "Type mismatch: cannot match number with string at (0, 0)"},
      {{rule("Q", {var("y")}, {unify(var("y"), op("+", str(), num()))})},
       "Type mismatch: cannot match number with string at (0, 0)"},
      // x in 5: the list side names the number first.
      {{rule("Q", {var("x")}, {in(var("x"), num())})},
       "Type mismatch: cannot match number with any at (0, 0)"},
      // A list literal's bounds reach the error (A's edges are solved before Q's).
      {{rule("Q", {list({var("a")})}), rule("A", {}, {predicate("Q", {num()})})},
       "Type mismatch: cannot match number with [any] at (-1, 1)"},
      {{rule("Q", {var("l")}, {unify(var("l"), list({num()})), unify(var("l"), list({str()}))})},
       "Type mismatch: cannot match number with string at (0, 1)"},
  };
  for (const auto& [rules, text] : cases) EXPECT_EQ(solved(rules), Lines{text}) << text;
}

TEST(TypeInference, InclusionsAndSubscriptsShapeUnconstrainedSides) {
  EXPECT_EQ(solved({rule("P", {var("x"), var("l")}, {in(var("x"), var("l"))})}),
            (Lines{"P.col0: any", "P.col1: [any]"}));
  EXPECT_EQ(solved({rule("P", {var("r"), subscript(var("r"), "a")})}),
            (Lines{"P.col0: {a: any}", "P.col1: any"}));
  // A field of a number is no error and changes nothing.
  EXPECT_EQ(solved({rule("P", {var("x")},
                         {unify(var("r"), num()), unify(var("x"), subscript(var("r"), "a"))})}),
            (Lines{"P.col0: any"}));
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

TEST(TypeInference, CallsOfFunctionsWithoutRulesAreTypedApart) {
  // Size has no rules: each call has its own columns, and the merge keeps the smaller text.
  auto types = infer_predicate_types(std::vector<Json>{
      rule("P", {call("Size", {list({num()})}), call("Size", {list({str()})})})});
  ASSERT_TRUE(types);
  EXPECT_FALSE(types->contains("Size"));  // no rules: left out
  TypesGraphBuilder builder;
  TypeInference inference(builder.run_rules(std::vector<Json>{
      rule("P", {call("Size", {list({num()})}), call("Size", {list({str()})})})}));
  ASSERT_TRUE(inference.infer());
  PredicateTypes all = inference.all_predicate_types();
  EXPECT_EQ(all.at("Size").at("col0").text(), "[number]");
  EXPECT_EQ(all.at("Size").at("pemora_value").text(), "number");
}

TEST(TypeInference, MergeKeepsTheMoreSpecificOfConflictingColumnTypes) {
  // Calls of a function without rules, each pinned to one type through its argument.
  auto merged = [](std::vector<Json> arguments, std::vector<Json> conjuncts = {}) {
    for (Json& argument : arguments) conjuncts.push_back(predicate("F", {std::move(argument)}));
    TypesGraphBuilder builder;
    TypeInference inference(
        builder.run_rules(std::vector<Json>{rule("P", {}, std::move(conjuncts))}));
    EXPECT_TRUE(inference.infer());
    return inference.all_predicate_types().at("F").at("col0").text();
  };
  EXPECT_EQ(merged({str(), num()}), "number");  // equal rank: the smaller text
  EXPECT_EQ(merged({num(), str()}), "number");
  EXPECT_EQ(merged({list({str()}), list({num()})}), "[number]");
  EXPECT_EQ(merged({list({num()}), num()}), "[number]");  // "[" sorts before "n"
  // a < 1 makes a atomic; a list is more specific.
  Json less = object({{"predicate", call_object("<", fields({}, {{"left", var("a")},
                                                                  {"right", num()}}))}});
  EXPECT_EQ(merged({var("a"), list({num()})}, {less}), "[number]");
  EXPECT_EQ(merged({list({num()}), var("a")}, {less}), "[number]");
  EXPECT_EQ(merged({var("a"), str()}, {less}), "string");  // the meet succeeds
  // Any loses by the meet.
  EXPECT_EQ(merged({var("x"), op("==", num(), num())}), "bool");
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

TEST(TypeInference, TypesThatGrowWithoutEndStopGrowing) {
  const std::vector<std::vector<Json>> programs = {
      // x in x: one list level more on every pass.
      {rule("P", {var("x")}, {in(var("x"), var("x"))})},
      // A cycle of inclusions.
      {rule("P", {var("x")}, {in(var("x"), var("y")), in(var("y"), var("z")),
                              in(var("z"), var("x"))})},
      // r.a == r, r.b == r: the record doubles in size on every pass.
      {rule("P", {var("r")}, {unify(subscript(var("r"), "a"), var("r")),
                              unify(subscript(var("r"), "b"), var("r"))})},
  };
  for (const auto& rules : programs) {
    auto types = infer_predicate_types(rules);
    ASSERT_TRUE(types);
    const Type& column = types->at("P").at("col0");
    EXPECT_GT(column.depth(), 10u);
    EXPECT_LE(column.depth(), TypeInference::kMaxDepthGrowth);
  }
}

}  // namespace
}  // namespace quorvel::type_inference
