// Pipelines written as ordered lists of named steps (the program build, the checks), and their
// timing: with QUORVEL_TIME_STEPS=1 in the environment each step's name and time go to standard
// error, so that a slow program shows where its time goes. With QUORVEL_FORM_REASONS=1 the speed
// forms' steps say which tables they leave as they are, and why.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace quorvel::support {

// One step of a pipeline over `State`: its name and what it does. `Result` is void for a step
// that cannot fail, else an `std::expected<void, Error>` whose error ends the pipeline.
template <class State, class Result = void>
struct NamedStep {
  std::string_view name;
  Result (*run)(State&);
};

// Whether QUORVEL_TIME_STEPS is set to anything but "" or "0". Read once per process, on first
// use, so that every call of every thread sees the same answer.
[[nodiscard]] bool step_timing_enabled();

// Writes "[TIME] {pipeline}/{step} {milliseconds} ms" (the whole pipeline without "/{step}") to
// standard error as one line, so that the lines of calls on several threads do not interleave.
void report_step_time(std::string_view pipeline, std::string_view step,
                      std::chrono::steady_clock::duration elapsed);

// Whether QUORVEL_FORM_REASONS is set to anything but "" or "0", read once as the timing's
// switch is: each table a speed form declines then goes to standard error with the reason.
[[nodiscard]] bool form_reasons_enabled();

// Writes "[FORM] {form} declined {predicate}: {reason}" to standard error as one line.
void report_form_declined(std::string_view form, std::string_view predicate,
                          std::string_view reason);

// Runs the steps over `state` in their order; the first step that fails ends the run with its
// error. Without timing the steps run as plain calls, with no clock read.
template <class State, class Result, std::size_t N>
Result run_steps(std::string_view pipeline, const NamedStep<State, Result> (&steps)[N],
                 State& state) {
  using Clock = std::chrono::steady_clock;
  const bool timed = step_timing_enabled();
  const Clock::time_point started = timed ? Clock::now() : Clock::time_point();
  for (const NamedStep<State, Result>& step : steps) {
    const Clock::time_point begun = timed ? Clock::now() : Clock::time_point();
    if constexpr (std::is_void_v<Result>) {
      step.run(state);
      if (timed) report_step_time(pipeline, step.name, Clock::now() - begun);
    } else {
      Result result = step.run(state);
      if (timed) report_step_time(pipeline, step.name, Clock::now() - begun);
      if (!result) return result;
    }
  }
  if (timed) report_step_time(pipeline, {}, Clock::now() - started);
  return Result();
}

}  // namespace quorvel::support
