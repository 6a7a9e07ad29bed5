// The names the system defines itself (the reserved predicates of the engines' library programs,
// the built-in functions of their expression translation) and the check that a program does not
// redefine them.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "parser/json.h"
#include "support/name_set.h"

namespace quorvel::verifier {

// A rule that redefines a reserved predicate (is_function false), or a functional rule that
// redefines a built-in function under a capitalised name (is_function true).
struct ReservedError {
  std::string name;
  bool is_function = false;
  // A predicate named after a built-in function that its own rule calls: the whole complaint.
  std::string clash;

  [[nodiscard]] std::string text() const;
};

using support::NameSet;

}  // namespace quorvel::verifier

namespace quorvel::verifier::reserved {

// "Today", "Now" and every head predicate of every engine's library program. Built on first use,
// once per process, then only read.
[[nodiscard]] const NameSet& reserved_predicate_names();

// A fresh union of every engine's function and operator names; the built-in name sets of the
// undefined-name and positional checks are each built by it once.
[[nodiscard]] NameSet build_builtin_function_names();

// One error per reserved or built-in name that the rules define, at its first rule.
[[nodiscard]] std::vector<ReservedError> check_reserved(
    const std::vector<const parser::Json*>& rules);

}  // namespace quorvel::verifier::reserved
