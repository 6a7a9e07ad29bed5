// How far the empty start of an iterated unfolding reaches into its steps. Step 0 reads "nil" for
// every member, so nil removal proves empty the step of each member whose every rule reads a
// member; the emptiness recedes one step at a time until the same members are empty at every
// step. The loop of an iterated unfolding must start past that point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/functors/functors.h"
#include "parser/json.h"

namespace quorvel::compiler::functors {

using RulePositions = std::map<std::string, std::vector<std::size_t>, std::less<>>;

// A recursive component as its unfolding will write it: its members, and whether it is iterated
// until its steps repeat (its members then come out empty exactly when no rule of theirs can give
// rows; otherwise only the rules that read no member of the component are sure to give rows).
struct UnfoldedComponent {
  const NameSet* members;
  bool iterated;
};

// The predicates of a program that nil removal can never prove empty, whatever recursion
// unfolding and functor application write, among those that `readers` depend on.
class NeverEmpty {
 public:
  NeverEmpty(const std::vector<parser::Json>& rules, const RulePositions& rule_positions,
             const DependencyMap& direct_args, std::span<const UnfoldedComponent> components,
             const NameSet& readers);
  [[nodiscard]] bool contains(std::string_view name) const { return never_empty_.contains(name); }

 private:
  NameSet never_empty_;
};

// The predicates a rule mentions where nil removal looks: its body and head record, but for
// predicates passed as values, combines and satellites.
[[nodiscard]] NameSet nil_removal_reads(const parser::Json& rule);

// The first step from which the same members of `component` are empty at every step of its
// iterated unfolding, or nothing when that cannot be told before functors are applied (a rule
// of a member reads a predicate that may come out empty).
[[nodiscard]] std::optional<std::int64_t> nil_horizon(const NameSet& component,
                                                      const std::vector<parser::Json>& rules,
                                                      const RulePositions& rule_positions,
                                                      const NeverEmpty& never_empty);

}  // namespace quorvel::compiler::functors
