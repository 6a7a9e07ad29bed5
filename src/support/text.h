// Small text helpers every folder shares: trimming ASCII blanks, ASCII case, joining, and filling
// placeholders in one scan.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel::support {

// The text without surrounding ASCII blanks: space, tab, line feed, vertical tab, form feed and
// carriage return. (white_space::trim cuts by the Unicode property instead.)
[[nodiscard]] std::string_view trim_blanks(std::string_view text);

// The text with ASCII letters in upper / lower case; every other byte as it is.
[[nodiscard]] std::string ascii_upper(std::string_view text);
[[nodiscard]] std::string ascii_lower(std::string_view text);

// Whether every byte is below 0x80 (read eight at a time: trees' texts run to tens of megabytes).
[[nodiscard]] bool is_ascii(std::string_view text);

// Whether `text` is `lower_word`, a word in lower case, but for the case of its ASCII letters.
[[nodiscard]] bool equals_ignoring_case(std::string_view text, std::string_view lower_word);

// The text between two `quote` characters, with `quote`, backslash, line feed, carriage return
// and tab written as backslash escapes.
[[nodiscard]] std::string backslash_quoted(std::string_view text, char quote);

// The pieces in order with `separator` between each two.
template <class Pieces>
[[nodiscard]] std::string join(const Pieces& pieces, std::string_view separator) {
  std::string out;
  bool first = true;
  for (const auto& piece : pieces) {
    if (!first) out += separator;
    out += piece;
    first = false;
  }
  return out;
}

// The text with every `placeholder` in it replaced by `value`, left to right in one scan: text put
// in is never scanned again. An empty placeholder leaves the text as it is.
[[nodiscard]] std::string replace_all(std::string_view text, std::string_view placeholder,
                                      std::string_view value);

// Replaces each "{name}" whose name is among `values` by its text, in one scan: text put in is
// never scanned again. Other braces are copied.
[[nodiscard]] std::string fill_named_placeholders(
    std::string_view text, std::span<const std::pair<std::string_view, std::string_view>> values);

// Every "{name}" replaced by `value`, as fill_named_placeholders does with the one name.
[[nodiscard]] std::string fill_placeholder(std::string_view text, std::string_view name,
                                           std::string_view value);

}  // namespace quorvel::support
