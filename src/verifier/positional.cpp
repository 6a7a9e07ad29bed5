// The positional-argument check; its body walk is the shared walk, in the tree's order.
#include "verifier/positional.h"

#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/rewrite.h"
#include "parser/walk.h"
#include "verifier/errors.h"

namespace quorvel::verifier {

std::string PositionalError::text() const { return message("positional_arguments", {predicate}); }

}  // namespace quorvel::verifier

namespace quorvel::verifier::positional {
namespace {

using parser::Json;

// Whether some field of the head or atom is positional (has a "field" that is no text); false
// without "record" or "field_value".
bool has_positional_field(const Json& head_or_atom) {
  for (const Json& entry : parser::field_entries(head_or_atom)) {
    const Json* field = entry.find(keys::kField);
    if (field != nullptr && !field->is_str()) return true;
  }
  return false;
}

}  // namespace

const NameSet& builtin_predicate_names() {
  static const NameSet names = reserved::build_builtin_function_names();
  return names;
}

bool record_defines_value(const Json& record) {
  const Json* entries = record.find(keys::kFieldValue);
  if (entries == nullptr) return false;
  for (const Json& entry : entries->as_array()) {
    const Json* field = entry.find(keys::kField);
    if (field != nullptr && parser::is_value_column(*field)) return true;
  }
  return false;
}

void collect_body_positional(const Json& value, const NameSet& value_defining,
                             std::vector<std::string>& names) {
  const NameSet& builtins = builtin_predicate_names();
  parser::walk_objects(value, [&](const Json& node) {
    const Json* atom = node.find(keys::kPredicate);
    if (atom == nullptr || !has_positional_field(*atom)) return;
    const std::string& name = atom->at(keys::kPredicateName).as_str();
    if (!builtins.contains(name) && !value_defining.contains(name)) names.push_back(name);
  });
}

std::vector<PositionalError> check_positional(const std::vector<const Json*>& rules) {
  NameSet value_defining;
  for (const Json* rule : rules) {
    const Json& head = rule->at(keys::kHead);
    const Json* record = head.find(keys::kRecord);
    if (record != nullptr && record_defines_value(*record)) {
      value_defining.insert(head.at(keys::kPredicateName).as_str());
    }
  }
  std::vector<PositionalError> errors;
  NameSet reported;
  // The auxiliary rules of a predicate with several aggregating bodies carry the head the user
  // wrote under a generated name: they are reported as that predicate, once.
  auto report = [&](std::string_view offending) {
    std::string name(parser::split_predicate_name(offending));
    if (reported.insert(name).second) errors.push_back({std::move(name)});
  };
  for (const Json* rule : rules) {
    const Json& head = rule->at(keys::kHead);
    const std::string& name = head.at(keys::kPredicateName).as_str();
    if (has_positional_field(head) && !record_defines_value(head.at(keys::kRecord))) report(name);
    if (const Json* body = rule->find(keys::kBody)) {
      std::vector<std::string> names;
      collect_body_positional(*body, value_defining, names);
      for (const std::string& offending : names) report(offending);
    }
  }
  return errors;
}

}  // namespace quorvel::verifier::positional
