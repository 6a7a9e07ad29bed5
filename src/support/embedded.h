// Access to the data files (tables, library programs) compiled into the library at build time.
#pragma once

#include <optional>
#include <string_view>

namespace quorvel {

// The bytes of the data file at `name`, relative to the data directory ("dialects/duckdb.tsv").
[[nodiscard]] std::optional<std::string_view> embedded_file(std::string_view name);

}  // namespace quorvel
