// An aggregating predicate read with every key bound, inside a comparison, written as a combine
// over its rule's body restricted to the keys the reading row has: the engine then aggregates the
// rows of those keys only, where the predicate's table aggregates every key.
#pragma once

#include <optional>
#include <string_view>

#include "compiler/type_inference/types.h"
#include "parser/json.h"

namespace quorvel::compiler::universe {

class PemoraProgram;

// Taken where the engine computes the combine for the keys read, probing the predicate's body:
// not on PostgreSQL (`Dialect::query_forms`), which runs the subquery once per row and scans
// the program's tables, unindexed, each time.
// The rule with each such read (P(k: e) of a predicate whose one rule is P(k:) Op= v :- body)
// replaced by the combine Op= v :- body, k == e; none when the rule has no such read. A read is
// replaced only where it stands in a comparison of the rule's body, directly or through
// arithmetic, so that a key without rows (a null combine) drops the row as the join drops it.
[[nodiscard]] std::optional<parser::Json> keyed_aggregates_as_combines(
    const parser::Json& rule, const PemoraProgram& program);

}  // namespace quorvel::compiler::universe
