// The functor index: rules by predicate, dependency sets (transitive sets by strongly connected
// components), constants and iteration companions.
#include "compiler/functors/functors.h"

#include <algorithm>
#include <cstdint>
#include <ranges>

#include "compiler/functors/diagnostics.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "support/strongly_connected.h"

namespace quorvel::compiler::functors {

using parser::Json;

// Indexes every rule by head predicate, then builds each defined predicate's direct set from its
// own rules' bodies and head records. Recording the initial count after indexing makes it equal
// the number of rules passed in.
Functors::Functors(std::vector<Json> rules) : rules_(std::move(rules)) {
  index_new_rules();
  initial_rule_count_ = rules_.size();
  for (const std::string& name : defined_predicates_) {
    set_direct_args(name, build_direct_args_of_predicate(name));
  }
}

// Takes the direct sets as given instead of building them from the rules, so only names that are
// keys of `direct_args` get a direct set here.
Functors::Functors(std::vector<Json> rules, DependencyMap direct_args) : rules_(std::move(rules)) {
  index_new_rules();
  initial_rule_count_ = rules_.size();
  for (auto& [name, direct] : direct_args) set_direct_args(name, std::move(direct));
}

// Keeps `users_` as the reverse of `direct_args_`: `name` is first removed from the users of its
// old targets, so replacing a set leaves no stale reverse edges. Every target's length is also
// recorded in `read_name_lengths_`.
void Functors::set_direct_args(const std::string& name, NameSet direct) {
  if (auto old = direct_args_.find(name); old != direct_args_.end()) {
    for (const std::string& target : old->second) users_[target].erase(name);
  }
  for (const std::string& target : direct) {
    users_[target].insert(name);
    read_name_lengths_.insert(target.size());
  }
  direct_args_[name] = std::move(direct);
}

// Walks `users_` with a worklist and returns every predicate that reaches `target` through direct
// sets. For example, with A using B and B using C, `reaching("C")` is {B, A}. `target` itself is
// included only if it lies on a cycle through itself.
NameSet Functors::reaching(std::string_view target) const {
  NameSet found;
  std::vector<std::string_view> to_visit{target};
  while (!to_visit.empty()) {
    auto users = users_.find(to_visit.back());
    to_visit.pop_back();
    if (users == users_.end()) continue;
    for (const std::string& user : users->second) {
      if (found.insert(user).second) to_visit.push_back(user);
    }
  }
  return found;
}

// Only edges between predicates that have a direct set count. A cycle is either a component of two
// or more predicates or a single predicate that names itself.
bool Functors::has_cycle() const {
  auto successors = [&](std::string_view node) {
    std::vector<std::string_view> defined;
    for (const std::string& successor : direct_args_.find(node)->second) {
      if (direct_args_.contains(successor)) defined.push_back(successor);
    }
    return defined;
  };
  for (const auto& component : support::strongly_connected_components<std::string_view>(
           std::views::keys(direct_args_), successors)) {
    if (component.size() > 1 ||
        direct_args_.find(component.front())->second.contains(component.front())) {
      return true;
    }
  }
  return false;
}

// Returns the union of the direct arguments of every rule whose head is `name`, or an empty set
// for a predicate with no rules.
NameSet Functors::build_direct_args_of_predicate(std::string_view name) const {
  NameSet direct;
  auto found = predicate_rules_.find(name);
  if (found == predicate_rules_.end()) return direct;
  for (std::size_t position : found->second) add_direct_args(rules_[position], direct);
  return direct;
}

// Collects predicate names from the rule body and, when the head is an object holding a record,
// from that record as well.
void add_direct_args(const Json& rule, NameSet& direct) {
  if (const Json* body = rule.find(keys::kBody)) direct.merge(extract_predicate_names(*body));
  if (const Json* head = rule.find(keys::kHead); head != nullptr && head->is_object()) {
    if (const Json* record = head->find(keys::kRecord)) {
      direct.merge(extract_predicate_names(*record));
    }
  }
}

void Functors::complete_args_from(const std::string& start) const {
  // The components of the predicates reachable from `start` without a transitive set; predicates
  // that have one are ends whose sets are taken whole. A component comes after every component
  // it reaches, so each set is the union over the component's edges of the target and its set.
  auto is_pending = [&](std::string_view name) {
    return direct_args_.contains(name) && !args_.contains(name);
  };
  // Returns at once when `start` already has a transitive set or has no direct set.
  if (!is_pending(start)) return;
  auto pending_successors = [&](std::string_view node) {
    std::vector<std::string_view> successors;
    for (const std::string& successor : direct_args_.find(node)->second) {
      if (is_pending(successor)) successors.push_back(successor);
    }
    return successors;
  };
  const std::string_view roots[] = {start};
  for (const auto& component :
       support::strongly_connected_components<std::string_view>(roots, pending_successors)) {
    // Example: with A→B, B→A, B→C, and C already holding {D}, the component {A, B} yields {B, A,
    // C, D}. Both members get this same set, so each contains itself.
    NameSet reachable;
    for (std::string_view member : component) {
      for (const std::string& target : direct_args_.find(member)->second) {
        reachable.insert(target);
        if (auto found = args_.find(target); found != args_.end()) {
          reachable.insert(found->second.begin(), found->second.end());
        }
      }
    }
    for (std::string_view member : component) {
      // `args_entries_` and `args_mentions_` are kept in step with `args_`. `update_structure`
      // subtracts exactly what is added here when it drops an entry.
      args_entries_ += reachable.size();
      for (const std::string& name : reachable) ++args_mentions_[name];
      args_[std::string(member)] = reachable;
    }
  }
}

// Any name without a direct set gets one shared empty set. Otherwise the name is pending, so
// completing from it guarantees the final lookup finds an entry.
const NameSet& Functors::dependencies_of(std::string_view name) const {
  static const NameSet kNone;
  auto found = args_.find(name);
  if (found != args_.end()) return found->second;
  auto direct = direct_args_.find(name);
  if (direct == direct_args_.end()) return kNone;
  complete_args_from(direct->first);
  return args_.find(name)->second;
}

// Completes the transitive set of every predicate with a direct set before returning the whole
// memo.
const DependencyMap& Functors::args() const {
  for (const auto& [name, unused] : direct_args_) complete_args_from(name);
  return args_;
}

// Returns clones of `name`'s rules followed by the rules of each dependency. Finding `name` among
// its own dependencies means it is still recursive: a warning is emitted and its rules are not
// appended a second time.
std::vector<Json> Functors::all_rules_of(std::string_view name) const {
  std::vector<Json> result;
  auto append_rules_of = [&](std::string_view predicate) {
    auto found = predicate_rules_.find(predicate);
    if (found == predicate_rules_.end()) return;
    for (std::size_t position : found->second) result.push_back(rules_[position].clone());
  };
  append_rules_of(name);
  for (const std::string& dependency : dependencies_of(name)) {
    if (dependency == name) {
      emit_diagnostic("[WARNING] Failed to eliminate recursion of " + std::string(name) + ".\n");
    } else {
      append_rules_of(dependency);
    }
  }
  return result;
}

// Indexes only the rules appended since the last call, by position in `rules_`. It returns, in
// order, the heads seen for the first time.
std::vector<std::string> Functors::index_new_rules() {
  std::vector<std::string> new_heads;
  for (std::size_t i = indexed_rule_count_; i < rules_.size(); ++i) {
    const std::string& name = parser::head_predicate_name(rules_[i]);
    if (defined_predicates_.insert(name).second) new_heads.push_back(name);
    predicate_rules_[name].push_back(i);
  }
  indexed_rule_count_ = rules_.size();
  return new_heads;
}

void Functors::update_structure(std::string_view name) {
  // Only the heads indexed for the first time can lack a direct set: every other key of the
  // rules by predicate got one when it was indexed. The set of `name` is built again unless it
  // was just built among them.
  bool name_is_new = false;
  for (const std::string& head : index_new_rules()) {
    if (direct_args_.contains(head)) continue;
    set_direct_args(head, build_direct_args_of_predicate(head));
    name_is_new = name_is_new || head == name;
  }
  // Rebuilds the direct set of an existing predicate, since rules may have been appended under it.
  if (!name_is_new && predicate_rules_.contains(name)) {
    set_direct_args(std::string(name), build_direct_args_of_predicate(name));
  }
  // Most names made by functor application are in no memoised set: nothing to look through.
  auto mentions = args_mentions_.find(name);
  if ((mentions == args_mentions_.end() || mentions->second == 0) && !args_.contains(name)) return;
  // Drops the memoised set of `name` and every set that mentions it, undoing their counts. Sets
  // that never mention `name` stay valid and are kept.
  for (auto entry = args_.begin(); entry != args_.end();) {
    if (entry->first == name || entry->second.contains(name)) {
      args_entries_ -= entry->second.size();
      for (const std::string& mentioned : entry->second) --args_mentions_.find(mentioned)->second;
      entry = args_.erase(entry);
    } else {
      ++entry;
    }
  }
}

// The same key always yields the same name. New names are numbered by the count of constants so
// far, so the first key gets suffix 0 and the second gets suffix 1. `constant_keys_` keeps the
// keys in order of first request.
std::string Functors::get_constant_function(std::string_view key) {
  if (auto found = constants_.find(key); found != constants_.end()) return found->second;
  std::string name = "PemoraCompilerConstant" + std::to_string(constants_.size());
  constants_.emplace(std::string(key), name);
  constant_keys_.emplace_back(key);
  return name;
}

// Gathers the annotation index's entries for `name`, both as the iterated predicate and as a
// companion. These entries count among the rules headed @Iteration.
std::vector<std::size_t> Functors::iteration_statements(std::string_view name) const {
  std::vector<std::size_t> naming;
  const AnnotationIndex& index = annotation_index(kIterationAnnotation);
  for (const auto* by : {&index.by_predicate, &index.by_companion}) {
    if (auto found = by->find(name); found != by->end()) {
      naming.insert(naming.end(), found->second.begin(), found->second.end());
    }
  }
  if (naming.empty()) return naming;
  const std::vector<std::size_t>& statements = predicate_rules_.find("@Iteration")->second;
  // Maps each entry to a position in `rules_`. For example, entry 2 becomes the position of the
  // third @Iteration rule.
  for (std::size_t& position : naming) position = statements[position];
  return naming;
}

std::vector<std::string> Functors::iteration_companions(std::string_view name) const {
  // Only the statements that name `name`: every application asks this for each predicate it
  // copies, and generated programs hold one @Iteration statement per iterated component.
  std::vector<std::string> companions;
  for (std::size_t position : iteration_statements(name)) {
    // The companions are the predicate names in each statement's head record.
    const Json& record = *rules_[position].at(keys::kHead).find(keys::kRecord);
    for (const std::string& other : extract_predicate_names(record)) {
      if (other != name) companions.push_back(other);
    }
  }
  // Sorting then removing adjacent duplicates lists a companion named by several statements only
  // once, in sorted order.
  std::sort(companions.begin(), companions.end());
  companions.erase(std::unique(companions.begin(), companions.end()), companions.end());
  return companions;
}

}  // namespace quorvel::compiler::functors
