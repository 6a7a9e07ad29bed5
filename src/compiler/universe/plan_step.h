// `PlanStep`: one step of the plan that computes a predicate: the engine's set-up text, one
// statement, or a loop that repeats a recursion's statements.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace quorvel::compiler::universe {

struct PlanSetup {
  std::string text;
  friend bool operator==(const PlanSetup&, const PlanSetup&) = default;
};

struct PlanSql {
  std::string statement;
  friend bool operator==(const PlanSql&, const PlanSql&) = default;
};

// The body runs `repetitions` times; `changed` is a one-column query, changed, that gives 0 once a
// run of the body changed nothing, so that a runner may stop early.
struct PlanLoop {
  std::vector<std::string> body;
  std::string changed;
  std::int64_t repetitions = 0;
  friend bool operator==(const PlanLoop&, const PlanLoop&) = default;
};

using PlanStep = std::variant<PlanSetup, PlanSql, PlanLoop>;

}  // namespace quorvel::compiler::universe
