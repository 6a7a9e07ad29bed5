// The semi-naive form of a single linear recursive predicate with distinct rules: the test that
// it applies and the program text that iterates only over the rows found new.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/functors/walkers.h"
#include "parser/json.h"

namespace quorvel::compiler::functors {

// The head fields of `member` (strings for named columns, integers for positional ones) when the
// component's rules allow the semi-naive form: every body names the component at most once and
// never inside a combine, and every rule of `member` is distinct, not aggregating, not
// functional, with the same head fields.
[[nodiscard]] std::optional<std::vector<parser::Json>> semi_naive_fields(
    const std::vector<parser::Json>& rules, const NameSet& component, std::string_view member);

// The program text that computes `member` semi-naively from its one-step functor, repeated
// `depth` times.
[[nodiscard]] std::string get_semi_naive_recursion_functor(std::string_view member,
                                                           const std::vector<parser::Json>& fields,
                                                           std::int64_t depth);

}  // namespace quorvel::compiler::functors
