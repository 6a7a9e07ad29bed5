// The switches and the lines of step timing and of the forms' reasons (steps.h).
#include "support/steps.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace quorvel::support {

namespace {

bool switched_on(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && std::string_view(value) != "" && std::string_view(value) != "0";
}

// The pieces written as one line in one write: the stream's lock keeps lines of concurrent calls
// whole.
void write_line(std::initializer_list<std::string_view> pieces) {
  std::string line;
  for (std::string_view piece : pieces) line += piece;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

bool step_timing_enabled() {
  static const bool enabled = switched_on("QUORVEL_TIME_STEPS");
  return enabled;
}

bool form_reasons_enabled() {
  static const bool enabled = switched_on("QUORVEL_FORM_REASONS");
  return enabled;
}

void report_form_declined(std::string_view form, std::string_view predicate,
                          std::string_view reason) {
  write_line({"[FORM] ", form, " declined ", predicate, ": ", reason});
}

void report_step_time(std::string_view pipeline, std::string_view step,
                      std::chrono::steady_clock::duration elapsed) {
  const double milliseconds = std::chrono::duration<double, std::milli>(elapsed).count();
  char number[32];
  std::snprintf(number, sizeof number, "%.3f", milliseconds);
  write_line({"[TIME] ", pipeline, step.empty() ? "" : "/", step, " ", number, " ms"});
}

}  // namespace quorvel::support
