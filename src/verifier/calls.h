// The call check: a built-in function called with a count of arguments it does not take, which
// compile refuses where it writes the call.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/json.h"

namespace quorvel::verifier {

struct CallError {
  std::string message;

  [[nodiscard]] std::string text() const { return message; }
};

namespace calls {

// One error per call of a built-in function, in program order, with compile's text for `engine`
// (else the program's `@Engine`). A call of a predicate the program defines is its own.
[[nodiscard]] std::vector<CallError> check_calls(const std::vector<const parser::Json*>& statements,
                                                 const std::vector<const parser::Json*>& rules,
                                                 std::optional<std::string_view> engine);

}  // namespace calls
}  // namespace quorvel::verifier
