// The switches and the lines of step timing and of the forms' reasons (steps.h).
#include "support/steps.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quorvel::support {

namespace {

bool switched_on(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && std::string_view(value) != "" && std::string_view(value) != "0";
}

// One write per line: the stream's lock keeps lines of concurrent calls whole.
void write_line(const std::string& line) { std::fwrite(line.data(), 1, line.size(), stderr); }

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
  std::string line = "[FORM] ";
  line += form;
  line += " declined ";
  line += predicate;
  line += ": ";
  line += reason;
  line += '\n';
  write_line(line);
}

void report_step_time(std::string_view pipeline, std::string_view step,
                      std::chrono::steady_clock::duration elapsed) {
  const double milliseconds = std::chrono::duration<double, std::milli>(elapsed).count();
  char number[32];
  std::snprintf(number, sizeof number, "%.3f", milliseconds);
  std::string line = "[TIME] ";
  line += pipeline;
  if (!step.empty()) {
    line += '/';
    line += step;
  }
  line += ' ';
  line += number;
  line += " ms\n";
  write_line(line);
}

}  // namespace quorvel::support
