// Reading the arguments of one annotation statement: their names and values, and the judges of a
// limit, a schema name, an ordering item and an engine setting that extraction and the verifier
// share.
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

// The two readers of argument values for the whole code base: annotation extraction, the
// verifier's checks and the assertion check all call these. Any value of another shape gives
// nothing; a tree the parser never makes is an internal fault, as the assertion check's readers
// require: a "variable" or "the_predicate" that is no object or lacks its name, a "literal" that
// is no object, an object "the_string" whose own "the_string" is no string.

// The name a variable or a predicate literal denotes (an integer variable name in decimal);
// nothing for any other value.
[[nodiscard]] std::optional<std::string> extract_predicate_name(const parser::Json& value);

// The predicates an @Iteration statement's arguments after its name name (its steps, the tables
// it accumulates into, its stop signal): a loop's table may be one no rule defines, whose rows
// the loop writes.
[[nodiscard]] std::vector<std::string> iteration_tables(const parser::Json& statement);

// Whether the value is a literal other than a predicate ("P", 1, [P]): where an annotation needs
// the predicate it is about, such a value names none.
[[nodiscard]] bool is_literal_of_no_predicate(const parser::Json& value);

// The text of a string literal: its "the_string", or the "the_string" inside it when that is an
// object (nothing when that has none); nothing for any other value.
[[nodiscard]] std::optional<std::string> extract_string_literal(const parser::Json& value);

// The truth value of a boolean literal, or of a plain boolean that a caller stored; nothing for
// any other value.
[[nodiscard]] std::optional<bool> bool_literal(const parser::Json& value);

// The integer of a whole-number literal (optional sign and decimal digits, in the signed 64-bit
// range); nothing for fractions, exponents, other literals and other values.
[[nodiscard]] std::optional<std::int64_t> limit_number(const parser::Json& value);

// True for "." separated parts, each non-empty, starting with an ASCII letter, digit or "_" and
// made of ASCII letters, digits, "_" and "-".
[[nodiscard]] bool is_schema_name(std::string_view name);

// The complaint about one ordering item, or nothing when it is a column name, optionally
// followed by ASC or DESC and then NULLS FIRST or NULLS LAST.
[[nodiscard]] std::optional<std::string> order_by_item_error(std::string_view item);

// The complaint about one setting of `@Engine` (an argument other than the engine's name), or
// nothing when the setting takes its value. Only the settings the compiler reads are judged.
[[nodiscard]] std::optional<std::string> engine_setting_error(const Argument& setting);

// The thread count of the "threads" setting: a whole number, written as it is or as a string
// literal, or a plain integer; nothing for any other value.
[[nodiscard]] std::optional<std::int64_t> thread_count(const parser::Json& value);

// True for ASC and DESC, in any letter case.
[[nodiscard]] bool is_direction(std::string_view word);

// The whole decimal number `text` (optional sign, then digits only), within the signed 64-bit
// range.
[[nodiscard]] std::optional<std::int64_t> parse_whole_number(std::string_view text);

}  // namespace quorvel::compiler::annotations
