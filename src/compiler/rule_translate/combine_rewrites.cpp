// Decoration and disambiguation of combine expressions.
#include "compiler/rule_translate/combine_rewrites.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <utility>
#include <vector>

#include "compiler/rule_translate/expression_readers.h"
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

// The two arguments of `expression` when it is a call of MagicalEntangle, else nullptrs.
std::pair<const Json*, const Json*> entangled_arguments(const Json& expression) {
  const std::vector<Json>* fields = call_fields(expression, "MagicalEntangle", 2);
  if (fields == nullptr) return {};
  // Each argument's value is unwrapped from "expression" when it is wrapped. A field or value that
  // is not an object makes the pair empty, so callers test only `.second`.
  auto expression_at = [&](std::size_t at) -> const Json* {
    const Json& field = (*fields)[at];
    const Json* value = field.is_object() ? field.find(keys::kValue) : nullptr;
    if (value == nullptr || !value->is_object()) return nullptr;
    const Json* inner = value->find(keys::kExpression);
    return inner != nullptr ? inner : value;
  };
  const Json* argument = expression_at(0);
  const Json* condition = expression_at(1);
  if (argument == nullptr || condition == nullptr) return {};
  return {argument, condition};
}

// The variable an entangling condition reads: the variable itself, or the element it was unnested
// as (ValueOfUnnested(v)).
std::optional<std::string> condition_variable(const Json& condition) {
  // A plain variable is tried first, then a one-argument `ValueOfUnnested(v)`. Anything else reads
  // no variable here.
  if (auto name = extract_var_name(condition)) return name;
  const std::vector<Json>* fields = call_fields(condition, "ValueOfUnnested", 1);
  if (fields == nullptr) return std::nullopt;
  const Json* value = fields->front().find(keys::kValue);
  if (value == nullptr || !value->is_object()) return std::nullopt;
  const Json* inner = value->find(keys::kExpression);
  return extract_var_name(inner != nullptr ? *inner : *value);
}

// The variable the decoration's condition became: the one a MagicalEntangle of the select list
// is tied to, unnested from the list [0].
std::optional<std::string> entangling_variable(const RuleStructure& structure) {
  // The select columns are searched in order and the walk stops at the first MagicalEntangle, so
  // only that one's variable is used.
  std::optional<std::string> found;
  for (const auto& [_, expression] : structure.select) {
    parser::walk(expression, [&](const Json& node) {
      const Json* condition = entangled_arguments(node).second;
      if (condition == nullptr) return parser::Walk::Descend;
      found = condition_variable(*condition);
      return parser::Walk::Stop;
    });
    if (found) break;
  }
  if (!found) return std::nullopt;
  const Json zero = list_of_zero();
  // The variable counts only if the rule unnests it from exactly `[0]`, the inclusion that
  // `decorate_combine_rule` adds; otherwise nothing is dropped.
  const bool unnested = std::ranges::any_of(structure.unnestings, [&](const Unnesting& entry) {
    return entry.first == *found && entry.second == zero;
  });
  return unnested ? found : std::nullopt;
}

}  // namespace

void drop_needless_entanglement(RuleStructure& structure) {
  // A rule with no tables keeps its entanglement.
  if (structure.tables.empty()) return;
  std::optional<std::string> entangling = entangling_variable(structure);
  if (!entangling) return;
  const std::string& v = *entangling;
  // A variable the rule itself reads from its tables or its other lists: an aggregate over it is
  // the rule's own even where it reads the rule around too.
  auto local = [&](std::string_view name) {
    if (name == v) return false;
    const TableColumn* column = structure.inv_vars_map.find(std::string(name));
    if (column == nullptr) return false;
    // A variable read from a table is local only when that table is one of this rule's. An empty
    // table name means the variable comes from an unnesting, and it is local when the rule unnests
    // it.
    if (!column->first.empty()) return structure.tables.contains(column->first);
    return std::ranges::any_of(structure.unnestings,
                               [name](const Unnesting& entry) { return entry.first == name; });
  };
  // The rewritten columns are collected aside. Every early return below leaves `structure` exactly
  // as it was, so the rewrite is all or nothing.
  InsertionOrderedMap<std::string, Json> select;
  for (const auto& [column, expression] : structure.select) {
    Json rewritten = expression.clone();
    bool reads_outside = false;
    parser::walk(rewritten, [&](Json& node) {
      auto [argument, condition] = entangled_arguments(node);
      if (condition == nullptr || condition_variable(*condition) != v) {
        return parser::Walk::Descend;
      }
      // A column read only inside a subquery of the value does not make the aggregate local. A
      // value that reads no variable at all (`+= 1`) is aggregated by the SELECT it stands in,
      // as an aggregate of the outer query only reads the outer query's columns.
      bool reads_local = false;
      // An argument that holds a subquery is never local.
      if (!holds_subquery(*argument)) {
        bool reads_any = false;
        for_each_mentioned_variable(*argument, false, false, [&](std::string_view name) {
          reads_any = true;
          reads_local = reads_local || local(name);
        });
        reads_local = reads_local || !reads_any;
      }
      reads_outside = reads_outside || !reads_local;
      // The argument points inside `node`, so it is cloned before it replaces the MagicalEntangle
      // call. Prune keeps the walk out of the replacement.
      Json unwrapped = argument->clone();
      node = std::move(unwrapped);
      return parser::Walk::Prune;
    });
    // If any aggregate reads outside, or `v` still appears in the column, the whole rule keeps its
    // entanglement.
    if (reads_outside || count_variable(rewritten, v) != 0) return;
    select.insert_or_assign(column, std::move(rewritten));
  }
  auto reads_v = [&v](const Json& tree) { return count_variable(tree, v) != 0; };
  // `v` read by a constraint, by another unnesting's list or by a unification also keeps the
  // entanglement.
  if (std::ranges::any_of(structure.constraints, reads_v)) return;
  for (const auto& [variable, list] : structure.unnestings) {
    if (reads_v(list)) return;
  }
  for (const auto& [left, right] : structure.vars_unification) {
    if (reads_v(left) || reads_v(right)) return;
  }
  // Only now is the rule changed: the unwrapped columns go in, and `v`'s unnesting and its
  // variable-map entry are removed.
  structure.select = std::move(select);
  std::erase_if(structure.unnestings, [&v](const Unnesting& entry) { return entry.first == v; });
  structure.inv_vars_map.erase(v);
}

// Example: the head `Sum= x` becomes `Sum= MagicalEntangle(x, v)`, and the body gains the conjunct
// `v in [0]`. The head's first field must be an aggregation whose expression is a call, or the
// `at_mut` chain cannot be followed; empty fields or arguments fault.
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
  // Each pending node carries the variables of the enclosing scopes. The sets are shared pointers,
  // so siblings share one set and only a combine makes a new one.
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
    // The combine's variables are gathered before any renaming. A variable not known outside and
    // not yet renamed becomes "x <kDisambiguated> <fresh>", and the marker test keeps a name from
    // being renamed twice.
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
    // The inner scope is taken after the renaming, so it holds the new names. Combines nested in
    // this one keep these as outer variables and rename only their own.
    auto inner = std::make_shared<NameSet>(*current_outer);
    all_mentioned_variables_full(*combine, *inner, false, false);
    pending.emplace_back(combine, std::move(inner));
  }
}

}  // namespace quorvel::compiler::rule_translate
