// The walks rule translation makes over expression trees: reading variable names, counting and
// sizing, finding variables and nulls, and substituting a variable in place. Every walk is the
// parser's one tree walk, so a deep tree never deepens the call stack.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "parser/json.h"
#include "parser/keys.h"
#include "parser/walk.h"
#include "support/name_set.h"

namespace quorvel::compiler::rule_translate {

using support::NameSet;

// The name when `tree` itself is a variable expression (an integer name as its decimal text).
[[nodiscard]] std::optional<std::string> extract_var_name(const parser::Json& tree);

// The field list of `expression` when it is a call of `name` with `count` fields, else nullptr.
[[nodiscard]] const std::vector<parser::Json>* call_fields(const parser::Json& expression,
                                                           std::string_view name,
                                                           std::size_t count);

// The two sides of an equality condition `a == b`, or none.
[[nodiscard]] std::optional<std::pair<const parser::Json*, const parser::Json*>> equality_sides(
    const parser::Json& condition);

// The two variables that a condition `a == b` equates, when both its sides are variables.
[[nodiscard]] std::optional<std::pair<std::string, std::string>> equated_variables(
    const parser::Json& condition);

// How many variable expressions for `name` the whole tree holds, inside combines too.
[[nodiscard]] std::size_t count_variable(const parser::Json& tree, std::string_view name);

// The number of object nodes of the tree.
[[nodiscard]] std::size_t expression_size(const parser::Json& tree);

// Whether the tree has more than `limit` object nodes: the walk stops at the one past it.
[[nodiscard]] bool expression_larger_than(const parser::Json& tree, std::size_t limit);

// Whether any object of the tree, itself included, holds the key "variable".
[[nodiscard]] bool has_variable_deep(const parser::Json& tree);

// Whether the tree holds a null literal anywhere, itself included.
[[nodiscard]] bool holds_null_literal(const parser::Json& tree);

// A number or text literal as a key that two literals share whenever SQL may find them equal:
// `kind` is 'n' or 's'; a number by its value (5 and 5.0, 0 and -0 are one), a text without its
// trailing blanks (a padded column ignores them). Literals of different keys are different values
// under a collation that compares bytes; none for any other expression.
struct LiteralKey {
  char kind = 'n';
  std::string key;
  bool operator==(const LiteralKey&) const = default;
};
[[nodiscard]] std::optional<LiteralKey> literal_key(const parser::Json& expression);

// Whether `expression` is a text that a function of the language computes into a text of the
// engine's own, not a column's: Substr, Upper, Lower and ++ of anything but a subquery. (A cast
// keeps its argument's collation on SQLite, and a scalar subquery may give a column.)
[[nodiscard]] bool computed_text(const parser::Json& expression);

// Whether the tree holds a combine (an aggregating subquery) anywhere, itself included.
[[nodiscard]] bool holds_combine(const parser::Json& tree);

// Whether the tree holds a subquery anywhere, itself included: a combine or a test for rows.
[[nodiscard]] bool holds_subquery(const parser::Json& tree);

// Calls `visit` with the non-empty name of each variable expression the tree mentions (a name
// as often as it stands); with `enter_combines` false the variables inside combine expressions
// stay out, with `skip_root_variable` true the tree's own variable does when the tree is itself
// a variable expression. The names are read in place, nothing is gathered.
template <class Visit>
void for_each_mentioned_variable(const parser::Json& tree, bool enter_combines,
                                 bool skip_root_variable, Visit&& visit);

// Adds the names `for_each_mentioned_variable` visits to `names`.
void all_mentioned_variables_full(const parser::Json& tree, NameSet& names, bool enter_combines,
                                  bool skip_root_variable);

// Replaces every variable expression for `name` in `tree`, combines included, by a copy of
// `replacement`; the copies themselves are not searched again.
void replace_variable(std::string_view name, const parser::Json& replacement, parser::Json& tree);

// Appends to `places` the variable expressions for `name` in `tree` that `replace_variable` would
// replace; they never lie one inside another.
void variable_places(std::string_view name, parser::Json& tree, std::vector<parser::Json*>& places);

// `variable_places` for several names in one walk: appends each place with the position of its
// name in `names`, which maps each name to its position.
void variable_places(const std::unordered_map<std::string_view, std::size_t>& names,
                     parser::Json& tree,
                     std::vector<std::pair<parser::Json*, std::size_t>>& places);

// Calls `visit` with each variable expression of `tree` that `variable_places` would find for its
// name, and that name.
void for_each_variable_place(parser::Json& tree,
                             const std::function<void(std::string_view, parser::Json&)>& visit);

namespace detail {

// Calls `visit` with the name a variable expression's "variable" value holds, unless it has none
// or it is empty.
template <class Visit>
void visit_variable_name(const parser::Json& variable, Visit& visit) {
  const parser::Json::Object& fields = variable.as_object();
  auto var_name = fields.find(parser::keys::kVarName);
  if (var_name == fields.end()) return;
  if (var_name->second.is_str()) {
    if (!var_name->second.as_str().empty()) visit(std::string_view(var_name->second.as_str()));
  } else if (var_name->second.is_int()) {
    visit(std::string_view(std::to_string(var_name->second.as_int())));
  }
}

// The "variable" value of `tree` when the tree is a variable expression with nothing below it but
// texts and numbers, the commonest tree read here; nullptr otherwise.
inline const parser::Json* lone_variable(const parser::Json& tree) {
  if (!tree.is_object()) return nullptr;
  const parser::Json* variable = tree.find(parser::keys::kVariable);
  if (variable == nullptr || !variable->is_object()) return nullptr;
  auto scalar = [](const auto& entry) {
    return !entry.second.is_object() && !entry.second.is_array();
  };
  // (A "variable" entry inside the variable's own object would be read as one more variable.)
  auto scalar_inside = [&](const auto& entry) {
    return scalar(entry) && entry.first != parser::keys::kVariable;
  };
  auto scalar_or_variable = [&](const auto& entry) {
    return &entry.second == variable || scalar(entry);
  };
  bool lone = std::ranges::all_of(variable->as_object(), scalar_inside) &&
              std::ranges::all_of(tree.as_object(), scalar_or_variable);
  return lone ? variable : nullptr;
}

}  // namespace detail

template <class Visit>
void for_each_mentioned_variable(const parser::Json& tree, bool enter_combines,
                                 bool skip_root_variable, Visit&& visit) {
  // A lone variable is answered without a walk.
  if (const parser::Json* variable = detail::lone_variable(tree)) {
    if (!skip_root_variable) detail::visit_variable_name(*variable, visit);
    return;
  }
  parser::walk(tree, [&](const parser::Json& node, std::string_view key) {
    if (key == parser::keys::kCombine && !enter_combines) return parser::Walk::Prune;
    if (!node.is_object()) return parser::Walk::Descend;
    const parser::Json* variable = node.find(parser::keys::kVariable);
    if (variable != nullptr && !(skip_root_variable && &node == &tree)) {
      detail::visit_variable_name(*variable, visit);
    }
    return parser::Walk::Descend;
  });
}

}  // namespace quorvel::compiler::rule_translate
