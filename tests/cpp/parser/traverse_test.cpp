// The nesting state machine step by step, and the comment removal, splitting and stripping on it.
#include "parser/traverse.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quorvel::parser {
namespace {

// One step as "index:depth:state:status", the state shown as its byte ('.' for none, 'm' for the
// skip marker) and the status as its number.
std::string show(const TraverseStep& step) {
  const char state = step.state == 0 ? '.' : step.state == kSkipMarkerState ? 'm' : step.state;
  return std::to_string(step.index) + ":" + std::to_string(step.depth) + ":" + state + ":" +
         std::to_string(static_cast<int>(step.status));
}

std::vector<std::string> walk(const SpanString& span) {
  std::vector<std::string> steps;
  Traverser traverser{span};
  while (const auto step = traverser.next()) steps.push_back(show(*step));
  return steps;
}

std::vector<std::string> walk(const std::string& text) { return walk(SpanString(text)); }

std::vector<std::string> texts(const std::vector<SpanString>& pieces) {
  std::vector<std::string> out;
  for (const SpanString& piece : pieces) out.push_back(piece.to_string());
  return out;
}

using Steps = std::vector<std::string>;

TEST(Traverser, StringsReportTheirQuotesInsideOpeningAndOutsideClosing) {
  EXPECT_EQ(walk("a\"b\"c"), (Steps{"0:0:.:0", "1:1:\":0", "2:1:\":0", "3:0:.:0", "4:0:.:0"}));
  EXPECT_EQ(walk("`(`"), (Steps{"0:1:`:0", "1:1:`:0", "2:0:.:0"}));
  // In a single-quoted string a backslash escapes the next byte, a quote or a bracket alike.
  EXPECT_EQ(walk("'\\'(\\\\'x"), (Steps{"0:1:':0", "1:2:\\:0", "2:1:':0", "3:1:':0", "4:2:\\:0",
                                        "5:1:':0", "6:0:.:0", "7:0:.:0"}));
  // A backslash in a double-quoted string is ordinary: the next quote ends the string.
  EXPECT_EQ(walk("\"\\\"x"), (Steps{"0:1:\":0", "1:1:\":0", "2:0:.:0", "3:0:.:0"}));
  // Multi-byte characters are ordinary bytes.
  EXPECT_EQ(walk("(é)"), (Steps{"0:1:(:0", "1:1:(:0", "2:1:(:0", "3:0:.:0"}));
}

TEST(Traverser, TripleQuotes) {
  EXPECT_EQ(walk("\"\"\"a\"\n\"\"\"b"),
            (Steps{"0:1:3:0", "1:2:m:0", "2:1:3:0",  // opening, the middle quote after a marker
                   "3:1:3:0", "4:1:3:0", "5:1:3:0",  // a lone quote and a line feed are content
                   "6:0:.:0", "7:1:m:0", "8:0:.:0",  // closing, reported outside
                   "9:0:.:0"}));
  // Inside brackets the depths count the bracket too.
  EXPECT_EQ(walk("(\"\"\"\"\"\")"), (Steps{"0:1:(:0", "1:2:3:0", "2:3:m:0", "3:2:3:0", "4:1:(:0",
                                           "5:2:m:0", "6:1:(:0", "7:0:.:0"}));
  // Two quotes are an empty double-quoted string.
  EXPECT_EQ(walk("\"\"x"), (Steps{"0:1:\":0", "1:0:.:0", "2:0:.:0"}));
}

TEST(Traverser, CommentsAreNeverReported) {
  // Outside brackets: the line feed ending a line comment is reported, outside the comment.
  EXPECT_EQ(walk("a#(x\nb"), (Steps{"0:0:.:0", "4:0:.:0", "5:0:.:0"}));
  // Inside brackets the comment hides the closing bracket.
  EXPECT_EQ(walk("(a#)\n)"), (Steps{"0:1:(:0", "1:1:(:0", "4:1:(:0", "5:0:.:0"}));
  EXPECT_EQ(walk("(a/*)\n*/)"), (Steps{"0:1:(:0", "1:1:(:0", "8:0:.:0"}));
  // Block comments do not nest, and a comment sign inside a string is text.
  EXPECT_EQ(walk("/*/**/x*/"), (Steps{"6:0:.:0", "7:0:.:0", "8:0:.:0"}));
  EXPECT_EQ(walk("'#'"), (Steps{"0:1:':0", "1:1:':0", "2:0:.:0"}));
  // An unclosed block comment swallows the rest; its opener needs both bytes in the span.
  EXPECT_EQ(walk("a/*b"), (Steps{"0:0:.:0"}));
  EXPECT_EQ(walk("a/"), (Steps{"0:0:.:0", "1:0:.:0"}));
}

TEST(Traverser, UnmatchedClosersAndBrokenStrings) {
  // A closer that matches nothing is reported at depth 0 and leaves the stack alone.
  EXPECT_EQ(walk("a)"), (Steps{"0:0:.:0", "1:0:.:1"}));
  EXPECT_EQ(walk("(]x)"), (Steps{"0:1:(:0", "1:0:.:1", "2:1:(:0", "3:0:.:0"}));
  // A line feed in a double-quoted string: status 2, and the string stays open.
  EXPECT_EQ(walk("\"a\nb\"c"),
            (Steps{"0:1:\":0", "1:1:\":0", "2:0:.:2", "3:1:\":0", "4:0:.:0", "5:0:.:0"}));
  // Single-quoted and backtick strings may span lines.
  EXPECT_EQ(walk("'\n'"), (Steps{"0:1:':0", "1:1:':0", "2:0:.:0"}));
  EXPECT_EQ(walk("`\n`"), (Steps{"0:1:`:0", "1:1:`:0", "2:0:.:0"}));
}

TEST(Traverser, StaysExhausted) {
  Traverser traverser{SpanString("ab").slice(1, 2)};
  ASSERT_TRUE(traverser.next().has_value());
  EXPECT_FALSE(traverser.next().has_value());
  EXPECT_FALSE(traverser.next().has_value());
  Traverser empty{SpanString()};
  EXPECT_FALSE(empty.next().has_value());
}

TEST(Traverser, LooksNoFurtherThanItsSpan) {
  // The byte after each span would complete a closing triple quote or a block comment opener.
  EXPECT_EQ(walk(SpanString("\"\"\"x\"\"\"").slice(0, 6)),
            (Steps{"0:1:3:0", "1:2:m:0", "2:1:3:0", "3:1:3:0", "4:1:3:0", "5:1:3:0"}));
  EXPECT_EQ(walk(SpanString("a/*").slice(0, 2)), (Steps{"0:0:.:0", "1:0:.:0"}));
  EXPECT_EQ(walk(SpanString("a/*b*/c").slice(1, 6)), Steps{});
}

TEST(RemoveComments, DropsCommentsAndKeepsLineFeeds) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a # c ; d\nb", "a \nb"},
      {"a /* x\ny */ b", "a  b"},
      {"'a#b' \"c/*d\" `e#`", "'a#b' \"c/*d\" `e#`"},
      {"'one\ntwo'", "'one\ntwo'"},
      {"a /* open", "a "},
      {"a # open", "a "},
      {"\"open", "\"open"},
      {"a\xFF#x\n", "a\xEF\xBF\xBD\n"},
      {"(a)", "(a)"},
  };
  for (const Case& row : cases) {
    const auto result = remove_comments(SpanString(row.text));
    ASSERT_TRUE(result.has_value()) << row.text;
    EXPECT_EQ(*result, row.expected) << row.text;
  }
}

