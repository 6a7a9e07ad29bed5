/*
 * Tests apply_template, which fills an SQL template from argument strings in one of three modes: a
 * single %s takes every argument joined by ", ", several %s are filled in order, and {n}
 * placeholders are filled by index. A placeholder with no argument left stays as written, and once
 * a {n} appears the %s markers are left alone. The split test checks that leading_argument and
 * trailing_argument find the first or last argument's slot, so that the text can be built in two
 * parts with append_after_leading or append_before_trailing and still equal the whole fill.
 */
#include "compiler/expr_translate/apply_template.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::compiler::expr_translate {
namespace {

// One case: a template, the arguments to put in, and the exact text apply_template must return.
struct TemplateCase {
  std::string sql_template;
  std::vector<std::string> arguments;
  std::string expected;
};

TEST(ApplyTemplate, FillsTheThreeModes) {
  // A % not followed by s stays, so %d%s gives %da and 50% is unchanged, and in 100%%s the first %
  // stays literal while the %s after it is filled, giving 100%a. With {n}, an index past the
  // arguments ({2} with two, {10} with one) stays, {01} is not a placeholder, a lone { stays, and
  // {0} may be used twice.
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
  // Each argument holds a placeholder of its own mode or the other; the expected text has it
  // copied verbatim, so filling reads the template only, not the output built so far.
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

// A template split at its first argument, or at its last, fills as a whole fill does; one that
// puts another argument in first (last), puts that argument in twice, or puts every argument in
// at once is not split there.
TEST(ApplyTemplate, SplitAtTheLeadingOrTrailingArgumentFillsAsAWhole) {
  // leads and trails say whether leading_argument and trailing_argument must find a split place
  // for this template and argument count.
  struct SplitCase {
    std::string sql_template;
    std::vector<std::string> arguments;
    bool leads;
    bool trails;
  };
  // A split fails when the first (last) slot holds another argument, as in CONTAINS({1}, {0}),
  // when that argument is placed twice, as {0} in {0} IS NULL OR {0} = {1}, when one %s takes
  // every argument, as MIN(%s) with two, or when no slot exists; COUNT(DISTINCT {0}) leads but
  // does not trail because b is never placed.
  const SplitCase cases[] = {
      {"(%s) + (%s)", {"a", "b"}, true, true},
      {"CONCAT(%s, %s)", {"a", "{0}%s"}, true, true},
      {"100%%s = %s", {"a", "b"}, true, true},
      {"%s = %s", {"a"}, true, true},
      {"NOT %s", {"a"}, true, true},
      {"%s%s%s", {"a", "b"}, true, true},
      {"ABS(%s)", {"a"}, true, true},
      {"%s - %s %%s", {"a", "b"}, true, true},
      {"{0} || {1}", {"a", "'{0}'"}, true, true},
      {"COUNT(DISTINCT {0})", {"a", "b"}, true, false},
      {"{{5}{0} %s {1}}", {"a", "b"}, true, true},
      {"REPLACE({0}, {1}, {2})", {"s", "x"}, true, true},
      {"REPLACE({0}, {1}, {2})", {"s", "x", "y"}, true, true},
      {"MIN(%s)", {"a", "b"}, false, false},
      {"CONTAINS({1}, {0})", {"x", "l"}, false, false},
      {"{0}{0}", {"a"}, false, false},
      {"{1} || {1} || {0}", {"a", "b"}, false, false},
      {"{0} IS NULL OR {0} = {1}", {"a", "b"}, false, true},
      {"NOW()", {"a"}, false, false},
      {"NOT %s", {}, false, false},
  };
  for (const SplitCase& c : cases) {
    const std::string whole = apply_template(c.sql_template, c.arguments);
    std::optional<ArgumentPlace> leading = leading_argument(c.sql_template, c.arguments.size());
    EXPECT_EQ(leading.has_value(), c.leads) << c.sql_template;
    if (leading) {
      // Rebuild as a caller would: the template before the first slot, the first argument, then
      // whatever append_after_leading adds for the rest of the template and arguments.
      std::string text = c.sql_template.substr(0, leading->at) + c.arguments.front();
      append_after_leading(text, c.sql_template, *leading, c.arguments);
      EXPECT_EQ(text, whole) << c.sql_template;
    }
    std::optional<ArgumentPlace> trailing = trailing_argument(c.sql_template, c.arguments.size());
    EXPECT_EQ(trailing.has_value(), c.trails) << c.sql_template;
    if (trailing) {
      std::string text;
      append_before_trailing(text, c.sql_template, *trailing, c.arguments);
      // The tail after the last slot starts at at + length; for (%s) + (%s) the trailing place is
      // at 8 with length 2, so the tail is ")".
      text += c.arguments.back() + c.sql_template.substr(trailing->at + trailing->length);
      EXPECT_EQ(text, whole) << c.sql_template;
    }
  }
}

}  // namespace
}  // namespace quorvel::compiler::expr_translate
