// Two blanks before every line.
#include "compiler/indent.h"

namespace quorvel::compiler {

std::string indent2(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += "  ";
  for (char c : text) {
    out += c;
    if (c == '\n') out += "  ";
  }
  return out;
}

}  // namespace quorvel::compiler