TEST(RemoveComments, FailsOnUnmatchedCloserAndBrokenString) {
  const auto closer = remove_comments(SpanString("f(x)) # y"));
  ASSERT_FALSE(closer.has_value());
  EXPECT_EQ(closer.error().message, "Parenthesis matches nothing.");
  EXPECT_EQ(closer.error().location.start(), 4u);
  EXPECT_EQ(closer.error().location.view(), ")");

  const auto broken = remove_comments(SpanString("x = \"ab\ncd\";"));
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().message, "End of line in string.");
  EXPECT_TRUE(broken.error().location.empty());
  EXPECT_EQ(broken.error().location.start(), 7u);
  EXPECT_EQ(broken.error().show_message(),
            "Parsing:\nx = \"ab<EMPTY>\ncd\";\n\n[ Error ] End of line in string.\n");
}

TEST(SplitRaw, CutsOnlyAtTopLevel) {
  struct Case {
    std::string text;
    std::string separator;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"a;b;", ";", {"a", "b", ""}},
      {"f(a,b),c", ",", {"f(a,b)", "c"}},
      {"x = 'a,b', y", ",", {"x = 'a,b'", " y"}},
      {"x = \"a,b\", y", ",", {"x = \"a,b\"", " y"}},
      {"x = `a,b`, y", ",", {"x = `a,b`", " y"}},
      {"x = \"\"\"a,\"\nb\"\"\", y", ",", {"x = \"\"\"a,\"\nb\"\"\"", " y"}},
      {"x = '\\',', y", ",", {"x = '\\','", " y"}},
      {"a # x, y\nb", ",", {"a # x, y\nb"}},
      {"a /* , */ b", ",", {"a /* , */ b"}},
      {"[a, b], {c, d}", ",", {"[a, b]", " {c, d}"}},
      {"abc", "", {"abc"}},
      {"", ",", {""}},
      // "|" never cuts "||"; "||" itself does.
      {"a || b", "|", {"a || b"}},
      {"a | b", "|", {"a ", " b"}},
      {"| a", "|", {"", " a"}},
      {"a||b|c", "|", {"a||b", "c"}},
      {"a || b", "||", {"a ", " b"}},
      {"a ||| b", "||", {"a ", "| b"}},
      // A word separator stands alone; a symbol separator matches anywhere.
      {"x in_y", "in", {"x in_y"}},
      {"xin y", "in", {"xin y"}},
      {"x in2", "in", {"x in2"}},
      {"x in y", "in", {"x ", " y"}},
      {"in y", "in", {"", " y"}},
      {"x in", "in", {"x ", ""}},
      {"x (in) y", "in", {"x (in) y"}},
      {"F(x) distinct", "distinct", {"F(x) ", ""}},
      {"order_byx order_by y", "order_by", {"", "x ", " y"}},
      {"a:-b", ":-", {"a", "b"}},
      {"a:-:-b", ":-", {"a", "", "b"}},
      // The separator's later bytes still drive the nesting: its "(" opens a bracket.
      {"(a)(b)", ")(", {"(a", "b)"}},
      {"a-->b", "-->", {"a", "b"}},
      {"é,€", ",", {"é", "€"}},
  };
  for (const Case& row : cases) {
    const auto result = split_raw(SpanString(row.text), row.separator);
    ASSERT_TRUE(result.has_value()) << row.text;
    EXPECT_EQ(texts(*result), row.pieces) << row.text << " at " << row.separator;
  }
}

