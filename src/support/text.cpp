// Trimming, ASCII case, and the one-scan filler of named placeholders.
#include "support/text.h"

#include <cstdint>
#include <cstring>

namespace quorvel::support {

// When every byte is a blank, start is npos and the result is empty; otherwise find_last_not_of
// must succeed, so for "  ab " start is 2, the last non-blank is 3 and the length is 3 - 2 + 1 =
// 2.
std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  const std::size_t start = text.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kBlanks) - start + 1);
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Only the bytes of `text` are lowered; `lower_word` is compared as given, so an upper-case letter
// in it never matches anything.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

// The quote is tested before the switch, so an escaped quote is never escaped again; any other
// control byte is copied as it is.
std::string backslash_quoted(std::string_view text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    if (c == quote) {
      out += '\\';
      out += quote;
      continue;
    }
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  out += quote;
  return out;
}

std::string replace_all(std::string_view text, std::string_view placeholder,
                        std::string_view value) {
  if (placeholder.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  // Each later search starts at `copied`, just past the last match, so an inserted value is never
  // searched and matches never overlap: "aaa" with placeholder "aa" gives one replacement at 0,
  // then the search resumes at 2 and finds none.
  for (std::size_t at = text.find(placeholder); at != std::string_view::npos;
       at = text.find(placeholder, copied)) {
    out += text.substr(copied, at - copied);
    out += value;
    copied = at + placeholder.size();
  }
  out += text.substr(copied);
  return out;
}

std::string fill_named_placeholders(
    std::string_view text, std::span<const std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  out.reserve(text.size());
  // A '{' whose text up to the next '}' is no known name is copied alone, and scanning resumes at
  // the next byte: in "{{x}" the first '{' reads the name "{x" and is copied, then "{x}" at 1 is
  // replaced.
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '{') {
      const std::size_t close = text.find('}', at + 1);
      if (close != std::string_view::npos) {
        const std::string_view name = text.substr(at + 1, close - at - 1);
        bool replaced = false;
        // With duplicate keys the first pair in `values` wins.
        for (const auto& [key, value] : values) {
          if (key == name) {
            out += value;
            at = close + 1;
            replaced = true;
            break;
          }
        }
        if (replaced) continue;
      }
    }
    out += text[at++];
  }
  return out;
}

std::string fill_placeholder(std::string_view text, std::string_view name, std::string_view value) {
  // Goes through replace_all, so every "{name}" is replaced, and the inserted value is never
  // scanned again.
  return replace_all(text, "{" + std::string(name) + "}", value);
}

bool is_ascii(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::size_t at = 0;
  std::uint64_t seen = 0;
  // memcpy reads eight bytes from any alignment; all words are ORed together, and the leftover
  // bytes are added one at a time, so one high bit anywhere makes the result false.
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    seen |= word;
  }
  for (; at < text.size(); ++at) seen |= static_cast<unsigned char>(text[at]);
  return (seen & kHighBits) == 0;
}

}  // namespace quorvel::support
