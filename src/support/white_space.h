// Trimming and splitting UTF-8 text by Unicode white space (the White_Space property).
#pragma once

#include <string_view>
#include <vector>

namespace quorvel::support::white_space {

// The text without leading / trailing / surrounding white-space characters. Invalid bytes are
// never white space, so a cut always falls on a character boundary.
[[nodiscard]] std::string_view trim_start(std::string_view text);
[[nodiscard]] std::string_view trim_end(std::string_view text);
[[nodiscard]] std::string_view trim(std::string_view text);

// The words of `text`: the maximal runs of characters that are not white space.
[[nodiscard]] std::vector<std::string_view> split(std::string_view text);

}  // namespace quorvel::support::white_space
