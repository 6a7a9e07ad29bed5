// The call check, by the translator's own judgement of a call's count of arguments, and by
// compile's binding of the value a call or a function written as a table reads.
#include "verifier/calls.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "compiler/annotations/annotations.h"
#include "compiler/dialects/dialects.h"
#include "compiler/engines.h"
#include "compiler/expr_translate/expr_translator.h"
#include "compiler/rule_translate/aggregate_calls.h"
#include "compiler/rule_translate/conjunct_extraction.h"
#include "compiler/rule_translate/rule_variables.h"
#include "parser/keys.h"
#include "parser/program.h"
#include "parser/readers.h"
#include "parser/walk.h"
#include "verifier/safety.h"

namespace quorvel::verifier::calls {
namespace {

namespace vars = compiler::rule_translate::vars;
using parser::Json;
using Names = std::set<std::string, std::less<>>;

// What a check needs of an engine's library program: the predicates it defines, and the
// functions whose value no rule gives from the inputs: the value is only taken apart
// (`left == arrow.arg`), so a call reads a value that its other side must give.
struct Library {
  Names defined;
  Names values_taken_apart;
};

// Per process, once per engine: the library programs are fixed.
const Library& library_of(const compiler::dialects::Dialect& dialect) {
  static std::mutex mutex;
  static std::map<std::string, Library, std::less<>> cache;
  std::lock_guard lock(mutex);
  auto found = cache.find(dialect.name());
  if (found != cache.end()) return found->second;
  Library library;
  auto parsed = parser::parse_file(dialect.library_program(), std::nullopt, {});
  for (const Json& rule : parsed ? parsed->at(keys::kRule).as_array() : Json::Array()) {
    library.defined.insert(parser::head_predicate_name(rule));
    if (safety::value_built_field_by_field(rule)) {
      library.values_taken_apart.insert(parser::head_predicate_name(rule));
    }
  }
  return cache.emplace(std::string(dialect.name()), std::move(library)).first->second;
}

// The name a call expression calls, when it is one of `names`.
bool calls_one_of(const Json& expression, const Names& names) {
  const Json* call = expression.is_object() ? expression.find(keys::kCall) : nullptr;
  const Json* name =
      call != nullptr && call->is_object() ? call->find(keys::kPredicateName) : nullptr;
  return name != nullptr && name->is_str() && names.contains(name->as_str());
}

std::string unbound_text(const std::string& variable) {
  // Compile's words for the variable it meets unbound.
  return variable +
         " is not bound: no predicate, `in` or equation with a bound value gives it a "
         "value.";
}

// Calls of a function whose value is only taken apart: one side of an equation, whose other side
// the rest of the rule must give; anywhere else nothing gives the value compile reads.
void check_values_taken_apart(const Json& rule, const Names& names,
                              std::vector<CallError>& errors) {
  std::set<const Json*> sides;
  parser::walk_objects(rule, [&](const Json& node) {
    const Json* unification = node.find(keys::kUnification);
    if (unification == nullptr || !unification->is_object()) return parser::Walk::Descend;
    for (const auto& key : {keys::kLeftHandSide, keys::kRightHandSide}) {
      const Json* side = unification->find(key);
      if (side != nullptr && calls_one_of(*side, names)) sides.insert(side);
    }
    return parser::Walk::Descend;
  });
  // The equations of the body itself: the other side must be bound without them.
  const Json* body = rule.find(keys::kBody);
  const Json* conjunction =
      body != nullptr && body->is_object() ? body->find(keys::kConjunction) : nullptr;
  const Json* conjuncts = conjunction != nullptr && conjunction->is_object()
                              ? conjunction->find(keys::kConjunct)
                              : nullptr;
  if (conjuncts != nullptr && conjuncts->is_array()) {
    const Json::Array& list = conjuncts->as_array();
    for (std::size_t at = 0; at < list.size(); ++at) {
      const Json* unification = list[at].find(keys::kUnification);
      if (unification == nullptr) continue;
      const Json* left = unification->find(keys::kLeftHandSide);
      const Json* right = unification->find(keys::kRightHandSide);
      if (left == nullptr || right == nullptr) continue;
      const Json* other = sides.contains(left) ? right : sides.contains(right) ? left : nullptr;
      if (other == nullptr) continue;
      Json without = rule;
      Json::Array& rest = without.at_mut(keys::kBody)
                              .at_mut(keys::kConjunction)
                              .at_mut(keys::kConjunct)
                              .as_array_mut();
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(at));
      vars::NameSet bound = vars::positive_vars(without);
      bound.merge(vars::function_input_vars(rule));
      vars::NameSet needed;
      vars::collect_expr_vars(*other, needed);
      std::vector<std::string> unbound;
      for (const std::string& name : needed) {
        if (!bound.contains(name)) unbound.push_back(name);
      }
      std::ranges::sort(unbound);
      for (const std::string& name : unbound) errors.push_back({unbound_text("Variable " + name)});
    }
  }
  parser::walk_objects(rule, [&](const Json& node) {
    if (calls_one_of(node, names) && !sides.contains(&node)) {
      errors.push_back({unbound_text("A variable")});
    }
    return parser::Walk::Descend;
  });
}

}  // namespace

