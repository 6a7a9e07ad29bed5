// Flat and iterative unfolding of a recursive component: numbered non-recursive copies of its
// rules, written into the working rule list.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/functors/functors.h"
#include "compiler/functors/semi_naive.h"
#include "parser/json.h"

namespace quorvel::compiler::functors {

// The depth that stands for "until nothing changes" (a written -1 or ∞).
inline constexpr std::int64_t kUntilNothingChanges = 1000000000;

// Rewrites `rules` in place for the component `members` unfolded `depth` times, as a plain
// series or, when `iterative`, as an iterated group starting at `ignition_step`.
// `capped`: a fixed depth run as a loop of semi-naive rounds, each one numbered step (see
// `loops_within_depth`). `nulls`: the columns that may hold a null, which a loop tests alone.
[[nodiscard]] std::expected<void, CompileError> unfold_recursive_predicate_flat(
    const Functors& functors, const NameSet& members, std::int64_t depth,
    std::vector<parser::Json>& rules, bool iterative, std::int64_t ignition_step,
    bool capped = false, const ColumnNulls& nulls = {});

// Whether a fixed depth of the component `members` may run as a loop whose round i finds the rows
// of numbered step i from the rows new at step i - 1, stopping early once a round finds none:
// every rule is distinct and reads the members only as plain atoms (no negation, aggregation or
// call), so each step only adds rows and the step after a step that added none adds none; and
// every member has rows at step `depth`, as its numbered steps would require. `member_rules` are
// the members' rules.
[[nodiscard]] bool loops_within_depth(const Functors& functors, const NameSet& members,
                                      const std::vector<const parser::Json*>& member_rules,
                                      std::int64_t depth);

}  // namespace quorvel::compiler::functors
