// Predicates that still read themselves once recursion is unfolded and functors are applied: no
// SQL computes them (a WITH clause or table would read itself), so a request that reaches one is
// refused with the cycle named, instead of SQL that every engine refuses.
#include "compiler/functors/recursions_left.h"

#include <algorithm>
#include <deque>
#include <ranges>

#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/walk.h"
#include "support/strongly_connected.h"
#include "support/text.h"

namespace quorvel::compiler::functors {

using parser::Json;

namespace {

using Graph = DependencyMap;

// The predicates a rule reads: every name in its body and head record, but for predicates passed
// as values, which are no reads.
void add_reads(const Json& rule, NameSet& reads) {
  auto collect = [&](const Json& tree) {
    parser::walk(tree, [&](const Json& node, std::string_view key) {
      if (key == keys::kThePredicate) return parser::Walk::Prune;
      if (node.is_object()) {
        const Json* name = node.find(keys::kPredicateName);
        if (name != nullptr && name->is_str()) reads.insert(name->as_str());
      }
      return parser::Walk::Descend;
    });
  };
  if (const Json* body = rule.find(keys::kBody)) collect(*body);
  if (const Json* record = rule.at(keys::kHead).find(keys::kRecord)) collect(*record);
}

// The shortest way from `start` back to itself inside `members`, `start` first and last.
std::vector<std::string> cycle_through(const std::string& start, const NameSet& members,
                                       const Graph& reads) {
  std::map<std::string, std::string, std::less<>> came_from;
  std::deque<std::string> queue{start};
  while (!queue.empty()) {
    std::string node = std::move(queue.front());
    queue.pop_front();
    for (const std::string& next : reads.at(node)) {
      if (!members.contains(next)) continue;
      if (next == start) {
        std::vector<std::string> path{start};
        for (std::string at = node; at != start; at = came_from.at(at)) path.push_back(at);
        path.push_back(start);
        std::reverse(path.begin() + 1, path.end() - 1);
        return path;
      }
      if (came_from.try_emplace(next, node).second) queue.push_back(next);
    }
  }
  return {start, start};
}

RecursionLeft left_recursion(NameSet members, const Graph& reads, const NameSet& made_by_functors,
                             const RecursionDepths& depths) {
  // The cycle starts at the predicate the user wrote @Recursive for, else at one of the user's
  // own predicates rather than one a functor application made.
  const std::string* unfolded_never = nullptr;
  const std::string* made = nullptr;
  const std::string* own = nullptr;
  for (const std::string& member : members) {
    auto depth = depths.find(member);
    if (unfolded_never == nullptr && depth != depths.end() && depth->second == 0) {
      unfolded_never = &member;
    }
    if (made_by_functors.contains(member)) {
      if (made == nullptr) made = &member;
    } else if (own == nullptr) {
      own = &member;
    }
  }
  const std::string* start =
      unfolded_never != nullptr ? unfolded_never : (own != nullptr ? own : &*members.begin());
  const std::string cycle = support::join(cycle_through(*start, members, reads), " -> ");
  const std::string message = "Predicate '" + *start + "' reads itself (" + cycle + ")";
  if (unfolded_never != nullptr) {
    CompileError error(message + ", and @Recursive(" + *unfolded_never +
                       ", 0) leaves this recursion in place, which SQL cannot compute. "
                       "@Recursive(" +
                       *unfolded_never +
                       "): the depth is a whole number of steps, 1 or more, or -1 to recurse "
                       "until nothing changes.");
    return {std::move(members), std::move(error), false};
  }
  if (made != nullptr) {
    CompileError error(
        message + " through '" + *made +
        "', which a functor application makes. Recursion is unfolded before functors are "
        "applied, so this one is left in place, which SQL cannot compute: write the recursion in "
        "rules of its own, or apply the functor to predicates outside the cycle.");
    return {std::move(members), std::move(error), true};
  }
  CompileError error(message + ", a recursion left in place, which SQL cannot compute.");
  return {std::move(members), std::move(error), false};
}

}  // namespace

RecursionsLeft recursions_left(const std::vector<Json>& statements, const NameSet& made_by_functors,
                               const RecursionDepths& depths) {
  Graph reads;
  for (const Json& statement : statements) {
    const std::string& head = parser::head_predicate_name(statement);
    if (head.starts_with('@')) continue;
    add_reads(statement, reads[head]);
  }
  auto defined_successors = [&reads](std::string_view node) {
    std::vector<std::string_view> successors;
    for (const std::string& next : reads.find(node)->second) {
      if (reads.contains(next)) successors.push_back(next);
    }
    return successors;
  };
  RecursionsLeft left;
  Graph readers;  // the reverse of `reads`, made once a cycle is found
  for (const auto& component : support::strongly_connected_components<std::string_view>(
           std::views::keys(reads), defined_successors)) {
    const bool cyclic =
        component.size() > 1 || reads.find(component.front())->second.contains(component.front());
    if (!cyclic) continue;
    if (readers.empty()) {
      for (const auto& [reader, read] : reads) {
        for (const std::string& name : read) readers[name].insert(reader);
      }
    }
    const RecursionLeft& cycle = left.cycles.emplace_back(left_recursion(
        NameSet(component.begin(), component.end()), reads, made_by_functors, depths));
    // Every predicate that reads the cycle, through any number of others, is refused with it.
    std::vector<std::string> to_visit(cycle.members.begin(), cycle.members.end());
    for (const std::string& member : cycle.members) left.readers.try_emplace(member, cycle.error);
    while (!to_visit.empty()) {
      std::string node = std::move(to_visit.back());
      to_visit.pop_back();
      auto found = readers.find(node);
      if (found == readers.end()) continue;
      for (const std::string& reader : found->second) {
        if (left.readers.try_emplace(reader, cycle.error).second) to_visit.push_back(reader);
      }
    }
  }
  return left;
}

}  // namespace quorvel::compiler::functors
