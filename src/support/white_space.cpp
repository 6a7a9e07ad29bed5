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

// From the end backwards, so that trimming a long text costs its trailing blanks only (a rule's
// text is trimmed once for each rule the parser made of it). A character starts at a byte that
// is no continuation byte, and a decoded piece never takes in such a byte after its first: the
// pieces read backwards are those read forwards.
std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           !utf8::is_lead_byte(static_cast<unsigned char>(text[start]))) {
      --start;
    }
    std::size_t length = 0;
    if (!is_white_space_at(text, start, length) || start + length != end) break;
    end = start;
  }
  return text.substr(0, end);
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
