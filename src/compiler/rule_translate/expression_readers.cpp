// Readers of expression trees: variable names, counts and sizes, and substitution.
#include "compiler/rule_translate/expression_readers.h"

#include <array>
#include <charconv>
#include <utility>

#include "parser/keys.h"
#include "parser/walk.h"

namespace quorvel::compiler::rule_translate {

using parser::Json;

namespace {

// The text of a "var_name" that is a string or an integer; nothing for other kinds.
std::optional<std::string> name_text(const Json& var_name) {
  // An integer name is read as its decimal text, so 3 and "3" name the same variable.
  if (var_name.is_str()) return var_name.as_str();
  if (var_name.is_int()) return std::to_string(var_name.as_int());
  return std::nullopt;
}

// Whether `object` is a variable expression for `name`, read as substitution reads it: the
// "variable" value must be an object, a missing or odd "var_name" matches nothing.
bool names_variable(const Json& object, std::string_view name) {
  // Calls as_object on the "variable" value without checking its kind first. An integer name
  // matches by its decimal text.
  const Json* variable = object.find(keys::kVariable);
  if (variable == nullptr) return false;
  const Json::Object& fields = variable->as_object();
  auto var_name = fields.find(keys::kVarName);
  if (var_name == fields.end()) return false;
  if (var_name->second.is_str()) return var_name->second.as_str() == name;
  return var_name->second.is_int() && std::to_string(var_name->second.as_int()) == name;
}

// The name of the variable `object` is, read as `names_variable` reads it; none when it is not
// a variable. `number` holds the text of a number name.
std::optional<std::string_view> substituted_name(const Json& object, std::string& number) {
  // For an integer name, the returned view points into `number`, so it is valid only until the
  // next call reuses that string. Each walk keeps one string for this.
  const Json* variable = object.find(keys::kVariable);
  if (variable == nullptr) return std::nullopt;
  const Json::Object& fields = variable->as_object();
  auto var_name = fields.find(keys::kVarName);
  if (var_name == fields.end()) return std::nullopt;
  if (var_name->second.is_str()) return std::string_view(var_name->second.as_str());
  if (!var_name->second.is_int()) return std::nullopt;
  number = std::to_string(var_name->second.as_int());
  return std::string_view(number);
}

}  // namespace

// Reads only the root, not its subtrees. The variable must hold "var_name", since at is used.
std::optional<std::string> extract_var_name(const Json& tree) {
  if (!tree.is_object()) return std::nullopt;
  const Json* variable = tree.find(keys::kVariable);
  if (variable == nullptr) return std::nullopt;
  static_cast<void>(variable->as_object());
  return name_text(variable->at(keys::kVarName));
}

// Each level is checked for kind, and any mismatch gives nullptr. The field count must match
// exactly, so an "==" call with three fields gives nullptr.
const std::vector<Json>* call_fields(const Json& expression, std::string_view name,
                                     std::size_t count) {
  const Json* call = expression.is_object() ? expression.find(keys::kCall) : nullptr;
  if (call == nullptr || !call->is_object()) return nullptr;
  const Json* predicate = call->find(keys::kPredicateName);
  if (predicate == nullptr || !predicate->is_str() || predicate->as_str() != name) return nullptr;
  const Json* record = call->find(keys::kRecord);
  const Json* fields =
      record != nullptr && record->is_object() ? record->find(keys::kFieldValue) : nullptr;
  if (fields == nullptr || !fields->is_array() || fields->as_array().size() != count) {
    return nullptr;
  }
  return &fields->as_array();
}

// Takes the sides by position, not by the field names "left" and "right". A field lacking "value"
// or its "expression" gives none.
std::optional<std::pair<const Json*, const Json*>> equality_sides(const Json& condition) {
  const std::vector<Json>* fields = call_fields(condition, "==", 2);
  if (fields == nullptr) return std::nullopt;
  auto side = [](const Json& field) -> const Json* {
    const Json* value = field.find(keys::kValue);
    return value != nullptr ? value->find(keys::kExpression) : nullptr;
  };
  const Json* left = side((*fields)[0]);
  const Json* right = side((*fields)[1]);
  if (left == nullptr || right == nullptr) return std::nullopt;
  return std::pair{left, right};
}

// Both sides must themselves be variables: x == y gives (x, y), while x == y + 1 gives none.
std::optional<std::pair<std::string, std::string>> equated_variables(const Json& condition) {
  auto sides = equality_sides(condition);
  if (!sides) return std::nullopt;
  std::optional<std::string> left = extract_var_name(*sides->first);
  std::optional<std::string> right = extract_var_name(*sides->second);
  if (!left || !right) return std::nullopt;
  return std::pair{std::move(*left), std::move(*right)};
}

// Counts every match, including those inside combines. A variable whose "variable" value is not an
// object is not counted.
std::size_t count_variable(const Json& tree, std::string_view name) {
  std::size_t count = 0;
  parser::walk_objects(tree, [&](const Json& node) {
    const Json* variable = node.find(keys::kVariable);
    if (variable != nullptr && variable->is_object()) {
      const Json* var_name = variable->find(keys::kVarName);
      if (var_name != nullptr && var_name->as_var_name() == name) ++count;
    }
  });
  return count;
}

// Counts objects only, not arrays or scalars: {"variable": {"var_name": "x"}} has size 2.
std::size_t expression_size(const Json& tree) {
  std::size_t size = 0;
  parser::walk_objects(tree, [&size](const Json&) { ++size; });
  return size;
}

// Stops as soon as the count passes `limit`. With limit 1, the tree above gives true at its second
// object, without walking further.
bool expression_larger_than(const Json& tree, std::size_t limit) {
  std::size_t size = 0;
  return parser::any_object(tree, [&size, limit](const Json&) { return ++size > limit; });
}

// Tests only for the key, whatever kind of value it holds.
bool has_variable_deep(const Json& tree) {
  return parser::any_object(tree, [](const Json& node) { return node.contains(keys::kVariable); });
}

// A text may sit directly under "the_string" or one object deeper. Only trailing spaces are
// stripped, so "ab  " gives ('s', "ab"), while a trailing tab stays.
std::optional<LiteralKey> literal_key(const Json& expression) {
  const Json* literal = expression.is_object() ? expression.find(keys::kLiteral) : nullptr;
  if (literal == nullptr || !literal->is_object()) return std::nullopt;
  if (const Json* text = literal->find(keys::kTheString)) {
    if (text->is_object()) text = text->find(keys::kTheString);
    if (text == nullptr || !text->is_str()) return std::nullopt;
    std::string value(text->as_str());
    while (!value.empty() && value.back() == ' ') value.pop_back();
    return LiteralKey{.kind = 's', .key = std::move(value)};
  }
  if (const Json* number = literal->find(keys::kTheNumber)) {
    const Json* digits = number->is_object() ? number->find(keys::kNumber) : nullptr;
    if (digits == nullptr || !digits->is_str()) return std::nullopt;
    const std::string_view written = digits->as_str();
    double value = 0;
    auto [end, error] = std::from_chars(written.data(), written.data() + written.size(), value);
    // The whole text must parse as a number: "5x" gives none, while "5" and "5.0" both read as 5.
    if (error != std::errc() || end != written.data() + written.size()) return std::nullopt;
    // -0 compares equal to 0, so this assignment clears the sign and "-0" gets the key "0".
    if (value == 0) value = 0;  // -0 is 0
    // The shortest text that reads back as the value: two numbers apart by less than the six
    // decimals of a fixed form stay apart. Integers past 2^53 that round alike share a key,
    // which only makes them taken for equal.
    std::array<char, 64> buffer{};
    // Writes the shortest text that reads back as the same double, so 5.0 gives the key "5".
    auto [last, failed] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (failed != std::errc()) return std::nullopt;
    return LiteralKey{.kind = 'n', .key = std::string(buffer.data(), last)};
  }
  return std::nullopt;
}

// Either of the two null keys counts.
bool holds_null_literal(const Json& tree) {
  return parser::any_object(tree, [](const Json& node) {
    const Json* literal = node.find(keys::kLiteral);
    return literal != nullptr && literal->is_object() &&
           (literal->contains(keys::kTheNull) || literal->contains(keys::kNull));
  });
}

bool holds_combine(const Json& tree) {
  return parser::any_object(tree, [](const Json& node) { return node.contains(keys::kCombine); });
}

// Unlike holds_combine, a semi-join also counts here.
bool holds_subquery(const Json& tree) {
  return parser::any_object(tree, [](const Json& node) {
    return node.contains(keys::kCombine) || node.contains(keys::kSemiJoin);
  });
}

void all_mentioned_variables_full(const Json& tree, NameSet& names, bool enter_combines,
                                  bool skip_root_variable) {
  for_each_mentioned_variable(tree, enter_combines, skip_root_variable, [&](std::string_view name) {
    // A name met again adds nothing and copies nothing.
    auto at = names.lower_bound(name);
    if (at == names.end() || *at != name) names.emplace_hint(at, name);
  });
}

// Pruning after a replacement keeps the inserted copy from being searched. Replacing x with x + 1
// therefore gives x + 1 once and cannot loop.
void replace_variable(std::string_view name, const Json& replacement, Json& tree) {
  parser::walk_objects(tree, [&](Json& node) {
    if (!names_variable(node, name)) return parser::Walk::Descend;
    node = replacement.clone();
    return parser::Walk::Prune;
  });
}

// The pointers stay valid only while `tree` is not changed. Pruning at each match keeps them from
// nesting.
void variable_places(std::string_view name, Json& tree, std::vector<Json*>& places) {
  parser::walk_objects(tree, [&](Json& node) {
    if (!names_variable(node, name)) return parser::Walk::Descend;
    places.push_back(&node);
    return parser::Walk::Prune;
  });
}

// One walk for all names. A variable whose name is not in the map is descended into like any other
// node.
void variable_places(const std::unordered_map<std::string_view, std::size_t>& names, Json& tree,
                     std::vector<std::pair<Json*, std::size_t>>& places) {
  std::string number;
  parser::walk_objects(tree, [&](Json& node) {
    std::optional<std::string_view> name = substituted_name(node, number);
    if (!name) return parser::Walk::Descend;
    auto found = names.find(*name);
    if (found == names.end()) return parser::Walk::Descend;
    places.emplace_back(&node, found->second);
    return parser::Walk::Prune;
  });
}

// `visit` may overwrite the node it is given, because the walk prunes there and never enters it.
// The name view may point into `number`, so it is valid only during that call.
void for_each_variable_place(Json& tree,
                             const std::function<void(std::string_view, Json&)>& visit) {
  std::string number;
  parser::walk_objects(tree, [&](Json& node) {
    std::optional<std::string_view> name = substituted_name(node, number);
    if (!name) return parser::Walk::Descend;
    visit(*name, node);
    return parser::Walk::Prune;
  });
}

// Any subquery anywhere in the expression, even in an argument, rules the text out. Only these
// four function names count.
bool computed_text(const Json& expression) {
  const Json* call = expression.is_object() ? expression.find(keys::kCall) : nullptr;
  const Json* name =
      call != nullptr && call->is_object() ? call->find(keys::kPredicateName) : nullptr;
  if (name == nullptr || !name->is_str() || holds_subquery(expression)) return false;
  const std::string_view function = name->as_str();
  return function == "Substr" || function == "Upper" || function == "Lower" || function == "++";
}

}  // namespace quorvel::compiler::rule_translate
