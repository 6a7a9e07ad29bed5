// The texts of SafetyError and the four checks that look at one rule by itself.
#include "verifier/safety.h"

#include "parser/keys.h"
#include "support/overloaded.h"
#include "verifier/errors.h"
#include "verifier/tree.h"
#include "verifier/vars.h"

namespace quorvel::verifier {

namespace {

bool is_counted_aggregate(std::string_view name) { return name == "ArgMaxK" || name == "ArgMinK"; }

}  // namespace

std::string SafetyError::text() const {
  return std::visit(support::Overloaded{
                        [](const UnboundHeadVariable& e) {
                          return message("unbound_head_variable", {e.variable, e.rule_text});
                        },
                        [](const UnboundTestedVariable& e) {
                          return message("unbound_tested_variable", {e.variable, e.rule_text});
                        },
                        [](const UnsafeNegation& e) {
                          return message("unsafe_negation", {e.variable, e.rule_text});
                        },
                        [](const UnsafeAggregation& e) {
                          return message("unsafe_aggregation", {e.variable, e.rule_text});
                        },
                        [](const FunctionAsCondition& e) {
                          return message("function_as_condition", {e.function, e.rule_text});
                        },
                        [](const DisjunctionInside& e) {
                          return VerifyError{VerifyError::DisjunctionInside{e.rule_text}}.text();
                        },
                        [](const AggregateOutside& e) {
                          return message(is_counted_aggregate(e.aggregate)
                                             ? "aggregate_outside_with_count"
                                             : "aggregate_outside",
                                         {e.aggregate, e.rule_text});
                        },
                    },
                    value);
}

}  // namespace quorvel::verifier

namespace quorvel::verifier::safety {

using parser::Json;

std::string rule_text(const Json& rule) {
  require_object(rule);
  const Json* full_text = rule.find(keys::kFullText);
  return full_text == nullptr ? std::string("<unknown>") : full_text->as_str();
}

std::vector<SafetyError> check_rule_safety(const Json& rule) {
  require_object(rule);
  std::vector<SafetyError> errors;
  if (!rule.contains(keys::kBody)) return errors;
  const std::string text = rule_text(rule);
  vars::NameSet bound = vars::positive_vars(rule);
  bound.merge(vars::function_input_vars(rule));
  const vars::NameSet head = vars::head_vars(rule);
  auto unbound = [&bound](const std::string& name) { return name != "_" && !bound.contains(name); };

  for (const std::string& name : head) {
    if (unbound(name)) errors.push_back({SafetyError::UnboundHeadVariable{text, name}});
  }
  // Head variables are left to the check above.
  for (const std::string& name : vars::compared_vars(rule)) {
    if (unbound(name) && !head.contains(name)) {
      errors.push_back({SafetyError::UnboundTestedVariable{text, name}});
    }
  }
  for (const std::string& name : vars::negated_vars(rule)) {
    if (unbound(name)) errors.push_back({SafetyError::UnsafeNegation{text, name}});
  }
  for (const std::string& name : vars::aggregation_vars(rule)) {
    if (unbound(name)) errors.push_back({SafetyError::UnsafeAggregation{text, name}});
  }
  return errors;
}

}  // namespace quorvel::verifier::safety
