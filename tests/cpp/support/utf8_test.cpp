#include "support/utf8.h"

#include <gtest/gtest.h>

namespace quorvel::support::utf8 {
namespace {

TEST(Utf8, DecodesAndRepairsMaximalSubparts) {
  EXPECT_EQ(decode("\xC3\xA9", 0).code_point, U'é');
  EXPECT_EQ(decode("\xF0\x9F\x98\x80", 0).length, 4u);
  // A truncated three-byte sequence is one replacement; a lone continuation byte is another.
  EXPECT_EQ(repair("a\xE2\x82"
                   "b\x80"
                   "c"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c");
  // Surrogates and overlong forms are invalid byte by byte after the lead.
  EXPECT_EQ(repair("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(repair("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_FALSE(is_valid("\xFF"));
  EXPECT_TRUE(is_valid("∞ é"));
}

TEST(Utf8, Boundaries) {
  const std::string text = "a€b";  // € is three bytes at 1..3
  EXPECT_EQ(floor_boundary(text, 2), 1u);
  EXPECT_EQ(ceil_boundary(text, 2), 4u);
  EXPECT_EQ(ceil_boundary(text, 9), text.size());
  EXPECT_TRUE(is_boundary(text, 4));
  EXPECT_FALSE(is_boundary(text, 3));
}

}  // namespace
}  // namespace quorvel::support::utf8
