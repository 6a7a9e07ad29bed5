// The fixed types of built-in columns.
#include "compiler/type_inference/built_in.h"

#include <gtest/gtest.h>

namespace quorvel::compiler::type_inference {
namespace {

// The restriction's text, or "" for none.
std::string restriction(std::string_view name, std::string_view column) {
  // Looks up the fixed type of one column of one built-in. An empty optional means the column has
  // no fixed type, and that is the answer expected for user predicates and near-miss names.
  std::optional<Type> type = built_in_restrictions(name, column);
  // Returns "" when there is no restriction, so the second test compares against the empty string.
  // A real type never prints as empty, so the two cases cannot be confused.
  return type ? type->text() : "";
}

TEST(BuiltInRestrictions, ListedPairs) {
  // Triples of predicate name, column and expected type text. List types print as their element
  // type in brackets, so "[any]" is a list of anything and "[number]" a list of numbers.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"+", "left", "number"},
      {"+", "right", "number"},
      {"+", "pemora_value", "number"},
      {"-", "left", "number"},
      {"*", "right", "number"},
      {"^", "left", "number"},
      {"-", "col0", "number"},
      {"Sum", "col0", "number"},
      {"Sum", "pemora_value", "number"},
      {"Size", "col0", "[any]"},
      {"Element", "col0", "[any]"},
      {"Sort", "col0", "[any]"},
      {"Join", "col0", "[any]"},
      {"Agg+", "col0", "number"},
      {"Avg", "col0", "number"},
      {"<", "left", "atomic"},
      {">=", "right", "atomic"},
      {"<", "pemora_value", "bool"},
      {"++", "left", "string"},
      {"++", "pemora_value", "string"},
      {"Num", "col0", "number"},
      {"Str", "col0", "string"},
      {"Range", "col0", "number"},
      {"Range", "pemora_value", "[number]"},
      {"Agg+", "pemora_value", "number"},
      {"ToFloat64", "pemora_value", "number"},
      {"!", "pemora_value", "bool"},
      {"||", "pemora_value", "bool"},
      {"RegexpContains", "pemora_value", "bool"},
      {"StringAgg", "pemora_value", "string"},
      {"RegexpReplace", "pemora_value", "string"},
  };
  for (const auto& [name, column, type] : cases) {
    // On failure the message names the pair that went wrong, because the loop alone would not show
    // which case failed.
    EXPECT_EQ(restriction(name, column), type) << name << " " << column;
  }
  // Range's value is also checked by structure, as a list whose element kind is number, and not
  // only by a text that looks like one.
  std::optional<Type> range = built_in_restrictions("Range", "pemora_value");
  ASSERT_TRUE(range && range->is_list());
  EXPECT_EQ(range->element().kind(), Type::Kind::Number);
}

TEST(BuiltInRestrictions, UnlistedAndNearMissPairsGiveNothing) {
  // Each pair here must give no restriction. The groups show that names and columns match only
  // exactly, by case and by length, that later positional columns stay open, and that user
  // predicates get nothing.
  const std::pair<const char*, const char*> cases[] = {
      // Arithmetic restricts its operands, the others do not.
      {"==", "left"},
      {"&&", "right"},
      {"!", "col0"},
      // Values of aggregations and generic functions.
      {"Min", "pemora_value"},
      {"Min", "col0"},
      {"Max", "col0"},
      {"List", "pemora_value"},
      {"If", "pemora_value"},
      {"Cast", "pemora_value"},
      {"Element", "pemora_value"},
      {"Concat", "pemora_value"},
      // Later positional columns.
      {"Range", "col1"},
      {"Num", "col1"},
      {"Str", "col1"},
      // Names compared exactly: case and length.
      {"num", "col0"},
      {"Nu", "col0"},
      {"Numb", "col0"},
      {"NUM", "col0"},
      {"ilike", "pemora_value"},
      {"Like ", "pemora_value"},
      {"", "pemora_value"},
      // Column names compared exactly.
      {"+", "lefty"},
      {"+", "righ"},
      {"+", "pemora_valu"},
      {"+", "pemora_values"},
      {"+", "Left"},
      {"+", ""},
      // User predicates.
      {"Person", "col0"},
      {"Person", "pemora_value"},
  };
  for (const auto& [name, column] : cases) {
    // The message names the pair, as in the listed cases.
    EXPECT_EQ(restriction(name, column), "") << name << " " << column;
  }
}

TEST(BuiltInRestrictions, TableSize) {
  // Guards against a lost or duplicated line in the data file: every listed pair, counted.
  int listed = 0;
  // The built-in names whose pairs are counted; a name left out of this list leaves its pairs out
  // of the total.
  for (const char* name : {"+",
                           "<",
                           ">",
                           "<=",
                           ">=",
                           "++",
                           "Num",
                           "Str",
                           "Range",
                           "Sum",
                           "%",
                           "*",
                           "-",
                           "/",
                           "^",
                           "Avg",
                           "Abs",
                           "Exp",
                           "Log",
                           "Pow",
                           "Div",
                           "Agg+",
                           "Size",
                           "Ceil",
                           "Sqrt",
                           "Count",
                           "Round",
                           "Floor",
                           "Trunc",
                           "Length",
                           "Strpos",
                           "ToInt64",
                           "ToFloat64",
                           "!",
                           "==",
                           "!=",
                           "&&",
                           "||",
                           "Like",
                           "ILike",
                           "IsNull",
                           "EndsWith",
                           "StartsWith",
                           "RegexpContains",
                           "Join",
                           "Lpad",
                           "Rpad",
                           "Trim",
                           "Upper",
                           "Lower",
                           "Substr",
                           "Format",
                           "Repeat",
                           "Replace",
                           "ToString",
                           "StringAgg",
                           "RegexpExtract",
                           "RegexpReplace",
                           "Element",
                           "Sort"}) {
    // Only these five columns are tried for each name, so a restriction under any other column
    // name is not counted.
    for (const char* column : {"left", "right", "col0", "col1", "pemora_value"}) {
      // Counts a pair once when it has a fixed type, whatever that type is.
      if (built_in_restrictions(name, column)) ++listed;
    }
  }
  // The total over every name and column tried above. Adding or dropping any restriction for these
  // names and columns changes it, even when the listed-pair test still passes.
  EXPECT_EQ(listed, 91);
}

}  // namespace
}  // namespace quorvel::compiler::type_inference
