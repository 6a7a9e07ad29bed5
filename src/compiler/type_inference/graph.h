// `TypesGraph`, the constraints of one rule (later of one predicate): its edges in the order
// they were added, each constraint once, and the predicate columns the edges mention.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "compiler/type_inference/edge.h"
#include "support/name_set.h"

namespace quorvel::compiler::type_inference {

class TypesGraph {
 public:
  // Adds the edge unless one with an equal key is there. The key compares node texts, not
  // types, and includes the bounds: one constraint written at two places gives two edges.
  void connect(Edge edge);
  // Connects each of the other graph's edges in its order.
  void merge(TypesGraph other);

  // Whether the edges mention column `column` of `predicate` through a PredicateAddressing node.
  [[nodiscard]] bool has_column(std::string_view predicate, std::string_view column) const;
  // The columns of `predicate` that the edges mention, or nullptr when they mention none.
  [[nodiscard]] const support::NameSet* columns(std::string_view predicate) const;

  [[nodiscard]] const std::vector<Edge>& edges() const { return edges_; }
  // The edges, taken out of a graph whose edges are no longer needed; its columns stay.
  [[nodiscard]] std::vector<Edge> take_edges() && { return std::move(edges_); }

 private:
  void register_column(const Expression& node);

  std::vector<Edge> edges_;
  std::unordered_set<EdgeKey, EdgeKeyHash> edge_keys_;
  // Sorted so that nothing read from the graph depends on hash order.
  std::map<std::string, support::NameSet, std::less<>> columns_;
  // Where the edges' keys are written, one buffer for all of them.
  std::string key_text_;
};

}  // namespace quorvel::compiler::type_inference
