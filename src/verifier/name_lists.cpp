// Reading the verifier's embedded name lists.
#include "verifier/name_lists.h"

#include "support/embedded.h"
#include "support/fault.h"

namespace quorvel::verifier {

std::vector<std::string> read_name_list(std::string_view file) {
  std::vector<std::string_view> lines = support::embedded_data_lines(file);
  return {lines.begin(), lines.end()};
}

}  // namespace quorvel::verifier
