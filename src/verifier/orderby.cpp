// The ordering check over the @OrderBy statements.
#include "verifier/orderby.h"

#include "parser/keys.h"
#include "verifier/errors.h"
#include "verifier/tree.h"

namespace quorvel::verifier {

// The message is the shared verifier error for a missing @OrderBy, filled in with the predicate
// this error holds.
std::string OrderByError::text() const {
  return VerifyError{VerifyError::MissingOrderBy{predicate}}.text();
}

}  // namespace quorvel::verifier

namespace quorvel::verifier::orderby {
namespace {

using parser::Json;

// The predicate literal that the first argument of an @OrderBy statement names, if any.
std::optional<std::string> ordered_predicate(const Json& statement) {
  // A statement without a head, with another annotation, or with no arguments gives nothing, so it
  // never counts as an ordering.
  const Json* head = statement.find(keys::kHead);
  if (head == nullptr) return std::nullopt;
  const Json* name = head->find(keys::kPredicateName);
  if (name == nullptr || name->as_str() != "@OrderBy") return std::nullopt;
  const FieldEntries entries = field_entries(*head);
  if (entries.empty()) return std::nullopt;
  // Only the first field entry is read; literal_predicate decides whether it names a predicate
  // literal.
  return literal_predicate(entries.front());
}

}  // namespace

std::optional<OrderByError> check_order_by(const Json& program,
                                           const std::vector<const Json*>& statements) {
  // A program without front matter, or whose name is missing or not text, passes the check.
  const Json* front_matter = program.find(keys::kFrontMatter);
  if (front_matter == nullptr) return std::nullopt;
  const Json* name = front_matter->find(keys::kName);
  if (name == nullptr || !name->is_str()) return std::nullopt;
  for (const Json* statement : statements) {
    // Each statement goes through require_object before it is read, up to the first match.
    require_object(*statement);
    std::optional<std::string> ordered = ordered_predicate(*statement);
    // The first matching @OrderBy ends the search, so later statements are not visited.
    if (ordered && *ordered == name->as_str()) return std::nullopt;
  }
  // Reached only when nothing matched, including when the list is empty.
  return OrderByError{name->as_str()};
}

}  // namespace quorvel::verifier::orderby
