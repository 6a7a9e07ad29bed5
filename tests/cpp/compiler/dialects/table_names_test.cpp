/*
 * Checks is_table_name: dotted and underscored identifiers and backquoted names with any inner
 * text such as `1x` pass, while a leading digit, empty dotted parts, spaces, empty quotes and é
 * fail.
 */
#include "compiler/dialects/table_names.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quorvel::compiler::dialects {
namespace {

TEST(TableNames, DottedAndBackquotedNames) {
  for (std::string_view name : {"a.b_c", "_x", "`my-project.data_set.t1`", "`1x`"}) {
    EXPECT_TRUE(is_table_name(name)) << name;
  }
  for (std::string_view name : {"1a", "a..b", "a.", "", "`a b`", "``", "`", "é"}) {
    EXPECT_FALSE(is_table_name(name)) << name;
  }
}

}  // namespace
}  // namespace quorvel::compiler::dialects
