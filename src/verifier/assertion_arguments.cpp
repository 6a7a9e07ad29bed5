// Reading the predicate that a @Make statement makes.
#include "verifier/assertion_arguments.h"

#include "parser/keys.h"
#include "parser/readers.h"

namespace quorvel::verifier::assertions {

using parser::Json;

// Reads the value of the head's first field entry, unwrapping an expression wrapper when there is
// one, and returns the name it gives; a head with no field entries gives none.
std::optional<std::string> made_predicate(const Json& statement) {
  const parser::FieldEntries entries = parser::field_entries(statement.at(keys::kHead));
  if (entries.empty()) return std::nullopt;
  const Json& value = entries.front().at(keys::kValue);
  const Json* expression = value.find(keys::kExpression);
  return predicate_name(expression != nullptr ? *expression : value);
}

}  // namespace quorvel::verifier::assertions
