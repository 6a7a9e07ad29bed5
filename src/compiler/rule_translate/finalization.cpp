// Finalisation of a rule structure.
#include "compiler/rule_translate/finalization.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compiler/rule_translate/expression_readers.h"
#include "parser/expression_builders.h"
#include "parser/keys.h"
#include "parser/walk.h"

namespace quorvel::compiler::rule_translate {

using parser::Json;
using parser::make_equality;

namespace {

// Whether the list is written out of distinct numbers only, or of distinct texts only.
bool is_list_of_distinct_literals(const Json& list) {
  const Json* literal = list.is_object() ? list.find(keys::kLiteral) : nullptr;
  const Json* the_list =
      literal != nullptr && literal->is_object() ? literal->find(keys::kTheList) : nullptr;
  const Json* elements =
      the_list != nullptr && the_list->is_object() ? the_list->find(keys::kElement) : nullptr;
  if (elements == nullptr || !elements->is_array() || elements->as_array().empty()) return false;
  std::vector<LiteralKey> seen;
  for (const Json& element : elements->as_array()) {
    auto value = literal_key(element);
    if (!value || (!seen.empty() && value->kind != seen.front().kind) ||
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

// The list's elements (a list written out of literals).
const Json::Array& list_elements(const Json& list) {
  return list.at(keys::kLiteral).at(keys::kTheList).at(keys::kElement).as_array();
}

// The element of a list of distinct literals that equals `bound`, where `bound` is known to equal
// one of them: `if bound == a then a else if ... else z`, each value the list's own literal, so
// the value read is the one the join with the list gives.
Json element_equal_to(const Json& bound, const Json& list) {
  const Json::Array& elements = list_elements(list);
  if (elements.size() == 1) return elements.front().clone();
  Json::Array branches;
  for (std::size_t i = 0; i + 1 < elements.size(); ++i) {
    Json::Object branch;
    branch.emplace(keys::kCondition, make_equality(bound.clone(), elements[i].clone()));
    branch.emplace(keys::kConsequence, elements[i].clone());
    branches.push_back(Json(std::move(branch)));
  }
  Json::Object conditional;
  conditional.emplace(keys::kIfThen, Json(std::move(branches)));
  conditional.emplace(keys::kOtherwise, elements.back().clone());
  Json::Object node;
  node.emplace(keys::kImplication, Json(std::move(conditional)));
  return Json(std::move(node));
}

// Puts a copy of `replacement` in place of each ValueOfUnnested of `variable` in `tree`.
void replace_element(Json& tree, std::string_view variable, const Json& replacement) {
  parser::walk(tree, [&](Json& node) {
    if (!is_element_of(node, variable)) return parser::Walk::Descend;
    node = replacement.clone();
    return parser::Walk::Prune;
  });
}

// How often each variable unnested from a list of distinct literals is read, in the whole rule and
// in each condition: one walk of the rule answers them all, not one walk each.
class VariableReads {
 public:
  explicit VariableReads(const RuleStructure& structure) {
    for (const auto& [variable, list] : structure.unnestings) {
      if (is_list_of_distinct_literals(list)) index_.emplace(variable, index_.size());
    }
    totals_.assign(index_.size(), 0);
    by_condition_.resize(index_.size());
    for (std::size_t j = 0; j < structure.constraints.size(); ++j) {
      count(structure.constraints[j], j);
    }
    for (const auto& [_, expression] : structure.select) count(expression, std::nullopt);
    for (const auto& [_, list] : structure.unnestings) count(list, std::nullopt);
  }

  // Counts the reads of `tree` as reads of the condition `condition`: a copy put into it.
  void add(const Json& tree, std::size_t condition) {
    parser::walk_objects(tree, [&](const Json& node) {
      const std::optional<std::size_t> at = tracked(node);
      if (!at) return;
      ++totals_[*at];
      auto& reads = by_condition_[*at];
      auto place = std::ranges::lower_bound(reads, condition, {},
                                            [](const auto& entry) { return entry.first; });
      if (place == reads.end() || place->first != condition) {
        place = reads.emplace(place, condition, 0);
      }
      ++place->second;
    });
  }

  [[nodiscard]] std::size_t total(const std::string& name) const {
    return totals_[index_.at(name)];
  }
  // The conditions that read `name`, in their order, each with how often it reads it.
  [[nodiscard]] const std::vector<std::pair<std::size_t, std::size_t>>& conditions(
      const std::string& name) const {
    return by_condition_[index_.at(name)];
  }

 private:
  void count(const Json& tree, std::optional<std::size_t> condition) {
    parser::walk_objects(tree, [&](const Json& node) {
      const std::optional<std::size_t> at = tracked(node);
      if (!at) return;
      ++totals_[*at];
      if (!condition) return;
      auto& reads = by_condition_[*at];
      if (reads.empty() || reads.back().first != *condition) reads.emplace_back(*condition, 0);
      ++reads.back().second;
    });
  }

  // The index of the variable `node` is, where it is one whose reads are counted.
  [[nodiscard]] std::optional<std::size_t> tracked(const Json& node) const {
    const Json* variable = node.find(keys::kVariable);
    if (variable == nullptr || !variable->is_object()) return std::nullopt;
    const Json* var_name = variable->find(keys::kVarName);
    if (var_name == nullptr) return std::nullopt;
    auto found = index_.find(var_name->as_var_name());
    if (found == index_.end()) return std::nullopt;
    return found->second;
  }

  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::size_t> totals_;
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> by_condition_;
};

// Where every read of the element besides `equation` is one side of another equation, each of
// those compares `bound` instead: the element equals `bound`, and an equation reads only its
// value. Rewrites them and answers true; false, untouched, where any other read remains.
bool element_compared_as_bound(RuleStructure& structure, VariableReads& reads,
                               const std::string& variable, std::size_t equation,
                               const Json& bound) {
  std::size_t compared = 1;
  std::vector<std::pair<std::size_t, bool>> sides;  // condition, whether the element is its left
  for (const auto& [j, here] : reads.conditions(variable)) {
    if (j == equation) continue;
    const auto found = here == 1 ? equality_sides(structure.constraints[j]) : std::nullopt;
    if (!found) return false;
    if (is_element_of(*found->first, variable)) {
      sides.emplace_back(j, true);
    } else if (is_element_of(*found->second, variable)) {
      sides.emplace_back(j, false);
    } else {
      return false;
    }
    ++compared;
  }
  if (compared != reads.total(variable)) return false;
  for (const auto& [j, left] : sides) {
    const auto found = equality_sides(structure.constraints[j]);
    Json other = (left ? found->second : found->first)->clone();
    structure.constraints[j] = left ? make_equality(bound.clone(), std::move(other))
                                    : make_equality(std::move(other), bound.clone());
    reads.add(bound, j);
  }
  return true;
}

// Whether the different texts of `list` are different values for `bound`: a list of one text,
// of numbers, of texts no value equals two of (`texts_apart`), a column of a table whose texts
// the program writes (`program_text`), or a computed text where such texts compare bytes.
bool texts_apart(const RuleStructure& structure, const Json& list, const Json& bound,
                 const ListConditions& lists) {
  const Json::Array& elements = list_elements(list);
  std::optional<LiteralKey> first = literal_key(elements.front());
  if (elements.size() < 2 || !first || first->kind != 's') return true;
  if (lists.computed_texts_compare_bytes && computed_text(bound)) return true;
  if (lists.texts_apart) {
    std::vector<std::string> keys;
    for (const Json& element : elements) keys.push_back(literal_key(element)->key);
    if (lists.texts_apart(std::vector<std::string_view>(keys.begin(), keys.end()))) return true;
  }
  const ProgramText& program_text = lists.program_text;
  std::optional<std::string> variable = extract_var_name(bound);
  const TableColumn* column = variable ? structure.inv_vars_map.find(*variable) : nullptr;
  const std::string* predicate = column != nullptr ? structure.tables.find(column->first) : nullptr;
  return predicate != nullptr && program_text && program_text(*predicate, column->second);
}

// x in [a, b] with x bound elsewhere: extraction unnests the list and equates x with its
// element, a join with a table of the list's values. Where the list is written out of distinct
// numbers or distinct texts, at most one value matches a row and the join keeps the rows that
// the condition x in [a, b] keeps: an IN list, which the engines plan as a filter. Where the
// element is read by that equation only, it goes with the join; where its other reads are
// equations (a chain of such rules inlined equates each step's element with the next), they
// compare x instead; with `read_elements`, one read elsewhere too (an output column) is read as
// the value among the list's that x equals. Neither where x holds a subquery that the reading
// would compute again.
void unnested_literal_lists_as_conditions(RuleStructure& structure, bool read_elements,
                                          const ListConditions& lists, std::vector<Json>* implied) {
  // Only a list of distinct literals can become an IN list; the reads of the others' elements are
  // not counted at all (a chain of inlined rules holds an unnesting a rule). A list of literals
  // reads no variable, so turning an equation into an IN list changes no other variable's reads:
  // the counts hold until an element read elsewhere is replaced.
  std::optional<VariableReads> reads;
  for (std::size_t i = 0; i < structure.unnestings.size();) {
    const std::string variable = structure.unnestings[i].first;
    const Json& list = structure.unnestings[i].second;
    if (!is_list_of_distinct_literals(list)) {
      ++i;
      continue;
    }
    if (!reads) reads.emplace(structure);
    std::optional<std::size_t> equation;
    const Json* other_side = nullptr;
    for (const auto& [j, here] : reads->conditions(variable)) {
      if (here != 1) continue;
      if (auto sides = equality_sides(structure.constraints[j])) {
        if (is_element_of(*sides->first, variable)) other_side = sides->second;
        if (is_element_of(*sides->second, variable)) other_side = sides->first;
        if (other_side != nullptr) {
          equation = j;
          break;
        }
      }
    }
    const std::size_t uses = reads->total(variable);
    if (!equation || (uses > 1 && holds_subquery(*other_side))) {
      ++i;
      continue;
    }
    if (!texts_apart(structure, list, *other_side, lists)) {
      // The join stays; the IN list holds wherever the join matches, as it compares alike. Only
      // for a column: the engine estimates the IN list by the column's statistics, where over an
      // expression PostgreSQL takes the IN list and the join for two filters and so few rows
      // that it computes a subquery again for every row (TPC-H q22 twelve times slower).
      std::optional<std::string> column_variable = extract_var_name(*other_side);
      if (implied != nullptr && lists.implied_in_lists && column_variable &&
          structure.inv_vars_map.find(*column_variable) != nullptr) {
        Json test = parser::make_inclusion_test(other_side->clone(), list.clone());
        test.at_mut(keys::kCall).set(keys::kImpliedFilter, Json(true));
        implied->push_back(std::move(test));
        structure.filtered_unnestings.push_back(variable);
      }
      ++i;
      continue;
    }
    Json bound = other_side->clone();
    Json in_list = list.clone();
    // The copies of the bound side are counted where they went: the counts still hold.
    // Another condition that compares the element compares what stands in for it instead,
    // which must compare as the element (on SQLite a list's element has no affinity of its own,
    // a column or a CASE has).
    const auto compares_as_element = [&](const Json& stand_in) {
      return !lists.element_stand_in || lists.element_stand_in(structure, stand_in, in_list);
    };
    if (uses > 1 && !(compares_as_element(bound) &&
                      element_compared_as_bound(structure, *reads, variable, *equation, bound))) {
      if (!read_elements) {
        ++i;
        continue;
      }
      // Every other read of the element must be its value: a read of the variable itself keeps
      // the join.
      const Json element = element_equal_to(bound, in_list);
      std::size_t selected = 0;
      for (const auto& [_, expression] : structure.select) {
        selected += count_variable(expression, variable);
      }
      if (uses > selected + 1 && !compares_as_element(element)) {
        ++i;
        continue;
      }
      auto select = structure.select;
      auto constraints = structure.constraints;
      auto unnestings = structure.unnestings;
      constraints[*equation] = Json();
      std::size_t left = 0;
      for (std::size_t j = 0; j < select.size(); ++j) {
        replace_element(select.value_at(j), variable, element);
        left += count_variable(select.value_at(j), variable);
      }
      for (Json& condition : constraints) {
        replace_element(condition, variable, element);
        left += count_variable(condition, variable);
      }
      for (auto& [_, other_list] : unnestings) {
        replace_element(other_list, variable, element);
        left += count_variable(other_list, variable);
      }
      if (left > 0) {
        ++i;
        continue;
      }
      structure.select = std::move(select);
      structure.constraints = std::move(constraints);
      structure.unnestings = std::move(unnestings);
      // The copies of the bound side read its variables again, and a list that held the element
      // may now be written out of literals: counted afresh.
      reads.reset();
    }
    structure.constraints[*equation] =
        parser::make_inclusion_test(std::move(bound), std::move(in_list));
    structure.inv_vars_map.erase(variable);
    structure.unnestings.erase(structure.unnestings.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

}  // namespace

void finalize_rule_structure(RuleStructure& structure, const ListConditions& lists) {
  structure.eliminate_internal_variables_impl(true);

  std::vector<Unification> remaining = std::move(structure.vars_unification);
  structure.vars_unification.clear();
  // A few equalities are looked for among the conditions one by one; many (a chain of inlined
  // rules leaves one a rule) by their compact texts, equal exactly where the trees are, so that
  // the search does not grow with the product of the two.
  constexpr std::size_t kSearchedOneByOne = 16;
  const bool by_text = remaining.size() > kSearchedOneByOne;
  std::unordered_set<std::string> texts;
  auto text_of = [](const Json& value) {
    std::string text;
    value.dump(text, false);
    return text;
  };
  if (by_text) {
    for (const Json& condition : structure.constraints) texts.insert(text_of(condition));
  }
  for (auto& [left, right] : remaining) {
    if (left == right && !holds_null_literal(left)) continue;
    Json condition = make_equality(std::move(left), std::move(right));
    const bool fresh = by_text ? texts.insert(text_of(condition)).second
                               : std::ranges::find(structure.constraints, condition) ==
                                     structure.constraints.end();
    if (fresh) structure.constraints.push_back(std::move(condition));
  }

  // Equations first: an output column read as the value among a list's that x equals copies x,
  // and x may be such a value itself.
  // The IN lists implied by the joins that stay are added once both passes are done: they copy
  // the bound sides, whose reads the passes count.
  std::vector<Json> implied;
  if (lists.in_lists) unnested_literal_lists_as_conditions(structure, false, lists, &implied);
  if (lists.in_lists && lists.read_list_elements) {
    unnested_literal_lists_as_conditions(structure, true, lists, nullptr);
  }
  for (Json& condition : implied) structure.constraints.push_back(std::move(condition));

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
