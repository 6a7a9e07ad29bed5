// Reading the predicate that a @Make statement makes.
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

}  // namespace quorvel::verifier::assertions
