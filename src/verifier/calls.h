// The call check: a built-in function called with a count of arguments it does not take, a call
// of a library function whose value nothing gives, and a function that compile_all writes as a
// table whose value nothing binds: compile refuses each where it writes it.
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

// Errors with compile's text for `engine` (else the program's `@Engine`): the functions written
// as tables whose value nothing binds, then rule by rule the calls whose value nothing
// gives and the calls of built-in functions, in program order. A call of a predicate the program
// defines is its own.
[[nodiscard]] std::vector<CallError> check_calls(const std::vector<const parser::Json*>& statements,
                                                 const std::vector<const parser::Json*>& rules,
                                                 std::optional<std::string_view> engine);

}  // namespace calls
}  // namespace quorvel::verifier
