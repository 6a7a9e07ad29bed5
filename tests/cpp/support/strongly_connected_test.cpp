#include "support/strongly_connected.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace quorvel::support {
namespace {

using Components = std::vector<std::vector<int>>;

Components components_of(const std::vector<int>& roots,
                         const std::map<int, std::vector<int>>& edges) {
  return strongly_connected_components<int>(roots, [&edges](int node) {
    auto found = edges.find(node);
    return found == edges.end() ? std::vector<int>{} : found->second;
  });
}

TEST(StronglyConnectedComponents, ComeAfterWhatTheyReachInSearchOrder) {
  struct Case {
    std::vector<int> roots;
    std::map<int, std::vector<int>> edges;
    Components expected;
  };
  const Case cases[] = {
      // Members stand in the order the search leaves them; the first entered comes last.
      {{1}, {{1, {2}}, {2, {3}}, {3, {1}}}, {{3, 2, 1}}},
      {{1, 4}, {{1, {2}}, {2, {1, 3}}, {3, {3}}, {4, {5}}}, {{3}, {2, 1}, {5}, {4}}},
      // A root reached from an earlier one is not searched again.
      {{1, 2}, {{1, {2}}}, {{2}, {1}}},
      // Successors are followed in their order; a node without edges is a component of its own.
      {{1}, {{1, {3, 2}}, {2, {3}}}, {{3}, {2}, {1}}},
      {{}, {{1, {1}}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(components_of(c.roots, c.edges), c.expected);
}

TEST(StronglyConnectedComponents, LongChainsNeedNoDeepStack) {
  const int length = 300000;
  std::map<int, std::vector<int>> edges;
  for (int i = 0; i < length; ++i) edges[i] = {i + 1};
  edges[length] = {0};
  const Components components = components_of({0}, edges);
  ASSERT_EQ(components.size(), 1u);
  EXPECT_EQ(components[0].size(), static_cast<std::size_t>(length + 1));
  EXPECT_EQ(components[0].back(), 0);
}

}  // namespace
}  // namespace quorvel::support
