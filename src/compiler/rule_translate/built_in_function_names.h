// The names that predicate-value inlining leaves as calls: every name that the engines of
// `dialects::kBuiltInFunctionEngines` translate as a function or an operator.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/rule_translate/expression_readers.h"
#include "parser/json.h"

namespace quorvel::compiler::rule_translate {

// Builds the set on first use, once per process, and gives it; read-only afterwards.
[[nodiscard]] const NameSet& built_in_function_names();

// Makes sure the set is built.
void build_built_in_function_names();

// When the rule defines a predicate named after a built-in function and calls that function
// itself (Upper(n: Upper(n)), Avg(a? Avg= p)), the complaint: the call would read as the
// predicate, a recursion without end. A function the rule defines (Upper(x) = ...) is left out.
[[nodiscard]] std::optional<std::string> built_in_name_clash(const parser::Json& rule);

// The refusal of a call of `predicate` as a value when its rules define no value column: their
// heads give `columns` (the first head's, in its order), which an atom reads instead.
[[nodiscard]] std::string value_of_table_message(std::string_view predicate,
                                                 const std::vector<std::string>& columns);

// "Today", "Now" and every head predicate of every engine's library program: the names a program
// may use without defining them on one engine or another. Built on first use, once per process.
[[nodiscard]] const NameSet& reserved_predicate_names();

// The refusal of a call of a function of its arguments that cannot be written where it is called
// (it has several rules, or @NoInject), read as a table it does not have.
[[nodiscard]] std::string function_read_as_table_message(std::string_view predicate);

// The refusal of a predicate of which some rules are distinct denoted and others not.
[[nodiscard]] std::string distinct_denotation_message(std::string_view predicate);

// The refusal of a read of `column` (a name, or "col{}" of a position) of a predicate whose rules
// give no such column.
[[nodiscard]] std::string missing_argument_message(std::string_view predicate,
                                                   std::string_view column);

// The refusal of an atom that names `column` of a predicate whose rules name no such column.
[[nodiscard]] std::string unknown_column_message(std::string_view predicate,
                                                 std::string_view column);

}  // namespace quorvel::compiler::rule_translate
