// The commonest misreading of a body: "|" binds more loosely than ",", so `A, b | c` is
// `(A, b) | c`, and a variable that `A` gives a value has none in the alternative `c`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::parser {

// When the body of the rule written as `rule_text` is a disjunction at its top level and
// `variable` is mentioned in some of its alternatives and not in another, the sentence that names
// that alternative and shows how the body reads; nothing otherwise (also for a text that does not
// parse).
[[nodiscard]] std::optional<std::string> disjunction_trap(std::string_view rule_text,
                                                          std::string_view variable);

}  // namespace quorvel::parser
