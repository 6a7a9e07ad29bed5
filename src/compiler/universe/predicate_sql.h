// What the SQL of a predicate's rules is read back for: the constants of a SELECT without tables;
// and the statement of no rows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/dialects/dialect.h"

namespace quorvel::compiler::universe {

// The statement that stands for a rule reading the empty predicate: it yields no rows.
inline constexpr std::string_view kNilStatement =
    "/* nil */ SELECT NULL FROM (SELECT 42 AS MONAD) AS NIRVANA WHERE MONAD = 0";

// A SELECT of constants, written for `dialect`, as (value, column) pairs; none for anything else.
[[nodiscard]] std::optional<std::vector<std::pair<std::string, std::string>>> constant_select(
    std::string_view sql, const dialects::Dialect& dialect);

}  // namespace quorvel::compiler::universe
