// The shared tree walk: its order, the keys it shows, pruning, stopping, leaving, edits and depth.
#include "parser/walk.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "testing/json_reader.h"

namespace quorvel::parser {
namespace {

Json json(std::string_view text) { return quorvel::testing::JsonReader(text).read(); }

// One step of a walk as text: "key:kind" where a node is visited, "/key:kind" where it is left.
std::string step(std::string_view prefix, const Json& node, std::string_view key) {
  return std::string(prefix) + std::string(key) + ":" + std::string(node.kind_word());
}

constexpr std::string_view kTree = R"({"b": [1, {"a": "x"}], "a": {"c": null}})";

TEST(Walk, VisitsEachNodeBeforeItsChildrenInDocumentOrderWithItsKey) {
  const Json tree = json(kTree);
  std::vector<std::string> seen;
  EXPECT_FALSE(walk(
      tree, [&](const Json& node, std::string_view key) { seen.push_back(step("", node, key)); }));
  EXPECT_EQ(seen, (std::vector<std::string>{":object", "a:object", "c:null", "b:array", ":int",
                                            ":object", "a:string"}));
}

TEST(Walk, PruneLeavesChildrenOutAndStopEndsTheWalk) {
  struct Case {
    std::string_view prune;  // the key whose nodes answer Prune ("-": none)
    std::string_view stop;   // the key whose nodes answer Stop ("-": none)
    bool stopped;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"b", "-", false, {":object", "a:object", "c:null", "b:array"}},
      {"a", "-", false, {":object", "a:object", "b:array", ":int", ":object", "a:string"}},
      {"-", "c", true, {":object", "a:object", "c:null"}},
      // A pruned subtree cannot stop the walk.
      {"a", "c", false, {":object", "a:object", "b:array", ":int", ":object", "a:string"}},
  };
  const Json tree = json(kTree);
  for (const Case& c : cases) {
    std::vector<std::string> seen;
    const bool stopped = walk(tree, [&](const Json& node, std::string_view key) {
      seen.push_back(step("", node, key));
      if (key == c.stop) return Walk::Stop;
      return key == c.prune ? Walk::Prune : Walk::Descend;
    });
    EXPECT_EQ(stopped, c.stopped) << c.prune << " " << c.stop;
    EXPECT_EQ(seen, c.seen) << c.prune << " " << c.stop;
  }
}

TEST(Walk, LeavesEachNodeItDescendedIntoAfterItsChildren) {
  const Json tree = json(R"({"a": [1], "b": {"c": 2}})");
  std::vector<std::string> seen;
  walk(
      tree,
      [&](const Json& node, std::string_view key) {
        seen.push_back(step("", node, key));
        return key == "b" ? Walk::Prune : Walk::Descend;
      },
      [&](const Json& node, std::string_view key) { seen.push_back(step("/", node, key)); });
  EXPECT_EQ(seen, (std::vector<std::string>{":object", "a:array", ":int", "/:int", "/a:array",
                                            "b:object", "/:object"}));
}

TEST(Walk, EditsInPlaceAreSeenBelowTheEditedNode) {
  // The visitor replaces each {"x": ...} by its value and then walks what it put there.
  Json tree = json(R"([{"x": {"x": 1}}, {"y": {"x": 2}}])");
  walk(tree, [](Json& node) {
    while (node.is_object() && node.contains("x")) node = Json(node.at("x"));
  });
  EXPECT_EQ(tree, json(R"([1, {"y": 2}])"));
  // Pruning after a replacement leaves the new value unread.
  Json renamed = json(R"({"p": {"x": {"x": 3}}})");
  std::size_t visits = 0;
  walk(renamed, [&](Json& node) {
    ++visits;
    if (!node.is_object() || !node.contains("x")) return Walk::Descend;
    node = Json(node.at("x"));
    return Walk::Prune;
  });
  EXPECT_EQ(renamed, json(R"({"p": {"x": 3}})"));
  EXPECT_EQ(visits, 2u);
}

TEST(Walk, ObjectsOnlyAndAnyObject) {
  const Json tree = json(kTree);
  std::size_t objects = 0;
  walk_objects(tree, [&](const Json& node) {
    EXPECT_TRUE(node.is_object());
    ++objects;
  });
  EXPECT_EQ(objects, 3u);
  std::size_t tested = 0;
  EXPECT_TRUE(any_object(tree, [&](const Json& node) {
    ++tested;
    return node.contains("c");
  }));
  EXPECT_EQ(tested, 2u);  // the root holds no "c", its first child does and ends the walk
  EXPECT_FALSE(any_object(json("[1, [2, \"x\"]]"), [](const Json&) { return true; }));
}

TEST(Walk, DeepTreesNeedNoDeepStack) {
  constexpr std::size_t kDepth = 1'000'000;
  Json tree = Json::empty_object();
  for (std::size_t depth = 1; depth < kDepth; ++depth) {
    Json outer = Json::empty_array();
    outer.push_back(std::move(tree));
    tree = std::move(outer);
  }
  std::size_t nodes = 0;
  std::size_t left = 0;
  walk(tree, [&](const Json&) { ++nodes; }, [&](const Json&) { ++left; });
  EXPECT_EQ(nodes, kDepth);
  EXPECT_EQ(left, kDepth);
  EXPECT_TRUE(any_object(tree, [](const Json&) { return true; }));
}

}  // namespace
}  // namespace quorvel::parser
