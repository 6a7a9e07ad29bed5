// The texts of SafetyError and the four checks that look at one rule by itself.
#include "verifier/safety.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "compiler/rule_translate/aggregate_calls.h"
#include "compiler/rule_translate/conjunct_extraction.h"
#include "compiler/rule_translate/expression_readers.h"
#include "compiler/rule_translate/rule_variables.h"
#include "parser/disjunction_trap.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/walk.h"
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

// Every variable a tree names outside combines, whose own bodies give their variables values.
vars::NameSet mentioned_vars(const Json& tree) {
  vars::NameSet names;
  compiler::rule_translate::all_mentioned_variables_full(tree, names, /*enter_combines=*/false,
                                                         /*skip_root_variable=*/false);
  names.erase("_");
  return names;
}

// The variables that the body's equations and inclusions name and that none of them can give a
// value, counting from what `given` holds: each equation gives its pattern side's variables once
// the other side's all have values, in either direction, until nothing more follows. `given` ends
// holding every variable that has a value.
vars::NameSet without_values(const Json& body, vars::NameSet& given, vars::NameSet& lone_sides) {
  std::vector<vars::ValueSource> sources;
  vars::NameSet named;
  for (const Json& conjunct : parser::body_conjuncts(body)) {
    if (const Json* unification = conjunct.find(keys::kUnification)) {
      const Json& left = unification->at(keys::kLeftHandSide);
      const Json& right = unification->at(keys::kRightHandSide);
      for (const auto& [pattern, other] : {std::pair{&left, &right}, std::pair{&right, &left}}) {
        vars::ValueSource source{{}, mentioned_vars(*other)};
        vars::collect_pattern_vars(*pattern, source.targets);
        if (const std::string* variable = variable_of(*pattern); variable != nullptr) {
          lone_sides.insert(*variable);
        }
        named.insert(source.targets.begin(), source.targets.end());
        named.insert(source.needs.begin(), source.needs.end());
        if (!source.targets.empty()) sources.push_back(std::move(source));
      }
    } else if (const Json* inclusion = conjunct.find(keys::kInclusion)) {
      vars::ValueSource source{mentioned_vars(inclusion->at(keys::kElement)),
                               mentioned_vars(inclusion->at(keys::kList))};
      lone_sides.insert(source.targets.begin(), source.targets.end());
      named.insert(source.targets.begin(), source.targets.end());
      named.insert(source.needs.begin(), source.needs.end());
      sources.push_back(std::move(source));
    }
  }
  vars::give_values(sources, given);
  vars::NameSet result;
  for (const std::string& name : named) {
    if (!given.contains(name)) result.insert(name);
  }
  return result;
}

// What the body gives a value without an equation: the tables and predicates it reads, and the
// predicates its equations call.
vars::NameSet given_without_equations(const Json& body) {
  vars::NameSet given;
  for (const Json& conjunct : parser::body_conjuncts(body)) {
    if (const Json* unification = conjunct.find(keys::kUnification)) {
      vars::collect_called_predicate_vars(*unification, given);
      continue;
    }
    if (const Json* predicate = conjunct.find(keys::kPredicate)) {
      if (compiler::rule_translate::is_constraint_predicate(
              predicate->at(keys::kPredicateName).as_str())) {
        continue;
      }
      vars::collect_record_vars(predicate->find(keys::kRecord), given);
    } else if (const Json* disjunction = conjunct.find(keys::kDisjunction)) {
      // Left to the checks above: the rewrites leave no disjunction in a rule's own body.
      given.merge(mentioned_vars(*disjunction));
    }
  }
  return given;
}

// Appends the variables of the combines in `tree` (those inside other combines in turn) that
// nothing gives a value, in their aggregated values or in their equations, counting what the rule
// around them gives (`outer`). Combines nest as deep as negations do: a stack of its own keeps
// the call stack out of it.
void combine_roots(const Json& tree, const vars::NameSet& outer, std::vector<std::string>& roots) {
  struct Pending {
    const Json* tree;
    std::shared_ptr<const vars::NameSet> given;  // what the combines of `tree` start from
  };
  std::vector<Pending> pending{{&tree, std::make_shared<const vars::NameSet>(outer)}};
  while (!pending.empty()) {
    const Pending next = std::move(pending.back());
    pending.pop_back();
    std::vector<const Json*> combines;
    parser::walk(*next.tree, [&combines](const Json& node, std::string_view key) {
      if (key != keys::kCombine || !node.is_object()) return parser::Walk::Descend;
      combines.push_back(&node);
      return parser::Walk::Prune;
    });
    for (auto combine = combines.rbegin(); combine != combines.rend(); ++combine) {
      vars::NameSet given = *next.given;
      vars::NameSet lone_sides;
      vars::NameSet missing;
      const Json* body = (*combine)->find(keys::kBody);
      if (body != nullptr) {
        given.merge(given_without_equations(*body));
        missing = without_values(*body, given, lone_sides);
      }
      const Json* head = (*combine)->find(keys::kHead);
      if (head != nullptr) {
        for (const std::string& name : mentioned_vars(*head)) {
          if (!given.contains(name)) missing.insert(name);
        }
      }
      for (const std::string& name : missing) {
        if (!lone_sides.contains(name)) roots.push_back(name);
      }
      auto inner = std::make_shared<const vars::NameSet>(std::move(given));
      if (body != nullptr) pending.push_back({body, inner});
      if (head != nullptr) pending.push_back({head, inner});
    }
  }
}

