// Escaping character by character, and the two quotings built on it.
#include "assertion/report.h"

#include <algorithm>
#include <iterator>

#include "support/utf8.h"
#include "support/white_space.h"

namespace quorvel::assertion::report {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Characters a reader cannot see or that reorder what follows them: controls, the soft hyphen,
// joiners and marks of direction, fillers that show as nothing, variation selectors, the byte
// order mark, interlinear annotation marks and tags. Sorted.
constexpr Range kEscaped[] = {
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C},
    {0x115F, 0x1160}, {0x180E, 0x180E}, {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x2069},
    {0x3164, 0x3164}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xE0000, 0xE007F},
};

// Finds the first range whose last code point is not below `c`. Because the ranges are sorted and
// disjoint, `c` is escaped exactly when that range starts at or before it. 0x200C finds {0x200B,
// 0x200F} and is escaped; "A" finds {0x007F, 0x009F} and is not.
bool is_escaped(char32_t c) {
  auto range = std::ranges::lower_bound(kEscaped, c, {}, &Range::last);
  return range != std::end(kEscaped) && range->first <= c;
}

void append_code_point(char32_t c, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits;
  for (char32_t rest = c; rest != 0 || digits.size() < 4; rest >>= 4) {
    digits.insert(digits.begin(), kHex[rest & 0xF]);
  }
  out += "\\u{" + digits + "}";
}

constexpr std::size_t kShownCharacters = 200;

}  // namespace

// The named escapes are tested before `quote` and the invisible ranges. A backslash in the text is
// always doubled, so it never begins something that reads as an escape.
void escape(std::string_view text, std::optional<char32_t> quote, std::string& out) {
  for (std::size_t at = 0; at < text.size();) {
    const support::utf8::Decoded decoded = support::utf8::decode(text, at);
    const char32_t c = decoded.code_point;
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (quote && c == *quote) {
      out += '\\';
      support::utf8::append(out, c);
    } else if (is_escaped(c)) {
      append_code_point(c, out);
    } else if (decoded.valid) {
      out.append(text.substr(at, decoded.length));
    } else {
      support::utf8::append(out, c);
    }
    at += decoded.length;
  }
}

std::string quote_value(std::string_view text) {
  std::size_t characters = 0;
  std::size_t cut = text.size();
  for (std::size_t at = 0; at < text.size(); at += support::utf8::decode(text, at).length) {
    // `cut` becomes the byte offset where character 201 begins; with 200 characters or fewer it
    // stays at the end. The cut comes before escaping, so escapes do not count: 250 characters
    // show 200 and "(50 more characters)".
    if (characters == kShownCharacters) cut = at;
    ++characters;
  }
  std::string out = "\"";
  escape(text.substr(0, cut), U'"', out);
  out += '"';
  if (characters > kShownCharacters) {
    out += "\u2026 (" + std::to_string(characters - kShownCharacters) + " more characters)";
  }
  return out;
}

std::string statement_text(std::string_view text) {
  std::string joined;
  // Each run of white space between words becomes one blank.
  for (std::string_view word : support::white_space::split(text)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  std::string out;
  escape(joined, std::nullopt, out);
  return out;
}

}  // namespace quorvel::assertion::report
