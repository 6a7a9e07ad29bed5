// The dependency graph, its components, and the check for a cycle that runs through a negation.
#include "verifier/stratification.h"

#include <algorithm>
#include <ranges>
#include <set>

#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/rewrite.h"
#include "support/strongly_connected.h"
#include "verifier/errors.h"
#include "verifier/tree.h"

namespace quorvel::verifier {

// The members are joined with " -> ", so {"A", "B"} becomes "A -> B" in the "negative_cycle"
// message.
std::string StratificationError::text() const {
  return message("negative_cycle", {join(cycle, " -> ")});
}

}  // namespace quorvel::verifier

namespace quorvel::verifier::stratification {
namespace {

using parser::Json;

// One pending list of conjuncts on the walk's explicit stack: `next` indexes the next conjunct to
// visit, and `negated` says whether these conjuncts lie inside a negation, which every edge taken
// from them carries.
struct BodyWalk {
  Conjuncts conjuncts;
  bool negated;
  std::size_t next = 0;
};

void push_body(const Json& body, bool negated, std::vector<BodyWalk>& stack) {
  stack.push_back({body_conjuncts(body), negated});
}

// The bodies of the combines that stand directly in the arguments of an "IsNull" call.
std::vector<const Json*> negated_bodies(const Json& call) {
  std::vector<const Json*> bodies;
  // An entry whose value is not an expression holding a combine with a body is skipped, so an
  // IsNull argument of any other shape adds no body.
  for (const Json& entry : field_entries(call)) {
    const Json* value = entry.find(keys::kValue);
    const Json* expression = value == nullptr ? nullptr : value->find(keys::kExpression);
    const Json* combine = expression == nullptr ? nullptr : expression->find(keys::kCombine);
    const Json* body = combine == nullptr ? nullptr : combine->find(keys::kBody);
    if (body != nullptr) bodies.push_back(body);
  }
  return bodies;
}

// Both walks: conjuncts in order, a negation's body and a disjunction's disjuncts walked in
// place before the conjuncts after them.
void collect_deps(const Json& body, bool negated, const std::string& head,
                  std::vector<DepEdge>& edges) {
  std::vector<BodyWalk> stack;
  push_body(body, negated, stack);
  while (!stack.empty()) {
    BodyWalk& top = stack.back();
    if (top.next == top.conjuncts.size()) {
      stack.pop_back();
      continue;
    }
    // `next` is advanced before anything is pushed, so once the pushed bodies are walked the walk
    // resumes at the following conjunct.
    const Json& conjunct = top.conjuncts[top.next++];
    // Copied out of `top` here because the pushes below may reallocate the stack and leave `top`
    // dangling.
    const bool in_negation = top.negated;
    require_object(conjunct);
    if (const Json* predicate = conjunct.find(keys::kPredicate)) {
      const std::string& name = predicate->at(keys::kPredicateName).as_str();
      // Outside a negation, an IsNull call stands for the negation of the combines in its
      // arguments: no edge to IsNull is made, and their bodies are walked as negated. Inside a
      // negation it is an ordinary call.
      if (in_negation || name != "IsNull") {
        edges.push_back({head, name, in_negation});
        continue;
      }
      std::vector<const Json*> bodies = negated_bodies(*predicate);
      // The bodies are pushed last to first so that the first is on top and is walked first: for
      // bodies B1 and B2, B2 is pushed, then B1, and B1's edges come out first.
      for (auto it = bodies.rbegin(); it != bodies.rend(); ++it) push_body(**it, true, stack);
    } else if (const Json* disjunction = conjunct.find(keys::kDisjunction)) {
      // The alternatives keep the current negation. A conjunct that is neither a predicate nor a
      // disjunction gives no edge.
      Conjuncts disjuncts = disjuncts_of(*disjunction);
      for (auto it = disjuncts.rbegin(); it != disjuncts.rend(); ++it) {
        stack.push_back({disjunct_conjuncts(*it), in_negation});
      }
    }
  }
}

}  // namespace

void collect_deps_from_conjunction(const Json& body, const std::string& head,
                                   std::vector<DepEdge>& edges) {
  collect_deps(body, false, head, edges);
}

void collect_deps_from_conjunction_negated(const Json& body, const std::string& head,
                                           std::vector<DepEdge>& edges) {
  collect_deps(body, true, head, edges);
}

std::vector<DepEdge> extract_deps(const Json& rule) {
  const std::string& head = parser::head_predicate_name(rule);
  std::vector<DepEdge> edges;
  // A rule with no body gives no edges.
  if (const Json* body = rule.find(keys::kBody)) collect_deps_from_conjunction(*body, head, edges);
  return edges;
}

DepGraph build_graph(const std::vector<DepEdge>& edges) {
  DepGraph graph;
  for (const DepEdge& edge : edges) {
    // Duplicate edges are kept. The callee also gets its own key, so that a name no rule heads is
    // still a node that the component search takes as a root.
    graph[edge.from].emplace_back(edge.to, edge.negated);
    graph.try_emplace(edge.to);
  }
  return graph;
}

DepGraph build_dep_graph(const std::vector<const Json*>& rules) {
  std::vector<DepEdge> edges;
  for (const Json* rule : rules) {
    for (DepEdge& edge : extract_deps(*rule)) edges.push_back(std::move(edge));
  }
  return build_graph(edges);
}

std::vector<Component> tarjan(const DepGraph& graph) {
  auto successors = [&graph](std::string_view name) {
    std::vector<std::string_view> next;
    if (auto node = graph.find(name); node != graph.end()) {
      for (const auto& [to, negated] : node->second) next.push_back(to);
    }
    return next;
  };
  std::vector<Component> components;
  // The roots come from the graph's keys, so they are taken in byte order.
  for (const auto& members : support::strongly_connected_components<std::string_view>(
           std::views::keys(graph), successors)) {
    components.emplace_back(members.begin(), members.end());
  }
  return components;
}

bool is_cyclic(const DepGraph& graph, const Component& component) {
  // Two or more names in one component reach one another. A single name is a cycle only through an
  // edge to itself: `A :- ~A` gives the negated edge A -> A.
  if (component.size() >= 2) return true;
  if (component.empty()) return false;
  auto node = graph.find(component.front());
  if (node == graph.end()) return false;
  return std::any_of(node->second.begin(), node->second.end(), [&component](const auto& successor) {
    return successor.first == component.front();
  });
}

namespace {

// The members of a cycle as the user wrote them: the auxiliary predicate of an aggregation over
// several bodies is that aggregation, named once.
std::vector<std::string> written_members(const Component& component) {
  std::vector<std::string> names;
  for (const std::string& member : component) {
    // The auxiliary name is mapped to the written predicate; duplicates are dropped and the
    // first-seen order is kept.
    std::string name(parser::split_predicate_name(member));
    if (std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

std::optional<StratificationError> check_stratification(const std::vector<const Json*>& rules) {
  std::vector<DepEdge> edges;
  for (const Json* rule : rules) {
    for (DepEdge& edge : extract_deps(*rule)) edges.push_back(std::move(edge));
  }
  // Only a negated call can close a cycle through a negation: without one the graph is not built.
  if (std::ranges::none_of(edges, &DepEdge::negated)) return std::nullopt;
  const DepGraph graph = build_graph(edges);
  for (const Component& component : tarjan(graph)) {
    if (!is_cyclic(graph, component)) continue;
    std::set<std::string_view> members(component.begin(), component.end());
    // A cyclic component fails only when a negated edge has both ends in it, so a cycle made only
    // of positive calls passes. The first failing component in tarjan's order is the one reported.
    for (const DepEdge& edge : edges) {
      if (edge.negated && members.contains(edge.from) && members.contains(edge.to)) {
        return StratificationError{written_members(component)};
      }
    }
  }
  return std::nullopt;
}

}  // namespace quorvel::verifier::stratification
