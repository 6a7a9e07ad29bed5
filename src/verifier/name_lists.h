// Fixed lists of names that some checks keep as data files under data/verifier/.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::verifier {

// The names of the embedded file `file` (relative to the data directory), one a line, in file
// order; empty lines and lines that begin with "#" are skipped. A missing file is an internal
// fault.
[[nodiscard]] std::vector<std::string> read_name_list(std::string_view file);

}  // namespace quorvel::verifier
