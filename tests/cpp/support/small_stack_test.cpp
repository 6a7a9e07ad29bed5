// The stack the tree walks keep their pending nodes on: last in, first out across the border
// between its inline entries and the ones that overflow to the heap.
#include "support/small_stack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::support {
namespace {

TEST(SmallStack, LastInFirstOutAcrossTheInlineBorder) {
  // Sizes below, at and past the inline room; each is filled, then popped half way, refilled
  // past the border again and emptied, against a vector doing the same.
  for (std::size_t count : {0u, 1u, 3u, 4u, 5u, 9u, 40u}) {
    SmallStack<std::string, 4> stack;
    std::vector<std::string> expected;
    auto push = [&](std::size_t value) {
      stack.push_back(std::to_string(value));
      expected.push_back(std::to_string(value));
    };
    auto pop = [&] {
      ASSERT_FALSE(stack.empty());
      EXPECT_EQ(stack.back(), expected.back()) << "count " << count;
      stack.pop_back();
      expected.pop_back();
    };
    for (std::size_t i = 0; i < count; ++i) push(i);
    EXPECT_EQ(stack.size(), count);
    for (std::size_t i = 0; i < count / 2; ++i) pop();
    for (std::size_t i = 0; i < count; ++i) push(100 + i);
    EXPECT_EQ(stack.size(), expected.size());
    while (!expected.empty()) pop();
    EXPECT_TRUE(stack.empty());
  }
}

}  // namespace
}  // namespace quorvel::support