TEST(SplitRaw, PiecesAreSpansOfTheSameText) {
  const SpanString text("a, b");
  const auto pieces = split_raw(text, ",");
  ASSERT_TRUE(pieces.has_value());
  EXPECT_EQ((*pieces)[1].start(), 2u);
  EXPECT_EQ((*pieces)[1].heritage().data(), text.heritage().data());
}

TEST(SplitRaw, FailsAtUnmatchedCloserOrLineFeedInString) {
  for (const std::string separator : {",", "in", "|", ""}) {
    const auto result = split_raw(SpanString("a)b"), separator);
    if (separator.empty()) {
      EXPECT_TRUE(result.has_value());  // nothing is walked
      continue;
    }
    ASSERT_FALSE(result.has_value()) << separator;
    EXPECT_EQ(result.error().message, "Parenthesis matches nothing.");
    EXPECT_EQ(result.error().location.start(), 1u);
    EXPECT_EQ(result.error().location.view(), ")");
  }
  const auto broken = split_raw(SpanString("f(\"a\nb\")"), ",");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().message, "Parenthesis matches nothing.");
  EXPECT_EQ(broken.error().location.view(), "\n");
}

// The same span asked again and again, as the parser asks it: what one walk found answers later
// questions, and never turns a failing span into one that cuts cleanly, nor the other way round.
TEST(SplitRaw, RepeatedQuestionsOfOneSpan) {
  const SpanString clean("F(a, \"x)\") :- G(a)");
  const SpanString failing("F(a) :- G(a))");
  const SpanString broken("F(\"a\nb\")");
  for (int round = 0; round < 2; ++round) {
    for (const std::string separator : {":-", "-->", ",", "limit", "distinct", ":-"}) {
      const auto pieces = split_raw(clean, separator);
      ASSERT_TRUE(pieces.has_value()) << separator;
      EXPECT_EQ(pieces->size(), separator == ":-" ? 2u : 1u) << separator;
      EXPECT_TRUE(walks_cleanly(clean));
      EXPECT_TRUE(is_whole(clean));
      EXPECT_EQ(nesting_depth(clean), 2u);

      for (const SpanString& text : {failing, broken}) {
        const auto result = split_raw(text, separator);
        ASSERT_FALSE(result.has_value()) << text.view() << " at " << separator;
        EXPECT_EQ(result.error().message, "Parenthesis matches nothing.");
        EXPECT_FALSE(walks_cleanly(text));
      }
      // Only the last step decides: the closer that matches nothing, the bracket after the string.
      EXPECT_FALSE(is_whole(failing));
      EXPECT_TRUE(is_whole(broken));
    }
  }
  // A piece of a span is a span of its own.
  const auto pieces = split_raw(clean, ":-");
  ASSERT_TRUE(pieces.has_value());
  EXPECT_EQ(nesting_depth((*pieces)[1]), 1u);
}

