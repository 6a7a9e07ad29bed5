// The suggestion of a close name: the candidate nearest a name by edit distance, searched for in
// two tries of the candidates' characters so that a search costs little however many there are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/name_set.h"

namespace quorvel::support {

// The names a suggestion is chosen from, held as two trees of their characters, one read from
// the front and one from the back, whose runs without a branch are one edge each. A name within
// d edits of another has at most d / 2 of them in its first half or in its second: the tree read
// from the front is searched with at most that many edits over the first half of the name, the
// other with as many over its second half. Where names branch most, near the trees' roots, a
// search thus follows a few branches only, however many names there are.
class Suggestions {
 public:
  explicit Suggestions(const NameSet& candidates);
  // `candidates` distinct and in byte order; the views are copied.
  explicit Suggestions(std::span<const std::string_view> candidates);

  // The candidate closest to `name` by edit distance over characters, at distance 1 up to a
  // third of the name's length (at least 1, at most `kMaxDistance`); among equally close ones a
  // name that begins with a letter, then the first in byte order. Not const: the search keeps
  // its rows of distances in buffers reused from one name to the next.
  [[nodiscard]] std::optional<std::string> closest(std::string_view name);

  // Past this many edits no name is suggested, however long: the search then costs the name's
  // length times this bound, not the product of the lengths compared. It binds only names of
  // more than 300 characters.
  static constexpr std::size_t kMaxDistance = 100;

 private:
  static constexpr std::uint32_t kNoName = static_cast<std::uint32_t>(-1);
  struct Node {
    // The edge from the parent: labels [label, label + length) of the tree's `labels`.
    std::uint32_t label = 0;
    std::uint32_t length = 0;
    // Nodes [first_child, first_child + child_count) of the tree, in order of their first
    // labels: a node's children stand next to one another.
    std::uint32_t first_child = 0;
    std::uint32_t child_count = 0;
    std::uint32_t name = kNoName;  // the candidate that ends here
    // The fewest and most characters of the names at or below the node.
    std::uint32_t shortest = kNoName;
    std::uint32_t longest = 0;
  };
  // A character is kept as its rank among the candidates' characters, one byte where there are
  // fewer than 256 of them (as good as always), else as itself; a query's character that no
  // candidate holds is one that matches none. Ranks keep the characters' order.
  template <class Label>
  struct Tree {
    std::vector<Node> nodes;  // breadth first
    // The edges' labels, in the order of the nodes: a node's children's edges are next to one
    // another, and each edge is read in one run.
    std::vector<Label> labels;
    std::vector<Label> firsts;  // each node's first label (none for the root)
  };
  template <class Label>
  struct Trees {
    Tree<Label> forward;
    Tree<Label> backward;
    std::vector<Label> query;
    std::vector<Label> reversed;
  };
  // One place of a search: its node, its depth in characters and its row of distances. The
  // rows of the places on the stack stand in `stack_rows_` in the order of the stack; a child
  // being gathered has its row at `row` times the row's length in `child_rows_`.
  struct Visit {
    std::size_t node;
    std::size_t depth;
    std::size_t row;
    std::size_t low;  // the row's smallest entry: no name below is closer
  };

  // Builds `tree` from each name's labels as the tree reads them: `readings[starts[i]...
  // starts[i + 1])` for name i.
  template <class Label>
  static void build(Tree<Label>& tree, const std::vector<Label>& readings,
                    const std::vector<std::size_t>& starts);
  template <class Label>
  void build_trees(Trees<Label>& trees, const std::vector<std::size_t>& starts);
  template <class Label>
  void search_both(Trees<Label>& trees, const std::vector<char32_t>& query);
  // Searches `tree` for names within `width` edits of `query` (read as the tree reads) with at
  // most half of the best distance's edits before its character `half`.
  template <class Label>
  void search(const Tree<Label>& tree, const std::vector<Label>& query, std::size_t half,
              std::size_t width);
  void consider(std::size_t candidate, std::size_t distance);
  [[nodiscard]] std::uint8_t rank(char32_t character) const;

  // The candidates' bytes one after another, in byte order of the names: name i is
  // [name_starts_[i], name_starts_[i + 1]).
  std::string text_;
  std::vector<std::size_t> name_starts_;
  std::vector<bool> letter_;  // whether name i begins with an ASCII letter
  // The candidates' characters in order, where there are fewer than 256: a rank indexes it.
  std::vector<char32_t> alphabet_;
  std::array<std::uint8_t, 128> ascii_ranks_{};
  bool narrow_ = true;
  Trees<std::uint8_t> narrow_trees_;
  Trees<char32_t> wide_trees_;

  // The search in progress and its buffers.
  std::size_t best_ = kNoName;
  std::size_t best_distance_ = 0;
  std::vector<char32_t> query_;
  std::vector<Visit> stack_;
  std::vector<std::uint8_t> stack_rows_;
  std::vector<Visit> children_;
  std::vector<std::uint8_t> child_rows_;
  std::vector<std::uint8_t> row_;   // the row of the place searched from
  std::vector<std::uint8_t> walk_;  // rows along an edge
  std::vector<std::uint8_t> step_;
  std::vector<std::size_t> matching_;
};

// `Suggestions(candidates).closest(name)`.
[[nodiscard]] std::optional<std::string> closest_match(std::string_view name,
                                                       const NameSet& candidates);

}  // namespace quorvel::support
