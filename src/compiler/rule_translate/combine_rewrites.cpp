// Decoration and disambiguation of combine expressions.
#include "compiler/rule_translate/combine_rewrites.h"

#include <memory>
#include <ranges>
#include <string>
#include <utility>
#include <vector>

#include "parser/expression_builders.h"
#include "parser/keys.h"
#include "support/fault.h"

namespace quorvel::compiler::rule_translate {

using parser::Json;
using parser::make_call;
using parser::make_expression_value;
using parser::make_field_value;
using parser::make_record_field;
using parser::make_var_expr;

namespace {

Json list_of_zero() {
  Json number = Json::empty_object();
  number.set(keys::kNumber, Json("0"));
  Json the_number = Json::empty_object();
  the_number.set(keys::kTheNumber, std::move(number));
  Json zero = Json::empty_object();
  zero.set(keys::kLiteral, std::move(the_number));
  Json elements = Json::empty_array();
  elements.push_back(std::move(zero));
  Json element = Json::empty_object();
  element.set(keys::kElement, std::move(elements));
  Json the_list = Json::empty_object();
  the_list.set(keys::kTheList, std::move(element));
  Json list = Json::empty_object();
  list.set(keys::kLiteral, std::move(the_list));
  return list;
}

}  // namespace

Json decorate_combine_rule(const Json& rule, std::string_view v) {
  Json decorated = rule.clone();
  Json& head_fields = decorated.at_mut(keys::kHead).at_mut(keys::kRecord).at_mut(keys::kFieldValue);
  if (head_fields.as_array_mut().empty()) support::fault("combine head without fields");
  Json& arguments = head_fields.as_array_mut()
                        .front()
                        .at_mut(keys::kValue)
                        .at_mut(keys::kAggregation)
                        .at_mut(keys::kExpression)
                        .at_mut(keys::kCall)
                        .at_mut(keys::kRecord)
                        .at_mut(keys::kFieldValue);
  if (arguments.as_array_mut().empty()) support::fault("aggregation without arguments");
  Json& first = arguments.as_array_mut().front();
  static_cast<void>(first.as_object());
  Json::Array entangled;
  entangled.push_back(make_field_value(Json(0), first.at(keys::kValue).clone()));
  entangled.push_back(make_record_field(Json(1), make_var_expr(v)));
  first.set(keys::kValue,
            make_expression_value(make_call("MagicalEntangle", std::move(entangled))));

  Json inclusion = Json::empty_object();
  inclusion.set(keys::kList, list_of_zero());
  inclusion.set(keys::kElement, make_var_expr(v));
  Json conjunct = Json::empty_object();
  conjunct.set(keys::kInclusion, std::move(inclusion));
  parser::body_conjuncts(decorated).push_back(std::move(conjunct));
  return decorated;
}

void disambiguate_combines_recursive(Json& node, const NameSet& outer, NamesAllocator& names) {
  // Nodes are taken in the order the recursive definition visits them: children pushed in
  // reverse, a combine's own rule right after the combine was renamed.
  std::vector<std::pair<Json*, std::shared_ptr<const NameSet>>> pending;
  pending.emplace_back(&node, std::make_shared<const NameSet>(outer));
  while (!pending.empty()) {
    auto [current, current_outer] = std::move(pending.back());
    pending.pop_back();
    if (current->is_array()) {
      for (Json& element : current->as_array_mut() | std::views::reverse) {
        pending.emplace_back(&element, current_outer);
      }
      continue;
    }
    if (!current->is_object()) continue;
    Json* combine = current->find_mut(keys::kCombine);
    if (combine == nullptr) {
      for (auto& [_, value] : current->as_object_mut() | std::views::reverse) {
        pending.emplace_back(&value, current_outer);
      }
      continue;
    }
    NameSet mentioned;
    all_mentioned_variables_full(*combine, mentioned, false, false);
    for (const std::string& local : mentioned) {
      if (current_outer->contains(local) || local.find(kDisambiguated) != std::string::npos) {
        continue;
      }
      std::string renamed =
          local + " " + std::string(kDisambiguated) + " " + names.alloc_variable();
      replace_variable(local, make_var_expr(renamed), *combine);
    }
    auto inner = std::make_shared<NameSet>(*current_outer);
    all_mentioned_variables_full(*combine, *inner, false, false);
    pending.emplace_back(combine, std::move(inner));
  }
}

}  // namespace quorvel::compiler::rule_translate
