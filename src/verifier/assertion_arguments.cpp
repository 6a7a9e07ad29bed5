// Reading the predicate names that annotation arguments give.
#include "verifier/assertion_arguments.h"

namespace quorvel::verifier::assertions {

using parser::Json;

std::optional<std::string> made_predicate(const Json& statement) {
  const Json& head = statement.at("head");
  const Json* record = head.find("record");
  const Json* entries = record == nullptr ? nullptr : record->find("field_value");
  if (entries == nullptr || entries->as_array().empty()) return std::nullopt;
  const Json& value = entries->as_array().front().at("value");
  const Json* expression = value.find("expression");
  return predicate_name(expression != nullptr ? *expression : value);
}

std::optional<std::string> predicate_name(const Json& value) {
  if (!value.is_object() || value.as_object().empty()) return std::nullopt;
  if (const Json* variable = value.find("variable")) return variable->at("var_name").as_var_name();
  if (const Json* literal = value.find("literal")) {
    const Json* predicate = literal->find("the_predicate");
    if (predicate == nullptr) return std::nullopt;
    return predicate->at("predicate_name").as_str();
  }
  return std::nullopt;
}

}  // namespace quorvel::verifier::assertions
