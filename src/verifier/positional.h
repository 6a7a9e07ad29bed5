// The positional-argument check: arguments are named, except in the head of a functional rule
// and in a body atom that calls a value-defining predicate or a built-in function.
#pragma once

#include <string>
#include <vector>

#include "parser/json.h"
#include "verifier/reserved.h"

namespace quorvel::verifier {

struct PositionalError {
  std::string predicate;

  [[nodiscard]] std::string text() const;
};

}  // namespace quorvel::verifier

namespace quorvel::verifier::positional {

// The built-in function names this check excuses. Built on first use, once per process.
[[nodiscard]] const NameSet& builtin_predicate_names();

// Whether a head record carries the value column "pemora_value".
[[nodiscard]] bool record_defines_value(const parser::Json& record);

// Appends the name of every atom inside `value` that has a positional argument and is neither
// value-defining nor built in; names may repeat.
void collect_body_positional(const parser::Json& value, const NameSet& value_defining,
                             std::vector<std::string>& names);

// One error per offending predicate, at its first occurrence: rules in order, within a rule the
// head before the body.
[[nodiscard]] std::vector<PositionalError> check_positional(
    const std::vector<const parser::Json*>& rules);

}  // namespace quorvel::verifier::positional