std::vector<CallError> check_calls(const std::vector<const parser::Json*>& statements,
                                   const std::vector<const parser::Json*>& rules,
                                   std::optional<std::string_view> engine) {
  std::vector<CallError> errors;
  std::string_view engine_name = compiler::kDefaultEngine;
  std::optional<compiler::annotations::Annotations> annotations;
  if (!engine) {
    auto extracted = compiler::annotations::Annotations::extract(
        std::span<const parser::Json* const>(statements.data(), statements.size()));
    if (extracted) annotations = std::move(*extracted);
  }
  if (engine) {
    engine_name = *engine;
  } else if (annotations) {
    engine_name = annotations->engine;
  }
  auto dialect = compiler::dialects::get(engine_name);
  if (!dialect) return errors;  // an engine compile does not know is refused on its own
  std::set<std::string_view, std::less<>> defined;
  for (const parser::Json* rule : rules) defined.insert(parser::head_predicate_name(*rule));
  // A library function the program defines itself is the program's.
  const Library& library = library_of(**dialect);
  Names taken_apart = library.values_taken_apart;
  std::erase_if(taken_apart,
                [&defined](const std::string& name) { return defined.contains(name); });
  // A function of the program whose value is only taken apart: compile_all writes it as a table,
  // where nothing gives the value (the engine's own library functions it leaves out).
  for (const parser::Json* rule : rules) {
    if (library.defined.contains(parser::head_predicate_name(*rule))) continue;
    if (auto value = safety::value_built_field_by_field(*rule)) {
      errors.push_back({unbound_text("Variable " + *value)});
    }
  }
  for (const parser::Json* rule : rules) {
    // A constant count of kept values that is no whole number, 0 or more: compile refuses it
    // before it writes anything.
    if (auto refused = compiler::rule_translate::refused_count_message(*rule)) {
      errors.push_back({std::move(*refused)});
    }
    if (!taken_apart.empty()) check_values_taken_apart(*rule, taken_apart, errors);
    parser::walk_objects(*rule, [&](const parser::Json& node) {
      // A call, or an atom of the body that compile writes as a condition (Like, In, ...).
      const parser::Json* call = node.find(keys::kCall);
      if (call == nullptr) {
        call = node.find(keys::kPredicate);
        const parser::Json* name =
            call != nullptr && call->is_object() ? call->find(keys::kPredicateName) : nullptr;
        if (name == nullptr || !name->is_str() ||
            !compiler::rule_translate::is_constraint_predicate(name->as_str())) {
          return parser::Walk::Descend;
        }
      }
      if (!call->is_object()) return parser::Walk::Descend;
      const parser::Json* name = call->find(keys::kPredicateName);
      const parser::Json* record = call->find(keys::kRecord);
      const parser::Json* entries =
          record != nullptr && record->is_object() ? record->find(keys::kFieldValue) : nullptr;
      if (name == nullptr || !name->is_str() || entries == nullptr || !entries->is_array() ||
          defined.contains(name->as_str())) {
        return parser::Walk::Descend;
      }
      if (auto refusal =
              compiler::expr_translate::ExprTranslator::call_arity_refusal(**dialect, *call)) {
        errors.push_back({std::move(*refusal)});
      }
      return parser::Walk::Descend;
    });
  }
  return errors;
}

}  // namespace quorvel::verifier::calls
