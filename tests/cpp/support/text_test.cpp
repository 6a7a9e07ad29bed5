#include "support/text.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace quorvel::support {
namespace {

TEST(ReplaceAll, ReplacesEveryPlaceholderLeftToRightInOneScan) {
  struct Case {
    std::string_view text, placeholder, value, expected;
  };
  const Case cases[] = {
      {"f({0}) + g({0}, {1})", "{0}", "x", "f(x) + g(x, {1})"},
      // A value holding the placeholder is not filled again.
      {"ARRAY[%s]", "%s", "'%s', %s", "ARRAY['%s', %s]"},
      {"{0}{0}", "{0}", "{0}", "{0}{0}"},
      // Occurrences do not overlap: each is taken from where the last ended.
      {"'''", "''", "'", "''"},
      {"a`b``", "`", "``", "a``b````"},
      {"ARRAY[%s]", "%s", "", "ARRAY[]"},
      {"%s", "%s", "x", "x"},
      {"50% of %", "%s", "x", "50% of %"},
      {"", "%s", "x", ""},
      {"abc", "", "x", "abc"},
      // Each NUL shown as a backslash and a zero.
      {std::string_view("a\0b\0", 4), std::string_view("\0", 1), "\\0", "a\\0b\\0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replace_all(c.text, c.placeholder, c.value), c.expected)
        << c.text << " / " << c.placeholder << " / " << c.value;
  }
}

TEST(FillNamedPlaceholders, ReplacesOnlyKnownNamesInOneScan) {
  const std::pair<std::string_view, std::string_view> operands[] = {{"left", "'{right}'"},
                                                                    {"right", "l"}};
  EXPECT_EQ(fill_named_placeholders("list_contains({right}, {left})", operands),
            "list_contains(l, '{right}')");
  EXPECT_EQ(fill_named_placeholders("{{left}} {x} {", operands), "{'{right}'} {x} {");
  // One name: every occurrence, as a bound value's "{body}" and a number's "{0}" are filled.
  EXPECT_EQ(fill_placeholder("f({0}) + g({0}, {1})", "0", "'{0}'"), "f('{0}') + g('{0}', {1})");
}

}  // namespace
}  // namespace quorvel::support
