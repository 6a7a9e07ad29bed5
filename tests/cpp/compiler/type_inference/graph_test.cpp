// Edge identity and the constraint graph: de-duplication, column registry, merge order.
#include "compiler/type_inference/graph.h"

#include <gtest/gtest.h>

#include "support/siphash.h"

namespace quorvel::compiler::type_inference {
namespace {

Expression variable(std::string name) { return Expression::Variable{std::move(name), Type::any()}; }

Edge edge(EdgeKind kind, Expression left, Expression right, std::int64_t start = 0,
          std::int64_t stop = 0) {
  return Edge{kind, start, stop, std::move(left), std::move(right), nullptr, nullptr};
}

std::vector<std::string> edge_texts(const TypesGraph& graph) {
  std::vector<std::string> texts;
  for (const Edge& e : graph.edges()) {
    texts.push_back(std::to_string(static_cast<int>(e.kind)) + " " + e.left.text() + " " +
                    e.right.text() + " (" + std::to_string(e.start) + ", " +
                    std::to_string(e.stop) + ")");
  }
  return texts;
}

TEST(TextDigest, HashesTheTextAndTheSaltedText) {
  TextDigest digest = text_digest(Expression::StringLiteral{});
  EXPECT_EQ(digest.high, 0x3c049037094f4d48ULL);
  EXPECT_EQ(digest.low, support::siphash13("ZStringLiteral"));
  Expression list = list_literal({variable("x"), Expression::NullLiteral{}});
  EXPECT_EQ(text_digest(list).high, support::siphash13("ListLiteral[Variable(x), NullLiteral]"));
  EXPECT_EQ(text_digest(list).low, support::siphash13("ZListLiteral[Variable(x), NullLiteral]"));
  // Types and instances are not part of the text.
  Expression typed = predicate_addressing("Q", "col0", 4);
  typed.set_type(Type::number());
  EXPECT_EQ(text_digest(typed), text_digest(predicate_addressing("Q", "col0", 0)));
}

TEST(TextDigest, OrdersAsAnUnsigned128BitNumber) {
  EXPECT_LT((TextDigest{1, 0xFFFFFFFFFFFFFFFFULL}), (TextDigest{2, 0}));
  EXPECT_LT((TextDigest{0xFFFFFFFFFFFFFFFFULL, 1}), (TextDigest{0xFFFFFFFFFFFFFFFFULL, 2}));
  EXPECT_EQ((TextDigest{3, 4}), (TextDigest{3, 4}));
}

TEST(TypesGraph, ConnectDropsEqualConstraints) {
  TypesGraph graph;
  // Two string literals with different values are one node: these are one edge.
  graph.connect(edge(EdgeKind::Equality, variable("x"), Expression::StringLiteral{}));
  graph.connect(edge(EdgeKind::Equality, variable("x"), Expression::StringLiteral{}));
  // The reverse direction with the same bounds is the same constraint.
  graph.connect(edge(EdgeKind::Equality, Expression::StringLiteral{}, variable("x")));
  // Other bounds make another edge.
  graph.connect(edge(EdgeKind::Equality, Expression::StringLiteral{}, variable("x"), 0, 1));
  graph.connect(edge(EdgeKind::Equality, Expression::StringLiteral{}, variable("x"), -1, 0));
  // Another kind makes another edge.
  graph.connect(edge(EdgeKind::ListElement, variable("x"), Expression::StringLiteral{}));
  // The same texts with different types are one node.
  Expression typed = variable("x");
  typed.set_type(Type::number());
  graph.connect(edge(EdgeKind::ListElement, typed, Expression::StringLiteral{}));
  // A node equal to itself still forms an edge once.
  graph.connect(edge(EdgeKind::Equality, variable("y"), variable("y")));
  graph.connect(edge(EdgeKind::Equality, variable("y"), variable("y")));
  EXPECT_EQ(edge_texts(graph), (std::vector<std::string>{
                                   "0 Variable(x) StringLiteral (0, 0)",
                                   "0 StringLiteral Variable(x) (0, 1)",
                                   "0 StringLiteral Variable(x) (-1, 0)",
                                   "1 Variable(x) StringLiteral (0, 0)",
                                   "0 Variable(y) Variable(y) (0, 0)",
                               }));
  // The first of two equal edges is kept, with its own types.
  EXPECT_EQ(graph.edges()[3].left.type().text(), "any");
}

TEST(TypesGraph, ConnectRegistersPredicateColumnsOnEitherSide) {
  TypesGraph graph;
  EXPECT_FALSE(graph.has_column("Q", "pemora_value"));
  // A call-column edge registers the value column and the argument's column of the callee.
  graph.connect(edge(EdgeKind::CallColumn, predicate_addressing("Q", "pemora_value", 0),
                     predicate_addressing("Q", "col1", 0)));
  graph.connect(edge(EdgeKind::Equality, variable("x"), predicate_addressing("P", "a", 2)));
  EXPECT_TRUE(graph.has_column("Q", "pemora_value"));
  EXPECT_TRUE(graph.has_column("Q", "col1"));
  EXPECT_TRUE(graph.has_column("P", "a"));
  EXPECT_FALSE(graph.has_column("Q", "col0"));
  EXPECT_FALSE(graph.has_column("P", "col0"));
  EXPECT_FALSE(graph.has_column("x", "a"));
  // A subscript registers nothing, not even the predicate column inside it.
  graph.connect(edge(EdgeKind::Field, variable("x"),
                     subscript_addressing(predicate_addressing("R", "col0", 0), "f")));
  EXPECT_FALSE(graph.has_column("R", "col0"));
  EXPECT_FALSE(graph.has_column("R", "f"));
}

TEST(TypesGraph, MergeKeepsOrderAndDropsDuplicates) {
  TypesGraph receiver;
  receiver.connect(edge(EdgeKind::Equality, variable("a"), variable("b")));
  receiver.connect(edge(EdgeKind::Equality, variable("b"), Expression::NumberLiteral{}));

  TypesGraph other;
  other.connect(edge(EdgeKind::Equality, variable("c"), variable("d")));
  other.connect(edge(EdgeKind::Equality, variable("b"), variable("a")));  // already there
  other.connect(edge(EdgeKind::Equality, predicate_addressing("P", "col0", 0), variable("e")));
  other.connect(edge(EdgeKind::ListElement, variable("a"), variable("b")));

  receiver.merge(std::move(other));
  EXPECT_EQ(edge_texts(receiver), (std::vector<std::string>{
                                      "0 Variable(a) Variable(b) (0, 0)",
                                      "0 Variable(b) NumberLiteral (0, 0)",
                                      "0 Variable(c) Variable(d) (0, 0)",
                                      "0 PredicateAddressing(P.col0) Variable(e) (0, 0)",
                                      "1 Variable(a) Variable(b) (0, 0)",
                                  }));
  // The receiver's column registry now holds the merged graph's columns.
  EXPECT_TRUE(receiver.has_column("P", "col0"));
  // Merging a graph again adds nothing.
  TypesGraph again;
  again.connect(edge(EdgeKind::Equality, variable("c"), variable("d")));
  receiver.merge(std::move(again));
  EXPECT_EQ(receiver.edges().size(), 5u);
}

}  // namespace
}  // namespace quorvel::compiler::type_inference
