// The flat table of names: against a std::map filled alike, across its growth, with names that
// share their prefixes, the empty name and names absent from it.
#include "support/name_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quorvel::support {
namespace {

TEST(NameTable, AgreesWithAnOrderedMapAcrossGrowth) {
  for (std::size_t count : {0u, 1u, 8u, 9u, 17u, 1000u}) {
    NameTable<std::vector<int>> table;
    std::map<std::string, std::vector<int>> expected;
    std::vector<std::vector<int>*> made;       // entries must stay where they were made
    std::vector<const std::string*> interned;  // and so must their names
    for (std::size_t i = 0; i < count; ++i) {
      // Two new names a step: a numbered one and a run of one letter, the empty name first.
      for (std::string name : {"x_" + std::to_string(i), std::string(i, 'a')}) {
        made.push_back(&table[name]);
        interned.push_back(&table.intern(name));
        made.back()->push_back(static_cast<int>(i));
        expected[name].push_back(static_cast<int>(i));
      }
    }
    EXPECT_EQ(table.size(), expected.size()) << "count " << count;
    std::size_t k = 0;
    for (std::size_t i = 0; i < count; ++i) {
      for (std::string name : {"x_" + std::to_string(i), std::string(i, 'a')}) {
        const std::vector<int>* found = table.find(name);
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(*found, expected[name]) << name;
        EXPECT_EQ(found, made[k]) << name;
        EXPECT_EQ(&table.intern(name), interned[k]) << name;
        EXPECT_EQ(*interned[k++], name);
      }
    }
    for (std::string absent : {std::string("x_"), "x_" + std::to_string(count),
                               std::string(count, 'a'), std::string("b")}) {
      EXPECT_EQ(table.find(absent), nullptr) << "count " << count << ", " << absent;
    }
    // A name interned is one entry more, empty.
    EXPECT_EQ(table.intern("b"), "b");
    EXPECT_EQ(table.size(), expected.size() + 1);
    EXPECT_TRUE(table.find("b")->empty());
  }
}

}  // namespace
}  // namespace quorvel::support
