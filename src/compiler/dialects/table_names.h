// Names of database tables: which names a rule may read as a table of the database, and how
// each engine writes a reference to one.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::compiler::dialects {

class Dialect;

// A dotted name of letters, digits and underscores (each part starting with a letter or an
// underscore), or a backquoted dotted name whose parts may also hold digits first and dashes.
[[nodiscard]] bool is_table_name(std::string_view name);
// The name as the engine reads it: a backquoted name keeps its backquotes on bigquery and has
// each part quoted as an identifier elsewhere; any other name is written as it stands.
[[nodiscard]] std::string table_reference(std::string_view name, const Dialect& dialect);

}  // namespace quorvel::compiler::dialects
