// Walks over expression trees, each with an explicit stack of pending nodes.
#include "compiler/rule_translate/expression_readers.h"

#include <utility>
#include <vector>

namespace quorvel::compiler::rule_translate {

using parser::Json;

namespace {

// The text of a "var_name" that is a string or an integer; nothing for other kinds.
std::optional<std::string> name_text(const Json& var_name) {
  if (var_name.is_str()) return var_name.as_str();
  if (var_name.is_int()) return std::to_string(var_name.as_int());
  return std::nullopt;
}

// Whether `object` is a variable expression for `name`, read as substitution reads it: the
// "variable" value must be an object, a missing or odd "var_name" matches nothing.
bool names_variable(const Json& object, std::string_view name) {
  const Json* variable = object.find("variable");
  if (variable == nullptr) return false;
  const Json* var_name =
      variable->as_object().contains("var_name") ? &variable->at("var_name") : nullptr;
  if (var_name == nullptr) return false;
  std::optional<std::string> text = name_text(*var_name);
  return text && *text == name;
}

}  // namespace

std::optional<std::string> extract_var_name(const Json& tree) {
  if (!tree.is_object()) return std::nullopt;
  const Json* variable = tree.find("variable");
  if (variable == nullptr) return std::nullopt;
  static_cast<void>(variable->as_object());
  return name_text(variable->at("var_name"));
}

std::size_t count_variable(const Json& tree, std::string_view name) {
  std::size_t count = 0;
  parser::any_object(tree, [&](const Json& node) {
    const Json* variable = node.find("variable");
    if (variable != nullptr && variable->is_object()) {
      const Json* var_name = variable->find("var_name");
      if (var_name != nullptr && var_name->as_var_name() == name) ++count;
    }
    return false;
  });
  return count;
}

std::size_t expression_size(const Json& tree) {
  std::size_t size = 0;
  parser::any_object(tree, [&](const Json&) {
    ++size;
    return false;
  });
  return size;
}

bool has_variable_deep(const Json& tree) {
  return parser::any_object(tree, [](const Json& node) { return node.contains("variable"); });
}

bool holds_null_literal(const Json& tree) {
  return parser::any_object(tree, [](const Json& node) {
    const Json* literal = node.find("literal");
    return literal != nullptr && literal->is_object() &&
           (literal->contains("the_null") || literal->contains("null"));
  });
}

void all_mentioned_variables_full(const Json& tree, NameSet& names, bool enter_combines,
                                  bool skip_root_variable) {
  std::vector<std::pair<const Json*, bool>> pending{{&tree, skip_root_variable}};
  while (!pending.empty()) {
    auto [node, skip] = pending.back();
    pending.pop_back();
    if (node->is_array()) {
      for (const Json& element : node->as_array()) pending.emplace_back(&element, false);
    } else if (node->is_object()) {
      const Json* variable = node->find("variable");
      if (!skip && variable != nullptr) {
        const Json* var_name =
            variable->as_object().contains("var_name") ? &variable->at("var_name") : nullptr;
        std::optional<std::string> text = var_name ? name_text(*var_name) : std::nullopt;
        if (text && !text->empty()) names.insert(std::move(*text));
      }
      for (const auto& [key, value] : node->as_object()) {
        if (key == "combine" && !enter_combines) continue;
        pending.emplace_back(&value, false);
      }
    }
  }
}

void replace_variable(std::string_view name, const Json& replacement, Json& tree) {
  std::vector<Json*> pending{&tree};
  while (!pending.empty()) {
    Json* node = pending.back();
    pending.pop_back();
    if (node->is_array()) {
      for (Json& element : node->as_array_mut()) pending.push_back(&element);
    } else if (node->is_object()) {
      if (names_variable(*node, name)) {
        *node = replacement.clone();
        continue;
      }
      for (auto& [_, value] : node->as_object_mut()) pending.push_back(&value);
    }
  }
}

}  // namespace quorvel::compiler::rule_translate
