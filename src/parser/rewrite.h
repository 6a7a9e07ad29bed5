// The three rewrites that end the parse of one file: rule bodies into disjunctive normal form,
// distinct predicates of several rules split into an auxiliary and a gathering rule, and
// aggregation objects turned into calls of their aggregate functions. Each takes the rule list
// and returns a new one; pass the input by std::move to let it be rebuilt in place rather than
// copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parser/json.h"
#include "parser/span.h"

namespace quorvel::parser {

// The most rules one rule may multiply out into through its disjunctions; beyond it the rewrite
// reports an error rather than exhaust memory.
inline constexpr std::size_t kMaxRulesPerStatement = 10000;

// The most the disjunctions of one file may add to its rules beyond the size of those rules as
// written, estimated as 64 bytes a tree node plus the bytes of every text and key: few
// alternatives of long bodies, or many statements each under the rule cap, would otherwise still
// multiply a small text past memory. A large file may so grow to twice its size and this much.
inline constexpr std::uint64_t kMaxExpansionBytes = std::uint64_t{512} << 20;

// One rule per alternative of each body, every body a flat conjunction. Fails when a rule would
// expand past kMaxRulesPerStatement, or the file's rules would grow past kMaxExpansionBytes;
// both are measured before anything is built.
[[nodiscard]] ParseResult<Json> dnf_rewrite(Json rules);

// The suffix of the auxiliary predicates that the rewrite below writes: "{name}_MultBodyAggAux".
inline constexpr std::string_view kAuxiliarySuffix = "_MultBodyAggAux";

// Whether `name` holds that suffix anywhere: an auxiliary, or a predicate made from one.
[[nodiscard]] inline bool has_auxiliary_suffix(std::string_view name) {
  return name.find(kAuxiliarySuffix) != std::string_view::npos;
}

// Every distinct predicate with two or more rules becomes "{name}_MultBodyAggAux" rules plus one
// gathering rule at the end of the list. Fails when a later rule is not distinct or its head's
// signature differs from the first rule's.
[[nodiscard]] ParseResult<Json> multi_body_aggregation_rewrite(Json rules);

// The predicate that the rewrite above split: `name` without the suffix "_MultBodyAggAux" of its
// auxiliary predicate, or `name` itself.
[[nodiscard]] std::string_view split_predicate_name(std::string_view name);

// Whether `rule` is the gathering rule that the rewrite above writes: P reading only
// "P_MultBodyAggAux". It carries the text of P's last written rule without being that rule.
[[nodiscard]] bool is_gathering_rule(const Json& rule);

// A copy of a head's field list without the written text of its aggregations.
[[nodiscard]] Json strip_aggregation_heritage(Json fields);

// A copy of `tree` in which every aggregation object {"operator", "argument", ...} holds instead
// the "expression" of the call of its aggregate function on the argument.
[[nodiscard]] Json rewrite_aggregations_as_expressions(Json tree);

}  // namespace quorvel::parser
