// The checks over a program whose main file's plain facts stayed their statements' text
// (parser::parse_file_for_text): a program of many facts holds few shapes of them, and a check
// reads a plain fact's shape (its predicate, its fields, the kinds of its literals), never its
// values, so one tree of each shape stands for every fact of that shape.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "parser/json.h"
#include "parser/program.h"
#include "verifier/verifier.h"

namespace quorvel::verifier {

// What validate gives the tree with every fact built, or nothing when the trees of the shapes
// cannot answer for it: the checks run with the first fact of each shape as a tree, and again
// with the first two; a finding that a second fact of a shape changes (one given for each fact,
// or for the last) could be given for every such fact, and the whole tree must be checked.
// Reads the facts out of `program`'s runs, which hold no statements after.
[[nodiscard]] std::optional<CheckResult> validate_fact_rows(
    parser::Json& program, std::span<const parser::JoinedFile> files = {},
    std::optional<std::string_view> engine = std::nullopt);

}  // namespace quorvel::verifier
