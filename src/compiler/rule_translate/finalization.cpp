// Finalisation of a rule structure.
#include "compiler/rule_translate/finalization.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/rule_translate/expression_readers.h"
#include "parser/expression_builders.h"
#include "parser/keys.h"

namespace quorvel::compiler::rule_translate {

using parser::Json;
using parser::make_equality;

namespace {

// The value of a number or text literal as a key that tells equal values apart from others
// ("1" and "1.0" are one number); none for any other expression.
std::optional<std::pair<bool, std::string>> literal_value(const Json& expression) {
  const Json* literal = expression.is_object() ? expression.find(keys::kLiteral) : nullptr;
  if (literal == nullptr || !literal->is_object()) return std::nullopt;
  if (const Json* number = literal->find(keys::kTheNumber)) {
    const Json* text = number->is_object() ? number->find(keys::kNumber) : nullptr;
    if (text == nullptr || !text->is_str()) return std::nullopt;
    const std::string& written = text->as_str();
    double value = 0;
    auto [end, error] = std::from_chars(written.data(), written.data() + written.size(), value);
    if (error != std::errc() || end != written.data() + written.size()) return std::nullopt;
    return std::pair{true, std::to_string(value)};
  }
  if (const Json* text = literal->find(keys::kTheString)) {
    if (text->is_object()) text = text->find(keys::kTheString);
    if (text == nullptr || !text->is_str()) return std::nullopt;
    return std::pair{false, text->as_str()};
  }
  return std::nullopt;
}

// Whether the list is written out of distinct numbers only, or of distinct texts only.
bool is_list_of_distinct_literals(const Json& list) {
  const Json* literal = list.is_object() ? list.find(keys::kLiteral) : nullptr;
  const Json* the_list =
      literal != nullptr && literal->is_object() ? literal->find(keys::kTheList) : nullptr;
  const Json* elements =
      the_list != nullptr && the_list->is_object() ? the_list->find(keys::kElement) : nullptr;
  if (elements == nullptr || !elements->is_array() || elements->as_array().empty()) return false;
  std::vector<std::pair<bool, std::string>> seen;
  for (const Json& element : elements->as_array()) {
    auto value = literal_value(element);
    if (!value || (!seen.empty() && value->first != seen.front().first) ||
        std::ranges::find(seen, *value) != seen.end()) {
      return false;
    }
    seen.push_back(std::move(*value));
  }
  return true;
}

// Whether `expression` is ValueOfUnnested of the variable `name`.
bool is_element_of(const Json& expression, std::string_view name) {
  const Json* call = expression.is_object() ? expression.find(keys::kCall) : nullptr;
  if (call == nullptr || !call->is_object()) return false;
  const Json* predicate = call->find(keys::kPredicateName);
  if (predicate == nullptr || !predicate->is_str() || predicate->as_str() != "ValueOfUnnested") {
    return false;
  }
  const Json* record = call->find(keys::kRecord);
  const Json* fields = record != nullptr ? record->find(keys::kFieldValue) : nullptr;
  if (fields == nullptr || !fields->is_array() || fields->as_array().size() != 1) return false;
  const Json* value = fields->as_array().front().find(keys::kValue);
  const Json* argument = value != nullptr ? value->find(keys::kExpression) : nullptr;
  return argument != nullptr && extract_var_name(*argument) == name;
}

// x in [a, b] with x bound elsewhere: extraction unnests the list and equates x with its
// element, a join with a table of the list's values. Where the list is written out of distinct
// numbers or distinct texts and its element is read by that equation only, at most one value
// matches a row and the join keeps the rows that the condition x in [a, b] keeps: an IN list,
// which the engines plan as a filter.
void unnested_literal_lists_as_conditions(RuleStructure& structure) {
  for (std::size_t i = 0; i < structure.unnestings.size();) {
    const auto& [variable, list] = structure.unnestings[i];
    std::optional<std::size_t> equation;
    std::size_t uses = 0;
    for (std::size_t j = 0; j < structure.constraints.size(); ++j) {
      std::size_t here = count_variable(structure.constraints[j], variable);
      if (here > 0) equation = j;
      uses += here;
    }
    for (const auto& [_, expression] : structure.select)
      uses += count_variable(expression, variable);
    for (const auto& [other, other_list] : structure.unnestings) {
      uses += count_variable(other_list, variable);
    }
    const Json* other_side = nullptr;
    if (uses == 1 && equation && is_list_of_distinct_literals(list)) {
      if (auto sides = equality_sides(structure.constraints[*equation])) {
        if (is_element_of(*sides->first, variable)) other_side = sides->second;
        if (is_element_of(*sides->second, variable)) other_side = sides->first;
      }
    }
    if (other_side == nullptr) {
      ++i;
      continue;
    }
    Json::Array arguments;
    arguments.push_back(parser::make_record_field("left", other_side->clone()));
    arguments.push_back(parser::make_record_field("right", list.clone()));
    structure.constraints[*equation] = parser::make_call("in", std::move(arguments));
    structure.inv_vars_map.erase(variable);
    structure.unnestings.erase(structure.unnestings.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

}  // namespace

void finalize_rule_structure(RuleStructure& structure) {
  structure.eliminate_internal_variables_impl(true);

  std::vector<Unification> remaining = std::move(structure.vars_unification);
  structure.vars_unification.clear();
  for (auto& [left, right] : remaining) {
    if (left == right && !holds_null_literal(left)) continue;
    Json condition = make_equality(std::move(left), std::move(right));
    if (std::ranges::find(structure.constraints, condition) == structure.constraints.end()) {
      structure.constraints.push_back(std::move(condition));
    }
  }

  unnested_literal_lists_as_conditions(structure);

  if (structure.distinct_denoted) {
    structure.distinct_vars.clear();
    for (const auto& [column, _] : structure.select) {
      if (std::ranges::find(structure.aggregated_vars, column) == structure.aggregated_vars.end()) {
        structure.distinct_vars.push_back(column);
      }
    }
  }
}

}  // namespace quorvel::compiler::rule_translate
