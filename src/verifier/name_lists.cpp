// Reading the verifier's embedded name lists.
#include "verifier/name_lists.h"

#include "support/embedded.h"
#include "support/fault.h"

namespace quorvel::verifier {

std::vector<std::string> read_name_list(std::string_view file) {
  std::optional<std::string_view> bytes = embedded_file(file);
  if (!bytes) fault("missing data file " + std::string(file));
  std::vector<std::string> names;
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    names.emplace_back(line);
  }
  return names;
}

}  // namespace quorvel::verifier
