// The type check: the columns of the program's predicates must have types, as the compiler infers
// them; a mismatch is the error compile would report for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/json.h"

namespace quorvel::verifier {

struct TypeError {
  std::string message;

  [[nodiscard]] std::string text() const { return message; }
};

namespace types {

// The first type mismatch among the program's rules, as compile refuses it for `engine` (else the
// program's `@Engine`): none where type_checking: false passes over it.
[[nodiscard]] std::optional<TypeError> check_types(
    const std::vector<const parser::Json*>& statements,
    const std::vector<const parser::Json*>& rules, std::optional<std::string_view> engine);

}  // namespace types
}  // namespace quorvel::verifier
