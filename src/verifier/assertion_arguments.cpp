// Reading the predicate that a @Make statement makes.
#include "verifier/assertion_arguments.h"

#include "parser/keys.h"

namespace quorvel::verifier::assertions {

using parser::Json;

std::optional<std::string> made_predicate(const Json& statement) {
  const Json& head = statement.at(keys::kHead);
  const Json* record = head.find(keys::kRecord);
  const Json* entries = record == nullptr ? nullptr : record->find(keys::kFieldValue);
  if (entries == nullptr || entries->as_array().empty()) return std::nullopt;
  const Json& value = entries->as_array().front().at(keys::kValue);
  const Json* expression = value.find(keys::kExpression);
  return predicate_name(expression != nullptr ? *expression : value);
}

}  // namespace quorvel::verifier::assertions
