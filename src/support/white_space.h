// Trimming UTF-8 text by Unicode white space (the White_Space property).
#pragma once

#include <string_view>

namespace quorvel::white_space {

// The text without leading / trailing / surrounding white-space characters. Invalid bytes are
// never white space, so a cut always falls on a character boundary.
[[nodiscard]] std::string_view trim_start(std::string_view text);
[[nodiscard]] std::string_view trim_end(std::string_view text);
[[nodiscard]] std::string_view trim(std::string_view text);

}  // namespace quorvel::white_space
