#include "compiler/universe/merged_alternatives.h"

#include <algorithm>
#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/forms/equality.h"
#include "compiler/rule_translate/conjunct_extraction.h"
#include "compiler/rule_translate/expression_readers.h"
#include "compiler/universe/program_tables.h"
#include "parser/expression_builders.h"
#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/readers.h"
#include "parser/walk.h"
#include "support/name_set.h"

namespace quorvel::compiler::universe {

namespace {

using parser::Json;

const Json::Array* conjuncts_of(const Json& rule) {
  const Json* body = rule.find(keys::kBody);
  const Json* conjunction = body != nullptr ? body->find(keys::kConjunction) : nullptr;
  const Json* conjuncts = conjunction != nullptr ? conjunction->find(keys::kConjunct) : nullptr;
  return conjuncts != nullptr && conjuncts->is_array() ? &conjuncts->as_array() : nullptr;
}

const Json* side(const Json& unification, std::string_view key, std::string_view short_key) {
  if (const Json* found = unification.find(key)) return found;
  return unification.find(short_key);
}

using rule_translate::literal_key;
using rule_translate::LiteralKey;

// Variable to the columns (predicate, column) of the tables that bind it.
using Bindings =
    std::map<std::string, std::vector<std::pair<std::string, std::string>>, std::less<>>;

// Calls `each(variable, predicate, column)` for every variable a conjunct that reads a table
// gives a field; `column` is null for a field without a name.
template <class Each>
void for_each_table_binding(const Json& conjunct, Each each) {
  const Json* predicate = conjunct.find(keys::kPredicate);
  if (predicate == nullptr) return;
  const Json* name = predicate->find(keys::kPredicateName);
  if (name == nullptr || !name->is_str() ||
      rule_translate::is_constraint_predicate(name->as_str())) {
    return;
  }
  const Json* record = predicate->find(keys::kRecord);
  const Json* fields = record != nullptr ? record->find(keys::kFieldValue) : nullptr;
  if (fields == nullptr || !fields->is_array()) return;
  for (const Json& field : fields->as_array()) {
    const Json* value = field.find(keys::kValue);
    const Json* expression = value != nullptr ? value->find(keys::kExpression) : nullptr;
    if (expression == nullptr) continue;
    if (auto variable = rule_translate::extract_var_name(*expression)) {
      each(*variable, name->as_str(), field.find(keys::kField));
    }
  }
}

// The predicate and the (column, variable) pairs of a conjunct that reads a table.
void note_table_bindings(const Json& conjunct, Bindings& out) {
  for_each_table_binding(
      conjunct, [&](const std::string& variable, const std::string& predicate, const Json* column) {
        if (column != nullptr) out[variable].emplace_back(predicate, parser::field_name(*column));
      });
}

// The elements of an inclusion's list written out of numbers only or of texts only: the lists
// an IN list tests; none for any other inclusion.
const Json::Array* literal_list(const Json& inclusion) {
  const Json* list = inclusion.find(keys::kList);
  const Json* literal = list != nullptr && list->is_object() ? list->find(keys::kLiteral) : nullptr;
  const Json* the_list = literal != nullptr ? literal->find(keys::kTheList) : nullptr;
  const Json* elements = the_list != nullptr ? the_list->find(keys::kElement) : nullptr;
  if (elements == nullptr || !elements->is_array() || elements->as_array().empty()) return nullptr;
  std::optional<char> kind;
  for (const Json& item : elements->as_array()) {
    std::optional<LiteralKey> key = literal_key(item);
    if (!key || (kind && *kind != key->kind)) return nullptr;
    kind = key->kind;
  }
  return &elements->as_array();
}

// The condition a conjunct states, as an expression; none for a conjunct that binds or reads a
// table or holds a combine. An inclusion is its IN list, which passes a row once where the list
// may hold two values equal to the element: a filter, exact only for a list whose values are
// apart (`values_apart`).
std::optional<Json> condition_of(const Json& conjunct) {
  if (rule_translate::holds_combine(conjunct)) {
    return std::nullopt;
  }
  if (const Json* predicate = conjunct.find(keys::kPredicate)) {
    const Json* name = predicate->find(keys::kPredicateName);
    if (name == nullptr || !name->is_str() ||
        !rule_translate::is_constraint_predicate(name->as_str()) || name->as_str() == "~" ||
        name->as_str() == "Constraint") {
      return std::nullopt;
    }
    Json call = Json::empty_object();
    call.set(keys::kCall, predicate->clone());
    return call;
  }
  if (const Json* unification = conjunct.find(keys::kUnification)) {
    const Json* left = side(*unification, keys::kLeftHandSide, "left");
    const Json* right = side(*unification, keys::kRightHandSide, "right");
    // Of variables and texts or numbers only: an equation of records or lists is solved field
    // by field, which the condition would not do.
    auto plain = [](const Json& value) {
      return rule_translate::extract_var_name(value).has_value() || literal_key(value).has_value();
    };
    if (left == nullptr || right == nullptr || !plain(*left) || !plain(*right)) return std::nullopt;
    return parser::make_equality(left->clone(), right->clone());
  }
  if (const Json* inclusion = conjunct.find(keys::kInclusion)) {
    const Json* element = inclusion->find(keys::kElement);
    const Json* list = inclusion->find(keys::kList);
    const Json::Array* elements = literal_list(*inclusion);
    if (element == nullptr || elements == nullptr) return std::nullopt;
    return parser::make_inclusion_test(element->clone(), list->clone());
  }
  return std::nullopt;
}

// Variable to the literal keys a conjunct equates it with. A text is kept as it is only for a
// variable whose every table gives it texts the program writes (`holds_program_texts`): under
// another collation two different texts may be equal. Elsewhere it is kept by its letters, of
// kind 'l', where different letters keep texts apart under any collation (`forms::letters_of`).
void note_equated_literal(const Json& conjunct, const Bindings& bindings,
                          const PemoraProgram& program,
                          std::vector<std::pair<std::string, LiteralKey>>& out) {
  const bool by_letters = forms::EngineEquality::of(program.dialect()).texts_apart_by_letters;
  const Json* unification = conjunct.find(keys::kUnification);
  if (unification == nullptr) return;
  const Json* left = side(*unification, keys::kLeftHandSide, "left");
  const Json* right = side(*unification, keys::kRightHandSide, "right");
  if (left == nullptr || right == nullptr) return;
  for (auto [variable, value] : {std::pair{left, right}, std::pair{right, left}}) {
    auto name = rule_translate::extract_var_name(*variable);
    auto key = literal_key(*value);
    if (!name || !key) continue;
    if (key->kind == 's') {
      auto bound = bindings.find(*name);
      if (bound == bindings.end() || !std::ranges::all_of(bound->second, [&](const auto& column) {
            return holds_program_texts(program, column.first, column.second);
          })) {
        std::optional<std::string> letters =
            by_letters ? forms::letters_of(key->key) : std::nullopt;
        if (!letters) continue;
        *key = LiteralKey{.kind = 'l', .key = std::move(*letters)};
      }
    }
    out.emplace_back(std::move(*name), std::move(*key));
  }
}

// Whether no two values of an inclusion's list (`literal_list`) can both equal its element:
// numbers of different values, one text, texts no value equals two of
// (`forms::texts_apart_anywhere`), or different texts where the element holds texts the program
// writes. Two different texts may both equal a column's value under its collation.
bool values_apart(const Json& inclusion, const Bindings& bindings, const PemoraProgram& program) {
  const Json::Array& elements = *literal_list(inclusion);
  support::NameSet seen;
  std::vector<std::string> texts;
  for (const Json& item : elements) {
    LiteralKey key = *literal_key(item);
    if (!seen.insert(key.kind + key.key).second) return false;
    texts.push_back(std::move(key.key));
  }
  if (elements.size() < 2 || literal_key(elements.front())->kind == 'n') return true;
  if (forms::texts_apart_anywhere(std::vector<std::string_view>(texts.begin(), texts.end()),
                                  forms::EngineEquality::of(program.dialect()))) {
    return true;
  }
  std::optional<std::string> name = rule_translate::extract_var_name(inclusion.at(keys::kElement));
  auto found = name ? bindings.find(*name) : bindings.end();
  return found != bindings.end() && std::ranges::all_of(found->second, [&](const auto& column) {
           return holds_program_texts(program, column.first, column.second);
         });
}

// The variable of the list of variants' numbers: a name with a blank, which no program writes.
constexpr std::string_view kVariant = "alternative variant";
// The most variants a merged rule is written as: past them the condition grows with every list.
constexpr std::size_t kMaxVariants = 64;

// The list expression written out of `elements`.
Json make_literal_list(Json::Array elements) {
  Json the_list = Json::empty_object();
  the_list.set(keys::kElement, Json(std::move(elements)));
  Json literal = Json::empty_object();
  literal.set(keys::kTheList, std::move(the_list));
  Json list = Json::empty_object();
  list.set(keys::kLiteral, std::move(literal));
  return list;
}

bool exclude_one_another(const std::vector<std::pair<std::string, LiteralKey>>& a,
                         const std::vector<std::pair<std::string, LiteralKey>>& b) {
  for (const auto& [variable, value] : a) {
    for (const auto& [other_variable, other_value] : b) {
      // A text and a number may be equal (SQLite compares a text column's value with a number
      // as text): only two literals of one kind are apart.
      if (variable == other_variable && value.kind == other_value.kind &&
          value.key != other_value.key) {
        return true;
      }
    }
  }
  return false;
}

// The terms joined by `op` as a balanced tree: a thousand alternatives nest ten deep, where a
// chain would nest a thousand deep, past the expression depth an engine parses. Both operators
// are associative in SQL's logic of three values, so the tree gives the chain's truth.
Json joined_range(std::string_view op, std::vector<Json>& terms, std::size_t from, std::size_t to) {
  if (to - from == 1) return std::move(terms[from]);
  const std::size_t middle = from + (to - from) / 2;
  Json::Array arguments;
  arguments.push_back(
      parser::make_record_field(Json::from("left"), joined_range(op, terms, from, middle)));
  arguments.push_back(
      parser::make_record_field(Json::from("right"), joined_range(op, terms, middle, to)));
  return parser::make_call(op, std::move(arguments));
}

Json joined(std::string_view op, std::vector<Json> terms) {
  return joined_range(op, terms, 0, terms.size());
}

// What the merge decided: the shared conjuncts before and after the alternatives, each
// alternative's conditions, and, where a row may meet two alternatives or two values of a list,
// each alternative's variants.
struct MergePlan {
  const Json* first = nullptr;
  std::size_t prefix = 0;
  std::size_t suffix = 0;
  std::vector<std::vector<Json>> terms;
  std::vector<std::vector<std::vector<Json>>> variants;
  bool with_variants = false;
};

// Whether the rules may be one merged rule, and the plan of it; the first condition they fail
// otherwise, in the order `merged_alternatives.h` states them.
std::expected<MergePlan, MergeDecline> decide_merge(const std::vector<Statement>& rules,
                                                    const PemoraProgram& program) {
  using enum MergeDecline;
  if (rules.size() < 2) return std::unexpected(OneRule);
  const Json& first = *rules.front();
  if (std::ranges::any_of(
          rules, [](const Statement& rule) { return rule->contains(keys::kDistinctDenoted); })) {
    return std::unexpected(DistinctRules);
  }
  const Json* text = first.find(keys::kFullText);
  const Json* head = first.find(keys::kHead);
  const Json::Array* first_conjuncts = conjuncts_of(first);
  if (text == nullptr || head == nullptr || first_conjuncts == nullptr) {
    return std::unexpected(NotOneWrittenRule);
  }
  MergePlan plan{.first = &first,
                 .prefix = first_conjuncts->size(),
                 .suffix = first_conjuncts->size(),
                 .terms = {},
                 .variants = {},
                 .with_variants = false};
  std::size_t& prefix = plan.prefix;
  std::size_t& suffix = plan.suffix;
  std::vector<const Json::Array*> bodies;
  for (const Statement& rule : rules) {
    const Json::Array* conjuncts = conjuncts_of(*rule);
    const Json* rule_text = rule->find(keys::kFullText);
    const Json* rule_head = rule->find(keys::kHead);
    if (conjuncts == nullptr || rule_text == nullptr || *rule_text != *text ||
        rule_head == nullptr || *rule_head != *head) {
      return std::unexpected(NotOneWrittenRule);
    }
    std::size_t same = 0;
    while (same < prefix && same < conjuncts->size() &&
           (*conjuncts)[same] == (*first_conjuncts)[same]) {
      ++same;
    }
    prefix = same;
    same = 0;
    while (same < suffix && same < conjuncts->size() && same < first_conjuncts->size() &&
           (*conjuncts)[conjuncts->size() - 1 - same] ==
               (*first_conjuncts)[first_conjuncts->size() - 1 - same]) {
      ++same;
    }
    suffix = same;
    bodies.push_back(conjuncts);
  }
  // The shared conjuncts: those before and after the alternatives, never counted twice.
  for (const Json::Array* body : bodies) {
    if (prefix + suffix >= body->size()) return std::unexpected(NoAlternativeConjuncts);
  }
  support::NameSet bound;
  Bindings bindings;
  auto note_bound = [&bound, &bindings](const Json& conjunct) {
    note_table_bindings(conjunct, bindings);
    for_each_table_binding(conjunct, [&](const std::string& variable, const std::string&,
                                         const Json*) { bound.insert(variable); });
  };
  for (std::size_t at = 0; at < prefix; ++at) note_bound((*first_conjuncts)[at]);
  for (std::size_t at = 0; at < suffix; ++at) {
    note_bound((*first_conjuncts)[first_conjuncts->size() - 1 - at]);
  }
  // Each alternative's conditions with its lists as IN lists: the filter, which keeps a row that
  // meets an alternative. Where no two alternatives can hold for one row and no list can hold two
  // values equal to its element, it keeps the union's rows; else each alternative is also written
  // as variants, one for each value of each list that may hold two (the inclusion a list of that
  // value alone), and the rule joins a list of the variants' numbers, each row kept once for
  // every variant it meets: the union's bag under any collation.
  plan.terms.resize(bodies.size());
  plan.variants.resize(bodies.size());
  std::size_t variant_count = 0;
  std::vector<std::vector<std::pair<std::string, LiteralKey>>> equated(bodies.size());
  bool lists_apart = true;
  for (std::size_t index = 0; index < bodies.size(); ++index) {
    const Json::Array& body = *bodies[index];
    // For each list whose values may meet, what a variant holds in its place: `x in [value]`
    // for one of its values.
    std::vector<std::vector<Json>> choices;
    for (std::size_t at = prefix; at < body.size() - suffix; ++at) {
      std::optional<Json> condition = condition_of(body[at]);
      if (!condition) return std::unexpected(NotACondition);
      bool free = false;
      rule_translate::for_each_mentioned_variable(
          body[at], true, false,
          [&](std::string_view name) { free = free || !bound.contains(name); });
      if (free) return std::unexpected(BindsAVariable);
      note_equated_literal(body[at], bindings, program, equated[index]);
      plan.terms[index].push_back(std::move(*condition));
      const Json* inclusion = body[at].find(keys::kInclusion);
      if (inclusion == nullptr || values_apart(*inclusion, bindings, program)) continue;
      lists_apart = false;
      // `x in [value]`, not x == value: the join with the list compares x with the list's
      // values as the engine types a list (PostgreSQL a text, not a padded one).
      std::vector<Json> choice;
      for (const Json& value : *literal_list(*inclusion)) {
        Json::Array one;
        one.push_back(value.clone());
        choice.push_back(parser::make_inclusion_test(inclusion->at(keys::kElement).clone(),
                                                     make_literal_list(std::move(one))));
      }
      choices.push_back(std::move(choice));
    }
    // Every pick of one choice per list, as an odometer over the choices.
    std::vector<std::size_t> pick(choices.size(), 0);
    while (true) {
      if (++variant_count > kMaxVariants) return std::unexpected(TooManyVariants);
      std::vector<Json> variant;
      for (std::size_t at = 0; at < choices.size(); ++at) {
        variant.push_back(choices[at][pick[at]].clone());
      }
      plan.variants[index].push_back(std::move(variant));
      std::size_t at = 0;
      while (at < choices.size() && ++pick[at] == choices[at].size()) pick[at++] = 0;
      if (at == choices.size()) break;
    }
  }
  bool exclusive = true;
  for (std::size_t i = 0; i < equated.size() && exclusive; ++i) {
    for (std::size_t j = i + 1; j < equated.size() && exclusive; ++j) {
      exclusive = exclude_one_another(equated[i], equated[j]);
    }
  }
  plan.with_variants = !exclusive || !lists_apart;
  if (plan.with_variants && !program.dialect().joins_merged_variants()) {
    return std::unexpected(UnionPlannedFaster);
  }
  // One table shared: each rule of the union reads it through its own filters where the merged
  // rule tests the OR (and joins the variants) on every row (DuckDB, a table of six million rows
  // and two alternatives: 1.8x the union).
  std::size_t shared_tables = 0;
  for (std::size_t at = 0; at < first_conjuncts->size(); ++at) {
    if (at >= prefix && at < first_conjuncts->size() - suffix) continue;
    const std::string* name = parser::called_predicate_name((*first_conjuncts)[at]);
    if (name != nullptr && !rule_translate::is_constraint_predicate(*name)) ++shared_tables;
  }
  if (shared_tables <= 1 && program.dialect().scans_through_filters()) {
    return std::unexpected(UnionScansFaster);
  }
  return plan;
}

// The merged rule of a plan: the shared conjuncts around the alternatives' condition, or around
// the list of the variants' numbers and the alternatives with their variants. The variants of an
// alternative are written once, as its conditions and the OR of the variants' numbers and values:
// the engine reads and rewrites each condition once, not once for every value of its lists; they
// imply the alternatives' condition, which is not written beside them (DuckDB draws each table's
// filter from them; a filter written apart costs its optimizer the rewriting of every condition
// again: TPC-H q19 at sf0.01 7.5 ms with it, 6.2 without, the union 6.7).
Json merged_rule(MergePlan plan) {
  const Json& first = *plan.first;
  const Json::Array& first_conjuncts = *conjuncts_of(first);
  Json merged = first.clone();
  Json::Array conjuncts;
  for (std::size_t at = 0; at < plan.prefix; ++at) conjuncts.push_back(first_conjuncts[at].clone());
  auto add_condition = [&conjuncts](Json condition) {
    Json conjunct = Json::empty_object();
    conjunct.set(keys::kPredicate, condition.at(keys::kCall).clone());
    conjuncts.push_back(std::move(conjunct));
  };
  if (!plan.with_variants) {
    std::vector<Json> filters;
    for (std::vector<Json>& alternative : plan.terms) {
      filters.push_back(joined("&&", std::move(alternative)));
    }
    add_condition(joined("||", std::move(filters)));
  } else {
    Json::Array numbers;
    std::vector<Json> chosen;
    for (std::size_t index = 0; index < plan.variants.size(); ++index) {
      std::vector<Json> picks;
      for (std::vector<Json>& variant : plan.variants[index]) {
        Json number = parser::make_number(std::to_string(numbers.size() + 1));
        variant.insert(variant.begin(),
                       parser::make_equality(parser::make_var_expr(kVariant), number.clone()));
        numbers.push_back(std::move(number));
        picks.push_back(joined("&&", std::move(variant)));
      }
      std::vector<Json> alternative = std::move(plan.terms[index]);
      alternative.push_back(joined("||", std::move(picks)));
      chosen.push_back(joined("&&", std::move(alternative)));
    }
    Json inclusion = Json::empty_object();
    inclusion.set(keys::kElement, parser::make_var_expr(kVariant));
    inclusion.set(keys::kList, make_literal_list(std::move(numbers)));
    Json conjunct = Json::empty_object();
    conjunct.set(keys::kInclusion, std::move(inclusion));
    conjuncts.push_back(std::move(conjunct));
    add_condition(joined("||", std::move(chosen)));
  }
  for (std::size_t at = first_conjuncts.size() - plan.suffix; at < first_conjuncts.size(); ++at) {
    conjuncts.push_back(first_conjuncts[at].clone());
  }
  parser::body_conjuncts(merged) = Json(std::move(conjuncts));
  return merged;
}

}  // namespace

std::expected<Json, MergeDecline> merged_alternatives(const std::vector<Statement>& rules,
                                                      const PemoraProgram& program) {
  std::expected<MergePlan, MergeDecline> plan = decide_merge(rules, program);
  if (!plan) return std::unexpected(plan.error());
  return merged_rule(std::move(*plan));
}

std::string_view merge_decline_name(MergeDecline why) {
  switch (why) {
    using enum MergeDecline;
    case OneRule: return "one_rule";
    case DistinctRules: return "distinct_rules";
    case NotOneWrittenRule: return "not_one_written_rule";
    case NoAlternativeConjuncts: return "no_alternative_conjuncts";
    case NotACondition: return "not_a_condition";
    case BindsAVariable: return "binds_a_variable";
    case TooManyVariants: return "too_many_variants";
    case UnionPlannedFaster: return "union_planned_faster";
    case UnionScansFaster: return "union_scans_faster";
  }
  return "unknown";
}

}  // namespace quorvel::compiler::universe