TEST(Split, StripsPieces) {
  const auto pieces = split(SpanString(" (a) , ((b, c)) ,  "), ",");
  ASSERT_TRUE(pieces.has_value());
  EXPECT_EQ(texts(*pieces), (std::vector<std::string>{"a", "b, c", ""}));
  const auto failed = split(SpanString("a, b]"), ",");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().location.start(), 4u);
}

TEST(SplitInTwo, ExactlyTwoPieces) {
  const auto pair = split_in_two(SpanString("if (c) then  x "), "then");
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(pair->first.view(), "if (c)");
  EXPECT_EQ(pair->second.view(), "x");

  for (const std::string text : {"a:-b:-c", "a"}) {
    const SpanString span(text);
    const auto result = split_in_two(span, ":-");
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error().message, "I expected string to be split by :- in two.");
    EXPECT_EQ(result.error().location.start(), 0u);
    EXPECT_EQ(result.error().location.size(), text.size());
  }
  EXPECT_EQ(split_in_two(SpanString("a)"), ":-").error().message, "Parenthesis matches nothing.");
}

TEST(SplitInOneOrTwo, OneOrTwoPieces) {
  const auto one = split_in_one_or_two(SpanString(" x "), ":");
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->first.view(), "x");
  EXPECT_FALSE(one->second.has_value());

  const auto two = split_in_one_or_two(SpanString("a: (b)"), ":");
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->first.view(), "a");
  ASSERT_TRUE(two->second.has_value());
  EXPECT_EQ(two->second->view(), "b");

  const SpanString whole = SpanString("F(a: b: c)").slice(2, 9);
  const auto three = split_in_one_or_two(whole, ":");
  ASSERT_FALSE(three.has_value());
  EXPECT_EQ(three.error().message, "String should have been split by : in 1 or 2 pieces.");
  EXPECT_EQ(three.error().location.start(), 2u);
  EXPECT_EQ(three.error().location.view(), "a: b: c");
}

TEST(SplitAtFirst, KeepsLaterOccurrencesOnTheRight) {
  const auto pair = split_at_first(SpanString("a := (b := c)"), ":=");
  ASSERT_TRUE(pair.has_value());
  ASSERT_TRUE(pair->has_value());
  EXPECT_EQ((*pair)->first.view(), "a");
  EXPECT_EQ((*pair)->second.view(), "b := c");

  const auto chain = split_at_first(SpanString("a := b := c"), ":=");
  EXPECT_EQ((*chain)->second.view(), "b := c");
  const auto empty_left = split_at_first(SpanString("= x"), "=");
  EXPECT_EQ((*empty_left)->first.view(), "");
  EXPECT_EQ((*empty_left)->second.view(), "x");

  const auto none = split_at_first(SpanString("f(a = b)"), "=");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  EXPECT_FALSE(split_at_first(SpanString("a = b)"), "=").has_value());
}

TEST(SplitOnWhitespace, DropsEmptyPiecesAndKeepsBrackets) {
  const auto pieces = split_on_whitespace(SpanString("a  b\n(c d)\t'e f'\r g"));
  ASSERT_TRUE(pieces.has_value());
  EXPECT_EQ(texts(*pieces), (std::vector<std::string>{"a", "b", "(c d)", "'e f'\r", "g"}));
  EXPECT_TRUE(split_on_whitespace(SpanString(" \n\t"))->empty());
  EXPECT_EQ(split_on_whitespace(SpanString("a ]")).error().message, "Parenthesis matches nothing.");
}

