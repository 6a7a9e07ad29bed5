// How deep SQLite's parser stack goes for a statement, counted from its text: SQLite refuses a
// statement whose parse holds more than 100 symbols at once ("parser stack overflow").
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel::compiler::dialects {

// The entries of SQLite's parser stack that `sql` needs at its deepest, or fewer: every count
// is one the grammar cannot go below, so a statement past the limit by this count is one
// SQLite refuses.
[[nodiscard]] std::size_t sqlite_parser_stack_use(std::string_view sql);

// The entries SQLite's parser stack holds.
inline constexpr std::size_t kSqliteParserStack = 100;

}  // namespace quorvel::compiler::dialects
