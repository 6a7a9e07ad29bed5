// The names that recursion unfolding and functor application give the predicates they write, as
// the stages after them tell those predicates from the program's own.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "compiler/compile_error.h"

namespace quorvel::compiler::functors {

// Whether the name carries a suffix that unfolding writes ("_recursive", "_sn_", "_ROne",
// "_RZero") or the multi-body aggregation's ("_MultBodyAggAux"). Numbered steps are
// has_step_suffix's.
[[nodiscard]] bool has_unfolding_suffix(std::string_view name);

// Whether the name ends in a numbered step of unfolding: "_" then "ifr", "fr" or "r" repeated,
// then digits (P_r3, P_fr12, P_ifr0).
[[nodiscard]] bool has_step_suffix(std::string_view name);

// Whether unfolding made the name: one of its suffixes, or a numbered step. Such a predicate
// reads nil by construction where its recursion starts.
[[nodiscard]] bool is_unfolded_name(std::string_view name);

// The program's own predicate that a generated name was made for: the name without the suffixes
// that unfolding and the multi-body aggregation write, numbered steps included (P_ROne, P_sn_t2,
// Q_recursive_head, Q_r0 and P_MultBodyAggAux all name P or Q); any other name as it is.
[[nodiscard]] std::string_view user_predicate_of(std::string_view name);

// The error with every name that unfolding or the multi-body aggregation made for one of the
// program's predicates, in its message or as its rule text, replaced by that predicate: the user
// wrote the one, not the other. `heads` are the head names of the rules as they stand, which tell
// the predicates made from (P_ROne, P_recursive_head, and P_MultBodyAggAux beside P). Asked only
// once there is an error. A name the caller asked for by itself, `asked`, is kept.
[[nodiscard]] CompileError named_as_written(CompileError error,
                                            std::span<const std::string_view> heads,
                                            std::string_view asked = {});

}  // namespace quorvel::compiler::functors
