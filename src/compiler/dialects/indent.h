// The one indenter of the SQL we write: two blanks before every line, where a line break inside
// a quoted text is part of the text and starts no line.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::compiler::dialects {

class Dialect;

// How a text is cut into lines.
enum class LineCut {
  // At every line break: a final "\n" leaves an empty last line, and "\r" stays in its line.
  Exact,
  // As Exact, but a "\r" before a line break goes with it and a final "\n" leaves no empty line.
  Trimmed,
};

// Two blanks before every line of `sql`, SQL written for `dialect`, the lines joined by "\n".
// Line breaks inside the engine's string literals and quoted names (doubled quotes, and backslash
// escapes where the engine reads them) belong to a value: indenting after them would change it.
[[nodiscard]] std::string indent2(std::string_view sql, const Dialect& dialect,
                                  LineCut cut = LineCut::Exact);

}  // namespace quorvel::compiler::dialects
