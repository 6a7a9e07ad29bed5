// The contradiction check: per rule, the order that its comparisons impose on their terms,
// closed transitively; a term below itself, or two terms both forced equal and unequal, is a
// contradiction.
#include "verifier/contradiction.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "compiler/annotations/annotation_arguments.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/rewrite.h"
#include "support/white_space.h"
#include "verifier/errors.h"

namespace quorvel::verifier::contradiction {

bool operator==(const Term& left, const Term& right) {
  if (left.value.index() != right.value.index()) return false;
  return std::visit(
      [&right](const auto& own) {
        using Kind = std::decay_t<decltype(own)>;
        const Kind& other = std::get<Kind>(right.value);
        if constexpr (std::is_same_v<Kind, Term::Var>) {
          return own.name == other.name;
        } else {
          return own.text == other.text;
        }
      },
      left.value);
}

namespace {

using parser::Json;

// A number literal's text read as a finite double. A text beyond the double range (1e400,
// 1e-400) does not read, and neither do the words for infinity and not-a-number: a comparison
// with such a side is left out, so it can never make a rule look contradictory.
std::optional<Term::Num> number_term(std::string_view text) {
  // from_chars takes no plus sign; a sign after it is no number.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  if (value == 0) value = 0;  // -0 and 0 are one term
  // The shortest text that reads back to the same double, without exponent: 1, 1.0 and 1e0
  // are one term.
  char buffer[400];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return Term::Num{std::string(buffer, written.ptr), value};
}

std::string heritage(const Json& side) {
  if (!side.is_object()) return {};
  const Json* text = side.find(keys::kExpressionHeritage);
  return text != nullptr ? text->as_str() : std::string();
}

// The expression of the comparison call's argument named `side` ("left" or "right").
const Json* argument(const Json::Array& fields, std::string_view side) {
  for (const Json& field : fields) {
    const Json& name = field.at(keys::kField);
    if (!name.is_str() || name.as_str() != side) continue;
    return field.at(keys::kValue).find(keys::kExpression);
  }
  return nullptr;
}

bool is_comparison(std::string_view name) {
  return name == "<" || name == ">" || name == "<=" || name == ">=" || name == "==" || name == "!=";
}

enum class Order : unsigned char { None, NonStrict, Strict };

Order combined(Order a, Order b) {
  return a == Order::Strict || b == Order::Strict ? Order::Strict : Order::NonStrict;
}

// The numeric value of a number term, the text of a string term, for the order of constants.
bool constant_below(const Term& a, const Term& b) {
  const auto* number_a = std::get_if<Term::Num>(&a.value);
  const auto* number_b = std::get_if<Term::Num>(&b.value);
  if (number_a != nullptr && number_b != nullptr) return number_a->value < number_b->value;
  const auto* text_a = std::get_if<Term::Str>(&a.value);
  const auto* text_b = std::get_if<Term::Str>(&b.value);
  return text_a != nullptr && text_b != nullptr && text_a->text < text_b->text;
}

bool is_contradictory(const std::vector<Comparison>& found) {
  std::vector<Term> terms;
  auto index_of = [&terms](const Term& term) {
    for (std::size_t i = 0; i < terms.size(); ++i) {
      if (terms[i] == term) return i;
    }
    terms.push_back(term);
    return terms.size() - 1;
  };
  struct Edge {
    std::size_t from;
    std::size_t to;
    Order order;
  };
  std::vector<Edge> edges;
  std::vector<std::pair<std::size_t, std::size_t>> unequal;
  for (const Comparison& comparison : found) {
    const std::size_t a = index_of(comparison.left);
    const std::size_t b = index_of(comparison.right);
    const std::string& op = comparison.operation;
    if (op == "<") edges.push_back({a, b, Order::Strict});
    if (op == ">") edges.push_back({b, a, Order::Strict});
    if (op == "<=" || op == "==") edges.push_back({a, b, Order::NonStrict});
    if (op == ">=" || op == "==") edges.push_back({b, a, Order::NonStrict});
    if (op == "!=") unequal.emplace_back(a, b);
  }
  const std::size_t n = terms.size();
  std::vector<Order> matrix(n * n, Order::None);
  auto cell = [&matrix, n](std::size_t i, std::size_t j) -> Order& { return matrix[i * n + j]; };
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (constant_below(terms[i], terms[j])) cell(i, j) = Order::Strict;
    }
  }
  for (const Edge& edge : edges) {
    Order& order = cell(edge.from, edge.to);
    order = order == Order::None ? edge.order : combined(order, edge.order);
  }
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t i = 0; i < n; ++i) {
      const Order to_k = cell(i, k);
      if (to_k == Order::None) continue;
      for (std::size_t j = 0; j < n; ++j) {
        const Order from_k = cell(k, j);
        if (from_k == Order::None) continue;
        Order& order = cell(i, j);
        order = order == Order::Strict ? Order::Strict : combined(to_k, from_k);
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (cell(i, i) == Order::Strict) return true;
  }
  for (const auto& [a, b] : unequal) {
    if (a == b || (cell(a, b) != Order::None && cell(b, a) != Order::None)) return true;
  }
  return false;
}

}  // namespace

