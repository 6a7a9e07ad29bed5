// The names that recursion unfolding and functor application give the predicates they write, as
// the stages after them tell those predicates from the program's own.
#pragma once

#include <string_view>

namespace quorvel::compiler::functors {

// Whether the name carries a suffix that unfolding writes ("_recursive", "_sn_", "_ROne",
// "_RZero") or the multi-body aggregation's ("_MultBodyAggAux"). Numbered steps and copies are
// told apart by each reader, which differ in which of them count.
[[nodiscard]] bool has_unfolding_suffix(std::string_view name);

}  // namespace quorvel::compiler::functors
