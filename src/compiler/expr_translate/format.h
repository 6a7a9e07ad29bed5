// Format on engines that have no printf-like function: the format string is cut into pieces at
// compile time and written as a concatenation, with casts for numbers and padding for widths.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "compiler/compile_error.h"

namespace quorvel::compiler::expr_translate {

// One placeholder of a format string. Width and precision are kept as their decimal digits
// (without leading zeros; "0" when absent), so no width overflows on its way into the SQL.
struct FormatPlaceholder {
  bool has_precision = false;
  std::string precision = "0";
  std::string width = "0";
  char conversion = 's';  // d, f or s
  bool left_align = false;
  bool zero_pad = false;  // the "0" flag without the "-" flag

  friend bool operator==(const FormatPlaceholder&, const FormatPlaceholder&) = default;
};

// Literal text (with "%%" made "%"), or a placeholder.
using FormatPiece = std::variant<std::string, FormatPlaceholder>;

// The pieces of a format string, or the error for a conversion other than d, f and s, or for a
// string that ends inside a placeholder.
[[nodiscard]] std::expected<std::vector<FormatPiece>, CompileError> parse_format_string(
    std::string_view format);

// Where the engine's Format is written by the translator: the refusal of a call of `total`
// arguments whose first is the string literal `format` (null when it is none), if its count does
// not fit the format's placeholders. A first argument of another kind is judged where it is
// written.
[[nodiscard]] std::optional<std::string> written_format_refusal(std::size_t total,
                                                                const std::string* format);

// Where the engine's own printf-like function writes Format: the refusal of a call without its
// format string, or whose first argument is the string literal `format` (null when it is none)
// of placeholders of the common printf forms that another count of values fills. A placeholder
// of any other form leaves the count to the engine.
[[nodiscard]] std::optional<std::string> native_format_refusal(std::size_t total,
                                                               const std::string* format);

}  // namespace quorvel::compiler::expr_translate
