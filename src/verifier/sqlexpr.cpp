// The SqlExpr check and the text of SqlExprError.
#include "verifier/sqlexpr.h"

#include "parser/rewrite.h"
#include "verifier/errors.h"
#include "verifier/reserved.h"

namespace quorvel::verifier {

std::string SqlExprError::text() const {
  if (table) return VerifyError{VerifyError::InvalidTableName{rule, *table}}.text();
  return VerifyError{VerifyError::UnsafeSqlExpr{rule}}.text();
}

}  // namespace quorvel::verifier

namespace quorvel::verifier::sqlexpr {

using parser::Json;

bool contains_sql_expr(const Json& value) {
  std::vector<const Json*> stack{&value};
  while (!stack.empty()) {
    const Json& node = *stack.back();
    stack.pop_back();
    if (node.is_array()) {
      for (const Json& element : node.as_array()) stack.push_back(&element);
    } else if (node.is_object()) {
      if (const Json* call = node.find("call"); call != nullptr && call->is_object()) {
        const Json* name = call->find("predicate_name");
        if (name != nullptr && name->is_str() && name->as_str() == "SqlExpr") return true;
      }
      for (const auto& [key, child] : node.as_object()) stack.push_back(&child);
    }
  }
  return false;
}

std::vector<SqlExprError> check_sqlexpr(const std::vector<const Json*>& rules) {
  std::vector<SqlExprError> errors;
  NameSet reported;
  for (const Json* rule : rules) {
    if (!contains_sql_expr(*rule)) continue;
    // An auxiliary rule of a predicate with several aggregating bodies is that predicate's.
    std::string name(parser::split_predicate_name(rule->at("head").at("predicate_name").as_str()));
    if (reported.insert(name).second) errors.push_back({std::move(name), std::nullopt});
  }
  return errors;
}

}  // namespace quorvel::verifier::sqlexpr
