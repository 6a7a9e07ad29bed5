// The walk that finds aggregates called outside an aggregation, and its complaint.
#include "compiler/rule_translate/aggregate_calls.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

#include "compiler/rule_translate/rule_variables.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/walk.h"

namespace quorvel::compiler::rule_translate {

namespace {

using parser::Json;
using support::NameSet;

// The argument list of a head or call, or none when "record" or "field_value" is absent.
const Json::Array* arguments_of(const Json& call) {
  // A record without "field_value" gives none, the same as no record at all, so a head or call
  // with no arguments reads as nullptr rather than as an empty list.
  const Json* record = call.find(keys::kRecord);
  const Json* entries = record == nullptr ? nullptr : record->find(keys::kFieldValue);
  return entries == nullptr ? nullptr : &entries->as_array();
}

// The name that the object's "call" calls and its number of arguments, or none.
std::optional<std::pair<std::string_view, std::size_t>> call_of(const Json& node) {
  // Only an object under "call" whose "predicate_name" is a string counts as a call, so any other
  // shape yields none and the walks that use this descend past it. The count is 0 when the call
  // has no argument list.
  const Json* call = node.find(keys::kCall);
  if (call == nullptr || !call->is_object()) return std::nullopt;
  const Json* name = call->find(keys::kPredicateName);
  if (name == nullptr || !name->is_str()) return std::nullopt;
  const Json::Array* arguments = arguments_of(*call);
  return std::pair<std::string_view, std::size_t>{name->as_str(),
                                                  arguments == nullptr ? 0 : arguments->size()};
}

// The argument must hold a "field" key, and that field decides whether it is the value column
// (`F(..) = value`) rather than a named or positional one.
bool is_value_field(const Json& argument) {
  return parser::is_value_column(argument.at(keys::kField));
}

}  // namespace

// A function-local static, so the 18 names are copied into the set once, on the first call, and
// every caller shares that one set.
const NameSet& aggregate_names() {
  static const NameSet names(kAggregates.begin(), kAggregates.end());
  return names;
}

bool is_counted_aggregate(std::string_view name) { return name == "ArgMaxK" || name == "ArgMinK"; }

namespace {

// The count as the program writes it where it is a constant that is no whole number of 0 or more;
// none for any other count.
std::optional<std::string> refused_count(const Json& count) {
  // A count written as `-k` is a call of "-" with one argument; the literal is then looked for in
  // that argument's value, unwrapped from "expression" when it is wrapped, and a "-" is put before
  // its digits.
  const Json* literal_of = &count;
  bool negative = false;
  if (auto negated = call_of(count); negated && negated->first == "-" && negated->second == 1) {
    literal_of = &arguments_of(count.at(keys::kCall))->front().at(keys::kValue);
    if (const Json* inner = literal_of->find(keys::kExpression)) literal_of = inner;
    negative = true;
  }
  const Json* literal = literal_of->is_object() ? literal_of->find(keys::kLiteral) : nullptr;
  if (literal == nullptr || !literal->is_object()) return std::nullopt;
  const Json* number = literal->find(keys::kTheNumber);
  if (number == nullptr) {
    // A negated constant that is no number, as in `-"a"` or `-x`, is not refused here.
    if (negative) return std::nullopt;
    // Each kind of constant that is no number is named for the message, e.g. `ArgMaxK(x, "a")`
    // gives "a text".
    if (literal->contains(keys::kTheNull)) return "null";
    if (literal->contains(keys::kTheString)) return "a text";
    return literal->contains(keys::kTheBool) ? "a truth value" : "a list or a record";
  }
  const Json* digits = number->is_object() ? number->find(keys::kNumber) : nullptr;
  // The digits come from the number's "number" string when it has one; otherwise the number node
  // is printed as it stands.
  const std::string text =
      (negative ? "-" : "") +
      (digits != nullptr && digits->is_str() ? digits->as_str() : number->to_string_fmt(false));
  // Worked cases: "2" parses fully to 2.0, a whole number of 0 or more, so it is accepted; "2.5"
  // fails the floor test and "-3" fails the sign test, so both come back as written. Trailing text
  // that strtod does not read also refuses the count.
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  const bool whole = end == text.c_str() + text.size() && value >= 0 &&
                     value < 9223372036854775807.0 && std::floor(value) == value;
  if (whole) return std::nullopt;
  return text;
}

}  // namespace

// The walk stops at the first refused count, so a statement with several bad counts reports only
// the first one found.
std::optional<std::string> refused_count_message(const Json& statement) {
  std::optional<std::string> message;
  parser::walk_objects(statement, [&message](const Json& node) {
    const auto call = call_of(node);
    // Only a call with exactly two arguments has its count checked; a call missing its count is
    // reported by `aggregates_outside`.
    if (!call || !is_counted_aggregate(call->first) || call->second != 2) {
      return parser::Walk::Descend;
    }
    // The second argument (index 1) is the count, unwrapped from "expression" when it is wrapped.
    const Json& value = (*arguments_of(node.at(keys::kCall)))[1].at(keys::kValue);
    const Json* count = value.find(keys::kExpression);
    const std::optional<std::string> refused = refused_count(count != nullptr ? *count : value);
    if (!refused) return parser::Walk::Descend;
    message = std::string(call->first) +
              " keeps a whole number of values, 0 or more: its count is " + *refused;
    return parser::Walk::Stop;
  });
  return message;
}

bool is_null_over_no_rows(std::string_view name) {
  return name == "Sum" || name == "Agg+" || name == "Max" || name == "Min" || name == "Avg";
}

// An explicit stack replaces recursion. Children are pushed in reverse, so they are popped in
// document order and `found` lists names as a pre-order walk meets them.
void aggregates_outside(const Json& start, const NameSet& aggregates,
                        std::vector<std::string>& found) {
  std::vector<const Json*> stack{&start};
  while (!stack.empty()) {
    const Json& node = *stack.back();
    stack.pop_back();
    if (node.is_array()) {
      const Json::Array& list = node.as_array();
      for (auto it = list.rbegin(); it != list.rend(); ++it) stack.push_back(&*it);
    } else if (node.is_object() && node.contains(keys::kAggregation)) {
      // An aggregate used as an aggregation is allowed; only its arguments are walked.
      const Json& aggregation = node.at(keys::kAggregation);
      static_cast<void>(aggregation.as_object());
      const Json* expression = aggregation.find(keys::kExpression);
      // The aggregation holds its call either under "expression" or directly. One that is no call
      // adds nothing, and none of its contents are walked.
      const Json& called = expression == nullptr ? aggregation : *expression;
      auto call = call_of(called);
      if (!call) continue;
      // A counted aggregate aggregated with fewer than two arguments, e.g. `ArgMaxK(x)`, has no
      // count and is reported.
      if (is_counted_aggregate(call->first) && call->second < 2) {
        found.emplace_back(call->first);
      }
      // Only the argument values are pushed, not the call node, so the aggregating call itself is
      // not counted as outside while aggregates nested in its arguments are.
      if (const Json::Array* arguments = arguments_of(called.at(keys::kCall))) {
        for (auto it = arguments->rbegin(); it != arguments->rend(); ++it) {
          const Json& value = it->at(keys::kValue);
          const Json* inner = value.find(keys::kExpression);
          stack.push_back(inner == nullptr ? &value : inner);
        }
      }
    } else if (node.is_object()) {
      // An object's own call is counted, then all its entries are walked, the "call" entry among
      // them, so nested calls are found too.
      auto call = call_of(node);
      if (call && aggregates.contains(call->first)) found.emplace_back(call->first);
      const Json::Object& entries = node.as_object();
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) stack.push_back(&it->second);
    }
  }
}

