// The dependency graph of a program's rules, its strongly connected components, and the
// stratification check: no predicate may depend on itself through a negation.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "parser/json.h"

namespace quorvel::verifier {

struct StratificationError {
  std::vector<std::string> cycle;  // the members of one component, in the component's order

  [[nodiscard]] std::string text() const;
};

}  // namespace quorvel::verifier

namespace quorvel::verifier::stratification {

// One call of a predicate by a rule's body.
struct DepEdge {
  std::string from;  // the head of the calling rule
  std::string to;    // the called name as written
  bool negated = false;
};

// Predicate name -> its successors (name, negated) in edge order. Keys iterate in byte order,
// which fixes the order in which the component search takes its roots.
using DepGraph = std::map<std::string, std::vector<std::pair<std::string, bool>>, std::less<>>;
using Component = std::vector<std::string>;

// The edges of one rule in order: its body's calls, those inside a negation marked negated.
[[nodiscard]] std::vector<DepEdge> extract_deps(const parser::Json& rule);
// The positive and the negated walk over a body, appending edges from `head`.
void collect_deps_from_conjunction(const parser::Json& body, const std::string& head,
                                   std::vector<DepEdge>& edges);
void collect_deps_from_conjunction_negated(const parser::Json& body, const std::string& head,
                                           std::vector<DepEdge>& edges);

[[nodiscard]] DepGraph build_graph(const std::vector<DepEdge>& edges);
[[nodiscard]] DepGraph build_dep_graph(const std::vector<const parser::Json*>& rules);

// Tarjan's components, roots taken in byte order: each comes after every component it reaches;
// within one the names stand in pop order (the search's entry into the component last). A name
// without an entry has no successors.
[[nodiscard]] std::vector<Component> tarjan(const DepGraph& graph);

// Whether a component is a cycle: two or more names, or one name with an edge to itself.
[[nodiscard]] bool is_cyclic(const DepGraph& graph, const Component& component);

[[nodiscard]] std::optional<StratificationError> check_stratification(
    const std::vector<const parser::Json*>& rules);

}  // namespace quorvel::verifier::stratification
