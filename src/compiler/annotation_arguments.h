// Reading the arguments of one annotation statement: their names and values, and the judges of a
// limit, a schema name and an ordering item that extraction and the verifier share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/json.h"

namespace quorvel::compiler::annotations {

// One argument of an annotation: its name ("0", "1", ... for positional arguments) and its value
// (the argument's "expression", or the whole value when it has none), borrowed from the head.
struct Argument {
  std::string name;
  const parser::Json* value;
};

// The arguments of an annotation's head, in the order written; empty without a record.
[[nodiscard]] std::vector<Argument> field_values(const parser::Json& head);

// The value of the argument named `name`, or nullptr.
[[nodiscard]] const parser::Json* find_argument(const std::vector<Argument>& arguments,
                                                std::string_view name);

// The name a variable or a predicate literal denotes; nothing for any other value.
[[nodiscard]] std::optional<std::string> extract_predicate_name(const parser::Json& value);

// The text of a string literal; nothing for any other value.
[[nodiscard]] std::optional<std::string> extract_string_literal(const parser::Json& value);

// The integer of a whole-number literal (optional sign and decimal digits, in the signed 64-bit
// range); nothing for fractions, exponents, other literals and other values.
[[nodiscard]] std::optional<std::int64_t> limit_number(const parser::Json& value);

// True for "." separated parts, each non-empty, starting with an ASCII letter, digit or "_" and
// made of ASCII letters, digits, "_" and "-".
[[nodiscard]] bool is_schema_name(std::string_view name);

// The complaint about one ordering item, or nothing when it is a column name, optionally
// followed by ASC or DESC and then NULLS FIRST or NULLS LAST.
[[nodiscard]] std::optional<std::string> order_by_item_error(std::string_view item);

// True for ASC and DESC, in any letter case.
[[nodiscard]] bool is_direction(std::string_view word);

// The words of `text` between runs of Unicode white space.
[[nodiscard]] std::vector<std::string_view> split_at_white_space(std::string_view text);

// The whole decimal number `text` (optional sign, then digits only), within the signed 64-bit
// range.
[[nodiscard]] std::optional<std::int64_t> parse_whole_number(std::string_view text);

}  // namespace quorvel::compiler::annotations
