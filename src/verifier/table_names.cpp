// The table-name check over the names that the undefined-name check's collectors gather.
#include "verifier/table_names.h"

#include "compiler/rule_translate/conjunct_extraction.h"
#include "compiler/dialects/table_names.h"
#include "parser/rewrite.h"
#include "verifier/undefined.h"

namespace quorvel::verifier::undefined {

using parser::Json;

std::vector<SqlExprError> check_table_names(const std::vector<const Json*>& statements) {
  const NameSet defined = defined_predicates(statements);
  const NameSet& reserved = reserved::reserved_predicate_names();
  const NameSet& builtins = builtin_function_names();
  std::vector<SqlExprError> errors;
  NameSet reported;
  for (const Json* statement : statements) {
    NameSet names;
    if (const Json* body = statement->find("body")) collect_body_refs(*body, names);
    const Json& head = statement->at("head");
    if (const Json* record = head.find("record")) collect_expr_refs(*record, names);
    for (const std::string& name : names) {
      // A condition such as `x ~ Num` is a call of "~", which rule translation never reads as
      // a table.
      if (defined.contains(name) || builtins.contains(name) || reserved.contains(name) ||
          compiler::dialects::is_table_name(name) ||
          compiler::rule_translate::is_constraint_predicate(name)) {
        continue;
      }
      if (!reported.insert(name).second) continue;
      errors.push_back(
          {std::string(parser::split_predicate_name(head.at("predicate_name").as_str())), name});
    }
  }
  return errors;
}

}  // namespace quorvel::verifier::undefined
