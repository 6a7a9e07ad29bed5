// The constraint graphs the builder writes for rule trees: nodes, instances, generated names,
// bounds and edges.
#include "compiler/type_inference/builder.h"
#include "compiler/type_inference/inference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parsed.h"
#include "support/fault.h"
#include "trees.h"

namespace quorvel::compiler::type_inference {
namespace {

using namespace trees;

// A node's text, with the call instance of a predicate column after "#".
std::string node_text(const Expression& node) {
  // Every node starts from its own display text, which carries no instance number.
  std::string text = node.text();
  // Only predicate-column nodes get the suffix. Columns of two calls of one predicate in a rule,
  // such as Q.col0 at instances 0 and 1, therefore show as different lines, while variables and
  // literals keep their plain text.
  if (const auto* column = node.as<Expression::PredicateAddressing>()) {
    text += "#" + std::to_string(column->instance);
  }
  return text;
}

// "kind left right (start, stop)" for each edge, the kinds written =, in, field, call, order.
std::vector<std::string> edge_lines(const TypesGraph& graph) {
  // The array is indexed by the edge kind's integer value, so its order has to follow the order of
  // that enumeration.
  static const char* const kKinds[] = {"=", "in", "field", "call", "order"};
  std::vector<std::string> lines;
  // Edges are listed in the graph's own order, so each expected vector below checks the order of
  // the edges as well as their contents.
  for (const Edge& edge : graph.edges()) {
    // For example, an equality edge from instance 0 of P's first column to the variable x@1, with
    // both bounds 0, reads "= PredicateAddressing(P.col0)#0 Variable(x@1) (0, 0)".
    lines.push_back(std::string(kKinds[static_cast<int>(edge.kind)]) + " " + node_text(edge.left) +
                    " " + node_text(edge.right) + " (" + std::to_string(edge.start) + ", " +
                    std::to_string(edge.stop) + ")");
  }
  return lines;
}

std::vector<std::string> lines_of(const std::vector<Json>& rules, const std::string& predicate) {
  // Each call uses a fresh builder, so counters kept by a builder never carry over from another
  // check.
  TypesGraphBuilder builder;
  TypesGraphs graphs = builder.run_rules(rules);
  auto graph = graphs.find(predicate);
  // A missing graph yields one readable line instead of a throw, so the comparison fails with a
  // diff that names the predicate.
  if (graph == graphs.end()) return {"no graph for " + predicate};
  return edge_lines(graph->second);
}

using Lines = std::vector<std::string>;

// Parses the program text and hands its rule array to a new builder; the result maps predicate
// names to their graphs.
TypesGraphs graphs_of(std::string_view program) {
  TypesGraphBuilder builder;
  return builder.run_rules(parsed_rules(program).as_array());
}

// Does the same lookup as the Json overload, for rules given as program text.
std::vector<std::string> lines_of(std::string_view program, const std::string& predicate) {
  TypesGraphs graphs = graphs_of(program);
  auto graph = graphs.find(predicate);
  if (graph == graphs.end()) return {"no graph for " + predicate};
  return edge_lines(graph->second);
}

// Each body call gets its own instance: x is tied to Q's first column at #0, and y to the same
// column at #1.
TEST(TypesGraphBuilder, CallsTieArgumentsToNumberedColumns) {
  // The second call-column edge has the texts and bounds of the first, so the graph keeps one.
  EXPECT_EQ(lines_of("P(x) :- Q(x), Q(y);", "P"),
            (Lines{"= PredicateAddressing(P.col0)#0 Variable(x@1) (0, 0)",
                   "= PredicateAddressing(Q.col0)#0 Variable(x@1) (0, 0)",
                   "call PredicateAddressing(Q.pemora_value)#0 "
                   "PredicateAddressing(Q.col0)#0 (0, 0)",
                   "= PredicateAddressing(Q.col0)#1 Variable(y@1) (0, 0)"}));
  // Named arguments address their columns by name.
  EXPECT_EQ(lines_of("P(x) :- Q(a: x);", "P"),
            (Lines{"= PredicateAddressing(P.col0)#0 Variable(x@1) (0, 0)",
                   "= PredicateAddressing(Q.a)#0 Variable(x@1) (0, 0)",
                   "call PredicateAddressing(Q.pemora_value)#0 "
                   "PredicateAddressing(Q.a)#0 (0, 0)"}));
}

// All four rules go through one builder, so instance numbers and the rule numbers after "@" (x@1,
// z@2, w@3) can be followed from rule to rule.
TEST(TypesGraphBuilder, HeadsTakeTheNextInstanceWithoutCountingAndAnnotationsAreSkipped) {
  TypesGraphs graphs = graphs_of(R"(
      @Engine("psql");
      P(x) :- P(y);
      P(z);
      R(P(w));)");
  // Annotation rules make no graph of their own.
  EXPECT_FALSE(graphs.contains("@Engine"));
  // The annotation does not count as rule 1; P's first head and its own call share instance 0,
  // the second head gets 1 (one call counted), and R's call of P gets 1 as well.
  EXPECT_EQ(edge_lines(graphs.at("P")),
            (Lines{"= PredicateAddressing(P.col0)#0 Variable(x@1) (0, 0)",
                   "= PredicateAddressing(P.col0)#0 Variable(y@1) (0, 0)",
                   "call PredicateAddressing(P.pemora_value)#0 "
                   "PredicateAddressing(P.col0)#0 (0, 0)",
                   "= PredicateAddressing(P.col0)#1 Variable(z@2) (0, 0)"}));
  // R's body call of P lands in R's graph, not in P's, and R's first column is tied to the value
  // node of that call at instance 1.
  EXPECT_EQ(edge_lines(graphs.at("R")),
            (Lines{"= PredicateAddressing(P.col0)#1 Variable(w@3) (0, 0)",
                   "call PredicateAddressing(P.pemora_value)#1 "
                   "PredicateAddressing(P.col0)#1 (0, 0)",
                   "= PredicateAddressing(R.col0)#0 "
                   "PredicateAddressing(P.pemora_value)#1 (0, 0)"}));
}

TEST(TypesGraphBuilder, FunctionalCallsYieldTheirValueNode) {
  // Num(x) inside an equality is read as a functional call: its argument is tied to Num's first
  // column, and y is tied to the call's value node.
  TypesGraphs graphs = graphs_of("P(y) :- y == Num(x);");
  // at throws if the builder made no graph for P, which ends the test.
  const TypesGraph& graph = graphs.at("P");
  EXPECT_EQ(edge_lines(graph),
            (Lines{"= PredicateAddressing(P.col0)#0 Variable(y@1) (0, 0)",
                   "= PredicateAddressing(Num.col0)#0 Variable(x@1) (0, 0)",
                   "call PredicateAddressing(Num.pemora_value)#0 "
                   "PredicateAddressing(Num.col0)#0 (0, 0)",
                   "= Variable(y@1) PredicateAddressing(Num.pemora_value)#0 (0, 0)"}));
  // The built-in restrictions give the starting types.
  EXPECT_EQ(graph.edges()[1].left.type().text(), "number");
  // The left side of edge 1 is Num.col0 and the right side of edge 3 is Num's value node; both
  // start as number from the built-in table, before any inference runs.
  EXPECT_EQ(graph.edges()[3].right.type().text(), "number");
  // A functional rule's value column; an aggregating head's value is its aggregation's call.
  EXPECT_EQ(lines_of("F(x) = x + 1;", "F"),
            (Lines{"= PredicateAddressing(F.col0)#0 Variable(x@1) (0, 0)",
                   "= PredicateAddressing(+.left)#0 Variable(x@1) (0, 0)",
                   "call PredicateAddressing(+.pemora_value)#0 "
                   "PredicateAddressing(+.left)#0 (0, 0)",
                   "= PredicateAddressing(+.right)#0 NumberLiteral (0, 0)",
                   "call PredicateAddressing(+.pemora_value)#0 "
                   "PredicateAddressing(+.right)#0 (0, 0)",
                   "= PredicateAddressing(F.pemora_value)#0 "
                   "PredicateAddressing(+.pemora_value)#0 (0, 0)"}));
  // Only the last edge is checked: an aggregating head ties its value column to the value of the
  // Agg+ call that stands for the += operator.
  EXPECT_EQ(lines_of("C(x) += 1;", "C").back(),
            "= PredicateAddressing(C.pemora_value)#0 "
            "PredicateAddressing(Agg+.pemora_value)#0 (0, 0)");
}

TEST(TypesGraphBuilder, SetAndListCallsMakeTheirValueAListOfTheArgument) {
  // Each name is taken as std::string so that the expected lines can be built by concatenation.
  for (std::string name : {"Set", "List"}) {
    // Besides the usual call edge, the value gets an in edge to the argument column, which marks
    // the value as a list holding that column's type.
    EXPECT_EQ(lines_of("P(" + name + "(x));", "P"),
              (Lines{"= PredicateAddressing(" + name + ".col0)#0 Variable(x@1) (0, 0)",
                     "call PredicateAddressing(" + name + ".pemora_value)#0 PredicateAddressing(" +
                         name + ".col0)#0 (0, 0)",
                     "in PredicateAddressing(" + name + ".pemora_value)#0 PredicateAddressing(" +
                         name + ".col0)#0 (0, 0)",
                     "= PredicateAddressing(P.col0)#0 PredicateAddressing(" + name +
                         ".pemora_value)#0 (0, 0)"}))
        << name;
  }
  // Other aggregating calls add no list edge.
  EXPECT_EQ(lines_of("P(Sum(x));", "P").size(), 3u);
}

TEST(TypesGraphBuilder, ListAndRecordLiteralsWidenTheirBounds) {
  // Traced from the expected lines: a flat head list gets (-1, 1), the nested [[c]] gets (-2, 2)
  // and the empty list gets (0, 0). In the body, x == [a, b] gives (0, 1) and [a] == x gives (-1,
  // 0), so the widening follows the side the list was written on. The first edge ties the list's
  // second element, b, to its first, a.
  EXPECT_EQ(lines_of("P([a, b], [[c]], []) :- x == [a, b], [a] == x, y in [1];", "P"),
            (Lines{"= Variable(a@1) Variable(b@1) (-1, 1)",
                   "= PredicateAddressing(P.col0)#0 ListLiteral[Variable(a@1), "
                   "Variable(b@1)] (-1, 1)",
                   "= PredicateAddressing(P.col1)#0 "
                   "ListLiteral[ListLiteral[Variable(c@1)]] (-2, 2)",
                   "= PredicateAddressing(P.col2)#0 ListLiteral[] (0, 0)",
                   "= Variable(x@1) ListLiteral[Variable(a@1), Variable(b@1)] (0, 1)",
                   "= ListLiteral[Variable(a@1)] Variable(x@1) (-1, 0)",
                   "in ListLiteral[NumberLiteral] Variable(y@1) (0, 1)"}));
  // Record fields are shown sorted by name, and a record used as a head argument gets (-1, 1),
  // like a flat list.
  EXPECT_EQ(lines_of("P({b: 1, a: x});", "P"),
            (Lines{"= PredicateAddressing(P.col0)#0 RecordLiteral(a: "
                   "Variable(x@1), b: NumberLiteral) (-1, 1)"}));
}

TEST(TypesGraphBuilder, BoundsComeFromStartAndStopKeys) {
  // The parser writes no such keys; trees that carry them pass them on.
  Json number = num();
  // The number literal carries start 3 and stop 7.
  number.at_mut("literal")
      .at_mut("the_number")
      .set("number", object({{"start", Json(3)}, {"stop", Json(7)}}));
  Json text = str();
  // The string literal carries start -5 and a stop given as the text "9"; no expected bound below
  // is 9.
  text.at_mut("literal")
      .at_mut("the_string")
      .set("the_string", object({{"start", Json(-5)}, {"stop", Json("9")}}));
  // The unification takes its start from the string and its stop from the number. The two list
  // elements then give the widened tie and the in edge.
  EXPECT_EQ(lines_of({rule("P", {}, {unify(text, number), in(number, list({number, text}))})}, "P"),
            (Lines{"= StringLiteral NumberLiteral (-5, 7)", "= NumberLiteral StringLiteral (-6, 8)",
                   "in ListLiteral[NumberLiteral, StringLiteral] NumberLiteral (3, 8)"}));
  // A mismatch at such bounds is named by them, not by the text of what was written there.
  TypesGraphBuilder builder;
  const Json rules[] = {rule("P", {}, {unify(text, number)})};
  // A type inference run over the same graph fails on the tie between the string and the number.
  TypeInference inference(builder.run_rules(rules));
  auto solved = inference.infer();
  ASSERT_FALSE(solved.has_value());
  EXPECT_EQ(solved.error().text(), "Type mismatch: cannot match number with string at (-5, 7)");
  // The error carries an empty rule name.
  EXPECT_EQ(solved.error().rule, "");
}

TEST(TypesGraphBuilder, ListLiteralsTakeTheFirstElementsTypeAndTieTheOthersToIt) {
  // The two list literals hold the same elements in opposite order.
  TypesGraphs graphs = graphs_of("P([x, 1], [1, x]);");
  const TypesGraph& graph = graphs.at("P");
  // The second list's tie is the first's, in the other order: one edge.
  ASSERT_EQ(graph.edges().size(), 3u);
  // The tie from the first list joins x to the literal 1, with x on the left because it is the
  // first element.
  EXPECT_EQ(graph.edges()[0].left.text(), "Variable(x@1)");
  EXPECT_EQ(graph.edges()[0].right.text(), "NumberLiteral");
  // [x, 1] takes x's type, which is still any, so the list is [any].
  EXPECT_EQ(graph.edges()[1].right.type().text(), "[any]");
  // [1, x] takes the number's type instead.
  EXPECT_EQ(graph.edges()[2].right.type().text(), "[number]");
}

TEST(TypesGraphBuilder, SubscriptsAddressFieldsOfTheirRecords) {
  // Each subscript adds a field edge from its record node to the subscript node. The chain r.a.b
  // makes two such edges, the second starting from the first subscript, and the head column is
  // tied to the outermost one.
  EXPECT_EQ(lines_of("P(r.a.b);", "P"),
            (Lines{"field Variable(r@1) SubscriptAddressingVariable(r@1).a (0, 0)",
                   "field SubscriptAddressingVariable(r@1).a "
                   "SubscriptAddressingSubscriptAddressingVariable(r@1).a.b (0, 0)",
                   "= PredicateAddressing(P.col0)#0 "
                   "SubscriptAddressingSubscriptAddressingVariable(r@1).a.b (0, 0)"}));
}

TEST(TypesGraphBuilder, ImplicationNodesAreNumberedThroughTheWholeRun) {
  // Three implications in two rules let the counter behind the _IfNode names be followed across
  // rules.
  std::string_view program = R"(
      P((if x < 1 then "a" else 1), (if y then z else w));
      Q((if x then 1 else 2));)";
  // The else value is tied to the node first, then come the condition's edges, then the then
  // value. A bare variable condition such as y adds no edge, while the < call adds an order edge
  // between its operands.
  EXPECT_EQ(lines_of(program, "P"),
            (Lines{"= Variable(_IfNode0@1) NumberLiteral (0, 0)",
                   "= PredicateAddressing(<.left)#0 Variable(x@1) (0, 0)",
                   "call PredicateAddressing(<.pemora_value)#0 "
                   "PredicateAddressing(<.left)#0 (0, 0)",
                   "= PredicateAddressing(<.right)#0 NumberLiteral (0, 0)",
                   "call PredicateAddressing(<.pemora_value)#0 "
                   "PredicateAddressing(<.right)#0 (0, 0)",
                   "order PredicateAddressing(<.left)#0 PredicateAddressing(<.right)#0 (0, 0)",
                   "= Variable(_IfNode0@1) StringLiteral (0, 0)",
                   "= PredicateAddressing(P.col0)#0 Variable(_IfNode0@1) (0, 0)",
                   "= Variable(_IfNode1@1) Variable(w@1) (0, 0)",
                   "= Variable(_IfNode1@1) Variable(z@1) (0, 0)",
                   "= PredicateAddressing(P.col1)#0 Variable(_IfNode1@1) (0, 0)"}));
  // Not reset for the next rule.
  EXPECT_EQ(lines_of(program, "Q").front(), "= Variable(_IfNode2@2) NumberLiteral (0, 0)");
  // Without "otherwise" the node equals a null literal.
  Json bare = object({{"implication", object({})}});
  // An implication object with no keys gives a node tied only to a null literal, numbered from 0
  // again in a fresh builder.
  EXPECT_EQ(lines_of({rule("P", {bare})}, "P"),
            (Lines{"= Variable(_IfNode0@1) NullLiteral (0, 0)",
                   "= PredicateAddressing(P.col0)#0 Variable(_IfNode0@1) (0, 0)"}));
}

// Variables inside a combine carry "~combine" with that combine's count in the rule, so y in Max
// and y in Sum stay apart. The head argument Q becomes a string literal, and null becomes a null
// literal. Max's value gets an extra tie to its column, while Sum's gets none and keeps its
// built-in number type.
TEST(TypesGraphBuilder, CombinesHaveTheirAggregatesValues) {
  // A combine's body and aggregated value are read, each combine under variables of its own; the
  // combine's value is its aggregate's (Max picks one of its values).
  EXPECT_EQ(
      lines_of("P(x, Q, null) :- x == Max{y :- Q(y)}, x == Sum{y};", "P"),
      (Lines{"= PredicateAddressing(P.col0)#0 Variable(x@1) (0, 0)",
             "= PredicateAddressing(P.col1)#0 StringLiteral (0, 0)",
             "= PredicateAddressing(P.col2)#0 NullLiteral (0, 0)",
             "= PredicateAddressing(Q.col0)#0 Variable(y@1~combine1) (0, 0)",
             "call PredicateAddressing(Q.pemora_value)#0 PredicateAddressing(Q.col0)#0 (0, 0)",
             "= PredicateAddressing(Max.col0)#0 Variable(y@1~combine1) (0, 0)",
             "call PredicateAddressing(Max.pemora_value)#0 "
             "PredicateAddressing(Max.col0)#0 (0, 0)",
             "= PredicateAddressing(Max.pemora_value)#0 PredicateAddressing(Max.col0)#0 (0, 0)",
             "= Variable(x@1) PredicateAddressing(Max.pemora_value)#0 (0, 0)",
             "= PredicateAddressing(Sum.col0)#0 Variable(y@1~combine2) (0, 0)",
             "call PredicateAddressing(Sum.pemora_value)#0 "
             "PredicateAddressing(Sum.col0)#0 (0, 0)",
             "= Variable(x@1) PredicateAddressing(Sum.pemora_value)#0 (0, 0)"}));
  // A function that passes its argument whole to an aggregate has the aggregate's value; the
  // value of any other aggregate of the program's own stays unknown.
  EXPECT_EQ(lines_of("Top(x) = ArgMaxK(x, 1); P(x) :- x == Top{y -> 1 :- Q(y)};", "P").back(),
            "= Variable(x@2) PredicateAddressing(Top.pemora_value)#0 (0, 0)");
  // Passing x -> 1, rather than x whole, leaves Top's value as a fresh unknown node.
  EXPECT_EQ(lines_of("Top(x) = ArgMaxK(x -> 1, 1); P(x) :- x == Top{y :- Q(y)};", "P").back(),
            "= Variable(x@2) Variable(_unknown1) (0, 0)");
}

TEST(TypesGraphBuilder, UnknownShapesGiveFreshUnknownNodes) {
  Json no_name = object({{"call", object({{"record", fields({})}})}});
  Json no_record = object({{"subscript", object({})}});
  Json combine = object({{"combine", object({})}});
  Json fieldless_record = object({{"record", object({})}});
  std::vector<Json> rules = {
      rule("P", {object({}), no_name, no_record, combine, fieldless_record, Json(5)})};
  TypesGraphBuilder builder;
  for (int run = 0; run < 2; ++run) {  // every run counts from 1 again
    TypesGraphs graphs = builder.run_rules(rules);
    EXPECT_EQ(edge_lines(graphs.at("P")),
              (Lines{"= PredicateAddressing(P.col0)#0 Variable(_unknown1) (0, 0)",
                     "= PredicateAddressing(P.col1)#0 Variable(_unknown2) (0, 0)",
                     "= PredicateAddressing(P.col2)#0 Variable(_unknown3) (0, 0)",
                     "= PredicateAddressing(P.col3)#0 Variable(_unknown4) (0, 0)",
                     "= PredicateAddressing(P.col4)#0 Variable(_unknown5) (0, 0)",
                     "= PredicateAddressing(P.col5)#0 Variable(_unknown6) (0, 0)"}));
  }
  // A predicate literal is the text naming it, nil no value; an integer variable name is its
  // decimal text.
  Json numbered = object({{"variable", object({{"var_name", Json(7)}})}});
  EXPECT_EQ(
      lines_of({rule("P", {predicate_literal("Q"), predicate_literal("nil"), numbered})}, "P"),
      (Lines{"= PredicateAddressing(P.col0)#0 StringLiteral (0, 0)",
             "= PredicateAddressing(P.col1)#0 NullLiteral (0, 0)",
             "= PredicateAddressing(P.col2)#0 Variable(7@1) (0, 0)"}));
}

TEST(TypesGraphBuilder, SkipsWhatItCannotRead) {
  // The value of an aggregated head field is its aggregation's expression, never the value's own.
  Json aggregation_without_expression = rule("P", {var("x")});
  // Appends a value field whose aggregation object has no expression; the expression sitting
  // beside it at the value level is not read.
  aggregation_without_expression.at_mut("head")
      .at_mut("record")
      .at_mut("field_value")
      .push_back(
          object({{"field", Json("pemora_value")},
                  {"value", object({{"aggregation", object({})}, {"expression", var("y")}})}}));
  Json odd_field = rule("P", {});
  // Appends a field whose name is a boolean.
  odd_field.at_mut("head")
      .at_mut("record")
      .at_mut("field_value")
      .push_back(object({{"field", Json(true)}, {"value", object({{"expression", var("x")}})}}));
  // The first three rules name no predicate and make no graph; judging by x@1 and x@3 below, they
  // take no rule number either.
  std::vector<Json> rules = {
      object({}),
      object({{"head", object({})}}),
      object({{"head", object({{"record", fields({var("x")})}})}}),
      aggregation_without_expression,
      odd_field,
      rule("P", {},
           {unify(var("x"), Json()),  // a side that is present but no object is unknown
            object({{"unification", object({{"left_hand_side", var("x")}})}}),
            object({{"unification", Json(1)}}), in(var("x"), Json()), predicate("Q", {}),
            object({{"other", Json(1)}})}),
  };
  TypesGraphBuilder builder;
  TypesGraphs graphs = builder.run_rules(rules);
  // Only P gets a graph.
  ASSERT_EQ(graphs.size(), 1u);
  // Of the body items, only the unification and the in with a null side leave edges, and each null
  // side becomes a fresh unknown. The one-sided unification, the non-object unification, the call
  // of Q with no arguments and the unrecognised key add nothing.
  EXPECT_EQ(edge_lines(graphs.at("P")),
            (Lines{"= PredicateAddressing(P.col0)#0 Variable(x@1) (0, 0)",
                   "= Variable(x@3) Variable(_unknown1) (0, 0)",
                   "in Variable(_unknown2) Variable(x@3) (0, 0)"}));
}

TEST(TypesGraphBuilder, WrongKindsAreInternalFaults) {
  TypesGraphBuilder builder;
  // A rule that is not an object throws an internal fault instead of being skipped.
  EXPECT_THROW((void)builder.run_rules(std::vector<Json>{Json(1)}), support::Fault);
  Json literal = object({{"literal", Json(1)}});
  // A literal whose value is a number rather than an object throws too.
  EXPECT_THROW((void)builder.run_rules(std::vector<Json>{rule("P", {literal})}), support::Fault);
  Json call = object({{"call", object({{"predicate_name", Json(1)}})}});
  // So does a call whose predicate name is a number.
  EXPECT_THROW((void)builder.run_rules(std::vector<Json>{rule("P", {call})}), support::Fault);
}

TEST(TypesGraphBuilder, DeepNestingIsBoundedWithoutOverflow) {
  Json shallow = var("x");
  // Wraps x in kMaxNesting - 2 list literals, just inside the limit.
  for (std::size_t i = 0; i + 2 < TypesGraphBuilder::kMaxNesting; ++i) {
    Json elements = Json::empty_array();
    elements.push_back(std::move(shallow));
    shallow = with("literal", with("the_list", with("element", std::move(elements))));
  }
  TypesGraphBuilder builder;
  TypesGraphs graphs = builder.run_rules(std::vector<Json>{rule("P", {std::move(shallow)})});
  // The head column's type keeps every level: its depth equals the number of wraps.
  EXPECT_EQ(graphs.at("P").edges().front().right.type().depth(),
            TypesGraphBuilder::kMaxNesting - 2);

  Json deep = var("x");
  // Builds kMaxNesting nested calls of F, each passing the inner one as field 0.
  for (std::size_t i = 0; i < TypesGraphBuilder::kMaxNesting; ++i) {
    Json argument = with("field", Json(0));
    argument.set("value", with("expression", std::move(deep)));
    Json field_values = Json::empty_array();
    field_values.push_back(std::move(argument));
    Json call = with("predicate_name", Json("F"));
    call.set("record", with("field_value", std::move(field_values)));
    deep = with("call", std::move(call));
  }
  // Past the limit the builder throws a fault instead of recursing without bound.
  EXPECT_THROW((void)builder.run_rules(std::vector<Json>{rule("P", {std::move(deep)})}),
               support::Fault);
}

}  // namespace
}  // namespace quorvel::compiler::type_inference
