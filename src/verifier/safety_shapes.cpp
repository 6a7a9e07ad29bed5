// The safety check over the whole program: each rule's own checks, then the checks that compare
// rules with one another (functions used as conditions, aggregates called outside an
// aggregation) and the disjunctions inside combines.
#include "verifier/safety.h"

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "support/name_set.h"
#include "verifier/tree.h"

namespace quorvel::verifier::safety {
namespace {

using parser::Json;
using support::NameSet;

// The names that are always aggregates.
constexpr std::array<std::string_view, 18> kAggregates = {
    "Sum",       "Count",     "ExactCount", "Min",    "Max",    "Avg",
    "List",      "Set",       "Array",      "StringAgg", "Median", "SomeValue",
    "AnyValue",  "ArgMax",    "ArgMin",     "ArgMaxK", "ArgMinK", "ArrayConcatAgg"};

bool is_value_field(const Json& argument) {
  const Json& field = argument.at("field");
  return field.is_str() && field.as_str() == "pemora_value";
}

// The argument list of a head or call, or none when "record" or "field_value" is absent.
const Json::Array* arguments_of(const Json& call) {
  const Json* record = call.find("record");
  const Json* entries = record == nullptr ? nullptr : record->find("field_value");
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
    const Json& head = rule->at("head");
    bool gives_value = has_value_argument(head);
    auto [entry, inserted] = functions.try_emplace(head.at("predicate_name").as_str(), gives_value);
    if (!inserted) entry->second = entry->second && gives_value;
  }
  std::vector<SafetyError> errors;
  for (const Json* rule : rules) {
    const Json* body = rule->find("body");
    if (body == nullptr) continue;
    std::vector<const Json*> found;
    conditions(*body, found);
    for (const Json* condition : found) {
      require_object(*condition);
      const std::string& name = condition->at("predicate_name").as_str();
      auto function = functions.find(name);
      if (function != functions.end() && function->second && !has_value_argument(*condition)) {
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

// The name that the object's "call" calls and its number of arguments, or none.
std::optional<std::pair<std::string_view, std::size_t>> call_of(const Json& node) {
  const Json* call = node.find("call");
  if (call == nullptr || !call->is_object()) return std::nullopt;
  const Json* name = call->find("predicate_name");
  if (name == nullptr || !name->is_str()) return std::nullopt;
  const Json::Array* arguments = arguments_of(*call);
  return std::pair<std::string_view, std::size_t>{name->as_str(),
                                                  arguments == nullptr ? 0 : arguments->size()};
}

bool is_counted_aggregate(std::string_view name) { return name == "ArgMaxK" || name == "ArgMinK"; }

// Appends, in order of the walk, the aggregates that `start` calls outside an aggregation.
void walk(const Json& start, const NameSet& aggregates, std::vector<std::string>& found) {
  std::vector<const Json*> stack{&start};
  while (!stack.empty()) {
    const Json& node = *stack.back();
    stack.pop_back();
    if (node.is_array()) {
      const Json::Array& list = node.as_array();
      for (auto it = list.rbegin(); it != list.rend(); ++it) stack.push_back(&*it);
    } else if (node.is_object() && node.contains("aggregation")) {
      // An aggregate used as an aggregation is allowed; only its arguments are walked.
      const Json& aggregation = node.at("aggregation");
      require_object(aggregation);
      const Json* expression = aggregation.find("expression");
      const Json& called = expression == nullptr ? aggregation : *expression;
      auto call = call_of(called);
      if (!call) continue;
      if (is_counted_aggregate(call->first) && call->second < 2) {
        found.emplace_back(call->first);
      }
      if (const Json::Array* arguments = arguments_of(called.at("call"))) {
        for (auto it = arguments->rbegin(); it != arguments->rend(); ++it) {
          const Json& value = it->at("value");
          const Json* inner = value.find("expression");
          stack.push_back(inner == nullptr ? &value : inner);
        }
      }
    } else if (node.is_object()) {
      auto call = call_of(node);
      if (call && aggregates.contains(call->first)) found.emplace_back(call->first);
      const Json::Object& entries = node.as_object();
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) stack.push_back(&it->second);
    }
  }
}

// Adds the predicates whose value rules call an aggregate, until nothing changes.
void add_derived_aggregates(const std::vector<const Json*>& rules, NameSet& aggregates) {
  std::size_t size_before = 0;
  do {
    size_before = aggregates.size();
    for (const Json* rule : rules) {
      const Json& head = rule->at("head");
      require_object(head);
      const Json::Array* arguments = arguments_of(head);
      if (arguments == nullptr) continue;
      for (const Json& argument : *arguments) {
        require_object(argument);
        if (!is_value_field(argument)) continue;
        const Json& value = argument.at("value");
        const Json* expression = value.find("expression");
        const Json& called = expression == nullptr ? value : *expression;
        require_object(called);
        const Json* call = called.find("call");
        if (call == nullptr || !call->is_object()) continue;
        static_cast<void>(arguments_of(*call));  // its record must be well formed
        const Json* name = call->find("predicate_name");
        if (name != nullptr && name->is_str() && aggregates.contains(name->as_str())) {
          aggregates.insert(head.at("predicate_name").as_str());
        }
      }
    }
  } while (aggregates.size() != size_before);
}

std::vector<SafetyError> check_aggregates_outside(const std::vector<const Json*>& rules) {
  NameSet aggregates(kAggregates.begin(), kAggregates.end());
  add_derived_aggregates(rules, aggregates);
  std::vector<SafetyError> errors;
  for (const Json* rule : rules) {
    const Json& head = rule->at("head");
    const std::string& name = head.at("predicate_name").as_str();
    if (name.starts_with("@")) continue;
    std::vector<std::string> found;
    // A value rule may call an aggregate: that is how aggregates are derived.
    if (const Json::Array* arguments = arguments_of(head)) {
      for (const Json& argument : *arguments) {
        require_object(argument);
        if (is_value_field(argument)) continue;
        walk(argument.at("value"), aggregates, found);
      }
    }
    if (const Json* body = rule->find("body")) walk(*body, aggregates, found);
    NameSet seen;
    for (std::string& aggregate : found) {
      if (!seen.insert(aggregate).second) continue;
      errors.push_back({SafetyError::AggregateOutside{rule_text(*rule), std::move(aggregate)}});
    }
  }
  return errors;
}

}  // namespace

void conditions(const Json& body, std::vector<const Json*>& found) {
  std::vector<const Json*> stack{&body};
  while (!stack.empty()) {
    const Json& node = *stack.back();
    stack.pop_back();
    if (node.is_array()) {
      const Json::Array& list = node.as_array();
      for (auto it = list.rbegin(); it != list.rend(); ++it) stack.push_back(&*it);
    } else if (node.is_object()) {
      const Json::Object& entries = node.as_object();
      auto predicate = entries.find("predicate");
      if (predicate != entries.end()) found.push_back(&predicate->second);
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->first != "predicate") stack.push_back(&it->second);
      }
    }
  }
}

bool has_disjunction_in_combine(const Json& node) {
  std::vector<const Json*> stack{&node};
  while (!stack.empty()) {
    const Json& current = *stack.back();
    stack.pop_back();
    if (current.is_array()) {
      const Json::Array& list = current.as_array();
      for (auto it = list.rbegin(); it != list.rend(); ++it) stack.push_back(&*it);
      continue;
    }
    if (!current.is_object()) continue;
    if (const Json* combine = current.find("combine")) {
      const Json* body = combine->find("body");
      const Json* conjunction = body == nullptr ? nullptr : body->find("conjunction");
      const Json* conjuncts = conjunction == nullptr ? nullptr : conjunction->find("conjunct");
      if (conjuncts != nullptr) {
        for (const Json& conjunct : conjuncts->as_array()) {
          if (conjunct.as_object().contains("disjunction")) return true;
        }
      }
    }
    const Json::Object& entries = current.as_object();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) stack.push_back(&it->second);
  }
  return false;
}

std::vector<SafetyError> check_safety(const std::vector<const Json*>& rules) {
  std::vector<SafetyError> errors;
  auto append = [&errors](std::vector<SafetyError> group) {
    for (SafetyError& error : group) errors.push_back(std::move(error));
  };
  for (const Json* rule : rules) append(check_rule_safety(*rule));
  append(check_functions_as_conditions(rules));
  append(check_disjunctions_inside(rules));
  append(check_aggregates_outside(rules));
  return errors;
}

}  // namespace quorvel::verifier::safety
