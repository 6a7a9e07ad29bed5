// The front matter checks: a file's front matter block gives the name of the predicate the file
// is about and a description of its rows.
#pragma once

#include <optional>
#include <string>

#include "parser/json.h"

namespace quorvel::verifier {

struct NameError {
  [[nodiscard]] std::string text() const;
};

// The front matter gives no description; `predicate` is its name when it has one.
struct DescriptionError {
  std::optional<std::string> predicate;

  [[nodiscard]] std::string text() const;
};

}  // namespace quorvel::verifier

namespace quorvel::verifier::front_matter {

// True when the program has a front matter whose "name" is not a text.
[[nodiscard]] bool check_name(const parser::Json& program);

// An error when the program has a front matter whose "description" is not a non-empty text.
[[nodiscard]] std::optional<DescriptionError> check_description(const parser::Json& program);

}  // namespace quorvel::verifier::front_matter
