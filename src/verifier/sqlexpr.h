// The SqlExpr check: predicates whose rules write raw SQL through SqlExpr. Its error type serves
// the table-name check as well.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "parser/json.h"

namespace quorvel::verifier {

// A predicate whose rule calls SqlExpr (no table), or the statement whose head is `rule` and
// that calls `table`, which is nothing the program knows and no table name either.
struct SqlExprError {
  std::string rule;
  std::optional<std::string> table;

  [[nodiscard]] std::string text() const;
};

}  // namespace quorvel::verifier

namespace quorvel::verifier::sqlexpr {

// Whether `value` holds a call of SqlExpr at any depth.
[[nodiscard]] bool contains_sql_expr(const parser::Json& value);

// One error per predicate, at its first rule that calls SqlExpr anywhere (head or body).
[[nodiscard]] std::vector<SqlExprError> check_sqlexpr(
    const std::vector<const parser::Json*>& rules);

}  // namespace quorvel::verifier::sqlexpr
