// Engine names.
#include "compiler/engines.h"

#include <algorithm>

namespace quorvel::compiler {

// A name counts only when it equals an entry of kSupportedEngines exactly, case included.
bool is_supported_engine(std::string_view name) {
  return std::ranges::find(kSupportedEngines, name) != kSupportedEngines.end();
}

std::string supported_engines_text() {
  std::string text;
  for (std::string_view name : kSupportedEngines) {
    // The separator goes before every name but the first.
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

}  // namespace quorvel::compiler
