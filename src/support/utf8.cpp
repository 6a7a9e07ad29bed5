// UTF-8 decoding with maximal-subpart error recovery.
#include "support/utf8.h"

#include <cstdint>
#include <cstring>

namespace quorvel::support::utf8 {

// `at` must be below text.size(): the first byte is read without a check.
Decoded decode(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  if (first < 0x80) return {first, 1, true};
  std::size_t length = 0;
  char32_t code_point = 0;
  // Narrowing the second byte rejects overlong forms after E0 and F0, surrogates after ED, and
  // code points past U+10FFFF after F4; leads C0, C1, F5 and above, and stray continuation bytes
  // fall to the final else.
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    code_point = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    code_point = first & 0x0F;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    code_point = first & 0x07;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return {0xFFFD, 1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    // On a truncated or out-of-range continuation the length is the bytes accepted so far, and the
    // offending byte is left for the next decode: E2 82 41 gives U+FFFD of length 2, then 'A'.
    if (at + i >= text.size()) return {0xFFFD, i, false};
    const unsigned char next = byte(at + i);
    const unsigned char min = i == 1 ? low : 0x80;
    const unsigned char max = i == 1 ? high : 0xBF;
    if (next < min || next > max) return {0xFFFD, i, false};
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {code_point, length, true};
}

// Offsets at or past the end clamp to text.size(); the walk stops at 0 even when byte 0 is a
// continuation byte.
std::size_t floor_boundary(std::string_view text, std::size_t at) {
  if (at >= text.size()) return text.size();
  while (at > 0 && !is_lead_byte(static_cast<unsigned char>(text[at]))) --at;
  return at;
}

// Yields text.size() when no lead byte follows `at`.
std::size_t ceil_boundary(std::string_view text, std::size_t at) {
  while (at < text.size() && !is_lead_byte(static_cast<unsigned char>(text[at]))) ++at;
  return at < text.size() ? at : text.size();
}

bool is_valid(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    // Most texts are ASCII: eight bytes at a time while no byte has its high bit.
    if (at + 8 <= text.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + at, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        at += 8;
        continue;
      }
    }
    Decoded decoded = decode(text, at);
    if (!decoded.valid) return false;
    at += decoded.length;
  }
  return true;
}

// No validation: the thresholds pick the length, as with U+20AC becoming E2 82 AC.
void append(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Every invalid subpart becomes the three bytes of U+FFFD, so the output can be longer than the
// reserved size.
std::string repair(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    Decoded decoded = decode(text, at);
    if (decoded.valid) {
      out.append(text.substr(at, decoded.length));
    } else {
      append(out, 0xFFFD);
    }
    at += decoded.length;
  }
  return out;
}

}  // namespace quorvel::support::utf8
