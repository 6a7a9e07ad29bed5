// Inlining of predicate values, a post-order walk with an explicit stack.
#include "compiler/rule_translate/predicate_value_inlining.h"

#include <ranges>
#include <string>
#include <utility>

#include "compiler/rule_translate/built_in_function_names.h"
#include "parser/expression_builders.h"

namespace quorvel::compiler::rule_translate {

using parser::Json;
using parser::make_record_field;
using parser::make_var_expr;

namespace {

void inline_call(Json& node, std::vector<Json>& conjuncts, NamesAllocator& names) {
  const Json& call = node.at("call");
  static_cast<void>(call.as_object());
  const std::string& predicate = call.at("predicate_name").as_str();
  if (built_in_function_names().contains(predicate) &&
      !names.value_predicates.contains(predicate)) {
    return;
  }
  std::string variable = names.alloc_variable();
  Json rewritten = call.clone();
  rewritten.at_mut("record").at_mut("field_value").push_back(
      make_record_field("pemora_value", make_var_expr(variable)));
  Json conjunct = Json::empty_object();
  conjunct.set("predicate", std::move(rewritten));
  conjuncts.push_back(std::move(conjunct));

  node.erase("call");
  Json var_name = Json::empty_object();
  var_name.set("var_name", Json(std::move(variable)));
  node.set("variable", std::move(var_name));
}

}  // namespace

void inline_predicate_values_recursive(Json& node, std::vector<Json>& conjuncts,
                                       NamesAllocator& names) {
  // (node, children done): an object is met twice, before and after its children.
  std::vector<std::pair<Json*, bool>> pending{{&node, false}};
  while (!pending.empty()) {
    auto [current, children_done] = pending.back();
    pending.pop_back();
    if (current->is_array()) {
      for (Json& element : current->as_array_mut() | std::views::reverse) {
        pending.emplace_back(&element, false);
      }
    } else if (current->is_object()) {
      if (children_done) {
        if (current->contains("call")) inline_call(*current, conjuncts, names);
        continue;
      }
      pending.emplace_back(current, true);
      for (auto& [key, value] : current->as_object_mut() | std::views::reverse) {
        if (key == "type" || key == "combine") continue;
        pending.emplace_back(&value, false);
      }
    }
  }
}

}  // namespace quorvel::compiler::rule_translate
