// The texts of SafetyError and the four checks that look at one rule by itself.
#include "verifier/safety.h"

#include <algorithm>
#include <optional>

#include "compiler/rule_translate/aggregate_calls.h"
#include "compiler/rule_translate/rule_variables.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "support/overloaded.h"
#include "verifier/errors.h"
#include "verifier/tree.h"

namespace quorvel::verifier {

namespace vars = compiler::rule_translate::vars;

namespace {

using parser::Json;

// The variable an expression names, or none.
const std::string* variable_of(const Json& expression) {
  const Json* variable = expression.find(keys::kVariable);
  const Json* name = variable != nullptr ? variable->find(keys::kVarName) : nullptr;
  return name != nullptr && name->is_str() ? &name->as_str() : nullptr;
}

// The value variable of a function whose body gives it field by field from what is bound
// (Arrow(left, right) = arrow :- left == arrow.arg, right == arrow.value): the fields make the
// record, so the value counts as bound.
std::optional<std::string> value_built_from_fields(const Json& rule, const vars::NameSet& bound) {
  const Json* fields = rule.at(keys::kHead).find(keys::kRecord);
  fields = fields != nullptr ? fields->find(keys::kFieldValue) : nullptr;
  if (fields == nullptr || !fields->is_array()) return std::nullopt;
  const std::string* value = nullptr;
  for (const Json& field : fields->as_array()) {
    const Json* name = field.find(keys::kField);
    if (name == nullptr || !parser::is_value_column(*name)) continue;
    const Json* expression = field.at(keys::kValue).find(keys::kExpression);
    if (expression != nullptr) value = variable_of(*expression);
  }
  if (value == nullptr || bound.contains(*value)) return std::nullopt;
  const Json* conjunction = rule.at(keys::kBody).find(keys::kConjunction);
  const Json* conjuncts = conjunction != nullptr ? conjunction->find(keys::kConjunct) : nullptr;
  if (conjuncts == nullptr || !conjuncts->is_array()) return std::nullopt;
  bool built = false;
  for (const Json& conjunct : conjuncts->as_array()) {
    const Json* unification = conjunct.find(keys::kUnification);
    if (unification == nullptr) continue;
    const Json* sides[] = {unification->find(keys::kLeftHandSide),
                           unification->find(keys::kRightHandSide)};
    for (int side = 0; side < 2; ++side) {
      const Json* other = sides[1 - side];
      const Json* subscript =
          sides[side] != nullptr ? sides[side]->find(keys::kSubscript) : nullptr;
      const Json* record = subscript != nullptr ? subscript->find(keys::kRecord) : nullptr;
      const std::string* variable = record != nullptr ? variable_of(*record) : nullptr;
      if (variable == nullptr || *variable != *value || other == nullptr) continue;
      vars::NameSet used;
      vars::collect_expr_vars(*other, used);
      if (std::ranges::all_of(used,
                              [&bound](const std::string& name) { return bound.contains(name); })) {
        built = true;
      }
    }
  }
  if (!built) return std::nullopt;
  return *value;
}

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
                          return compiler::rule_translate::aggregate_outside_message(e.aggregate,
                                                                                     e.rule_text);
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
  if (auto value = value_built_from_fields(rule, bound)) bound.insert(std::move(*value));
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
