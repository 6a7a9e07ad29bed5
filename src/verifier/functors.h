// The functor check: every predicate that a functor application (F := G(A: B)) names as functor
// or replacement is defined, and applying the functors succeeds.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "parser/json.h"

namespace quorvel::verifier {

// A functor application that names an undefined predicate, that is not written with predicates,
// or that the functor stage refuses. Shown as it stands.
struct FunctorError {
  std::string message;

  [[nodiscard]] std::string text() const;
};

}  // namespace quorvel::verifier

namespace quorvel::verifier::functors {

// The predicates a @Make statement names: the made predicate, the functor and the replacements
// (in field order, those written as predicate literals).
struct FunctorNames {
  std::string made;
  std::string functor;
  std::vector<std::string> replacements;
};

// Nothing when the statement's first or second argument is not a predicate literal.
[[nodiscard]] std::optional<FunctorNames> functor_names(const parser::Json& statement);

// Undefined names (every place that names one) and malformed applications, in program order;
// when there are none, the functor stage runs on a copy of the program and its first refusal is
// the one error. A program without @Make statements gives nothing.
[[nodiscard]] std::vector<FunctorError> check_functors(
    const std::vector<const parser::Json*>& statements);

}  // namespace quorvel::verifier::functors
