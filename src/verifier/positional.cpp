// The positional-argument check; its body walk runs over an explicit stack in the tree's order.
#include "verifier/positional.h"

#include "parser/rewrite.h"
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
  const Json* record = head_or_atom.find("record");
  const Json* entries = record == nullptr ? nullptr : record->find("field_value");
  if (entries == nullptr) return false;
  for (const Json& entry : entries->as_array()) {
    const Json* field = entry.find("field");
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
  const Json* entries = record.find("field_value");
  if (entries == nullptr) return false;
  for (const Json& entry : entries->as_array()) {
    const Json* field = entry.find("field");
    if (field != nullptr && field->is_str() && field->as_str() == "pemora_value") return true;
  }
  return false;
}

void collect_body_positional(const Json& value, const NameSet& value_defining,
                             std::vector<std::string>& names) {
  const NameSet& builtins = builtin_predicate_names();
  std::vector<const Json*> stack{&value};
  while (!stack.empty()) {
    const Json& node = *stack.back();
    stack.pop_back();
    if (node.is_array()) {
      const Json::Array& elements = node.as_array();
      for (auto element = elements.rbegin(); element != elements.rend(); ++element) {
        stack.push_back(&*element);
      }
      continue;
    }
    if (!node.is_object()) continue;
    if (const Json* atom = node.find("predicate")) {
      if (has_positional_field(*atom)) {
        const std::string& name = atom->at("predicate_name").as_str();
        if (!builtins.contains(name) && !value_defining.contains(name)) names.push_back(name);
      }
    }
    const Json::Object& entries = node.as_object();
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
      stack.push_back(&entry->second);
    }
  }
}

std::vector<PositionalError> check_positional(const std::vector<const Json*>& rules) {
  NameSet value_defining;
  for (const Json* rule : rules) {
    const Json& head = rule->at("head");
    const Json* record = head.find("record");
    if (record != nullptr && record_defines_value(*record)) {
      value_defining.insert(head.at("predicate_name").as_str());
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
    const Json& head = rule->at("head");
    const std::string& name = head.at("predicate_name").as_str();
    if (has_positional_field(head) && !record_defines_value(head.at("record"))) report(name);
    if (const Json* body = rule->find("body")) {
      std::vector<std::string> names;
      collect_body_positional(*body, value_defining, names);
      for (const std::string& offending : names) report(offending);
    }
  }
  return errors;
}

}  // namespace quorvel::verifier::positional
