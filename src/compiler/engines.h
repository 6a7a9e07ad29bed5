// The names of the database engines the compiler writes SQL for.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quorvel::compiler {

// In the order the module exposes them and messages list them.
inline constexpr std::array<std::string_view, 7> kSupportedEngines = {
    "bigquery", "sqlite", "psql", "trino", "presto", "databricks", "duckdb"};

inline constexpr std::string_view kDefaultEngine = "duckdb";

[[nodiscard]] bool is_supported_engine(std::string_view name);

// The supported names joined by ", ", as messages list them.
[[nodiscard]] std::string supported_engines_text();

}  // namespace quorvel::compiler
