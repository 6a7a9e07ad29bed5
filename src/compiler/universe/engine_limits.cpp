// Whether the SELECT a rule would be written as passes what its engine accepts in one statement:
// read from the finished rule structure, before its SQL is written, so that injections can be run
// again, shallower, while nothing of the request has changed.
#include "compiler/universe/engine_limits.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "parser/keys.h"
#include "parser/walk.h"

namespace quorvel::compiler::universe {

using parser::Json;

namespace {

// The deepest nesting of operators and function calls in `expression`, and its subqueries. A
// combine's own rule is a SELECT of its own, measured when it is written.
struct ExpressionSize {
  std::size_t nesting = 0;
  std::size_t subqueries = 0;
};

void measure(const Json& expression, ExpressionSize& size) {
  std::vector<bool> calls;  // per node on the path: whether it is a call
  std::size_t open = 0;
  parser::walk(
      expression,
      [&](const Json& node, std::string_view) {
        if (node.is_object() && node.contains(keys::kCombine)) {
          ++size.subqueries;
          return parser::Walk::Prune;
        }
        const bool call = node.is_object() && node.contains(keys::kCall);
        calls.push_back(call);
        if (call) size.nesting = std::max(size.nesting, ++open);
        return parser::Walk::Descend;
      },
      [&](const Json&) {
        if (calls.back()) --open;
        calls.pop_back();
      });
}

}  // namespace

bool past_engine_limits(const rule_translate::RuleStructure& rule,
                        const dialects::EngineLimits& limits, std::size_t open_tables) {
  const std::size_t joined = rule.tables.size() + rule.unnestings.size();
  if ((limits.join_tables != 0 && joined > limits.join_tables + open_tables) ||
      (limits.planned_join_tables != 0 && joined > limits.planned_join_tables + open_tables)) {
    return true;
  }
  if (limits.conditions != 0 && rule.constraints.size() > limits.conditions) return true;
  if (limits.operator_nesting == 0 && limits.subqueries == 0) return false;
  ExpressionSize size;
  for (const Json& condition : rule.constraints) measure(condition, size);
  for (const auto& [_, expression] : rule.select) measure(expression, size);
  for (const auto& [_, list] : rule.unnestings) measure(list, size);
  return (limits.operator_nesting != 0 && size.nesting > limits.operator_nesting) ||
         (limits.subqueries != 0 && size.subqueries > limits.subqueries);
}

std::optional<std::string> engine_refusal(const rule_translate::RuleStructure& rule,
                                          const dialects::EngineLimits& limits) {
  const std::string engine(limits.engine_title);
  // The join width is exact: the engine refuses one table more, whatever the query.
  if (const std::size_t tables = rule.tables.size() + rule.unnestings.size();
      limits.join_tables != 0 && tables > limits.join_tables) {
    return engine + " joins at most " + std::to_string(limits.join_tables) +
           " tables in one query; this rule joins " + std::to_string(tables) + ".";
  }
  if (const std::size_t conditions = rule.constraints.size();
      limits.expression_depth != 0 && conditions > limits.expression_depth) {
    return engine + " builds the conditions of one WHERE, joined by AND, into one expression " +
           "tree, and refuses a tree more than " + std::to_string(limits.expression_depth) +
           " levels deep; this rule has " + std::to_string(conditions) +
           " conditions. Split them between predicates of their own.";
  }
  return std::nullopt;
}

}  // namespace quorvel::compiler::universe
