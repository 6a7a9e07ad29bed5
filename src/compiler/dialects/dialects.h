// The `dialects` module: finding an engine's `Dialect` by name, and the free functions over
// names and literals that several subsystems share.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "compiler/compile_error.h"
#include "compiler/dialects/dialect.h"

namespace quorvel::compiler::dialects {

// The engine whose name equals `engine` exactly, one immutable instance per engine that lives as
// long as the process; any other text gives "Unsupported engine '{}'. Supported engines: {}."
// with no rule text.
[[nodiscard]] std::expected<const Dialect*, CompileError> get(std::string_view engine);

// The engines whose function and operator names, together, are the names that rules may call as
// built-in functions, whatever the engine a program is compiled for.
inline constexpr std::array<std::string_view, 4> kBuiltInFunctionEngines = {"bigquery", "sqlite",
                                                                            "psql", "duckdb"};

// True for a non-empty name of ASCII letters, digits and "_" that does not start with a digit.
[[nodiscard]] bool is_plain_identifier(std::string_view name);

// True when `word` is one of the SQL keywords, ignoring ASCII letter case.
[[nodiscard]] bool is_sql_keyword(std::string_view word);
// The same, or a word that this engine alone reads as its own syntax where a column name stands.
[[nodiscard]] bool is_sql_keyword(std::string_view word, const Dialect& dialect);

// The column name as written in SQL: unchanged when plain and no keyword, else quoted.
[[nodiscard]] std::string sql_column(std::string_view name, const Dialect& dialect);

// A double-quoted literal with backslash escapes: "\" doubled, '"' as \u0022, line breaks as
// \n and \r.
[[nodiscard]] std::string backslash_escaped_literal(std::string_view text);

// The engine's string literal of `text`, or the error that names the engine where its text
// cannot hold a character of `text`.
[[nodiscard]] std::expected<std::string, CompileError> text_literal(const Dialect& dialect,
                                                                    std::string_view text);

// A template rounding "{0}" to "{1}" decimals, never keeping more than 15 significant digits.
[[nodiscard]] std::string round_to_digits_template(const Dialect& dialect);

}  // namespace quorvel::compiler::dialects
