// Filling SQL templates with the SQL of arguments. Every fill is one left-to-right scan of the
// template: text put in is never scanned again, so an argument holding "{1}" or "%s" (a string
// literal of the program) stays exactly as written.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::compiler::expr_translate {

// Three modes, tried in order:
// - positional, when the template holds "{0}", "{1}" or "{2}": each "{i}" with an argument i is
//   replaced by it; placeholders without an argument stay;
// - joined, when there are two or more arguments and exactly one "%s": it takes them all, joined
//   by ", ";
// - sequential: each "%s" takes the next unused argument (or stays when none is left); a "%"
//   before any other character is copied, and scanning goes on at that character.
[[nodiscard]] std::string apply_template(std::string_view sql_template,
                                         std::span<const std::string> arguments);

// Where a template's first argument goes when `apply_template` puts it in once, before any
// other argument: the text before it is the template's own, and what follows it is filled by
// `append_after_leading`. So apply_template(t, a) == t[0, at) + a[0] + what that appends.
// Likewise its last argument, put in once and after every other: apply_template(t, a) == what
// `append_before_trailing` appends + a[n - 1] + t[at + length, end).
struct ArgumentPlace {
  std::size_t at = 0;       // where its placeholder starts
  std::size_t length = 0;   // the placeholder's length
  bool sequential = false;  // "%s" rather than "{0}"
};
[[nodiscard]] std::optional<ArgumentPlace> leading_argument(std::string_view sql_template,
                                                            std::size_t argument_count);
void append_after_leading(std::string& out, std::string_view sql_template, ArgumentPlace leading,
                          std::span<const std::string> arguments);
[[nodiscard]] std::optional<ArgumentPlace> trailing_argument(std::string_view sql_template,
                                                             std::size_t argument_count);
void append_before_trailing(std::string& out, std::string_view sql_template, ArgumentPlace trailing,
                            std::span<const std::string> arguments);

}  // namespace quorvel::compiler::expr_translate
