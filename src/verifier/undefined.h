// The undefined-name check: every capitalised name that a statement uses as a predicate or calls
// as a function is defined by the program, built in or reserved; each other name is reported
// once, with a close defined or known name as a suggestion.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/json.h"
#include "verifier/reserved.h"

namespace quorvel::verifier {

struct UndefinedError {
  std::string name;
  std::string statement_text;  // kept, never shown
  std::optional<std::string> suggestion;
  bool is_function = false;
  // The imported file whose statement reads the predicate; empty for the main file.
  std::string file;

  [[nodiscard]] std::string text() const;
};

}  // namespace quorvel::verifier

namespace quorvel::verifier::undefined {

// Every function and operator name of every engine. Built on first use, once per process.
[[nodiscard]] const NameSet& builtin_function_names();

// The head names of the statements that are not annotations (the empty name included) and the
// predicates that @Make statements make.
[[nodiscard]] NameSet defined_predicates(const std::vector<const parser::Json*>& statements);

// Add the predicate names a body's atoms name, inside disjunctions and inside the combines of
// atoms' arguments and of unifications.
void collect_body_refs(const parser::Json& body, NameSet& names);
// Add the predicate names that the bodies of the combines inside `value` reference.
void collect_expr_refs(const parser::Json& value, NameSet& names);
// Add the names of every function call inside `value`.
void collect_calls(const parser::Json& value, NameSet& names);

// The names a suggestion is chosen from, held as two trees of their characters, one read from
// the front and one from the back, whose runs without a branch are one edge each. A name within
// d edits of another has at most d / 2 of them in its first half or in its second: the tree read
// from the front is searched with at most that many edits over the first half of the name, the
// other with as many over its second half. Where names branch most, near the trees' roots, a
// search thus follows a few branches only, however many names there are.
class Suggestions {
 public:
  explicit Suggestions(const NameSet& candidates);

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
  static constexpr std::size_t kNoName = static_cast<std::size_t>(-1);
  struct Node {
    // The edge from the parent: characters [from, to) of the tree's reading of `characters_`.
    std::size_t from = 0;
    std::size_t to = 0;
    // Nodes [first_child, first_child + child_count) of the tree, in order of their first
    // characters: a node's children stand next to one another.
    std::size_t first_child = 0;
    std::size_t child_count = 0;
    std::size_t name = kNoName;  // the candidate that ends here
    // The fewest and most characters of the names at or below the node.
    std::size_t shortest = kNoName;
    std::size_t longest = 0;
    char32_t first = 0;  // the edge's first character
  };
  struct Tree {
    // Read from the back, the tree's character k is `characters_`'s k-th from its end.
    bool backward = false;
    std::vector<Node> nodes;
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

  [[nodiscard]] char32_t character(const Tree& tree, std::size_t at) const {
    return tree.backward ? characters_[characters_.size() - 1 - at] : characters_[at];
  }
  // Builds `tree` from each name's [from, to) in its reading.
  void build(Tree& tree, const std::vector<std::pair<std::size_t, std::size_t>>& spans);
  // Searches `tree` for names within `width` edits of `query` (read as the tree reads) with at
  // most half of the best distance's edits before its character `half`.
  void search(const Tree& tree, const std::vector<char32_t>& query, std::size_t half,
              std::size_t width);
  void consider(std::size_t candidate, std::size_t distance);

  std::vector<std::string> names_;  // in byte order
  // Every candidate's characters, one after another: the edges' labels.
  std::vector<char32_t> characters_;
  // A few nodes per name, however long: a tree of a node per character was mostly nodes of one
  // child, each a cache miss to a search.
  Tree forward_;
  Tree backward_;

  // The search in progress and its buffers.
  std::size_t best_ = kNoName;
  std::size_t best_distance_ = 0;
  std::vector<char32_t> query_;
  std::vector<char32_t> reversed_;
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

// Errors by statement in program order; within one its predicates, then its functions, each in
// byte order of the names.
// `file_of` names the imported file a statement was read from (null for the main file's).
using FileOf = std::function<const std::string*(const parser::Json& statement)>;
[[nodiscard]] std::vector<UndefinedError> check_undefined(
    const std::vector<const parser::Json*>& statements, const FileOf& file_of = {});

}  // namespace quorvel::verifier::undefined
