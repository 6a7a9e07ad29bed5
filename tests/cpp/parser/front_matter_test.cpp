#include "parser/front_matter.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/unicode.h"
#include "support/utf8.h"
#include "support/white_space.h"

namespace quorvel::parser {
namespace {

FrontMatter block_of(std::string_view source) {
  std::optional<FrontMatter> block = front_matter(source);
  if (!block) ADD_FAILURE() << "no block in: " << source;
  return block.value_or(FrontMatter{"", 2});
}

TEST(FrontMatter, FindsClosedBlocks) {
  struct Case {
    std::string_view source;
    std::optional<std::string_view> text;
    std::size_t lines;
  };
  const Case cases[] = {
      {"---\nname: x\n---\nP(1);", "name: x\n", 3},
      {"---  \r\na: 1\r\n---\r\n", "a: 1\r\n", 3},         // trailing blanks and CR
      {"---\n---", "", 2},                                 // empty block, closing line unterminated
      {"\xEF\xBB\xBF---\na\nb\n--- \nrest", "a\nb\n", 4},  // byte-order mark ignored
      {"---\n----\n---\n", "----\n", 3},                   // four dashes do not close
      {" ---\nx\n---\n", std::nullopt, 0},                 // blank before the dashes
      {"----\nx\n---\n", std::nullopt, 0},
      {"---", std::nullopt, 0},  // first line without line feed
      {"---\n", std::nullopt, 0},
      {"---\nname: x\n", std::nullopt, 0},  // never closed
      {"", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    std::optional<FrontMatter> block = front_matter(c.source);
    ASSERT_EQ(block.has_value(), c.text.has_value()) << c.source;
    if (block) {
      EXPECT_EQ(block->text, *c.text) << c.source;
      EXPECT_EQ(block->lines, c.lines) << c.source;
    }
  }
}

TEST(FrontMatter, OpensEvenWithoutLineFeed) {
  EXPECT_TRUE(opens_front_matter("---"));
  EXPECT_TRUE(opens_front_matter("\xEF\xBB\xBF---\t\nname: x"));
  EXPECT_FALSE(opens_front_matter(""));
  EXPECT_FALSE(opens_front_matter(" ---\n"));
  EXPECT_FALSE(opens_front_matter("--- x\n"));
}

TEST(FrontMatter, BlankingKeepsLineNumbers) {
  EXPECT_EQ(blank_front_matter("---\nname: x\n---\nP(1);"), "\n\n\nP(1);");
  EXPECT_EQ(blank_front_matter("\xEF\xBB\xBF---\na: 1\n---"), "\n\n\n");
  EXPECT_EQ(blank_front_matter("---\r\n---\r\nQ();\n"), "\n\nQ();\n");
  // Without a block nothing changes, the byte-order mark included.
  EXPECT_EQ(blank_front_matter("\xEF\xBB\xBFP(1);"), "\xEF\xBB\xBFP(1);");
  EXPECT_EQ(blank_front_matter("---\nnever closed\n"), "---\nnever closed\n");
}

TEST(FrontMatter, YamlErrorsCarryTheirSourceLine) {
  EXPECT_FALSE(check_front_matter(block_of("---\n---\n")));
  EXPECT_FALSE(check_front_matter(block_of("---\na: 1\n---\n---\nb: [1, 2]\n---\n")));

  // The second content line is source line 3.
  std::optional<FrontMatterProblem> problem =
      check_front_matter(block_of("---\na: 1\nb: : c\n---\n"));
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->line, 3u);
  EXPECT_FALSE(problem->message.empty());
  EXPECT_EQ(problem->message.find("line"), std::string::npos) << problem->message;

  // An error found only at the end of the text is placed on the closing line.
  problem = check_front_matter(block_of("---\na: [1, 2\n\n\n---\nrest\n"));
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->line, 5u);

  // Undefined aliases and bad bytes fail too.
  problem = check_front_matter(block_of("---\nx: 1\na: *nowhere\n---\n"));
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->line, 3u);
  problem = check_front_matter(block_of("---\nx: 1\ny: \xFF\n---\n"));
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->line, 3u);
}

TEST(FrontMatter, DeepFlowNestingIsRefusedQuickly) {
  // The YAML reader's time grows with the square of the flow nesting depth.
  std::string deep =
      "---\nkey: value\nname: " + std::string(1000, '[') + std::string(1000, ']') + "\n---\n";
  EXPECT_FALSE(check_front_matter(block_of(deep)));
  EXPECT_FALSE(front_matter_name(block_of(deep)));  // a list is no name

  std::string deeper = "---\nkey: value\nname: " + std::string(1000000, '[') + "\n---\n";
  std::optional<FrontMatterProblem> problem = check_front_matter(block_of(deeper));
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->message, "flow collections nested more than 1000 levels deep");
  EXPECT_EQ(problem->line, 3u);
  EXPECT_FALSE(front_matter_name(block_of(deeper)));
}

