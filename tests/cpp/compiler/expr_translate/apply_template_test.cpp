#include "compiler/expr_translate/apply_template.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::compiler::expr_translate {
namespace {

struct TemplateCase {
  std::string sql_template;
  std::vector<std::string> arguments;
  std::string expected;
};

TEST(ApplyTemplate, FillsTheThreeModes) {
  const TemplateCase cases[] = {
      // joined: one "%s", several arguments
      {"MIN(%s)", {"a", "b"}, "MIN(a, b)"},
      {"MIN(%s)", {"a"}, "MIN(a)"},
      {"ARRAY_TO_STRING(%s)", {"l", "','", "x"}, "ARRAY_TO_STRING(l, ',', x)"},
      // sequential
      {"CONCAT(%s, %s)", {"a", "b"}, "CONCAT(a, b)"},
      {"(%s) + (%s)", {"a", "b"}, "(a) + (b)"},
      {"%s = %s", {"a"}, "a = %s"},
      {"NOT %s", {}, "NOT %s"},
      {"%d%s", {"a"}, "%da"},
      {"100%%s", {"a"}, "100%a"},
      {"50%", {"a"}, "50%"},
      {"%s%s%s", {"a", "b"}, "ab%s"},
      // positional
      {"COUNT(DISTINCT {0})", {"a", "b"}, "COUNT(DISTINCT a)"},
      {"{0} || {1}", {"a", "b"}, "a || b"},
      {"CONTAINS({1}, {0})", {"x", "l"}, "CONTAINS(l, x)"},
      {"REPLACE({0}, {1}, {2})", {"s", "x"}, "REPLACE(s, x, {2})"},
      {"{0}{0}{10}{01}{", {"a"}, "aa{10}{01}{"},
      {"{0} %s", {"a", "b"}, "a %s"},
  };
  for (const TemplateCase& c : cases) {
    EXPECT_EQ(apply_template(c.sql_template, c.arguments), c.expected) << c.sql_template;
  }
}

// Text put into a template is never scanned again: a string literal of the program holding a
// placeholder stays as written.
TEST(ApplyTemplate, InsertedTextIsNotScannedAgain) {
  const TemplateCase cases[] = {
      {"{0} || {1}", {"'{1}'", "b"}, "'{1}' || b"},
      {"REPLACE({0}, {1}, {2})", {"'{2}{1}'", "'{0}'", "c"}, "REPLACE('{2}{1}', '{0}', c)"},
      {"CONCAT(%s, %s)", {"'%s'", "b"}, "CONCAT('%s', b)"},
      {"MIN(%s)", {"'{0}'"}, "MIN('{0}')"},
  };
  for (const TemplateCase& c : cases) {
    EXPECT_EQ(apply_template(c.sql_template, c.arguments), c.expected) << c.sql_template;
  }
}

// A template split at its first argument fills as a whole fill does; one that puts another
// argument in first, the first argument twice, or every argument at once is not split.
TEST(ApplyTemplate, SplitAtTheLeadingArgumentFillsAsAWhole) {
  struct SplitCase {
    std::string sql_template;
    std::vector<std::string> arguments;
    bool splits;
  };
  const SplitCase cases[] = {
      {"(%s) + (%s)", {"a", "b"}, true},
      {"CONCAT(%s, %s)", {"a", "{0}%s"}, true},
      {"100%%s = %s", {"a", "b"}, true},
      {"%s = %s", {"a"}, true},
      {"NOT %s", {"a"}, true},
      {"%s%s%s", {"a", "b"}, true},
      {"ABS(%s)", {"a"}, true},
      {"{0} || {1}", {"a", "'{0}'"}, true},
      {"COUNT(DISTINCT {0})", {"a", "b"}, true},
      {"{{5}{0} %s {1}}", {"a", "b"}, true},
      {"REPLACE({0}, {1}, {2})", {"s", "x"}, true},
      {"MIN(%s)", {"a", "b"}, false},
      {"CONTAINS({1}, {0})", {"x", "l"}, false},
      {"{0}{0}", {"a"}, false},
      {"{0} IS NULL OR {0} = {1}", {"a", "b"}, false},
      {"NOW()", {"a"}, false},
      {"NOT %s", {}, false},
  };
  for (const SplitCase& c : cases) {
    std::optional<LeadingArgument> leading = leading_argument(c.sql_template, c.arguments.size());
    EXPECT_EQ(leading.has_value(), c.splits) << c.sql_template;
    if (!leading) continue;
    std::string text = c.sql_template.substr(0, leading->at) + c.arguments[0];
    append_after_leading(text, c.sql_template, *leading, c.arguments);
    EXPECT_EQ(text, apply_template(c.sql_template, c.arguments)) << c.sql_template;
  }
}

}  // namespace
}  // namespace quorvel::compiler::expr_translate
