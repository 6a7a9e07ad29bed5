// Flat and iterative unfolding of a recursive component: numbered non-recursive copies of its
// rules, written into the working rule list.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/functors/functors.h"
#include "parser/json.h"

namespace quorvel::compiler::functors {

// The depth that stands for "until nothing changes" (a written -1 or ∞).
inline constexpr std::int64_t kUntilNothingChanges = 1000000000;

// Rewrites `rules` in place for the component `members` unfolded `depth` times, as a plain
// series or, when `iterative`, as an iterated group starting at `ignition_step`.
[[nodiscard]] std::expected<void, CompileError> unfold_recursive_predicate_flat(
    const Functors& functors, const NameSet& members, std::int64_t depth,
    std::vector<parser::Json>& rules, bool iterative, std::int64_t ignition_step);

}  // namespace quorvel::compiler::functors