NameSet derived_aggregates(std::span<const Json* const> rules) {
  NameSet aggregates = aggregate_names();
  // The function whose value calls a name, by that name: once the name is an aggregate, so is the
  // function, and so on up, each name taken once.
  std::map<std::string, std::vector<std::string>, std::less<>> callers;
  std::vector<std::string> found;
  for (const Json* rule : rules) {
    const Json& head = rule->at(keys::kHead);
    const std::string& name = head.at(keys::kPredicateName).as_str();
    // Names that begin with "@" are skipped.
    if (name.starts_with("@")) continue;
    const Json::Array* arguments = arguments_of(head);
    if (arguments == nullptr) continue;
    for (const Json& argument : *arguments) {
      if (!is_value_field(argument)) continue;
      const Json& value = argument.at(keys::kValue);
      const Json* expression = value.find(keys::kExpression);
      auto call = call_of(expression == nullptr ? value : *expression);
      // A rule whose value is computed once per row makes no aggregate, even when it calls one.
      if (!call || value_per_row(*rule)) continue;
      // Example: with `Top2(x) = ArgMaxK(x, 2);` read first, Top2 is added at once. A later
      // `Best(x) = Top2(x);` then finds Top2 already in the set and is added too. If Best is read
      // first, it waits in `callers` under Top2 until the loop below reaches Top2.
      if (aggregates.contains(call->first)) {
        if (aggregates.insert(name).second) found.push_back(name);
      } else {
        callers[std::string(call->first)].push_back(name);
      }
    }
  }
  // A worklist carries the result up to the callers. `insert().second` queues each name only once,
  // so cycles of calls end.
  while (!found.empty()) {
    const std::string callee = std::move(found.back());
    found.pop_back();
    auto waiting = callers.find(callee);
    if (waiting == callers.end()) continue;
    for (const std::string& caller : waiting->second) {
      if (aggregates.insert(caller).second) found.push_back(caller);
    }
  }
  return aggregates;
}

