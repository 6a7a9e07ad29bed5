// The ordering check: the predicate that a file's front matter names must have an @OrderBy, or
// its rows come back in no stable order and pages of them differ between runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "parser/json.h"

namespace quorvel::verifier {

struct OrderByError {
  std::string predicate;

  [[nodiscard]] std::string text() const;
};

}  // namespace quorvel::verifier

namespace quorvel::verifier::orderby {

// An error when the front matter names a predicate and no @OrderBy statement has that
// predicate's literal as its first argument; nothing without a front matter or a name.
[[nodiscard]] std::optional<OrderByError> check_order_by(
    const parser::Json& program, const std::vector<const parser::Json*>& statements);

}  // namespace quorvel::verifier::orderby
