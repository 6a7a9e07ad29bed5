// Access to the data files (tables, library programs) compiled into the library at build time.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace quorvel::support {

// The bytes of the data file at `name`, relative to the data directory ("dialects/duckdb.tsv").
[[nodiscard]] std::optional<std::string_view> embedded_file(std::string_view name);

// The lines of an embedded table, without their line ends, leaving out empty lines and lines
// that begin with "#". A missing file is an internal fault.
[[nodiscard]] std::vector<std::string_view> embedded_data_lines(std::string_view name);

}  // namespace quorvel::support
