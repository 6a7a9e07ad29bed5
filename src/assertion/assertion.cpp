// Building the predicate schema from the statements of a program.
#include "assertion/assertion.h"

#include <optional>
#include <string_view>
#include <utility>

namespace quorvel::assertion {
namespace {

using parser::Json;

// The columns of a head whose arguments are all named; none when one is positional.
std::optional<std::vector<std::string>> named_columns(const Json& head) {
  std::vector<std::string> columns;
  bool fully_named = true;
  const Json* record = head.find("record");
  const Json* fields = record == nullptr ? nullptr : record->find("field_value");
  if (fields == nullptr) return columns;
  for (const Json& field : fields->as_array()) {
    const Json& name = field.at("field");
    if (name.is_str()) {
      columns.push_back(name.as_str());
    } else {
      fully_named = false;
    }
  }
  if (!fully_named) return std::nullopt;
  return columns;
}

// The predicate literal an argument of a @Make head is; none for a variable or anything else.
std::optional<std::string> predicate_literal(const Json& field) {
  const Json* node = &field;
  for (std::string_view key : {"value", "expression", "literal", "the_predicate"}) {
    node = node->find(key);
    if (node == nullptr) return std::nullopt;
  }
  const Json* name = node->find("predicate_name");
  if (name == nullptr) return std::nullopt;
  return name->as_str();
}

// (made predicate, source predicate) of a @Make statement.
std::optional<std::pair<std::string, std::string>> make_pair(const Json& head) {
  const Json* record = head.find("record");
  const Json* fields = record == nullptr ? nullptr : record->find("field_value");
  if (fields == nullptr || fields->as_array().size() < 2) return std::nullopt;
  std::optional<std::string> made = predicate_literal(fields->as_array()[0]);
  std::optional<std::string> source = predicate_literal(fields->as_array()[1]);
  if (!made || !source) return std::nullopt;
  return std::pair{std::move(*made), std::move(*source)};
}

}  // namespace

Schema schema(std::span<const Json* const> statements) {
  Schema columns_of;
  std::vector<std::pair<std::string, std::string>> makes;
  for (const Json* statement : statements) {
    const Json& head = statement->at("head");
    const std::string& name = head.at("predicate_name").as_str();
    if (name == "@Make") {
      if (auto pair = make_pair(head)) makes.push_back(std::move(*pair));
      continue;
    }
    if (name.starts_with('@') || columns_of.contains(name)) continue;
    if (auto columns = named_columns(head)) columns_of.emplace(name, std::move(*columns));
  }
  // A chain of @Make statements resolves in whatever order they stand.
  for (bool changed = !makes.empty(); changed;) {
    changed = false;
    for (const auto& [made, source] : makes) {
      if (columns_of.contains(made)) continue;
      auto found = columns_of.find(source);
      if (found == columns_of.end()) continue;
      std::vector<std::string> columns = found->second;
      columns_of.emplace(made, std::move(columns));
      changed = true;
    }
  }
  return columns_of;
}

}  // namespace quorvel::assertion
