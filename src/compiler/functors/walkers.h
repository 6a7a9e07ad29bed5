// The tree walks that functor application and recursion unfolding share, and the re-parsing of
// the program text they generate.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile_error.h"
#include "parser/json.h"
#include "support/name_set.h"

namespace quorvel::compiler::functors {

using support::NameSet;

// A number literal's text ("+" or "-", then digits) as a signed 64-bit integer, or nothing.
[[nodiscard]] std::optional<std::int64_t> whole_number(std::string_view text);

// The rules of a generated program text, parsed as a main file without import roots.
[[nodiscard]] std::expected<std::vector<parser::Json>, CompileError> parse_rules(
    std::string_view program_text);

// Whether the tree is a fact's record of scalar literals only ({"field_value": [{"field": ..,
// "value": {"expression": {"literal": .., "expression_heritage": ..}}}, ..]}): it names no
// predicate and holds no variable, and a program's many facts are told so without a walk of each.
[[nodiscard]] bool is_plain_record(const parser::Json& tree);

// Every string under a "predicate_name" key anywhere in `tree`.
[[nodiscard]] NameSet extract_predicate_names(const parser::Json& tree);

// The members of `names` that a "predicate_name" in `tree` holds, not looking below any key of
// `taboo_keys`.
[[nodiscard]] NameSet walk_with_taboo(const parser::Json& tree, const NameSet& names,
                                      const NameSet& taboo_keys);

// Every string under a "predicate_name" key in `tree`, not looking below any key of `taboo_keys`.
[[nodiscard]] NameSet extract_predicate_names_outside(const parser::Json& tree,
                                                      const NameSet& taboo_keys);

// Renames every "predicate_name" equal to `old_name` to `new_name`, in place.
void walk_replace_predicate(parser::Json& tree, std::string_view old_name,
                            std::string_view new_name);

// Renames every "predicate_name" that is a key of `renaming` to its value, all at once: a new
// name is never renamed again, so swaps and chains come out as written.
void walk_rename_predicates(parser::Json& tree,
                            const std::map<std::string, std::string, std::less<>>& renaming);

}  // namespace quorvel::compiler::functors

namespace quorvel::compiler::functors {

// The predicates empty by the program's intent: those declared with nil (each of whose rules has
// a body of one call of "nil"), and those each of whose rules reads one of them outside a
// combine, a predicate value or a satellite. A library declares a predicate so that a functor
// replaces it; read as it stands, it has no rows. With `nil_values`, a rule whose head gives a
// column the value nil declares its predicate so too.
[[nodiscard]] NameSet nil_by_intent(std::span<const parser::Json* const> rules,
                                    bool nil_values = false);

// "nil" and the predicates every rule of which reads "nil" or another such predicate. `readers`
// lists the rules that read each predicate, `rule_counts` counts each head's rules and
// `head_of(i)` names rule i's head. A predicate proven empty takes one rule from the count of
// each reader's head, once a rule: the work grows with the program, not with its chains.
[[nodiscard]] NameSet proven_empty_from_nil(
    const std::map<std::string, std::vector<std::size_t>, std::less<>>& readers,
    std::map<std::string, std::size_t, std::less<>> rule_counts, std::size_t rule_count,
    const std::function<std::string_view(std::size_t)>& head_of);

// The refusal of a predicate that every rule of reads "nil" or another such predicate, not by
// the program's intent.
[[nodiscard]] std::string proven_empty_message(std::string_view predicate);

// The refusal of a predicate whose one rule has no rows because it equates a value with nil
// (E(a: k), k == nil).
[[nodiscard]] std::string nil_comparison_message(std::string_view predicate);

}  // namespace quorvel::compiler::functors