// The errors whose kind and variable are not among `given`, which takes them in.
std::vector<SafetyError> without_given(std::vector<SafetyError> errors,
                                       std::set<std::pair<std::size_t, std::string>>& given) {
  std::erase_if(errors, [&given](const SafetyError& error) {
    return std::visit(
        [&](const auto& e) {
          if constexpr (requires { e.variable; }) {
            return !given.emplace(error.value.index(), e.variable).second;
          } else {
            return false;
          }
        },
        error.value);
  });
  return errors;
}

}  // namespace

std::string SafetyError::text() const {
  return std::visit(
      support::Overloaded{
          [](const UnboundHeadVariable& e) {
            if (auto trap = parser::disjunction_trap(e.rule_text, e.variable)) {
              return *trap + " In: " + e.rule_text;
            }
            return message("unbound_head_variable", {e.variable, e.rule_text});
          },
          [](const UnboundTestedVariable& e) {
            if (auto trap = parser::disjunction_trap(e.rule_text, e.variable)) {
              return *trap + " In: " + e.rule_text;
            }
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
          [](const UnboundEquationVariable& e) {
            if (auto trap = parser::disjunction_trap(e.rule_text, e.variable)) {
              return *trap + " In: " + e.rule_text;
            }
            return message("unbound_equation_variable", {e.variable, e.rule_text});
          },
          [](const BitOperation& e) {
            return compiler::rule_translate::bit_operation_message(e.function, e.rule_text);
          },
          [](const AggregateOutside& e) {
            return compiler::rule_translate::aggregate_outside_message(e.aggregate, e.rule_text);
          },
      },
      value);
}

}  // namespace quorvel::verifier

namespace quorvel::verifier::safety {

using parser::Json;

std::string rule_text(const Json& rule) {
  require_object(rule);
  return parser::full_text(rule, "<unknown>");
}

std::optional<std::string> value_built_field_by_field(const Json& rule) {
  if (!rule.contains(keys::kBody)) return std::nullopt;
  vars::NameSet bound = vars::positive_vars(rule);
  bound.merge(vars::function_input_vars(rule));
  return value_built_from_fields(rule, bound);
}

std::vector<SafetyError> check_rule_safety(const Json& rule) {
  std::set<std::pair<std::size_t, std::string>> given;
  return check_rule_safety(rule, given);
}

std::vector<SafetyError> check_rule_safety(const Json& rule,
                                           std::set<std::pair<std::size_t, std::string>>& named) {
  require_object(rule);
  std::vector<SafetyError> errors;
  if (!rule.contains(keys::kBody)) {
    // A fact that states a variable (T(x: y)) gives it no value; a function's inputs come from
    // its caller. Most facts state none, and a program may hold many.
    if (!parser::any_object(rule.at(keys::kHead),
                            [](const Json& node) { return node.contains(keys::kVariable); })) {
      return errors;
    }
    const vars::NameSet given = vars::function_input_vars(rule);
    vars::NameSet reported;
    for (const std::string& name : vars::head_vars(rule)) {
      if (name != "_" && !given.contains(name)) {
        errors.push_back({SafetyError::UnboundHeadVariable{rule_text(rule), name}});
        reported.insert(name);
      }
    }
    // A combine in a fact (P(v: Sum{x})) has only its own body to give its variables values.
    std::vector<std::string> inside;
    combine_roots(rule.at(keys::kHead), given, inside);
    for (const std::string& name : inside) {
      if (!reported.insert(name).second) continue;
      errors.push_back({SafetyError::UnboundEquationVariable{rule_text(rule), name}});
    }
    return without_given(std::move(errors), named);
  }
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

  // The equations: a variable that none of them can give a value is named where nothing would
  // give it one, not where an equation would give it one from another without a value.
  vars::NameSet reported;
  for (const SafetyError& error : errors) {
    std::visit(
        [&reported](const auto& e) {
          if constexpr (requires { e.variable; }) reported.insert(e.variable);
        },
        error.value);
  }
  vars::NameSet given = given_without_equations(rule.at(keys::kBody));
  // A function's caller gives its inputs, or its value, from which the body may read the inputs.
  given.merge(vars::function_input_vars(rule));
  for (const Json& field : parser::field_entries(rule.at(keys::kHead))) {
    if (!parser::is_value_column(field.at(keys::kField))) continue;
    const Json* expression = field.at(keys::kValue).find(keys::kExpression);
    if (expression != nullptr) vars::collect_pattern_vars(*expression, given);
  }
  vars::NameSet lone_sides;
  const vars::NameSet missing = without_values(rule.at(keys::kBody), given, lone_sides);
  std::vector<std::string> roots;
  for (const std::string& name : missing) {
    if (!lone_sides.contains(name)) roots.push_back(name);
  }
  const bool cycle = roots.empty();
  if (cycle) roots.assign(missing.begin(), missing.end());
  bool head_named = false;
  for (const std::string& name : roots) {
    if (reported.contains(name)) continue;
    if (cycle && head.contains(name)) {
      errors.push_back({SafetyError::UnboundHeadVariable{text, name}});
      head_named = true;
    }
  }
  for (const std::string& name : roots) {
    if (reported.contains(name) || (cycle && (head_named || head.contains(name)))) continue;
    errors.push_back({SafetyError::UnboundEquationVariable{text, name}});
  }
  // The combines, each with what the rule gives and what its own body does. A variable the rule
  // leaves without a value was reported above.
  reported.insert(missing.begin(), missing.end());
  std::vector<std::string> inside;
  combine_roots(rule.at(keys::kHead), given, inside);
  combine_roots(rule.at(keys::kBody), given, inside);
  for (const std::string& name : inside) {
    if (!reported.insert(name).second) continue;
    errors.push_back({SafetyError::UnboundEquationVariable{text, name}});
  }
  return without_given(std::move(errors), named);
}

}  // namespace quorvel::verifier::safety
