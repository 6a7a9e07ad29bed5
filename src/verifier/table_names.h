// The table-name check: a predicate that a statement calls and that nothing defines is read as a
// database table, so its name must be one.
#pragma once

#include <vector>

#include "parser/json.h"
#include "verifier/sqlexpr.h"

namespace quorvel::verifier::undefined {

// One error per name, at the first statement that calls it; within a statement in byte order.
[[nodiscard]] std::vector<SqlExprError> check_table_names(
    const std::vector<const parser::Json*>& statements);

}  // namespace quorvel::verifier::undefined
