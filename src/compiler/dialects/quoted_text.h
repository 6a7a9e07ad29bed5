// Where an engine's quoted texts end, by the engine's own rules: the indenter and the readers of
// SQL we wrote must not take a quote or comma inside a value for the end of one.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel::compiler::dialects {

class Dialect;

// When a string literal, a quoted name or a dollar-quoted text of `dialect` opens at `at` of
// `sql`: the offset just past its end (the size of `sql` when it never ends). Otherwise `at`.
// Doubled quotes stand for themselves everywhere; a backslash escapes the next character where
// the engine reads escapes (everywhere on some engines, in E'...' on PostgreSQL and DuckDB).
[[nodiscard]] std::size_t quoted_text_end(std::string_view sql, std::size_t at,
                                          const Dialect& dialect);

}  // namespace quorvel::compiler::dialects
