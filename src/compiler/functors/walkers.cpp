// Walks over syntax trees on explicit stacks (depth is unbounded) and re-parsing of generated text.
#include "compiler/functors/walkers.h"

#include <optional>

#include "parser/program.h"

namespace quorvel::compiler::functors {

using parser::Json;

std::expected<std::vector<Json>, CompileError> parse_rules(std::string_view program_text) {
  auto parsed = parser::parse_file(program_text, std::nullopt, {});
  if (!parsed) {
    return std::unexpected(
        CompileError("Failed to parse generated program: " + parsed.error().show_message()));
  }
  return parsed->at("rule").as_array();
}

namespace {

// Visits every node of `tree` once; `visit` answers, for each entry of an object, whether to
// descend into its value.
template <class Node, class OnObject, class DescendInto>
void walk(Node& tree, OnObject on_object, DescendInto descend_into) {
  std::vector<Node*> stack{&tree};
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    if (node->is_array()) {
      if constexpr (std::is_const_v<Node>) {
        for (const Json& element : node->as_array()) stack.push_back(&element);
      } else {
        for (Json& element : node->as_array_mut()) stack.push_back(&element);
      }
    } else if (node->is_object()) {
      on_object(*node);
      if constexpr (std::is_const_v<Node>) {
        for (const auto& [key, value] : node->as_object()) {
          if (descend_into(key)) stack.push_back(&value);
        }
      } else {
        for (auto& [key, value] : node->as_object_mut()) {
          if (descend_into(key)) stack.push_back(&value);
        }
      }
    }
  }
}

const std::string* predicate_name_of(const Json& object) {
  const Json* name = object.find("predicate_name");
  return name != nullptr && name->is_str() ? &name->as_str() : nullptr;
}

}  // namespace

NameSet extract_predicate_names(const Json& tree) {
  NameSet names;
  walk(
      tree,
      [&](const Json& object) {
        if (const std::string* name = predicate_name_of(object)) names.insert(*name);
      },
      [](const std::string&) { return true; });
  return names;
}

NameSet walk_with_taboo(const Json& tree, const NameSet& names, const NameSet& taboo_keys) {
  NameSet found;
  walk(
      tree,
      [&](const Json& object) {
        const std::string* name = predicate_name_of(object);
        if (name != nullptr && names.contains(*name)) found.insert(*name);
      },
      [&](const std::string& key) { return !taboo_keys.contains(key); });
  return found;
}

NameSet extract_predicate_names_outside(const Json& tree, const NameSet& taboo_keys) {
  NameSet found;
  walk(
      tree,
      [&](const Json& object) {
        if (const std::string* name = predicate_name_of(object)) found.insert(*name);
      },
      [&](const std::string& key) { return !taboo_keys.contains(key); });
  return found;
}

void walk_replace_predicate(Json& tree, std::string_view old_name, std::string_view new_name) {
  walk(
      tree,
      [&](Json& object) {
        Json* name = object.find_mut("predicate_name");
        if (name != nullptr && name->is_str() && name->as_str() == old_name) *name = Json(new_name);
      },
      [](const std::string&) { return true; });
}

void walk_rename_predicates(Json& tree,
                            const std::map<std::string, std::string, std::less<>>& renaming) {
  if (renaming.empty()) return;
  walk(
      tree,
      [&](Json& object) {
        Json* name = object.find_mut("predicate_name");
        if (name == nullptr || !name->is_str()) return;
        auto found = renaming.find(name->as_str());
        if (found != renaming.end()) *name = Json(found->second);
      },
      [](const std::string&) { return true; });
}

}  // namespace quorvel::compiler::functors
