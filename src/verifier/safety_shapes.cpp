// The safety check over the whole program: each rule's own checks, then the checks that compare
// rules with one another (functions used as conditions, aggregates called outside an
// aggregation) and the disjunctions inside combines.
#include "verifier/safety.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "compiler/rule_translate/aggregate_calls.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/walk.h"
#include "support/name_set.h"
#include "verifier/tree.h"

namespace quorvel::verifier::safety {
namespace {

using parser::Json;
using support::NameSet;

bool is_value_field(const Json& argument) {
  const Json& field = argument.at(keys::kField);
  return parser::is_value_column(field);
}

// The argument list of a head or call, or none when "record" or "field_value" is absent.
const Json::Array* arguments_of(const Json& call) {
  const Json* record = call.find(keys::kRecord);
  const Json* entries = record == nullptr ? nullptr : record->find(keys::kFieldValue);
  return entries == nullptr ? nullptr : &entries->as_array();
}

bool has_value_argument(const Json& call) {
  if (const Json::Array* arguments = arguments_of(call)) {
    for (const Json& argument : *arguments) {
      require_object(argument);
      if (is_value_field(argument)) return true;
    }
  }
  return false;
}

std::vector<SafetyError> check_functions_as_conditions(const std::vector<const Json*>& rules) {
  // Predicate name -> whether every rule of it gives a value.
  std::map<std::string, bool, std::less<>> functions;
  for (const Json* rule : rules) {
    const Json& head = rule->at(keys::kHead);
    bool gives_value = has_value_argument(head);
    auto [entry, inserted] =
        functions.try_emplace(head.at(keys::kPredicateName).as_str(), gives_value);
    if (!inserted) entry->second = entry->second && gives_value;
  }
  std::vector<SafetyError> errors;
  for (const Json* rule : rules) {
    const Json* body = rule->find(keys::kBody);
    if (body == nullptr) continue;
    std::vector<const Json*> found;
    conditions(*body, found);
    for (const Json* condition : found) {
      require_object(*condition);
      const std::string& name = condition->at(keys::kPredicateName).as_str();
      auto function = functions.find(name);
      // `a = b` is a call of the library's "=", whose rule holds when its sides are equal: as
      // a condition it is that test.
      if (function != functions.end() && function->second && name != "=" &&
          !has_value_argument(*condition)) {
        errors.push_back({SafetyError::FunctionAsCondition{rule_text(*rule), name}});
      }
    }
  }
  return errors;
}

std::vector<SafetyError> check_disjunctions_inside(const std::vector<const Json*>& rules) {
  std::vector<SafetyError> errors;
  for (const Json* rule : rules) {
    if (has_disjunction_in_combine(*rule)) {
      errors.push_back({SafetyError::DisjunctionInside{rule_text(*rule)}});
    }
  }
  return errors;
}

std::vector<SafetyError> check_aggregates_outside(const std::vector<const Json*>& rules) {
  const NameSet aggregates = compiler::rule_translate::derived_aggregates(rules);
  std::vector<SafetyError> errors;
  for (const Json* rule : rules) {
    const Json& head = rule->at(keys::kHead);
    const std::string& name = head.at(keys::kPredicateName).as_str();
    if (name.starts_with("@")) continue;
    if (std::optional<std::string> bit = compiler::rule_translate::bit_operation_call(*rule)) {
      errors.push_back({SafetyError::BitOperation{rule_text(*rule), std::move(*bit)}});
    }
    for (std::string& aggregate :
         compiler::rule_translate::rule_aggregates_outside(*rule, aggregates)) {
      errors.push_back({SafetyError::AggregateOutside{rule_text(*rule), std::move(aggregate)}});
    }
  }
  return errors;
}

}  // namespace

void conditions(const Json& body, std::vector<const Json*>& found) {
  parser::walk(body, [&found](const Json& node, std::string_view key) {
    // A condition is taken where its holder is met; what lies inside it is not walked.
    if (key == keys::kPredicate) return parser::Walk::Prune;
    if (!node.is_object()) return parser::Walk::Descend;
    if (const Json* predicate = node.find(keys::kPredicate)) found.push_back(predicate);
    return parser::Walk::Descend;
  });
}

bool has_disjunction_in_combine(const Json& node) {
  return parser::any_object(node, [](const Json& current) {
    const Json* combine = current.find(keys::kCombine);
    if (combine == nullptr) return false;
    const Json* body = combine->find(keys::kBody);
    if (body == nullptr) return false;
    return std::ranges::any_of(body_conjuncts(*body), [](const Json& conjunct) {
      return conjunct.as_object().contains(keys::kDisjunction);
    });
  });
}

std::vector<SafetyError> check_safety(const std::vector<const Json*>& rules) {
  std::vector<SafetyError> errors;
  auto append = [&errors](std::vector<SafetyError> group) {
    for (SafetyError& error : group) errors.push_back(std::move(error));
  };
  // The rules of one statement's alternatives share its text, as one value.
  std::map<const std::string*, std::set<std::pair<std::size_t, std::string>>> given;
  for (const Json* rule : rules) {
    const Json* text = rule->find(keys::kFullText);
    const std::string* statement = text != nullptr && text->is_str() ? &text->as_str() : nullptr;
    if (statement == nullptr) {
      append(check_rule_safety(*rule));
    } else {
      append(check_rule_safety(*rule, given[statement]));
    }
  }
  append(check_functions_as_conditions(rules));
  append(check_disjunctions_inside(rules));
  append(check_aggregates_outside(rules));
  return errors;
}

}  // namespace quorvel::verifier::safety
