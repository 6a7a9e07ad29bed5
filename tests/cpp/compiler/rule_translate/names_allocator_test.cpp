// Table aliases and internal variables from NamesAllocator; the insertion-ordered map; the test
// that tells internal variables from the user's.
#include "compiler/rule_translate/names_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compiler/rule_translate/insertion_ordered_map.h"
#include "compiler/rule_translate/logical_variable.h"

namespace quorvel::compiler::rule_translate {
namespace {

// Allocates one alias per hint, in order, on the one allocator passed in, so each hint sees every
// name the earlier hints took; the result is in hint order.
std::vector<std::string> aliases(NamesAllocator& names,
                                 const std::vector<std::optional<std::string>>& hints) {
  std::vector<std::string> result;
  for (const auto& hint : hints) result.push_back(names.alloc_table(hint));
  return result;
}

TEST(NamesAllocator, TableAliasesFromHints) {
  struct Case {
    std::vector<std::optional<std::string>> hints;
    std::vector<std::string> expected;
  };
  // A hint of 100 letters falls back to a bare "t_N", while the row with 99 letters keeps its hint
  // as it is.
  const std::string long_hint(100, 'a');
  // Worked rows: a repeated "Employee" becomes "t_0_Employee"; "." and "/" become "_" while "-" is
  // dropped; "2021Sales", "select" and "Order" are all prefixed; "Name" is prefixed because it
  // matches the column "name" apart from case; empty, non-ASCII, absent and "-" hints give only
  // "t_N". The counter goes up with every alias that is built from it.
  const Case cases[] = {
      {{"Employee", "Employee"}, {"Employee", "t_0_Employee"}},
      {{"my.data/set", "Sales-2021"}, {"my_data_set", "Sales2021"}},
      {{"2021Sales", "select", "Order"}, {"t_0_2021Sales", "t_1_select", "t_2_Order"}},
      {{"Name", "name_x"}, {"t_0_Name", "name_x"}},
      {{long_hint, "\xC3\xA9", std::nullopt, "", "-"}, {"t_0", "t_1", "t_2", "t_3", "t_4"}},
      {{std::string(99, 'b')}, {std::string(99, 'b')}},
      // A hint that looks like a templated name: the counter moves past names already given.
      {{"t_0", std::nullopt, "t_0", "t_2_t_0", "t_0"},
       {"t_0", "t_1", "t_2_t_0", "t_3_t_2_t_0", "t_4_t_0"}},
  };
  // A fresh allocator per row, so each row's counter starts at 0; the column names must be set
  // before the first alias is allocated.
  for (const Case& row : cases) {
    NamesAllocator names;
    names.column_names = {"name"};
    EXPECT_EQ(aliases(names, row.hints), row.expected) << row.expected.front();
  }
}

TEST(NamesAllocator, CountersRunOnAcrossUses) {
  NamesAllocator names;
  EXPECT_EQ(names.alloc_table("Employee"), "Employee");
  // A hint used unchanged does not move table_count; only the templated alias does.
  EXPECT_EQ(names.table_count, 0u);
  EXPECT_EQ(names.alloc_table("Employee"), "t_0_Employee");
  EXPECT_EQ(names.table_count, 1u);
  // Variables have a counter of their own, "x_N", separate from the table counter.
  EXPECT_EQ(names.alloc_variable(), "x_0");
  EXPECT_EQ(names.alloc_variable(), "x_1");
  EXPECT_EQ(names.var_count, 2u);
  // allocated_tables holds every alias given out, kept hints and templated ones alike.
  EXPECT_EQ(names.allocated_tables, (support::NameSet{"Employee", "t_0_Employee"}));

  NamesAllocator fresh;
  EXPECT_EQ(fresh.alloc_variable(), "x_0");
  EXPECT_EQ(fresh.alloc_table("Employee"), "Employee");
}

// Only "x_" followed by digits, or by nothing, counts as internal; a capital "X", a "y" or a
// doubled "xx" prefix stays the user's.
TEST(LogicalVariable, InternalNamesAreNotTheUsers) {
  for (const char* name : {"x", "y_1", "X_1", "", "xx_1"}) {
    EXPECT_TRUE(LogicalVariable::of(name, "P").is_user_variable) << name;
  }
  for (const char* name : {"x_3", "x_"}) {
    EXPECT_FALSE(LogicalVariable::of(name, "P").is_user_variable) << name;
  }
  EXPECT_EQ(LogicalVariable::of("x_3", "P"), (LogicalVariable{"x_3", "P", false}));
}

// Assigning to a key that is already present keeps its first position and replaces its value.
// erase reports whether the key was there, a key inserted again after an erase goes to the end,
// find gives nullptr for an absent key, and key_at indexes by position.
TEST(InsertionOrderedMap, KeepsFirstInsertionOrder) {
  InsertionOrderedMap<std::string, int> map;
  map.insert_or_assign("b", 1);
  map.insert_or_assign("a", 2);
  map.insert_or_assign("c", 3);
  map.insert_or_assign("b", 4);
  std::vector<std::pair<std::string, int>> entries(map.begin(), map.end());
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, int>>{{"b", 4}, {"a", 2}, {"c", 3}}));

