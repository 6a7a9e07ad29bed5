// How far the empty start of an iterated unfolding reaches into its steps, told from the rules
// before they are unfolded: which predicates can never be proven empty, and in how many steps
// every member of a component that can give rows does.
#include "compiler/functors/nil_horizon.h"

#include <algorithm>
#include <array>
#include <ranges>

#include "compiler/functors/generated_names.h"
#include "compiler/functors/make_statements.h"
#include "parser/keys.h"
#include "parser/rewrite.h"

namespace quorvel::compiler::functors {

using parser::Json;

namespace {

// Whether recursion unfolding or functor application may give rules to a predicate of this name
// that the program gives none: its steps, functors, bases and copies, its semi-naive tables,
// constants and moved rules. A wider net than the names they write, to be safe.
bool may_be_generated(std::string_view name) {
  if (name.starts_with("Nullified") || name.starts_with("PemoraCompilerConstant")) return true;
  if (is_unfolded_name(name)) return true;
  // Numbered copies: "_f3".
  const std::size_t underscore = name.rfind('_');
  if (underscore == std::string_view::npos) return false;
  const std::string_view suffix = name.substr(underscore + 1);
  return suffix.size() > 1 && suffix.front() == 'f' &&
         std::ranges::all_of(suffix.substr(1), [](char c) { return c >= '0' && c <= '9'; });
}

// The predicates that @Make statements make: their rules come only from functor application.
NameSet made_names(const std::vector<Json>& rules, const RulePositions& rule_positions) {
  NameSet made;
  if (auto found = rule_positions.find("@Make"); found != rule_positions.end()) {
    for (std::size_t position : found->second) {
      if (auto record = make_record_of(rules[position])) made.insert(std::move(record->name));
    }
  }
  return made;
}

}  // namespace

NameSet nil_removal_reads(const Json& rule) {
  static const NameSet taboo_keys{std::string(keys::kThePredicate), std::string(keys::kCombine),
                                  std::string(keys::kSatellites)};
  NameSet names;
  if (const Json* body = rule.find(keys::kBody)) {
    names = extract_predicate_names_outside(*body, taboo_keys);
  }
  if (const Json* record = rule.at(keys::kHead).find(keys::kRecord)) {
    names.merge(extract_predicate_names_outside(*record, taboo_keys));
  }
  return names;
}

NeverEmpty::NeverEmpty(const std::vector<Json>& rules, const RulePositions& rule_positions,
                       const DependencyMap& direct_args,
                       std::span<const UnfoldedComponent> components, const NameSet& readers) {
  std::map<std::string_view, const UnfoldedComponent*> component_of;
  for (const UnfoldedComponent& component : components) {
    for (const std::string& member : *component.members) component_of[member] = &component;
  }
  const NameSet made = made_names(rules, rule_positions);

  // The predicates the readers depend on, through any mention.
  NameSet reached;
  std::vector<std::string_view> pending(readers.begin(), readers.end());
  for (const std::string& reader : readers) reached.insert(reader);
  while (!pending.empty()) {
    std::string_view name = pending.back();
    pending.pop_back();
    auto found = direct_args.find(name);
    if (found == direct_args.end()) continue;
    for (const std::string& next : found->second) {
      if (auto [at, inserted] = reached.insert(next); inserted) pending.push_back(*at);
    }
  }

  // A predicate is never empty when one of its rules reads only such predicates, or tables that
  // nothing defines: the least set closed under that, grown from the rules that read none of it.
  std::vector<std::string_view> found_never_empty;
  auto settle = [&](std::string_view name) {
    if (auto [at, inserted] = never_empty_.emplace(name); inserted)
      found_never_empty.push_back(*at);
  };
  std::vector<std::size_t> unsettled_reads(rules.size(), 0);
  // For each predicate, the rules that read it.
  std::map<std::string, std::vector<std::size_t>, std::less<>> waiting;
  auto table = [&](const std::string& name) {
    return name != "nil" && !made.contains(name) && !may_be_generated(name);
  };
  for (const std::string& name : reached) {
    // "nil" is empty whatever rules a program gives it.
    if (name == "nil") continue;
    auto positions = rule_positions.find(name);
    if (positions == rule_positions.end()) {
      if (table(name)) never_empty_.insert(name);
      continue;
    }
    auto component = component_of.find(name);
    for (std::size_t position : positions->second) {
      const NameSet reads = nil_removal_reads(rules[position]);
      if (component != component_of.end() && !component->second->iterated &&
          std::ranges::any_of(reads, [&](const std::string& read) {
            return component->second->members->contains(read);
          })) {
        continue;  // a step short of the end may not have these rows yet
      }
      bool possible = true;
      std::size_t unsettled = 0;
      for (const std::string& read : reads) {
        if (read == "nil" || (!rule_positions.contains(read) && !table(read))) {
          possible = false;
        } else if (rule_positions.contains(read)) {
          ++unsettled;
        }
      }
      if (!possible) continue;
      if (unsettled == 0) {
        settle(name);
        continue;
      }
      unsettled_reads[position] = unsettled;
      for (const std::string& read : reads) {
        if (rule_positions.contains(read)) waiting[read].push_back(position);
      }
    }
  }
  while (!found_never_empty.empty()) {
    std::string_view name = found_never_empty.back();
    found_never_empty.pop_back();
    auto readers_of = waiting.find(name);
    if (readers_of == waiting.end()) continue;
    for (std::size_t position : readers_of->second) {
      if (--unsettled_reads[position] == 0) settle(parser::head_predicate_name(rules[position]));
    }
  }
}

std::optional<std::int64_t> nil_horizon(const NameSet& component, const std::vector<Json>& rules,
                                        const RulePositions& rule_positions,
                                        const NeverEmpty& never_empty) {
  // A member has rows from the first step at which one of its rules reads only members that have
  // rows there: a visible member from the step after it has them (each step reads the step
  // before), an auxiliary one at the same step (each step copies it with its own bindings). A
  // walk step by step from the members with a rule that reads none.
  std::vector<std::size_t> unsettled_reads(rules.size(), 0);
  std::map<std::string, std::vector<std::size_t>, std::less<>> waiting;
  NameSet settled;
  std::vector<std::string_view> readable_now;
  std::vector<std::string_view> readable_next;
  std::int64_t step = 0;
  std::int64_t last_settled = 0;
  auto settle = [&](const std::string& member) {
    auto [at, inserted] = settled.insert(member);
    if (!inserted) return;
    last_settled = step;
    (parser::has_auxiliary_suffix(member) ? readable_now : readable_next).push_back(*at);
  };
  for (const std::string& member : component) {
    auto positions = rule_positions.find(member);
    if (positions == rule_positions.end()) continue;
    for (std::size_t position : positions->second) {
      const NameSet reads = nil_removal_reads(rules[position]);
      if (reads.contains("nil")) continue;
      std::size_t members_read = 0;
      for (const std::string& read : reads) {
        if (component.contains(read)) {
          ++members_read;
        } else if (!never_empty.contains(read)) {
          return std::nullopt;
        }
      }
      if (members_read == 0) {
        settle(member);
        continue;
      }
      unsettled_reads[position] = members_read;
      for (const std::string& read : reads) {
        if (component.contains(read)) waiting[read].push_back(position);
      }
    }
  }
  while (true) {
    while (!readable_now.empty()) {
      std::string_view member = readable_now.back();
      readable_now.pop_back();
      auto readers = waiting.find(member);
      if (readers == waiting.end()) continue;
      for (std::size_t position : readers->second) {
        if (--unsettled_reads[position] == 0) settle(parser::head_predicate_name(rules[position]));
      }
    }
    if (readable_next.empty()) return last_settled;
    readable_now = std::move(readable_next);
    readable_next.clear();
    ++step;
  }
}

}  // namespace quorvel::compiler::functors
