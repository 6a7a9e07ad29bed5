// Literal forms shared by several engines: backslash-escaped strings, text literals checked
// against what the engine's text can hold, and the rounding template.
#include <string>

#include "compiler/dialects/dialects.h"
#include "support/text.h"

namespace quorvel::compiler::dialects {
std::string backslash_escaped_literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\u0022"; break;
      // A raw line break is not allowed inside a quoted literal on these engines.
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      // No quoted literal may hold a NUL: drivers read the SQL as a C string.
      case '\0': out += "\\u0000"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

std::expected<std::string, CompileError> text_literal(const Dialect& dialect,
                                                      std::string_view text) {
  if (text.find('\0') != std::string_view::npos && !dialect.nul_character()) {
    // The text is shown with each NUL as \0, so that the message can be read and the text found.
    const std::string shown = support::replace_all(text, std::string_view("\0", 1), "\\0");
    return std::unexpected(CompileError("Engine '" + std::string(dialect.name()) +
                                        "' cannot hold the character NUL (code 0) in a text: "
                                        "leave it out of \"" +
                                        shown + "\"."));
  }
  return dialect.str_literal(text);
}

std::string round_to_digits_template(const Dialect& dialect) {
  const std::string value = "CAST(quorvel_v AS " + std::string(dialect.double_type()) + ")";
  const std::string magnitude =
      "FLOOR(" + std::string(dialect.log10_function()) + "(ABS(" + value + ")))";
  const std::string sign = "(CASE WHEN " + value + " < 0 THEN -1 ELSE 1 END)";
  std::string body = "(CASE WHEN quorvel_v IS NULL OR {1} IS NULL THEN NULL WHEN ";
  body += value + " = 0 THEN " + value;
  // Enough digits asked to reach the 15th significant one: round there instead.
  body += " WHEN " + magnitude + " - 14 + {1} >= 0 THEN " + sign + " * FLOOR(ABS(" + value +
          ") / POWER(10, " + magnitude + " - 14) + 0.5) * POWER(10, " + magnitude + " - 14) + 0";
  // Half a unit of the 15th significant digit absorbs the binary error of decimal halves.
  body += " ELSE " + sign + " * FLOOR(ABS(" + value +
          ") * POWER(10, {1}) + 0.5 + 0.5 * POWER(10, " + magnitude +
          " - 14 + {1})) / POWER(10, {1}) + 0 END)";
  return support::fill_placeholder(dialect.bind_value(), "body", body);
}

}  // namespace quorvel::compiler::dialects
