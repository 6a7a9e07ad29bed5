// `Edge`, one constraint between two typed nodes, and `EdgeKey`, its identity inside a graph:
// the kind, the source bounds and the digests of the two nodes' display texts in either order.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>

#include "compiler/type_inference/expression.h"
#include "parser/json.h"

namespace quorvel::compiler::type_inference {

enum class EdgeKind : std::size_t {
  Equality = 0,     // left and right have the same type
  ListElement = 1,  // left is a list of the type of right
  Field = 2,        // left is a record with the field that right addresses, of right's type
  CallColumn = 3,   // left is a call's value node, right one of its columns; it only registers
                    // the columns it mentions, the solver skips it
  Comparable = 4,   // left and right are ordered or told apart: their types must meet, and
                    // neither is given the other's
};

struct Edge {
  EdgeKind kind = EdgeKind::Equality;
  std::int64_t start = 0;
  std::int64_t stop = 0;
  Expression left;
  Expression right;
  // Where a program wrote the constraint, for a mismatch to name when its bounds tell no place:
  // the rule and the expression (or conjunct) whose reading made the edge. Both belong to the
  // trees read, which outlive the solving.
  const parser::Json* rule = nullptr;
  const parser::Json* site = nullptr;
};

// A 128-bit digest of an expression's display text, ordered as an unsigned 128-bit number.
struct TextDigest {
  std::uint64_t high = 0;  // SipHash-1-3 of the text
  std::uint64_t low = 0;   // SipHash-1-3 of the byte 0x5A followed by the text

  friend auto operator<=>(const TextDigest&, const TextDigest&) = default;
};

[[nodiscard]] TextDigest text_digest(const Expression& expression);
// The same, the text written in `buffer` (its contents are dropped): a caller digesting many
// expressions keeps one buffer rather than allocating one for each.
[[nodiscard]] TextDigest text_digest(const Expression& expression, std::string& buffer);

// The text of the expression or conjunct an edge was written at, as the program wrote it (a call
// of a predicate, an equation and an inclusion from their parts); empty when it tells none.
[[nodiscard]] std::string site_text(const parser::Json& site);

struct EdgeKey {
  TextDigest smaller;
  TextDigest larger;
  std::int64_t start = 0;
  std::int64_t stop = 0;
  EdgeKind kind = EdgeKind::Equality;

  friend bool operator==(const EdgeKey&, const EdgeKey&) = default;
};

// Equal for two edges of one kind and bounds between the same two node texts, in either order.
[[nodiscard]] EdgeKey edge_key(const Edge& edge);
// The same, the texts written in `buffer` (as `text_digest` writes them).
[[nodiscard]] EdgeKey edge_key(const Edge& edge, std::string& buffer);

struct EdgeKeyHash {
  std::size_t operator()(const EdgeKey& key) const;
};

}  // namespace quorvel::compiler::type_inference
