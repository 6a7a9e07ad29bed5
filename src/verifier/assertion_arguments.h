// Readers of annotation arguments that the verifier's checks share: the predicate a @Make
// statement makes and the predicate or variable a value names.
#pragma once

#include <optional>
#include <string>

#include "parser/json.h"

namespace quorvel::verifier::assertions {

// The name that the first argument of the statement's head names (callers apply it to @Make
// statements and check the head's name themselves); none without arguments.
[[nodiscard]] std::optional<std::string> made_predicate(const parser::Json& statement);

// The predicate literal's or the variable's name that `value` is; none for anything else.
[[nodiscard]] std::optional<std::string> predicate_name(const parser::Json& value);

}  // namespace quorvel::verifier::assertions
