#include "support/text.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace quorvel::support {
namespace {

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
