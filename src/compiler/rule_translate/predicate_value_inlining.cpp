// Inlining of predicate values, bottom-up over the tree by the shared walk.
#include "compiler/rule_translate/predicate_value_inlining.h"

#include <string>
#include <utility>

#include "compiler/rule_translate/built_in_function_names.h"
#include "parser/expression_builders.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/walk.h"

namespace quorvel::compiler::rule_translate {

using parser::Json;
using parser::make_record_field;
using parser::make_var_expr;

namespace {

// Rewrites one node holding a call in place, and adds the matching predicate conjunct.
void inline_call(Json& node, std::vector<Json>& conjuncts, NamesAllocator& names) {
  const Json& call = node.at(keys::kCall);
  static_cast<void>(call.as_object());
  const std::string& predicate = call.at(keys::kPredicateName).as_str();
  // A built-in function name stays a call unless every rule of a predicate by that name defines
  // the value column, in which case it is inlined like any predicate.
  if (built_in_function_names().contains(predicate) &&
      !names.value_predicates.contains(predicate)) {
    return;
  }
  // For example, P(a) with the fresh name x_3 becomes the conjunct P(a, value column: x_3), and
  // the node becomes the variable x_3.
  std::string variable = names.alloc_variable();
  Json rewritten = call.clone();
  rewritten.at_mut(keys::kRecord)
      .at_mut(keys::kFieldValue)
      .push_back(make_record_field(parser::kValueColumn, make_var_expr(variable)));
  Json conjunct = Json::empty_object();
  conjunct.set(keys::kPredicate, std::move(rewritten));
  conjuncts.push_back(std::move(conjunct));

  // Only the call entry is swapped for a variable entry; the node's other keys stay.
  node.erase(keys::kCall);
  Json var_name = Json::empty_object();
  var_name.set(keys::kVarName, Json(std::move(variable)));
  node.set(keys::kVariable, std::move(var_name));
}

}  // namespace

void inline_predicate_values_recursive(Json& node, std::vector<Json>& conjuncts,
                                       NamesAllocator& names) {
  // Bottom-up, so that the calls in a call's arguments become conjuncts before it does.
  parser::walk(
      node,
      [](Json&, std::string_view key) {
        // Types are not expressions to rewrite, and combines are left to the extraction of their
        // own rules.
        return key == keys::kType || key == keys::kCombine ? parser::Walk::Prune
                                                           : parser::Walk::Descend;
      },
      [&](Json& current) {
        // This callback runs after a node's children, so an argument's call has already become a
        // variable and its conjunct comes first.
        if (current.is_object() && current.contains(keys::kCall)) {
          inline_call(current, conjuncts, names);
        }
      });
}

}  // namespace quorvel::compiler::rule_translate