TEST(Strip, RemovesSpacesAndEnclosingParentheses) {
  struct Case {
    std::string text;
    std::string expected;
    std::size_t start;
  };
  const std::vector<Case> cases = {
      {"  ((a))  ", "a", 4},
      {"(a)(b)", "(a)(b)", 0},
      {"()", "", 1},
      {"(a", "(a", 0},
      {"(a) + (b)", "(a) + (b)", 0},
      {" ( ( a b ) ) ", "a b", 5},
      {"(')')", "')'", 1},
      {"(a # )\n)", "a # )", 1},
      {"( \"a\nb\")", "\"a\nb\"", 2},  // only the last step counts, not the line feed
      {" \t\n\f\r", "", 5},
      {"\v(a)\v", "\v(a)\v", 0},
      {"\xC2\xA0(a)", "\xC2\xA0(a)", 0},  // no-break space is not whitespace here
      {"", "", 0},
  };
  for (const Case& row : cases) {
    const SpanString stripped = strip(SpanString(row.text));
    EXPECT_EQ(stripped.view(), row.expected) << row.text;
    EXPECT_EQ(stripped.start(), row.start) << row.text;
  }
  EXPECT_EQ(strip_spaces(SpanString(" (a) \n")).view(), "(a)");
  EXPECT_EQ(strip_spaces(SpanString("   ")).start(), 3u);
}

// strip as a loop of whole walks, one per level: what the one-walk shortcut for deep nesting must
// agree with.
SpanString strip_by_walks(SpanString span) {
  for (;;) {
    span = strip_spaces(span);
    const std::string_view text = span.view();
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') return span;
    SpanString inner = span.slice(1, text.size() - 1);
    if (!is_whole(inner)) return span;
    span = inner;
  }
}

TEST(Strip, DeepNestingAgreesWithWalkingEveryLevel) {
  const std::size_t depth = 100000;
  const SpanString deep(std::string(depth, '(') + "a" + std::string(depth, ')'));
  EXPECT_EQ(strip(deep).view(), "a");
  EXPECT_EQ(strip(deep).start(), depth);

  // Texts whose inner walks part from the outer walk at some level.
  for (const std::string middle : {"a)(b", "a)b", ")", ")(", "a) (b", "\"\n", "'#", "a/*", ""}) {
    for (std::size_t levels : {1, 9, 12, 40}) {
      for (std::size_t extra : {0, 1, 3}) {
        const std::string text =
            std::string(levels, '(') + middle + std::string(levels + extra, ')');
        const SpanString span(text);
        const SpanString expected = strip_by_walks(span);
        const SpanString actual = strip(span);
        EXPECT_EQ(actual.start(), expected.start()) << text;
        EXPECT_EQ(actual.stop(), expected.stop()) << text;
      }
    }
  }

  // Random texts between long runs of parentheses and blanks.
  const std::vector<std::string> pieces = {"(",  ")",      "[", "]",  "{",  "}",  "'",
                                           "\"", "\"\"\"", "`", "#",  "/*", "*/", "\\",
                                           "\n", " ",      "a", ")(", "( ", " )"};
  std::mt19937 random(20240611);
  for (int round = 0; round < 30000; ++round) {
    std::string text;
    for (int i = std::uniform_int_distribution<int>(0, 14)(random); i > 0; --i) {
      text += random() % 3 == 0 ? "( " : "(";
    }
    for (int i = std::uniform_int_distribution<int>(0, 8)(random); i > 0; --i) {
      text += pieces[random() % pieces.size()];
    }
    for (int i = std::uniform_int_distribution<int>(0, 14)(random); i > 0; --i) {
      text += random() % 3 == 0 ? " )" : ")";
    }
    const SpanString span(text);
    const SpanString expected = strip_by_walks(span);
    const SpanString actual = strip(span);
    ASSERT_EQ(actual.start(), expected.start()) << text;
    ASSERT_EQ(actual.stop(), expected.stop()) << text;
  }
}

// What the cutting functions answer for the span that `span` gives each time it is called: its
// summary, and its pieces (or the error) at each separator, as offsets from the span's start.
template <class Span>
std::vector<std::string> answers(const Span& span) {
  std::vector<std::string> out = {std::to_string(is_whole(span())) +
                                  std::to_string(walks_cleanly(span())) + " " +
                                  std::to_string(nesting_depth(span()))};
  for (const std::string separator : {",", ":", ":-", "|", "||", "in", "->", " ", "=="}) {
    const SpanString asked = span();
    const auto pieces = split_raw(asked, separator);
    std::string line = separator + ":";
    if (!pieces) {
      line += " error " + pieces.error().message + " at " +
              std::to_string(pieces.error().location.start() - asked.start());
    }
    for (const SpanString& piece : pieces.value_or(std::vector<SpanString>{})) {
      line += " " + std::to_string(piece.start() - asked.start()) + "-" +
              std::to_string(piece.stop() - asked.start());
    }
    out.push_back(line);
  }
  return out;
}

