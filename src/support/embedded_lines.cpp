// Reading the line-per-entry tables among the embedded data files.
#include <string>

#include "support/embedded.h"
#include "support/fault.h"

namespace quorvel::support {

// The returned views point into the bytes that embedded_file gives back, not into copies, so each
// line stays valid for as long as those bytes do.
std::vector<std::string_view> embedded_data_lines(std::string_view name) {
  std::optional<std::string_view> bytes = embedded_file(name);
  if (!bytes) fault("missing data file " + std::string(name));
  std::vector<std::string_view> lines;
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // With no line end left, the rest is the last line, so a file without a final newline still
    // gives it: "a\nb" yields "a" and "b".
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    // Removes a single carriage return, so files with "\r\n" line ends give the same lines as
    // files with "\n".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    lines.push_back(line);
  }
  return lines;
}

}  // namespace quorvel::support
