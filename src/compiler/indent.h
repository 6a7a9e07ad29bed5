// The driver's text helper that nested SQL passes through: two blanks before every line.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::compiler {

// Cuts `text` at every "\n" (a final "\n" leaves an empty last line, "\r" stays in its line),
// puts two blanks before each line and joins them with "\n" again.
[[nodiscard]] std::string indent2(std::string_view text);

}  // namespace quorvel::compiler
