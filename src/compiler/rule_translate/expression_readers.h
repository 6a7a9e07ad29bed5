// The walks rule translation makes over expression trees: reading variable names, counting and
// sizing, finding variables and nulls, and substituting a variable in place. Every walk is the
// parser's one tree walk, so a deep tree never deepens the call stack.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "parser/json.h"
#include "support/name_set.h"

namespace quorvel::compiler::rule_translate {

using support::NameSet;

// The name when `tree` itself is a variable expression (an integer name as its decimal text).
[[nodiscard]] std::optional<std::string> extract_var_name(const parser::Json& tree);

// How many variable expressions for `name` the whole tree holds, inside combines too.
[[nodiscard]] std::size_t count_variable(const parser::Json& tree, std::string_view name);

// The number of object nodes of the tree.
[[nodiscard]] std::size_t expression_size(const parser::Json& tree);

// Whether any object of the tree, itself included, holds the key "variable".
[[nodiscard]] bool has_variable_deep(const parser::Json& tree);

// Whether the tree holds a null literal anywhere, itself included.
[[nodiscard]] bool holds_null_literal(const parser::Json& tree);

// Adds the non-empty names of the variables the tree mentions to `names`; with `enter_combines`
// false the variables inside combine expressions stay out, with `skip_root_variable` true the
// tree's own variable does when the tree is itself a variable expression.
void all_mentioned_variables_full(const parser::Json& tree, NameSet& names, bool enter_combines,
                                  bool skip_root_variable);

// Replaces every variable expression for `name` in `tree`, combines included, by a copy of
// `replacement`; the copies themselves are not searched again.
void replace_variable(std::string_view name, const parser::Json& replacement, parser::Json& tree);

}  // namespace quorvel::compiler::rule_translate
