// Reading the schema of a program from its heads and its @Make statements.
#include "assertion/schema.h"

#include <optional>
#include <utility>

namespace quorvel::assertion {
namespace {

using parser::Json;

// (made, source) of a @Make statement whose first two arguments are predicate literals.
std::optional<std::pair<std::string, std::string>> make_pair(const Json& head) {
  // Both of the first two field values must be predicate literals. A @Make with fewer fields or
  // another kind of argument contributes nothing.
  const Json* record = head.find("record");
  const Json* fields = record == nullptr ? nullptr : record->find("field_value");
  if (fields == nullptr || fields->as_array().size() < 2) return std::nullopt;
  std::optional<std::string> made = literal_predicate(fields->as_array()[0]);
  std::optional<std::string> source = literal_predicate(fields->as_array()[1]);
  if (!made || !source) return std::nullopt;
  return std::pair{std::move(*made), std::move(*source)};
}

}  // namespace

std::optional<std::string> literal_predicate(const parser::Json& argument) {
  const parser::Json& value = argument.at("value");
  const parser::Json* expression = value.find("expression");
  const parser::Json* node = expression != nullptr ? expression : &value;
  // The value may be wrapped in "expression". The name is read at literal, then the_predicate,
  // then predicate_name, and any missing step gives no name.
  for (std::string_view key : {"literal", "the_predicate", "predicate_name"}) {
    node = node->find(key);
    if (node == nullptr) return std::nullopt;
  }
  return node->as_str();
}

Schema schema(const std::vector<const Json*>& statements) {
  Schema columns;
  std::vector<std::pair<std::string, std::string>> makes;
  for (const Json* statement : statements) {
    const Json& head = statement->at("head");
    const std::string& name = head.at("predicate_name").as_str();
    if (name == "@Make") {
      if (auto pair = make_pair(head)) makes.push_back(std::move(*pair));
    }
    // Names starting with "@" never get columns, and the first qualifying head of a name fixes
    // them. A head without a record gives an empty column list.
    if (name.starts_with("@") || columns.contains(name)) continue;
    std::vector<std::string> names;
    bool fully_named = true;
    const Json* record = head.find("record");
    const Json* fields = record == nullptr ? nullptr : record->find("field_value");
    if (fields != nullptr) {
      for (const Json& field : fields->as_array()) {
        const Json& column = field.at("field");
        if (column.is_str()) {
          names.push_back(column.as_str());
        } else {
          fully_named = false;
        }
      }
    }
    // A head with any field lacking a string name adds nothing, so a later head of the same
    // predicate can still supply its columns.
    if (fully_named) columns.emplace(name, std::move(names));
  }
  // A chain of @Make statements resolves whatever the order of its links.
  for (bool changed = !makes.empty(); changed;) {
    changed = false;
    for (const auto& [made, source] : makes) {
      if (columns.contains(made)) continue;
      auto found = columns.find(source);
      if (found == columns.end()) continue;
      columns.emplace(made, found->second);
      changed = true;
    }
  }
  return columns;
}

}  // namespace quorvel::assertion
