// Reading the schema of a program from its heads and its @Make statements.
#include "assertion/schema.h"

#include <optional>
#include <utility>

#include "parser/keys.h"
#include "parser/readers.h"

namespace quorvel::assertion {
namespace {

using parser::Json;

// (made, source) of a @Make statement whose first two arguments are predicate literals.
std::optional<std::pair<std::string, std::string>> make_pair(const Json& head) {
  const parser::FieldEntries fields = parser::field_entries(head);
  if (fields.size() < 2) return std::nullopt;
  std::optional<std::string> made = parser::literal_predicate(fields[0]);
  std::optional<std::string> source = parser::literal_predicate(fields[1]);
  if (!made || !source) return std::nullopt;
  return std::pair{std::move(*made), std::move(*source)};
}

}  // namespace

Schema schema(const std::vector<const Json*>& statements) {
  Schema columns;
  std::vector<std::pair<std::string, std::string>> makes;
  for (const Json* statement : statements) {
    const Json& head = statement->at(keys::kHead);
    const std::string& name = head.at(keys::kPredicateName).as_str();
    if (name == "@Make") {
      if (auto pair = make_pair(head)) makes.push_back(std::move(*pair));
    }
    if (name.starts_with("@") || columns.contains(name)) continue;
    std::vector<std::string> names;
    bool fully_named = true;
    for (const Json& field : parser::field_entries(head)) {
      const Json& column = field.at(keys::kField);
      if (column.is_str()) {
        names.push_back(column.as_str());
      } else {
        fully_named = false;
      }
    }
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