  EXPECT_TRUE(map.erase("a"));
  EXPECT_FALSE(map.erase("a"));
  map.insert_or_assign("a", 5);
  entries.assign(map.begin(), map.end());
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, int>>{{"b", 4}, {"c", 3}, {"a", 5}}));
  EXPECT_EQ(*map.find("c"), 3);
  EXPECT_EQ(map.find("d"), nullptr);
  EXPECT_EQ(map.key_at(2), "a");
}

// Past the first table of slots, with keys of two texts that share their parts, entries erased
// and the last ones cut off: every key found at its place in insertion order, no other found.
TEST(InsertionOrderedMap, FindsEveryKeyAcrossGrowthErasureAndTruncation) {
  using Column = std::pair<std::string, std::string>;
  InsertionOrderedMap<Column, int> map;
  std::vector<std::pair<Column, int>> expected;
  // The table text repeats every 7 indices while the column text is unique, so many keys share one
  // part; e.g. column(8) is {"t1", "c8"} and column(1) is {"t1", "c1"}.
  auto column = [](int i) { return Column{"t" + std::to_string(i % 7), "c" + std::to_string(i)}; };
  // Checks the size, then the position and value of each expected entry, then that contains is
  // true for exactly the kept keys among column(0) to column(upto-1). A failed ASSERT leaves only
  // this lambda.
  auto agrees = [&](int upto) {
    ASSERT_EQ(map.size(), expected.size());
    for (std::size_t position = 0; position < expected.size(); ++position) {
      EXPECT_EQ(map.position_of(expected[position].first), position);
      EXPECT_EQ(*map.find(expected[position].first), expected[position].second);
    }
    for (int i = 0; i < upto; ++i) {
      const bool kept =
          std::ranges::any_of(expected, [&](const auto& e) { return e.first == column(i); });
      EXPECT_EQ(map.contains(column(i)), kept) << i;
    }
  };
  // 1000 insertions take the map past its first table of slots.
  for (int i = 0; i < 1000; ++i) {
    map.insert_or_assign(column(i), i);
    expected.emplace_back(column(i), i);
  }
  map.insert_or_assign(column(10), -10);
  expected[10].second = -10;
  // Passing 1001 also probes column(1000), which was never inserted.
  agrees(1001);
  // Erases the first, a middle, the last and an early key; the later entries must move down one
  // position for each erase before them.
  for (int i : {0, 500, 999, 3}) {
    EXPECT_TRUE(map.erase(column(i)));
    std::erase_if(expected, [&](const auto& e) { return e.first == column(i); });
  }
  agrees(1001);
  // Keeps only the first 40 entries; every key beyond them must stop being found.
  map.truncate(40);
  expected.resize(40);
  agrees(1001);
  // column(999), erased earlier, comes back at the end, at position 40.
  map.insert_or_assign(column(999), 1);
  expected.emplace_back(column(999), 1);
  agrees(1001);
}

}  // namespace
}  // namespace quorvel::compiler::rule_translate