TEST(FrontMatter, NameIsATrimmedStringScalar) {
  struct Case {
    std::string_view source;
    std::optional<std::string_view> name;
    std::size_t line;
  };
  const Case cases[] = {
      {"---\nname: Report\n---\n", "Report", 2},
      {"---\ndescription: d\nname:   Padded  \n---\n", "Padded", 3},
      {"---\nname: \"42\"\n---\n", "42", 2},  // quoted digits are a string
      {"---\nname: !!str 42\n---\n", "42", 2},
      {"---\nname: 'null'\n---\n", "null", 2},
      {"---\nname: 1.5e3\n---\n", std::nullopt, 0},
      {"---\nname: 42\n---\n", std::nullopt, 0},
      {"---\nname: 0x1F\n---\n", std::nullopt, 0},
      {"---\nname: true\n---\n", std::nullopt, 0},
      {"---\nname: ~\n---\n", std::nullopt, 0},
      {"---\nname:\n---\n", std::nullopt, 0},
      {"---\nname: \"   \"\n---\n", std::nullopt, 0},  // blanks only
      {"---\nname: [a]\n---\n", std::nullopt, 0},
      {"---\nname: {a: b}\n---\n", std::nullopt, 0},
      {"---\n- name\n---\n", std::nullopt, 0},    // not a mapping
      {"---\nname: [a\n---\n", std::nullopt, 0},  // invalid YAML
      {"---\nother:\n  name: inner\nname: outer\n---\n", "outer",
       3},                                         // the nested key wins the line
      {"---\nname : spaced\n---\n", "spaced", 1},  // key not found by the line scan
      {"---\nbase: &b Anchored\nname: *b\n---\n", "Anchored", 3},
      {"---\nname: .5e\n---\n", ".5e", 2},  // not a float by the core schema
      {"---\nname: first\n---\nname: second\n---\n", "first", 2},
  };
  for (const Case& c : cases) {
    std::optional<FrontMatterName> name = front_matter_name(block_of(c.source));
    ASSERT_EQ(name.has_value(), c.name.has_value()) << c.source;
    if (name) {
      EXPECT_EQ(name->name, *c.name) << c.source;
      EXPECT_EQ(name->line, c.line) << c.source;
    }
  }
}

TEST(FrontMatter, Description) {
  EXPECT_EQ(front_matter_description(block_of("---\ndescription:  Totals by day \n---\n")),
            "Totals by day");
  EXPECT_EQ(front_matter_description(block_of("---\ndescription:\n---\n")), "");
  EXPECT_EQ(front_matter_description(block_of("---\ndescription: ''\n---\n")), "");
  EXPECT_EQ(front_matter_description(block_of("---\ndescription:\n  - a\n---\n")), std::nullopt);
  EXPECT_EQ(front_matter_description(block_of("---\ndescription: 7\n---\n")), std::nullopt);
  EXPECT_EQ(front_matter_description(block_of("---\nname: x\n---\n")), std::nullopt);
  EXPECT_EQ(front_matter_description(block_of("---\n---\n")), std::nullopt);
}

TEST(WhiteSpace, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(support::white_space::trim("\u3000\t a b\u00A0\r\n"), "a b");
  EXPECT_EQ(support::white_space::trim_end("x\xFF "),
            "x\xFF");  // an invalid byte is not white space
  EXPECT_EQ(support::white_space::trim("\u2029x\u200B"),
            "x\u200B");  // zero width space is not White_Space
}

// trim_end reads from the end: it must cut where reading the characters from the start would,
// whatever bytes, valid or not, come before the blanks.
TEST(WhiteSpace, TrimEndCutsWhereReadingFromTheStartWould) {
  auto forwards = [](std::string_view text) {
    std::size_t keep = 0;
    for (std::size_t at = 0; at < text.size();) {
      const support::utf8::Decoded decoded = support::utf8::decode(text, at);
      if (!decoded.valid || !support::unicode::is_white_space(decoded.code_point)) {
        keep = at + decoded.length;
      }
      at += decoded.length;
    }
    return text.substr(0, keep);
  };
  const std::vector<std::string> pieces = {
      "x",    " ",      "\u3000", "\u00A0",           "\u2028",       "\xE3\x80",
      "\x80", "\xA0",   "\xC2",   "\xF0\x9F\x98\x80", "\xF0\x9F\x98", "\xED\xA0\x80",
      "\xFF", "\u200B", "\t"};
  // Every text of up to four pieces.
  std::vector<std::string> texts = {""};
  for (int round = 0; round < 4; ++round) {
    const std::size_t size = texts.size();
    for (std::size_t i = 0; i < size; ++i) {
      for (const std::string& piece : pieces) texts.push_back(texts[i] + piece);
    }
  }
  for (const std::string& text : texts) {
    EXPECT_EQ(support::white_space::trim_end(text), forwards(text)) << text;
  }
}

}  // namespace
}  // namespace quorvel::parser