bool value_per_row(const Json& rule) {
  // There is no value per row without a body, or without input variables. Otherwise it needs every
  // input to be bound positively in the body.
  if (!rule.contains(keys::kBody)) return false;
  const NameSet inputs = vars::function_input_vars(rule);
  if (inputs.empty()) return false;
  const NameSet bound = vars::positive_vars(rule);
  return std::ranges::all_of(inputs,
                             [&bound](const std::string& name) { return bound.contains(name); });
}

std::vector<std::string> rule_aggregates_outside(const Json& rule, const NameSet& aggregates) {
  std::vector<std::string> found;
  const Json& head = rule.at(keys::kHead);
  static_cast<void>(head.as_object());
  if (const Json::Array* arguments = arguments_of(head)) {
    std::optional<bool> per_row;  // asked only of a rule that gives a value
    for (const Json& argument : *arguments) {
      static_cast<void>(argument.as_object());
      // A function may call an aggregate as its value: that is how aggregates are defined.
      if (is_value_field(argument)) {
        // `value_per_row` runs at most once per rule, and only when a value column is met. A
        // function's value is skipped, since that is how aggregates are defined.
        if (!per_row) per_row = value_per_row(rule);
        if (!*per_row) continue;
      }
      aggregates_outside(argument.at(keys::kValue), aggregates, found);
    }
  }
  if (const Json* body = rule.find(keys::kBody)) aggregates_outside(*body, aggregates, found);
  // Repeats are dropped and the first occurrence is kept. Moving out of `found` is fine because it
  // is local.
  std::vector<std::string> once;
  NameSet seen;
  for (std::string& aggregate : found) {
    if (seen.insert(aggregate).second) once.push_back(std::move(aggregate));
  }
  return once;
}

std::string aggregate_outside_message(std::string_view name, std::string_view rule_text) {
  const std::string aggregate(name);
  // Counted aggregates get a message that shows how to name them with their count; all other
  // aggregates get the head-or-combine advice.
  if (is_counted_aggregate(name)) {
    return aggregate +
           " is an aggregate that takes how many values to keep: name it with the count, `Top2(x) "
           "= " +
           aggregate +
           "(x, 2);`, and aggregate with it in a head with distinct, `best? Top2= item -> "
           "score`, in: " +
           std::string(rule_text);
  }
  return "'" + aggregate + "' is an aggregate: aggregate in a head with distinct (`n? " +
         aggregate + "= x`) or in a combine (`(combine " + aggregate +
         "= x :- ...)`), in: " + std::string(rule_text);
}

}  // namespace quorvel::compiler::rule_translate

namespace quorvel::compiler::rule_translate {

std::optional<std::string> bit_operation_call(const Json& rule) {
  std::optional<std::string> found;
  // Only the first BitAnd, BitOr or BitXor call with at least two field entries stops the walk. A
  // call with one argument is left alone, since as an aggregate it takes one column.
  parser::walk_objects(rule, [&found](const Json& node) {
    const Json* call = node.find(keys::kCall);
    const Json* name =
        call == nullptr || !call->is_object() ? nullptr : call->find(keys::kPredicateName);
    if (name == nullptr || !name->is_str()) return parser::Walk::Descend;
    const std::string& function = name->as_str();
    if (function != "BitAnd" && function != "BitOr" && function != "BitXor") {
      return parser::Walk::Descend;
    }
    if (parser::field_entries(*call).size() < 2) return parser::Walk::Descend;
    found = function;
    return parser::Walk::Stop;
  });
  return found;
}

std::string bit_operation_message(std::string_view name, std::string_view rule_text) {
  const std::string function(name);
  // Any name other than BitAnd or BitOr is shown with "#", the operator given for BitXor.
  const std::string_view op = name == "BitAnd" ? "&" : name == "BitOr" ? "|" : "#";
  return "'" + function + "' is an aggregate on the engines that have it (over the values of one " +
         "column), not an operation on two values: write a bit operation with SqlExpr and the " +
         "engine's operator, as in SqlExpr(\"{a} " + std::string(op) +
         " {b}\", {a: x, b: y}), in: " + std::string(rule_text);
}

}  // namespace quorvel::compiler::rule_translate
