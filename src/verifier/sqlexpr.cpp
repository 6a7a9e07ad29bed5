// The SqlExpr check and the text of SqlExprError.
#include "verifier/sqlexpr.h"

#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/rewrite.h"
#include "parser/walk.h"
#include "verifier/errors.h"
#include "verifier/reserved.h"

namespace quorvel::verifier {

// With a table the error belongs to the table-name check and is worded as VerifyError's
// InvalidTableName; without one it belongs to the SqlExpr check and is worded as UnsafeSqlExpr.
std::string SqlExprError::text() const {
  if (table) return VerifyError{VerifyError::InvalidTableName{rule, *table}}.text();
  return VerifyError{VerifyError::UnsafeSqlExpr{rule}}.text();
}

}  // namespace quorvel::verifier

namespace quorvel::verifier::sqlexpr {

using parser::Json;

bool contains_sql_expr(const Json& value) {
  return parser::any_object(value, [](const Json& node) {
    const Json* call = node.find(keys::kCall);
    // A node counts only when its "call" is an object whose "predicate_name" is the string
    // "SqlExpr"; nodes of any other shape are passed over, so the search can run over a whole
    // rule.
    if (call == nullptr || !call->is_object()) return false;
    const Json* name = call->find(keys::kPredicateName);
    return name != nullptr && name->is_str() && name->as_str() == "SqlExpr";
  });
}

std::vector<SqlExprError> check_sqlexpr(const std::vector<const Json*>& rules) {
  std::vector<SqlExprError> errors;
  // Holds the predicate names already reported, so a predicate with several SqlExpr rules gives
  // one error, at its first such rule in the order of `rules`, and never with a table.
  NameSet reported;
  for (const Json* rule : rules) {
    if (!contains_sql_expr(*rule)) continue;
    // An auxiliary rule of a predicate with several aggregating bodies is that predicate's.
    std::string name(parser::split_predicate_name(parser::head_predicate_name(*rule)));
    if (reported.insert(name).second) errors.push_back({std::move(name), std::nullopt});
  }
  return errors;
}

}  // namespace quorvel::verifier::sqlexpr
