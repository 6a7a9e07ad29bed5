// Readers of annotation arguments that the verifier's checks and the assertion check share: the
// predicate a @Make statement makes, the predicate or variable a value names, the text of a
// string argument.
#pragma once

#include <optional>
#include <string>

#include "compiler/annotations/annotation_arguments.h"
#include "parser/json.h"

namespace quorvel::verifier::assertions {

// The name that the first argument of the statement's head names (callers apply it to @Make
// statements and check the head's name themselves); none without arguments.
[[nodiscard]] std::optional<std::string> made_predicate(const parser::Json& statement);

// The code base's one reader of names and one reader of string literals, under the names the
// checks use; compiler/annotations/annotation_arguments.h says what they accept.
[[nodiscard]] inline std::optional<std::string> predicate_name(const parser::Json& value) {
  return compiler::annotations::extract_predicate_name(value);
}
[[nodiscard]] inline std::optional<std::string> string_literal(const parser::Json& value) {
  return compiler::annotations::extract_string_literal(value);
}

}  // namespace quorvel::verifier::assertions
