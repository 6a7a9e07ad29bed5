// Adding and merging constraints.
#include "compiler/type_inference/graph.h"

#include <utility>

namespace quorvel::compiler::type_inference {

void TypesGraph::connect(Edge edge) {
  if (!edge_keys_.insert(edge_key(edge, key_text_)).second) return;
  register_column(edge.left);
  register_column(edge.right);
  edges_.push_back(std::move(edge));
}

void TypesGraph::merge(TypesGraph other) {
  // An empty graph takes the other whole: connecting its distinct edges one by one would rebuild
  // the same keys and columns.
  if (edges_.empty() && edge_keys_.empty() && columns_.empty()) {
    *this = std::move(other);
    return;
  }
  // The other graph's keys and columns are rebuilt by connecting its edges.
  for (Edge& edge : other.edges_) connect(std::move(edge));
}

bool TypesGraph::has_column(std::string_view predicate, std::string_view column) const {
  auto entry = columns_.find(predicate);
  return entry != columns_.end() && entry->second.contains(column);
}

const support::NameSet* TypesGraph::columns(std::string_view predicate) const {
  auto entry = columns_.find(predicate);
  return entry != columns_.end() ? &entry->second : nullptr;
}

void TypesGraph::register_column(const Expression& node) {
  if (const auto* column = node.as<Expression::PredicateAddressing>()) {
    auto entry = columns_.find(column->predicate);
    if (entry == columns_.end()) entry = columns_.try_emplace(column->predicate).first;
    entry->second.insert(column->field);
  }
}

}  // namespace quorvel::compiler::type_inference
