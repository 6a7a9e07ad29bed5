// The reserved and built-in name sets, built from the engines' library programs and function
// tables, and the check against redefining them.
#include "verifier/reserved.h"

#include "compiler/dialects/dialects.h"
#include "compiler/engines.h"
#include "compiler/expr_translate/function_tables.h"
#include "compiler/rule_translate/built_in_function_names.h"
#include "parser/keys.h"
#include "parser/program.h"
#include "parser/readers.h"
#include "verifier/errors.h"
#include "verifier/undefined.h"

namespace quorvel::verifier {

// A non-empty clash is already the whole message; otherwise the generic reserved-name text is
// built from name and is_function.
std::string ReservedError::text() const {
  if (!clash.empty()) return clash;
  return VerifyError{VerifyError::ReservedName{name, is_function}}.text();
}

}  // namespace quorvel::verifier

namespace quorvel::verifier::reserved {
namespace {

using parser::Json;

// Whether the head record carries the value column of a functional rule.
bool is_functional(const Json& head) {
  // True as soon as any head field is the value column, so a head with no field entries is never
  // functional.
  for (const Json& entry : parser::field_entries(head)) {
    const Json& field = entry.at(keys::kField);
    if (parser::is_value_column(field)) return true;
  }
  return false;
}

bool starts_with_ascii_capital(std::string_view name) {
  // The emptiness test guards front(); only ASCII 'A' to 'Z' count, so a lowercase or non-ASCII
  // first byte gives false.
  return !name.empty() && name.front() >= 'A' && name.front() <= 'Z';
}

}  // namespace

const NameSet& reserved_predicate_names() {
  return compiler::rule_translate::reserved_predicate_names();
}

NameSet build_builtin_function_names() {
  NameSet names;
  for (std::string_view engine : compiler::kSupportedEngines) {
    auto dialect = compiler::dialects::get(engine);
    // An engine with no dialect adds nothing; a name that several engines share ends up as one set
    // entry.
    if (!dialect) continue;
    std::shared_ptr<const compiler::expr_translate::NameSet> basis =
        compiler::expr_translate::basis_function_names(**dialect);
    names.insert(basis->begin(), basis->end());
  }
  return names;
}

std::vector<ReservedError> check_reserved(const std::vector<const Json*>& rules) {
  const NameSet& reserved = reserved_predicate_names();
  const NameSet& builtins = undefined::builtin_function_names();
  std::vector<ReservedError> errors;
  NameSet reported;
  for (const Json* rule : rules) {
    const Json& head = rule->at(keys::kHead);
    const std::string& name = head.at(keys::kPredicateName).as_str();
    std::optional<bool> is_function;
    // Reserved predicate names win over built-ins; a built-in name is flagged only when all three
    // tests hold, so a capitalised built-in defined by a rule without a value column is left to
    // the clash test.
    if (reserved.contains(name)) {
      is_function = false;
    } else if (starts_with_ascii_capital(name) && builtins.contains(name) && is_functional(head)) {
      is_function = true;
    }
    // `reported` keeps one error per name, at its first rule; a repeat of a name already flagged
    // as reserved or built-in never reaches the clash test.
    if (is_function && reported.insert(name).second) {
      errors.push_back({name, *is_function, {}});
    } else if (!is_function) {
      if (std::optional<std::string> clash = compiler::rule_translate::built_in_name_clash(*rule)) {
        if (reported.insert(name).second) errors.push_back({name, true, std::move(*clash)});
      }
    }
  }
  return errors;
}

}  // namespace quorvel::verifier::reserved
