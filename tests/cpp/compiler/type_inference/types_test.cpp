// Texts and equality of types.
#include "compiler/type_inference/types.h"

#include <gtest/gtest.h>

namespace quorvel::compiler::type_inference {
namespace {

// The second argument of Type::record is the open flag: true for an open record, false for a
// closed one.
Type open_record(RecordFields fields) { return Type::record(std::move(fields), true); }
Type closed_record(RecordFields fields) { return Type::record(std::move(fields), false); }

// Each case pairs a type with its expected text. Open and closed records print alike, so the text
// never shows the flag.
TEST(TypeText, EveryVariantAndNesting) {
  const std::pair<Type, std::string> cases[] = {
      {Type::any(), "any"},
      {Type::atomic(), "atomic"},
      {Type::number(), "number"},
      {Type::string(), "string"},
      {Type::boolean(), "bool"},
      {Type::list(Type::number()), "[number]"},
      {Type::list(Type::list(Type::any())), "[[any]]"},
      {closed_record({}), "{}"},
      {open_record({}), "{}"},
      // Fields added as b, then a, are shown sorted.
      {open_record({{"b", Type::string()}, {"a", Type::number()}}), "{a: number, b: string}"},
      {closed_record({{"b", Type::string()}, {"a", Type::number()}}), "{a: number, b: string}"},
      {Type::list(closed_record({{"b", Type::string()}, {"a", Type::list(Type::number())}})),
       "[{a: [number], b: string}]"},
      {closed_record({{"r", open_record({{"y", Type::boolean()}, {"x", Type::atomic()}})}}),
       "{r: {x: atomic, y: bool}}"},
      // Byte order: upper case before lower case, a proper prefix first.
      {closed_record({{"ab", Type::any()}, {"a", Type::any()}, {"B", Type::any()}}),
       "{B: any, a: any, ab: any}"},
  };
  // Record fields print sorted by name, not in the order they were added.
  for (const auto& [type, text] : cases) EXPECT_EQ(type.text(), text);
}

TEST(TypeConstruction, RecordKeepsTheLaterOfTwoFieldsWithOneName) {
  // "a" is given twice. The later string replaces the earlier number, and "a" keeps its sorted
  // place before "b".
  Type record =
      closed_record({{"a", Type::number()}, {"b", Type::boolean()}, {"a", Type::string()}});
  EXPECT_EQ(record.text(), "{a: string, b: bool}");
}

// set_field both adds and replaces. Adding "a" and "c" to a closed record still leaves it closed,
// and field returns null for a name it lacks, such as "d".
TEST(TypeConstruction, SetFieldAddsOrReplacesAndKeepsTheOpenFlag) {
  Type record = closed_record({{"b", Type::number()}});
  record.set_field("a", Type::string());
  record.set_field("c", Type::any());
  record.set_field("b", Type::boolean());
  EXPECT_EQ(record.text(), "{a: string, b: bool, c: any}");
  EXPECT_FALSE(record.is_open());
  ASSERT_NE(record.field("a"), nullptr);
  EXPECT_EQ(record.field("a")->text(), "string");
  EXPECT_EQ(record.field("d"), nullptr);
}

TEST(TypeConstruction, CopiesAreDeep) {
  Type original = closed_record({{"a", Type::number()}});
  Type copy = original;
  // Changing the copy adds "b" to the copy only; the original still prints with just "a".
  copy.set_field("b", Type::string());
  EXPECT_EQ(original.text(), "{a: number}");
  EXPECT_EQ(copy.text(), "{a: number, b: string}");
}

TEST(TypeConstruction, CopiesShareTheirPartsUntilOneChanges) {
  // Solving copies types into every node that mentions them: a copy must not cost the size of
  // the type, or a wide record read at every one of its fields costs the square of its width.
  Type original = closed_record({{"a", Type::list(Type::number())}});
  Type copy = original;
  // Copying shares the field map itself, so both records report the same address until one of them
  // changes.
  EXPECT_EQ(&copy.fields(), &original.fields());
  Type list = Type::list(original);
  Type list_copy = list;
  // A copied list shares its element in the same way.
  EXPECT_EQ(&list_copy.element(), &list.element());
  copy.set_field("b", Type::string());
  // After set_field the copy has its own field map, while the original and the list that holds it
  // keep the old map unchanged.
  EXPECT_NE(&copy.fields(), &original.fields());
  EXPECT_EQ(original.text(), "{a: [number]}");
  EXPECT_EQ(list.text(), "[{a: [number]}]");
  EXPECT_EQ(copy.text(), "{a: [number], b: string}");
}

TEST(TypeConstruction, Depth) {
  // Scalars and records with no fields have depth 0. Each list adds a level, so {a: [any], b: any}
  // reaches 2: one for the record and one for the list.
  EXPECT_EQ(Type::number().depth(), 0u);
  EXPECT_EQ(Type::list(Type::number()).depth(), 1u);
  EXPECT_EQ(closed_record({}).depth(), 0u);
  EXPECT_EQ(closed_record({{"a", Type::list(Type::any())}, {"b", Type::any()}}).depth(), 2u);
  // The node count of the tree, parts shared by copies counted at every place they occur.
  Type pair = closed_record({{"a", Type::list(Type::any())}, {"b", Type::any()}});
  // Counted nodes: the record, the list, its any element and the any of b, which makes 4.
  EXPECT_EQ(pair.node_count(), 4u);
  // The outer record counts 1, plus 4 for each of the two places pair occurs, which makes 9.
  // Sharing does not reduce the count.
  EXPECT_EQ(open_record({{"x", pair}, {"y", pair}}).node_count(), 9u);
  EXPECT_EQ(Type::number().node_count(), 1u);
}

// name labels a failing row, and equal is the expected result for the pair a, b.
struct EqualityCase {
  const char* name;
  Type a;
  Type b;
  bool equal;
};

// An open record equals another open one when their common fields agree. Against a closed record,
// every field of the open one must be in the closed one and agree. Two closed records need the
// same field names. any equals only any.
TEST(TypeEquality, PairsAreSymmetricAndNotStructural) {
  const EqualityCase cases[] = {
      {"same scalar", Type::number(), Type::number(), true},
      {"different scalars", Type::number(), Type::string(), false},
      {"any equals only any", Type::any(), Type::any(), true},
      {"any is not number", Type::any(), Type::number(), false},
      {"any is not a list of any", Type::any(), Type::list(Type::any()), false},
      {"atomic is not number", Type::atomic(), Type::number(), false},
      {"lists by element", Type::list(Type::number()), Type::list(Type::number()), true},
      {"lists of different elements", Type::list(Type::number()), Type::list(Type::atomic()),
       false},
      {"list is not its element", Type::list(Type::number()), Type::number(), false},
      {"open records without a common field", open_record({{"a", Type::number()}}),
       open_record({{"b", Type::string()}}), true},
      {"open records disagree on a common field",
       open_record({{"a", Type::number()}, {"b", Type::any()}}),
       open_record({{"a", Type::string()}}), false},
      {"open within closed", open_record({{"a", Type::number()}}),
       closed_record({{"a", Type::number()}, {"b", Type::string()}}), true},
      {"open field missing from closed", open_record({{"c", Type::number()}}),
       closed_record({{"a", Type::number()}}), false},
      {"open field differs in closed", open_record({{"a", Type::string()}}),
       closed_record({{"a", Type::number()}}), false},
      {"empty open within any closed", open_record({}), closed_record({{"a", Type::number()}}),
       true},
      {"empty closed against empty open", closed_record({}), open_record({}), true},
      {"empty closed against open with a field", closed_record({}),
       open_record({{"a", Type::number()}}), false},
      {"closed with the same fields", closed_record({{"a", Type::number()}}),
       closed_record({{"a", Type::number()}}), true},
      {"closed with more fields", closed_record({{"a", Type::number()}}),
       closed_record({{"a", Type::number()}, {"b", Type::string()}}), false},
      {"closed with other field names", closed_record({{"a", Type::number()}}),
       closed_record({{"b", Type::number()}}), false},
      {"nested records compare by the same rule",
       Type::list(closed_record({{"r", open_record({{"x", Type::number()}})}})),
       Type::list(closed_record({{"r", open_record({{"y", Type::string()}})}})), true},
      {"record is not any", closed_record({}), Type::any(), false},
  };
  for (const auto& row : cases) {
    // Every row is checked in both orders, so a rule that held in just one direction would fail
    // the swapped check.
    EXPECT_EQ(row.a == row.b, row.equal) << row.name;
    EXPECT_EQ(row.b == row.a, row.equal) << row.name << " (swapped)";
  }
}

// is_identical is stricter than ==. Records must have the same fields and the same open flag,
// where == accepts any open record whose fields the other agrees with.
TEST(TypeEquality, IdenticalTypesAreBuiltAlike) {
  Type shared = open_record({{"a", Type::number()}});
  const EqualityCase cases[] = {
      {"same scalar", Type::number(), Type::number(), true},
      {"different scalars", Type::number(), Type::string(), false},
      {"a copy", shared, Type(shared), true},
      {"lists built apart", Type::list(closed_record({{"a", Type::number()}})),
       Type::list(closed_record({{"a", Type::number()}})), true},
      {"lists of different elements", Type::list(Type::number()), Type::list(Type::atomic()),
       false},
      // Equal, but not identical: one of them knows a field more.
      {"open record gaining a field", shared,
       open_record({{"a", Type::number()}, {"b", Type::string()}}), false},
      {"open against closed", open_record({{"a", Type::number()}}),
       closed_record({{"a", Type::number()}}), false},
      {"fields of other names", closed_record({{"a", Type::number()}}),
       closed_record({{"b", Type::number()}}), false},
      {"nested difference", Type::list(closed_record({{"r", open_record({{"x", Type::any()}})}})),
       Type::list(closed_record({{"r", open_record({{"x", Type::number()}})}})), false},
      {"record is not any", open_record({}), Type::any(), false},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(row.a.is_identical(row.b), row.equal) << row.name;
    EXPECT_EQ(row.b.is_identical(row.a), row.equal) << row.name << " (swapped)";
  }
}

TEST(TypeEquality, IsNotTransitive) {
  // a and b share no field, so they are equal; b and c are equal for the same reason. a and c both
  // have x with different types, so they are not equal.
  Type a = open_record({{"x", Type::number()}});
  Type b = open_record({{"y", Type::boolean()}});
  Type c = open_record({{"x", Type::string()}});
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(b == c);
  EXPECT_FALSE(a == c);
}

}  // namespace
}  // namespace quorvel::compiler::type_inference
