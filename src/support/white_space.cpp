// Trimming and splitting by the Unicode White_Space property of the generated property tables.
#include "support/white_space.h"

#include "support/unicode.h"
#include "support/utf8.h"

namespace quorvel::support::white_space {
namespace {

bool is_white_space_at(std::string_view text, std::size_t at, std::size_t& length) {
  utf8::Decoded decoded = utf8::decode(text, at);
  length = decoded.length;
  return decoded.valid && unicode::is_white_space(decoded.code_point);
}

}  // namespace

std::string_view trim_start(std::string_view text) {
  std::size_t at = 0;
  std::size_t length = 0;
  while (at < text.size() && is_white_space_at(text, at, length)) at += length;
  return text.substr(at);
}

std::string_view trim_end(std::string_view text) {
  std::size_t keep = 0;
  std::size_t length = 0;
  for (std::size_t at = 0; at < text.size(); at += length) {
    if (!is_white_space_at(text, at, length)) keep = at + length;
  }
  return text.substr(0, keep);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  std::size_t length = 0;
  for (std::size_t at = 0; at < text.size(); at += length) {
    const bool blank = is_white_space_at(text, at, length);
    if (blank && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!blank && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

}  // namespace quorvel::support::white_space
