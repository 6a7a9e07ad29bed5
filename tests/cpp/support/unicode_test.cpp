#include "support/unicode.h"

#include <gtest/gtest.h>

namespace quorvel::support::unicode {
namespace {

TEST(Unicode, TablesNameTheirVersion) { EXPECT_EQ(version(), "15.0.0"); }

TEST(Unicode, KnownCodePoints) {
  struct Case {
    // Every predicate takes one code point and is noexcept, so all of them can share this one
    // pointer type.
    bool (*property)(char32_t) noexcept;
    const char* name;
    std::u32string yes;
    std::u32string no;
  };
  // Each case pairs a predicate with the points it must accept and the points it must reject.
  const Case cases[] = {
      {is_white_space, "white space",
       U" \t\n\v\f\r\u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000",
       U"a_\u200B\u180E\uFEFF"},
      {is_alphabetic, "alphabetic",
       U"aZ\u00E9\u0345\u00DF\u03A9\u0436\u65E5\u3007\U00020000\U0001E900", U"0_' \u00D7\u0301"},
      {is_numeric, "numeric", U"09\u0660\u00B2\u00BD\u2160\u3007\U0001D7CE", U"aX_\u00D7"},
      {is_uppercase, "uppercase", U"AZ\u00C0\u00DE\u0391\u2160\U0001D400", U"az\u00DF1_\u01C5"},
      {is_lowercase, "lowercase", U"az\u00DF\u00AA\u03C9\u02B0", U"AZ1_\u01C5"},
      {is_grapheme_extend, "grapheme extend", U"\u0300\u0301\u200C\u20E3\uFE0F\U000E0020",
       U"ae\u200D\u0903"},
      {is_printable, "printable", U" a~\u00E9\u0301\u221E\u65E5\U0001F600",
       U"\u001F\u007F\u0085\u00A0\u00AD\u200B\u2028\u2029\u3000\uE000\uFFFF\U000E0001"
       U"\U0010FFFF"},
  };
  for (const Case& each : cases) {
    for (char32_t point : each.yes) {
      // The unary plus turns the char32_t into an integer, because streams print no char32_t; with
      // std::hex it then reads as the code point.
      EXPECT_TRUE(each.property(point)) << each.name << " U+" << std::hex << +point;
    }
    for (char32_t point : each.no) {
      EXPECT_FALSE(each.property(point)) << each.name << " U+" << std::hex << +point;
    }
  }
  // Beyond the code space and at the ends of the search.
  EXPECT_FALSE(is_printable(0x110000));
  EXPECT_FALSE(is_alphabetic(0xFFFFFFFF));
  EXPECT_FALSE(is_printable(0));
  EXPECT_FALSE(is_numeric(0));
  // Tab is the lowest white-space code point and backspace the one just below it, so these two
  // calls bracket the start of that table.
  EXPECT_TRUE(is_white_space(0x9));
  EXPECT_FALSE(is_white_space(0x8));
}

}  // namespace
}  // namespace quorvel::support::unicode
