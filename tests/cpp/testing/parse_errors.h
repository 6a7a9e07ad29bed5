// Checks of parse errors, for the tests of the parser's recognisers: each error's exact text for
// the user and the place it names.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/span.h"

namespace quorvel::testing {

struct ParseErrorCase {
  std::string text;
  std::string message;
  std::string location;
};

// `parse` (a recogniser, given the text as its own source) fails on each case's text with the
// case's message, shown as the user sees it. The location is checked apart, since the text shows
// the context around it without marking it.
void expect_parse_errors(const std::vector<ParseErrorCase>& cases, auto parse) {
  for (const ParseErrorCase& c : cases) {
    auto result = parse(parser::SpanString(c.text));
    ASSERT_FALSE(result) << c.text;
    const parser::SpanString& location = result.error().location;
    EXPECT_EQ(location.to_string(), c.location) << c.text;
    const std::string shown = location.empty() ? "<EMPTY>" : location.to_string();
    EXPECT_EQ(result.error().show_message(), "Parsing:\n" + c.text.substr(0, location.start()) +
                                                 shown + c.text.substr(location.stop()) +
                                                 "\n\n[ Error ] " + c.message + "\n")
        << c.text;
  }
}

}  // namespace quorvel::testing
