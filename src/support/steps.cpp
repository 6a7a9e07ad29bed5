// The switch and the line of step timing (steps.h).
#include "support/steps.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quorvel::support {

bool step_timing_enabled() {
  static const bool enabled = [] {
    const char* value = std::getenv("QUORVEL_TIME_STEPS");
    return value != nullptr && std::string_view(value) != "" && std::string_view(value) != "0";
  }();
  return enabled;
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
  // One write per line: the stream's lock keeps lines of concurrent calls whole.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace quorvel::support
