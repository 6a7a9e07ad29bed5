// The directive check: the arguments of the annotations that steer compilation, judged as the
// compiler's annotation extraction judges them, before anything is compiled.
#pragma once

#include <string>
#include <vector>

#include "parser/json.h"
#include "verifier/reserved.h"

namespace quorvel::verifier {

// One finished message about one annotation statement or one undefined flag.
struct DirectiveError {
  std::string message;

  [[nodiscard]] std::string text() const;
};

}  // namespace quorvel::verifier

namespace quorvel::verifier::directives {

// Adds to `flags` every flag name that `node` reads through FlagValue("name") at any depth.
void flags_read(const parser::Json& node, NameSet& flags);

// The undefined flags in byte order of their names, then each annotation statement's errors in
// program order: @AttachDatabase, @Dataset, and the subject and own arguments of @Ground,
// @Limit, @Recursive and @OrderBy.
[[nodiscard]] std::vector<DirectiveError> check_directives(
    const std::vector<const parser::Json*>& statements);

}  // namespace quorvel::verifier::directives
