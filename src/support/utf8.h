// UTF-8 helpers over byte strings: decoding one character, character boundaries, encoding.
// Source text is handled as bytes everywhere; these keep cuts on character boundaries.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::support::utf8 {

// The result of decoding at one position: the code point, or U+FFFD with length 1 for an invalid
// or truncated sequence (one maximal subpart, as the Unicode standard recommends).
struct Decoded {
  char32_t code_point;
  std::size_t length;
  bool valid;
};

[[nodiscard]] Decoded decode(std::string_view text, std::size_t at);

// True when `byte` does not continue a multi-byte sequence.
[[nodiscard]] constexpr bool is_lead_byte(unsigned char byte) { return (byte & 0xC0) != 0x80; }

// True when `at` is 0, text.size(), or the offset of a byte that begins a character.
[[nodiscard]] inline bool is_boundary(std::string_view text, std::size_t at) {
  return at == 0 || at >= text.size() || is_lead_byte(static_cast<unsigned char>(text[at]));
}

// The nearest character boundary at or before / at or after `at` (clamped to the text).
[[nodiscard]] std::size_t floor_boundary(std::string_view text, std::size_t at);
[[nodiscard]] std::size_t ceil_boundary(std::string_view text, std::size_t at);

[[nodiscard]] bool is_valid(std::string_view text);

// Appends the UTF-8 form of `code_point` (which must be a Unicode scalar value).
void append(std::string& out, char32_t code_point);

// Replaces every maximal invalid subpart by U+FFFD.
[[nodiscard]] std::string repair(std::string_view text);

}  // namespace quorvel::support::utf8
