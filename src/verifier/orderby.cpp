// The ordering check over the @OrderBy statements.
#include "verifier/orderby.h"

#include "verifier/errors.h"
#include "verifier/tree.h"

namespace quorvel::verifier {

std::string OrderByError::text() const {
  return VerifyError{VerifyError::MissingOrderBy{predicate}}.text();
}

}  // namespace quorvel::verifier

namespace quorvel::verifier::orderby {
namespace {

using parser::Json;

// The predicate literal that the first argument of an @OrderBy statement names, if any.
const std::string* ordered_predicate(const Json& statement) {
  const Json* head = statement.find("head");
  if (head == nullptr) return nullptr;
  const Json* name = head->find("predicate_name");
  if (name == nullptr || name->as_str() != "@OrderBy") return nullptr;
  const Json* record = head->find("record");
  const Json* entries = record == nullptr ? nullptr : record->find("field_value");
  if (entries == nullptr || entries->as_array().empty()) return nullptr;
  const Json* node = &entries->as_array().front();
  for (std::string_view key : {"value", "expression", "literal", "the_predicate",
                               "predicate_name"}) {
    node = node->find(key);
    if (node == nullptr) return nullptr;
  }
  return &node->as_str();
}

}  // namespace

std::optional<OrderByError> check_order_by(const Json& program,
                                           const std::vector<const Json*>& statements) {
  const Json* front_matter = program.find("front_matter");
  if (front_matter == nullptr) return std::nullopt;
  const Json* name = front_matter->find("name");
  if (name == nullptr || !name->is_str()) return std::nullopt;
  for (const Json* statement : statements) {
    require_object(*statement);
    const std::string* ordered = ordered_predicate(*statement);
    if (ordered != nullptr && *ordered == name->as_str()) return std::nullopt;
  }
  return OrderByError{name->as_str()};
}

}  // namespace quorvel::verifier::orderby
