// The call check, by the translator's own judgement of a call's count of arguments.
#include "verifier/calls.h"

#include <set>
#include <span>

#include "compiler/annotations/annotations.h"
#include "compiler/dialects/dialects.h"
#include "compiler/engines.h"
#include "compiler/expr_translate/expr_translator.h"
#include "compiler/rule_translate/conjunct_extraction.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/walk.h"

namespace quorvel::verifier::calls {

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
  for (const parser::Json* rule : rules) {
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
