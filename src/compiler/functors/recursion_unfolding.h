// The entry of recursion unfolding: every recursive component of a program rewritten into
// non-recursive rules and functor applications, as program text parsed again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/functors/functors.h"
#include "parser/json.h"

namespace quorvel::compiler::functors {

// The depth of a recursion that no @Recursive gives one.
inline constexpr std::int64_t kDefaultDepth = 8;

// The rules with their recursive predicates unfolded; a program without recursion comes back as
// it is. `iterative_only` is set for engines that unfold every recursion by iteration
// (`Dialect::unfolds_recursion_by_iteration`).
// `loops`: the rules are for a plan, whose runner repeats loops, so a fixed depth may be a loop
// where its rounds give the rows of its numbered steps; a script keeps the numbered steps.
// `set_aside`: facts taken out of `rules` for now, which state what their predicates hold.
[[nodiscard]] std::expected<std::vector<parser::Json>, CompileError> unfold_recursion(
    std::vector<parser::Json> rules, bool iterative_only, bool loops = false,
    const std::vector<const parser::Json*>& set_aside = {});

// An @Recursive statement whose depth is not a whole number (2.5, "3", n + 1), nor 1 or more or
// -1 (0 only of a recursive predicate), or that has more arguments than the predicate and its
// depth: its predicate and its text.
struct BadRecursive {
  std::string predicate;
  std::string rule_text;
  bool extra_arguments = false;
  bool depth_too_large = false;  // written past the largest signed 64-bit number
};

// The first such statement, if any: its depth would otherwise silently become the default one,
// and an argument after the depth (iterative: true) would be silently dropped.
[[nodiscard]] std::optional<BadRecursive> bad_recursive(const std::vector<parser::Json>& rules);

// The depth of each predicate named by an @Recursive statement; the last statement wins.
[[nodiscard]] RecursionDepths recursion_depths(const std::vector<parser::Json>& rules);

// The recursive components of the dependency graph `direct_args` (each predicate to those its
// rules mention), each a set of mutually dependent predicates, in order of their smallest opening
// name; a component of generated auxiliaries ("_MultBodyAggAux") alone is left out.
[[nodiscard]] std::vector<NameSet> recursive_components(const DependencyMap& direct_args);

// The number of members whose name is no generated auxiliary ("_MultBodyAggAux").
[[nodiscard]] std::size_t visible_count(const NameSet& component);

}  // namespace quorvel::compiler::functors
