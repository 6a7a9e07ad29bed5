// Quoting for assertion reports: a database value becomes one double-quoted literal of at most 200
// characters, a statement one line, so that text in the data never reads as part of the report.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::assertion::report {

// Appends `text` with line breaks, tabs, backslashes and `quote` escaped by a backslash, and the
// control, invisible and reordering characters as "\u{...}" (at least four lower-case hex digits).
void escape(std::string_view text, std::optional<char32_t> quote, std::string& out);

// The value in double quotes, cut after 200 characters with "… (N more characters)" after it.
[[nodiscard]] std::string quote_value(std::string_view text);

// The statement's words joined by one blank, escaped, without quotes.
[[nodiscard]] std::string statement_text(std::string_view text);

}  // namespace quorvel::assertion::report
