// The table-name check over the names that the undefined-name check's collectors gather.
#include "verifier/table_names.h"

#include "compiler/universe/universe.h"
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
      if (defined.contains(name) || builtins.contains(name) || reserved.contains(name) ||
          compiler::is_table_name(name)) {
        continue;
      }
      if (!reported.insert(name).second) continue;
      errors.push_back({head.at("predicate_name").as_str(), name});
    }
  }
  return errors;
}

}  // namespace quorvel::verifier::undefined
