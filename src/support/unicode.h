// Unicode character properties (White_Space, Alphabetic, ...) looked up in generated range tables.
// The tables come from scripts/gen_unicode_tables.py; `version()` names their Unicode version.
#pragma once

#include <string_view>

namespace quorvel::support::unicode {

[[nodiscard]] bool is_white_space(char32_t code_point) noexcept;
[[nodiscard]] bool is_alphabetic(char32_t code_point) noexcept;
// General category Nd, Nl or No.
[[nodiscard]] bool is_numeric(char32_t code_point) noexcept;
[[nodiscard]] bool is_uppercase(char32_t code_point) noexcept;
[[nodiscard]] bool is_lowercase(char32_t code_point) noexcept;
[[nodiscard]] bool is_grapheme_extend(char32_t code_point) noexcept;
// Shown as itself in debug quoting: every assigned character except controls, format
// characters, surrogates, private use and separators (the ASCII blank is printable).
[[nodiscard]] bool is_printable(char32_t code_point) noexcept;

[[nodiscard]] std::string_view version() noexcept;

}  // namespace quorvel::support::unicode
