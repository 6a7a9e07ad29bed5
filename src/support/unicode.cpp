// Binary search over the generated Unicode property ranges.
#include "support/unicode.h"

#include <algorithm>
#include <span>

namespace quorvel::support::unicode {
namespace {

// Both ends are inclusive; the binary search needs each table's ranges in ascending order without
// overlap.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

#include "support/unicode_tables.inc"

bool in_table(std::span<const CodePointRange> table, char32_t code_point) {
  // The first range that does not end before the code point.
  auto ends_before = [](const CodePointRange& range, char32_t point) { return range.last < point; };
  // lower_bound gives the first range whose last is at least the code point; the point lies in it
  // only if first is no greater. With ranges {0x09,0x0D} and {0x20,0x20}, the point 0x10 finds the
  // second range, whose first is 0x20 > 0x10, so the result is false.
  auto found = std::lower_bound(table.begin(), table.end(), code_point, ends_before);
  return found != table.end() && found->first <= code_point;
}

}  // namespace

bool is_white_space(char32_t code_point) noexcept { return in_table(kWhiteSpace, code_point); }
bool is_alphabetic(char32_t code_point) noexcept { return in_table(kAlphabetic, code_point); }
bool is_numeric(char32_t code_point) noexcept { return in_table(kNumeric, code_point); }
bool is_uppercase(char32_t code_point) noexcept { return in_table(kUppercase, code_point); }
bool is_lowercase(char32_t code_point) noexcept { return in_table(kLowercase, code_point); }
bool is_grapheme_extend(char32_t code_point) noexcept {
  return in_table(kGraphemeExtend, code_point);
}
bool is_printable(char32_t code_point) noexcept { return in_table(kPrintable, code_point); }

std::string_view version() noexcept { return kUnicodeVersion; }

}  // namespace quorvel::support::unicode
