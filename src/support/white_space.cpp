// Unicode white space, read once from the embedded table of code point ranges.
#include "support/white_space.h"

#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include "support/embedded.h"
#include "support/fault.h"
#include "support/utf8.h"

namespace quorvel::white_space {
namespace {

using Range = std::pair<char32_t, char32_t>;

char32_t hex_code_point(std::string_view digits) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (error != std::errc() || end != digits.data() + digits.size()) {
    fault("malformed white-space table");
  }
  return static_cast<char32_t>(value);
}

// Lines "FIRST LAST" in hexadecimal, sorted.
std::vector<Range> load_ranges() {
  std::optional<std::string_view> table = embedded_file("unicode/white_space.txt");
  if (!table) fault("white-space table is not embedded");
  std::vector<Range> ranges;
  std::string_view rest = *table;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) continue;
    std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) fault("malformed white-space table");
    ranges.emplace_back(hex_code_point(line.substr(0, blank)), hex_code_point(line.substr(blank + 1)));
  }
  return ranges;
}

const std::vector<Range>& ranges() {
  static const std::vector<Range> table = load_ranges();
  return table;
}

bool is_white_space(char32_t code_point) {
  for (const auto& [first, last] : ranges()) {
    if (code_point < first) return false;
    if (code_point <= last) return true;
  }
  return false;
}

}  // namespace

std::string_view trim_start(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    utf8::Decoded decoded = utf8::decode(text, at);
    if (!decoded.valid || !is_white_space(decoded.code_point)) break;
    at += decoded.length;
  }
  return text.substr(at);
}

std::string_view trim_end(std::string_view text) {
  std::size_t keep = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    utf8::Decoded decoded = utf8::decode(text, at);
    at += decoded.length;
    if (!decoded.valid || !is_white_space(decoded.code_point)) keep = at;
  }
  return text.substr(0, keep);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

}  // namespace quorvel::white_space
