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
  std::optional<std::string> accumulate;   // a predicate name
  std::int64_t repetitions = 0;            // any integer, zero and negatives included

  friend bool operator==(const IterationDef&, const IterationDef&) = default;
};

}  // namespace quorvel::compiler::annotations
