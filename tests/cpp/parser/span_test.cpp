// Spans over shared text: slicing on character boundaries and the shown form of a parse error.
#include "parser/span.h"

#include <gtest/gtest.h>

namespace quorvel::parser {
namespace {

TEST(SpanString, SliceKeepsCharactersWhole) {
  const SpanString text("éa€b");  // é at 0..2, a at 2, € at 3..6, b at 6
  // A stop inside a character moves forward, a start inside one moves back.
  EXPECT_EQ(text.slice(0, 1).view(), "é");
  EXPECT_EQ(text.slice(4, 5).view(), "€");
  EXPECT_EQ(text.slice(1, 2).view(), "é");
  EXPECT_EQ(text.slice(1, 4).view(), "éa€");
  // from beyond to: the empty span at the stop.
  const SpanString empty = text.slice(5, 2);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.start(), 2u);
}

TEST(SpanString, SliceReachesPastTheSpanButNotTheText) {
  const SpanString whole("abc€def");
  const SpanString middle = whole.slice(1, 3);  // "bc"
  ASSERT_EQ(middle.view(), "bc");
  EXPECT_EQ(middle.slice(1, 3).view(), "c€");  // the stop moves forward over €
  EXPECT_EQ(middle.slice(0, 1000).view(), "bc€def");
  EXPECT_EQ(middle.slice(1000, 2000).start(), whole.size());
  EXPECT_EQ(middle.slice(0, SIZE_MAX).stop(), whole.size());
  const auto [before, inside, after] = middle.pieces();
  EXPECT_EQ(before, "a");
  EXPECT_EQ(inside, "bc");
  EXPECT_EQ(after, "€def");
}

TEST(SpanString, EmptyAndDefault) {
  const SpanString empty{std::string()};
  EXPECT_EQ(empty.view(), "");
  EXPECT_EQ(SpanString().view(), "");
  EXPECT_EQ(SpanString().slice(3, 7).view(), "");
  EXPECT_EQ(ParsingException("Oops.", empty).show_message(),
            "Parsing:\n<EMPTY>\n\n[ Error ] Oops.\n");
  // Copies share the text and outlive the original.
  SpanString copy;
  {
    const SpanString source(std::string("shared text"));
    copy = source.slice(7, 11);
  }
  EXPECT_EQ(copy.to_string(), "text");
}

TEST(ParsingException, ShowsSpanInItsContext) {
  const SpanString text("F(x) :- G(y)");
  EXPECT_EQ(ParsingException("Bad.", text.slice(8, 12)).show_message(),
            "Parsing:\nF(x) :- G(y)\n\n[ Error ] Bad.\n");
  EXPECT_EQ(ParsingException("Bad.", text.slice(4, 4)).show_message(),
            "Parsing:\nF(x)<EMPTY> :- G(y)\n\n[ Error ] Bad.\n");
}

TEST(ParsingException, CutsContextOnCharacterBoundaries) {
  // 400 bytes before the span, with a two-byte character at 99..100: the last 300 bytes would
  // begin at 100, inside it, so the context begins at 101.
  std::string text = std::string(99, 'a') + "é" + std::string(299, 'b');
  ASSERT_EQ(text.size(), 400u);
  text += "XY";
  // After the span: 299 bytes, then € at 299..301: the first 300 bytes would end inside it.
  text += std::string(299, 'c') + "€" + std::string(50, 'd');
  const SpanString span = SpanString(text).slice(400, 402);
  const std::string shown = ParsingException("M.", span).show_message();
  EXPECT_EQ(shown, "Parsing:\n" + std::string(299, 'b') + "XY" + std::string(299, 'c') +
                       "\n\n[ Error ] M.\n");

  // Exactly 300 bytes on each side are kept whole, multi-byte characters included.
  const std::string side = std::string(298, 'e') + "é";
  const SpanString exact = SpanString(side + "Z" + side).slice(300, 301);
  EXPECT_EQ(ParsingException("M.", exact).show_message(),
            "Parsing:\n" + side + "Z" + side + "\n\n[ Error ] M.\n");

  // Cuts that land on a boundary keep exactly 300 bytes.
  const std::string long_side = std::string(100, 'f') + "é" + std::string(298, 'g');
  const SpanString far = SpanString(long_side + "Z" + "é" + std::string(400, 'h')).slice(400, 401);
  EXPECT_EQ(ParsingException("M.", far).show_message(), "Parsing:\né" + std::string(298, 'g') +
                                                            "Z" + "é" + std::string(298, 'h') +
                                                            "\n\n[ Error ] M.\n");
}

}  // namespace
}  // namespace quorvel::parser
