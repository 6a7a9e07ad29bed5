// Constraint-graph nodes: their display texts and types.
#include "compiler/type_inference/expression.h"

#include <gtest/gtest.h>

namespace quorvel::compiler::type_inference {
namespace {

Expression variable(std::string name) { return Expression::Variable{std::move(name), Type::any()}; }

TEST(ExpressionText, EveryVariant) {
  const std::pair<Expression, std::string> cases[] = {
      {predicate_addressing("Q", "col0", 7), "PredicateAddressing(Q.col0)"},
      {variable("x@1"), "Variable(x@1)"},
      {Expression::StringLiteral{}, "StringLiteral"},
      {Expression::NumberLiteral{}, "NumberLiteral"},
      {Expression::BooleanLiteral{}, "BooleanLiteral"},
      {Expression::NullLiteral{}, "NullLiteral"},
      {subscript_addressing(variable("r@2"), "a"), "SubscriptAddressingVariable(r@2).a"},
      {subscript_addressing(subscript_addressing(variable("r@2"), "a"), "b"),
       "SubscriptAddressingSubscriptAddressingVariable(r@2).a.b"},
      {list_literal({}), "ListLiteral[]"},
      {list_literal({variable("x@1"), Expression::NumberLiteral{}}),
       "ListLiteral[Variable(x@1), NumberLiteral]"},
      {record_literal({}), "RecordLiteral()"},
      // Fields are shown sorted by name, whatever the order they were given in.
      {record_literal(
           {{"b", Expression::StringLiteral{}}, {"a", list_literal({Expression::NullLiteral{}})}}),
       "RecordLiteral(a: ListLiteral[NullLiteral], b: StringLiteral)"},
      {list_literal({record_literal({{"z", predicate_addressing("+", "pemora_value", 0)}})}),
       "ListLiteral[RecordLiteral(z: PredicateAddressing(+.pemora_value))]"},
  };
  for (const auto& [expression, text] : cases) EXPECT_EQ(expression.text(), text);
}

TEST(ExpressionType, LiteralsHaveFixedTypesThatSetTypeLeavesAlone) {
  const std::pair<Expression, std::string> cases[] = {
      {Expression::StringLiteral{}, "string"},
      {Expression::NumberLiteral{}, "number"},
      {Expression::BooleanLiteral{}, "bool"},
      {Expression::NullLiteral{}, "any"},
  };
  for (auto [expression, text] : cases) {
    EXPECT_EQ(expression.type().text(), text);
    expression.set_type(Type::list(Type::boolean()));
    EXPECT_EQ(expression.type().text(), text);
  }
}

TEST(ExpressionType, SetTypeReplacesTheTypeField) {
  Expression nodes[] = {
      predicate_addressing("Q", "col0", 0),
      subscript_addressing(variable("r"), "a"),
      variable("x"),
      list_literal({}),
      record_literal({{"a", Expression::NumberLiteral{}}}),
  };
  for (Expression& node : nodes) {
    node.set_type(Type::list(Type::boolean()));
    EXPECT_EQ(node.type().text(), "[bool]") << node.text();
  }
}

TEST(ExpressionType, ConstructorsChooseTheStartingType) {
  EXPECT_EQ(predicate_addressing("Num", "col0", 3).type().text(), "number");
  EXPECT_EQ(predicate_addressing("Range", "pemora_value", 0).type().text(), "[number]");
  EXPECT_EQ(predicate_addressing("Q", "col0", 0).type().text(), "any");
  EXPECT_EQ(subscript_addressing(Expression::StringLiteral{}, "a").type().text(), "any");
  // A list literal takes its first element's type; the elements are not tied to each other.
  EXPECT_EQ(list_literal({}).type().text(), "[any]");
  EXPECT_EQ(list_literal({variable("x"), Expression::NumberLiteral{}}).type().text(), "[any]");
  EXPECT_EQ(list_literal({Expression::StringLiteral{}, variable("x")}).type().text(), "[string]");
  // What the first element leaves unknown inside it, later ones tell; what it tells stays.
  auto with_b = [](Expression b) {
    return record_literal({{"a", Expression::NumberLiteral{}}, {"b", std::move(b)}});
  };
  EXPECT_EQ(list_literal({with_b(list_literal({})), with_b(Expression::StringLiteral{}),
                          with_b(list_literal({Expression::NumberLiteral{}}))})
                .type()
                .text(),
            "[{a: number, b: [number]}]");
  EXPECT_EQ(list_literal({with_b(Expression::NullLiteral{}), with_b(Expression::StringLiteral{}),
                          with_b(Expression::NumberLiteral{})})
                .type()
                .text(),
            "[{a: number, b: string}]");
  // A record literal is the closed record of its fields' types; a later field replaces an earlier.
  Expression record = record_literal({{"b", Expression::BooleanLiteral{}},
                                      {"a", Expression::NumberLiteral{}},
                                      {"b", Expression::StringLiteral{}}});
  EXPECT_EQ(record.text(), "RecordLiteral(a: NumberLiteral, b: StringLiteral)");
  EXPECT_EQ(record.type().text(), "{a: number, b: string}");
  EXPECT_FALSE(record.type().is_open());
}

TEST(ExpressionCopy, SubscriptOwnsACopyOfItsRecord) {
  Expression original = subscript_addressing(variable("r"), "a");
  Expression copy = original;
  original = Expression::NullLiteral{};
  EXPECT_EQ(copy.text(), "SubscriptAddressingVariable(r).a");
  const auto* subscript = copy.as<Expression::SubscriptAddressing>();
  ASSERT_NE(subscript, nullptr);
  EXPECT_EQ(subscript->record->text(), "Variable(r)");
}

TEST(ExpressionCopy, SubscriptsShareTheirRecord) {
  // The builder copies a subscript into the node cache, the edge and the next subscript of a
  // chain: copying the record each time took memory in the product of chain length and record
  // size.
  Expression original = subscript_addressing(list_literal({variable("x"), variable("y")}), "a");
  Expression copy = original;
  EXPECT_EQ(copy.as<Expression::SubscriptAddressing>()->record.get(),
            original.as<Expression::SubscriptAddressing>()->record.get());
}

}  // namespace
}  // namespace quorvel::compiler::type_inference