std::optional<Term> term(const Json& expression) {
  if (!expression.is_object() || expression.as_object().empty()) return std::nullopt;
  if (const Json* variable = expression.find(keys::kVariable)) {
    return Term{Term::Var{variable->at(keys::kVarName).as_var_name()}};
  }
  const Json* literal = expression.find(keys::kLiteral);
  if (literal == nullptr) return std::nullopt;
  if (const Json* number = literal->find(keys::kTheNumber)) {
    std::string text = number->is_object() ? number->at(keys::kNumber).as_str()
                                           : number->to_string_fmt(/*pretty=*/false);
    std::optional<Term::Num> read = number_term(text);
    if (!read) return std::nullopt;
    return Term{std::move(*read)};
  }
  if (std::optional<std::string> text = compiler::annotations::extract_string_literal(expression)) {
    return Term{Term::Str{std::move(*text)}};
  }
  return std::nullopt;
}

std::vector<Comparison> comparisons(Conjuncts conjuncts) {
  std::vector<Comparison> found;
  for (const Json& conjunct : conjuncts) {
    if (const Json* unification = conjunct.find(keys::kUnification)) {
      const Json& left = unification->at(keys::kLeftHandSide);
      const Json& right = unification->at(keys::kRightHandSide);
      std::optional<Term> left_term = term(left);
      std::optional<Term> right_term = term(right);
      if (!left_term || !right_term) continue;
      found.push_back({std::move(*left_term), "==", std::move(*right_term),
                       heritage(left) + " == " + heritage(right)});
      continue;
    }
    const Json* predicate = conjunct.find(keys::kPredicate);
    if (predicate == nullptr) continue;
    const std::string& name = predicate->at(keys::kPredicateName).as_str();
    if (!is_comparison(name)) continue;
    const Json::Array& fields = predicate->at(keys::kRecord).at(keys::kFieldValue).as_array();
    const Json* left = argument(fields, "left");
    const Json* right = argument(fields, "right");
    if (left == nullptr || right == nullptr) continue;
    std::optional<Term> left_term = term(*left);
    std::optional<Term> right_term = term(*right);
    if (!left_term || !right_term) continue;
    found.push_back({std::move(*left_term), name, std::move(*right_term),
                     heritage(*left) + " " + name + " " + heritage(*right)});
  }
  return found;
}

std::vector<std::string> check_contradictions(const std::vector<const Json*>& rules) {
  // The rules that the parser made of one written rule share its text; such a rule is
  // contradictory only when all of them are.
  struct Group {
    std::string text;
    bool contradictory = true;
    std::vector<std::string> conditions;
  };
  std::vector<Group> groups;
  std::map<std::string, std::size_t, std::less<>> group_of_text;
  for (const Json* rule : rules) {
    if (!rule->contains(keys::kBody)) continue;
    // The gathering rule of a multi-body aggregation carries the text of another rule and no
    // comparison: taken into that rule's group, it would hide the rule's contradiction.
    if (parser::is_gathering_rule(*rule)) continue;
    std::string text(support::white_space::trim(parser::full_text(*rule)));
    const std::vector<Comparison> found = comparisons(body_conjuncts(rule->at(keys::kBody)));
    const bool contradictory = !found.empty() && is_contradictory(found);

    auto [entry, added] = group_of_text.try_emplace(text, groups.size());
    if (added) groups.push_back({text, true, {}});
    Group& group = groups[entry->second];
    group.contradictory = group.contradictory && contradictory;
    for (const Comparison& comparison : found) {
      const auto& held = group.conditions;
      if (std::find(held.begin(), held.end(), comparison.condition) == held.end()) {
        group.conditions.push_back(comparison.condition);
      }
    }
  }
  std::vector<std::string> warnings;
  for (const Group& group : groups) {
    if (!group.contradictory) continue;
    warnings.push_back(
        message("contradictory_conditions", {join(group.conditions, ", "), group.text}));
  }
  return warnings;
}

}  // namespace quorvel::verifier::contradiction