TEST(SplitRaw, DeepTextsAgreeWithWalkingEachSpanAlone) {
  // Texts nested deep enough to be indexed by their first walk: the separators at every level, in
  // strings, comments and brackets too, and now and then a byte that opens or closes something
  // out of turn.
  const std::vector<std::string> whole = {" ",          "a",
                                          ",",          ":",
                                          ":-",         "|",
                                          "||",         " in ",
                                          "in",         "->",
                                          "==",         "-",
                                          "'x,y'",      "'p\\',q'",
                                          "\"a: b\"",   "`c|d`",
                                          "(e, f)",     "[g | h]",
                                          "{i: j}",     "# k, l\n",
                                          "/* m: n */", "\"\"\"o,p\"\"\"",
                                          "\n",         "x"};
  const std::vector<std::string> stray = {"(",      ")", "[", "]",  "{",  "}",  "'", "\"",
                                          "\"\"\"", "`", "#", "/*", "*/", "\\", ")("};
  std::mt19937 random(20261215);
  auto some = [&] {
    std::string out;
    for (int i = std::uniform_int_distribution<int>(0, 3)(random); i > 0; --i) {
      out += random() % 12 == 0 ? stray[random() % stray.size()] : whole[random() % whole.size()];
    }
    return out;
  };
  for (int round = 0; round < 400; ++round) {
    std::string text;
    std::string closers;
    for (int level = std::uniform_int_distribution<int>(16, 40)(random); level > 0; --level) {
      text += some();
      const std::size_t kind = random() % 3;
      text += "([{"[kind];
      closers += ")]}"[kind];
    }
    while (!closers.empty()) {
      text += some();
      // Mostly the matching closer, so that most pairs close.
      if (random() % 16 != 0) text += closers.back();
      closers.pop_back();
    }
    const SpanString deep(text);
    static_cast<void>(nesting_depth(deep));  // walked whole, and so indexed

    // The insides of the bracket pairs the walk closes, the pairs whole, and a few other spans.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::vector<std::size_t> open;
    Traverser traverser(deep);
    while (const auto step = traverser.next()) {
      const char byte = text[step->index];
      if (step->status != TraverseStatus::Ordinary) continue;
      if (!open.empty() && step->depth < open.size() &&
          (byte == ')' || byte == ']' || byte == '}')) {
        spans.emplace_back(open.back() + 1, step->index);
        spans.emplace_back(open.back(), step->index + 1);
        open.pop_back();
      } else if ((byte == '(' || byte == '[' || byte == '{') && step->state == byte) {
        open.push_back(step->index);
      }
    }
    for (int i = 0; i < 4; ++i) {
      const std::size_t from = random() % (text.size() + 1);
      spans.emplace_back(from, from + random() % (text.size() - from + 1));
    }
    for (const auto& [from, to] : spans) {
      // Each question of a new copy of the span's text is answered by a walk of its own.
      const auto in_deep = [&] { return deep.slice(from, to); };
      const auto alone = [&] { return SpanString(text.substr(from, to - from)); };
      ASSERT_EQ(answers(in_deep), answers(alone)) << text << "\nat " << from << "-" << to;
    }
  }
}

TEST(IsWhole, OnlyTheLastStepCounts) {
  EXPECT_TRUE(is_whole(SpanString("")));
  EXPECT_TRUE(is_whole(SpanString("f(a, [b]) 'c(' # (")));
  EXPECT_TRUE(is_whole(SpanString("a)b")));  // the unmatched closer is forgotten
  EXPECT_FALSE(is_whole(SpanString("a)")));
  EXPECT_FALSE(is_whole(SpanString("(a")));
  EXPECT_FALSE(is_whole(SpanString("a\"b")));
  EXPECT_FALSE(is_whole(SpanString("\"a\n")));
  EXPECT_TRUE(is_whole(SpanString("/* (")));  // no step at all
}

}  // namespace
}  // namespace quorvel::parser
