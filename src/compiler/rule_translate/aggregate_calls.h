// Aggregates called where no aggregation stands: as the value of a condition, of an argument, or
// of a rule whose other columns group nothing. No engine runs such a call as the rule means it, so
// the verifier's safety check and the driver both refuse it, in the same words.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parser/json.h"
#include "support/name_set.h"

namespace quorvel::compiler::rule_translate {

// The names that are always aggregates.
inline constexpr std::array<std::string_view, 18> kAggregates = {
    "Sum",      "Count",  "ExactCount", "Min",       "Max",     "Avg",
    "List",     "Set",    "Array",      "StringAgg", "Median",  "SomeValue",
    "AnyValue", "ArgMax", "ArgMin",     "ArgMaxK",   "ArgMinK", "ArrayConcatAgg"};

// `kAggregates` as a set, built once.
[[nodiscard]] const support::NameSet& aggregate_names();

// `kAggregates` and every predicate that a function makes an aggregate: one whose value rule
// calls an aggregate as its whole value (`Top2(x) = ArgMaxK(x, 2);`, then what calls Top2 so), a
// rule whose value is one per row (`value_per_row`) excepted. Statements headed by "@" are skipped.
[[nodiscard]] support::NameSet derived_aggregates(std::span<const parser::Json* const> rules);

// The aggregates that keep a count of values and must be given it.
[[nodiscard]] bool is_counted_aggregate(std::string_view name);

// The refusal of a call of ArgMaxK or ArgMinK in `statement` whose count is written as a constant
// that is no whole number of 0 or more (below 2^63): the engines read such a count each its own
// way (from the end, rounded, as every value), so it has no meaning; none where every count is a
// whole number or is computed.
[[nodiscard]] std::optional<std::string> refused_count_message(const parser::Json& statement);

// The aggregates whose value over no rows is null, as a missing row of their table reads:
// Sum, Agg+, Max, Min and Avg (Count's is 0, a list's is empty).
[[nodiscard]] bool is_null_over_no_rows(std::string_view name);

// Appends, in order of the walk, the aggregates of `aggregates` that `start` calls outside an
// aggregation, and the counted aggregates aggregated without their count.
void aggregates_outside(const parser::Json& start, const support::NameSet& aggregates,
                        std::vector<std::string>& found);

// The first of BitAnd, BitOr and BitXor that the rule calls with two values or more: every
// engine that has them writes an aggregate (BIT_AND), which takes the values of one column.
[[nodiscard]] std::optional<std::string> bit_operation_call(const parser::Json& rule);
[[nodiscard]] std::string bit_operation_message(std::string_view name, std::string_view rule_text);

// Whether the rule's value is computed once per row of its body: a rule with a body whose other
// columns all come from the body. An aggregate as such a value would need a grouping that the
// rule does not ask for. A rule whose inputs its caller gives (a function, which may define an
// aggregate of its own) or that has no other column is not one.
[[nodiscard]] bool value_per_row(const parser::Json& rule);

// The aggregates that the rule calls outside an aggregation, each once, in the order first found:
// in its head's arguments (the value too when `value_per_row`), then in its body.
[[nodiscard]] std::vector<std::string> rule_aggregates_outside(const parser::Json& rule,
                                                               const support::NameSet& aggregates);

// The complaint about the aggregate `name` called outside an aggregation in the rule of
// `rule_text`.
[[nodiscard]] std::string aggregate_outside_message(std::string_view name,
                                                    std::string_view rule_text);

}  // namespace quorvel::compiler::rule_translate
