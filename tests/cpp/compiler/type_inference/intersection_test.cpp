// Meets of types and the texts of their failures.
#include "compiler/type_inference/intersection.h"

#include <gtest/gtest.h>

namespace quorvel::compiler::type_inference {
namespace {

// Builds a record with its open flag set. In the rows below, an open record meets a closed one
// only when every field it names is among the closed record's fields, and two open records meet by
// joining both sets of fields.
Type open_record(RecordFields fields) { return Type::record(std::move(fields), true); }
// Builds a record with its open flag cleared. Two closed records meet only when their field names
// are the same, and any successful meet that involves a closed record is closed too.
Type closed_record(RecordFields fields) { return Type::record(std::move(fields), false); }
// Shorthand for a list of one element type, so nested lists read as list(list(...)).
Type list(Type element) { return Type::list(std::move(element)); }

// One row of the meet table. The two types are handed to intersect in this order, and the row
// holds the text expected back.
struct MeetCase {
  const char* name;
  Type a;
  Type b;
  // The meet's text, or the error's text when the meet fails.
  std::string expected;
  // Defaults to false, so rows whose meet is not a record can leave it out. It is only compared
  // when the meet succeeds with a record.
  bool open = false;  // the meet's open flag, checked for records
};

// Folds success and failure into one string, so a single expected column holds both type texts and
// mismatch texts.
std::string outcome(const std::expected<Type, TypeInferenceError>& met) {
  return met ? met->text() : met.error().text();
}

// In most rows the mismatch text does not follow argument order. For example, string with number
// names number first, a scalar is named before atomic or a list, and a missing open field is named
// before the closed record. Only closed records with different field sets are named in argument
// order.
TEST(Intersect, MeetsAndMismatchesInBothArgumentOrders) {
  const MeetCase cases[] = {
      {"any with number", Type::any(), Type::number(), "number"},
      {"any with any", Type::any(), Type::any(), "any"},
      {"any keeps an open record", Type::any(), open_record({{"a", Type::number()}}), "{a: number}",
       true},
      {"any keeps a closed record", closed_record({{"a", Type::number()}}), Type::any(),
       "{a: number}", false},
      {"number with atomic", Type::number(), Type::atomic(), "number"},
      {"string with atomic", Type::atomic(), Type::string(), "string"},
      {"atomic with atomic", Type::atomic(), Type::atomic(), "atomic"},
      {"bool with bool", Type::boolean(), Type::boolean(), "bool"},
      {"string with number names number first", Type::string(), Type::number(),
       "Type mismatch: cannot match number with string at (0, 0)"},
      {"atomic with bool names bool first", Type::atomic(), Type::boolean(),
       "Type mismatch: cannot match bool with atomic at (0, 0)"},
      {"number with bool", Type::number(), Type::boolean(),
       "Type mismatch: cannot match bool with number at (0, 0)"},
      {"atomic with a list", list(Type::number()), Type::atomic(),
       "Type mismatch: cannot match atomic with [number] at (0, 0)"},
      {"list of numbers with list of atomics", list(Type::atomic()), list(Type::number()),
       "[number]"},
      {"list element failure names the elements", list(Type::number()), list(Type::string()),
       "Type mismatch: cannot match number with string at (0, 0)"},
      {"nested list element failure", list(list(Type::boolean())), list(list(Type::atomic())),
       "Type mismatch: cannot match bool with atomic at (0, 0)"},
      {"list with a scalar names the scalar first", list(Type::number()), Type::number(),
       "Type mismatch: cannot match number with [number] at (0, 0)"},
      {"list with a record", open_record({}), list(Type::any()),
       "Type mismatch: cannot match [any] with {} at (0, 0)"},
      {"scalar with a record", open_record({}), Type::string(),
       "Type mismatch: cannot match string with {} at (0, 0)"},
      {"open records join their fields", open_record({{"a", Type::number()}}),
       open_record({{"b", Type::string()}}), "{a: number, b: string}", true},
      {"open records meet common fields", open_record({{"a", Type::atomic()}}),
       open_record({{"a", Type::string()}, {"b", Type::any()}}), "{a: string, b: any}", true},
      {"open within closed becomes closed", open_record({{"a", Type::number()}}),
       closed_record({{"a", Type::atomic()}, {"b", Type::string()}}), "{a: number, b: string}",
       false},
      {"closed with open becomes closed",
       closed_record({{"a", Type::atomic()}, {"b", Type::string()}}),
       open_record({{"a", Type::number()}}), "{a: number, b: string}", false},
      {"open field missing from closed", open_record({{"c", Type::number()}}),
       closed_record({{"a", Type::number()}}),
       "Type mismatch: cannot match {c: number} with {a: number} at (0, 0)"},
      {"open field missing from closed, closed first", closed_record({{"a", Type::number()}}),
       open_record({{"c", Type::number()}}),
       "Type mismatch: cannot match {c: number} with {a: number} at (0, 0)"},
      {"closed records with the same fields", closed_record({{"a", Type::atomic()}}),
       closed_record({{"a", Type::number()}}), "{a: number}", false},
      {"closed records with different fields in argument order",
       closed_record({{"a", Type::number()}, {"b", Type::string()}}),
       closed_record({{"a", Type::number()}}),
       "Type mismatch: cannot match {a: number, b: string} with {a: number} at (0, 0)"},
      {"closed records with different fields, swapped", closed_record({{"a", Type::number()}}),
       closed_record({{"a", Type::number()}, {"b", Type::string()}}),
       "Type mismatch: cannot match {a: number} with {a: number, b: string} at (0, 0)"},
      {"record field failure names the field types",
       closed_record({{"a", Type::number()}, {"b", Type::boolean()}}),
       open_record({{"b", Type::string()}}),
       "Type mismatch: cannot match bool with string at (0, 0)"},
      {"of several failing fields the first by name is reported",
       open_record({{"z", Type::number()}, {"m", Type::boolean()}}),
       open_record({{"z", Type::string()}, {"m", Type::number()}}),
       "Type mismatch: cannot match bool with number at (0, 0)"},
      {"records inside lists", list(open_record({{"a", Type::any()}})),
       list(closed_record({{"a", list(Type::atomic())}})), "[{a: [atomic]}]"},
  };
  for (const auto& row : cases) {
    // Bounds of zero give the "at (0, 0)" that ends every expected error text in the table.
    auto met = intersect(row.a, row.b, 0, 0);
    EXPECT_EQ(outcome(met), row.expected) << row.name;
    // Only a successful record meet has an open flag to check. Failed meets and results of other
    // kinds skip this.
    if (met && met->is_record()) {
      EXPECT_EQ(met->is_open(), row.open) << row.name;
    }
  }
}

TEST(Intersect, ErrorCarriesTheBoundsAndTheTypes) {
  // The bounds -1 and 1 show that start and stop reach the error as given, negative values
  // included.
  auto met = intersect(Type::string(), Type::number(), -1, 1);
  ASSERT_FALSE(met);
  EXPECT_EQ(met.error().text(), "Type mismatch: cannot match number with string at (-1, 1)");
  // first and second hold the types in the order the text names them (number, then string), which
  // is the reverse of the argument order here.
  EXPECT_EQ(met.error().first.kind(), Type::Kind::Number);
  EXPECT_EQ(met.error().second.kind(), Type::Kind::String);
  EXPECT_EQ(met.error().start, -1);
  EXPECT_EQ(met.error().stop, 1);

  // An element failure keeps the bounds of the list meet.
  auto nested = intersect(list(Type::number()), list(Type::string()), 3, 12);
  // The list meet fails inside its elements, yet the error keeps the bounds 3 and 12 given to the
  // outer call.
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().text(), "Type mismatch: cannot match number with string at (3, 12)");
}

// intersect_list_element meets the element of its first argument with its second argument. When
// the first argument is not a list, the error names that argument first and the other type second.
TEST(IntersectListElement, MeetsTheElementOrNamesTheNonListFirst) {
  // The element atomic meets number and gives number, the same result as a plain meet of the two.
  EXPECT_EQ(outcome(intersect_list_element(list(Type::atomic()), Type::number(), 0, 0)), "number");
  EXPECT_EQ(outcome(intersect_list_element(list(Type::number()), Type::string(), 0, 0)),
            "Type mismatch: cannot match number with string at (0, 0)");
  // The list side comes first even when it ranks lower.
  EXPECT_EQ(outcome(intersect_list_element(Type::number(), Type::any(), 2, 5)),
            "Type mismatch: cannot match number with any at (2, 5)");
  // any is not a list either, so this fails, even though a plain meet of any with number gives
  // number.
  EXPECT_EQ(outcome(intersect_list_element(Type::any(), Type::number(), 0, 0)),
            "Type mismatch: cannot match any with number at (0, 0)");
}

}  // namespace
}  // namespace quorvel::compiler::type_inference
