// What the SQL of a predicate's rules is read back for: the constants of a SELECT without tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/dialects/dialect.h"

namespace quorvel::compiler::universe {

// A SELECT of constants, written for `dialect`, as (value, column) pairs; none for anything else.
[[nodiscard]] std::optional<std::vector<std::pair<std::string, std::string>>> constant_select(
    std::string_view sql, const dialects::Dialect& dialect);

}  // namespace quorvel::compiler::universe
