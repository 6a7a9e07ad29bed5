// The predicate-name walks over syntax trees, on the parser's one tree walk, and the re-parsing of
// generated text.
#include "compiler/functors/walkers.h"

#include <charconv>
#include <optional>

#include "parser/keys.h"
#include "parser/program.h"
#include "parser/walk.h"

namespace quorvel::compiler::functors {

using parser::Json;

std::optional<std::int64_t> whole_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::expected<std::vector<Json>, CompileError> parse_rules(std::string_view program_text) {
  auto parsed = parser::parse_file(program_text, std::nullopt, {});
  if (!parsed) {
    return std::unexpected(
        CompileError("Failed to parse generated program: " + parsed.error().show_message()));
  }
  return parsed->at(keys::kRule).as_array();
}

namespace {

// The string under the node's "predicate_name", if the node is an object that has one.
const std::string* predicate_name_of(const Json& node) {
  if (!node.is_object()) return nullptr;
  const Json* name = node.find(keys::kPredicateName);
  return name != nullptr && name->is_str() ? &name->as_str() : nullptr;
}

// Whether the node is a literal of one text, number, boolean or null: nothing below it names a
// predicate, and facts are mostly made of them.
bool is_scalar_literal(const Json& node, std::string_view key) {
  if (key != keys::kLiteral || !node.is_object() || node.as_object().size() != 1) return false;
  const std::string_view kind = node.as_object().begin()->first.view();
  return kind == keys::kTheString || kind == keys::kTheNumber || kind == keys::kTheBool ||
         kind == keys::kTheNull;
}

}  // namespace

bool is_plain_record(const Json& tree) {
  if (!tree.is_object() || tree.as_object().size() != 1) return false;
  const Json* fields = tree.find(keys::kFieldValue);
  if (fields == nullptr || !fields->is_array()) return false;
  for (const Json& field : fields->as_array()) {
    if (!field.is_object()) return false;
    const Json* value = nullptr;
    for (const auto& [key, item] : field.as_object()) {
      if (key.view() == keys::kValue) {
        value = &item;
      } else if (key.view() != keys::kField || item.is_object() || item.is_array()) {
        return false;
      }
    }
    if (value == nullptr || !value->is_object() || value->as_object().size() != 1) return false;
    const Json* expression = value->find(keys::kExpression);
    if (expression == nullptr || !expression->is_object()) return false;
    const Json* literal = nullptr;
    for (const auto& [key, item] : expression->as_object()) {
      if (key.view() == keys::kLiteral) {
        literal = &item;
      } else if (key.view() != keys::kExpressionHeritage || !item.is_str()) {
        return false;
      }
    }
    if (literal == nullptr || !is_scalar_literal(*literal, keys::kLiteral)) return false;
  }
  return true;
}

NameSet extract_predicate_names_outside(const Json& tree, const NameSet& taboo_keys) {
  NameSet found;
  if (is_plain_record(tree)) return found;
  parser::walk(tree, [&](const Json& node, std::string_view key) {
    if (is_scalar_literal(node, key) || taboo_keys.contains(key)) return parser::Walk::Prune;
    if (const std::string* name = predicate_name_of(node)) found.insert(*name);
    return parser::Walk::Descend;
  });
  return found;
}

NameSet extract_predicate_names(const Json& tree) {
  return extract_predicate_names_outside(tree, {});
}

NameSet walk_with_taboo(const Json& tree, const NameSet& names, const NameSet& taboo_keys) {
  NameSet found = extract_predicate_names_outside(tree, taboo_keys);
  std::erase_if(found, [&names](const std::string& name) { return !names.contains(name); });
  return found;
}

void walk_replace_predicate(Json& tree, std::string_view old_name, std::string_view new_name) {
  parser::walk_objects(tree, [&](Json& object) {
    Json* name = object.find_mut(keys::kPredicateName);
    if (name != nullptr && name->is_str() && name->as_str() == old_name) *name = Json(new_name);
  });
}

void walk_rename_predicates(Json& tree,
                            const std::map<std::string, std::string, std::less<>>& renaming) {
  if (renaming.empty()) return;
  parser::walk_objects(tree, [&](Json& object) {
    Json* name = object.find_mut(keys::kPredicateName);
    if (name == nullptr || !name->is_str()) return;
    auto found = renaming.find(name->as_str());
    if (found != renaming.end()) *name = Json(found->second);
  });
}

}  // namespace quorvel::compiler::functors
