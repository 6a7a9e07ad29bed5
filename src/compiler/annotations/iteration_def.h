// One `@Iteration` statement as the plan reads it: the predicates a loop recomputes, how often,
// and when it may stop early.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::compiler::annotations {

struct IterationDef {
  std::vector<std::string> predicates;     // in the order written
  std::optional<std::string> stop_signal;  // a string literal
  // The predicates the loop's steps add their rows to: the i-th of n gets the rows of the i-th and
  // the (n + i)-th predicate. Empty for a loop that recomputes its predicates.
  std::vector<std::string> accumulate;
  std::int64_t repetitions = 0;  // any integer, zero and negatives included
  // Of an accumulating loop: whether each half round adds its rows only once all its steps have
  // run, so that no step reads what another found in the same half (a step is then exactly one
  // step of the recursion it computes). Otherwise each step's rows are added right after it.
  bool lockstep = false;

  friend bool operator==(const IterationDef&, const IterationDef&) = default;
};

}  // namespace quorvel::compiler::annotations
