// The recursion checks over the dependency graph of the rules.
#include "verifier/recursion.h"

#include <algorithm>
#include <map>
#include <optional>
#include <ranges>
#include <utility>

#include "compiler/annotations/annotation_arguments.h"
#include "compiler/functors/recursion_unfolding.h"
#include "compiler/functors/walkers.h"
#include "compiler/rule_translate/conjunct_extraction.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/rewrite.h"
#include "parser/walk.h"
#include "support/name_set.h"
#include "support/overloaded.h"
#include "support/strongly_connected.h"
#include "support/text.h"
#include "verifier/errors.h"
#include "verifier/stratification.h"
#include "verifier/tree.h"

namespace quorvel::verifier {

std::string RecursionError::text() const {
  return std::visit(support::Overloaded{
                        [](const NoBaseCase& e) { return message("no_base_case", {e.predicate}); },
                        [](const TrivialLoop& e) { return message("trivial_loop", {e.predicate}); },
                        [](const MissingRecursiveAnnotation& e) {
                          return message("missing_recursive_annotation", {e.predicate});
                        },
                        [](const ProvenEmpty& e) {
                          return e.by_equation
                                     ? compiler::functors::nil_comparison_message(e.predicate)
                                     : compiler::functors::proven_empty_message(e.predicate);
                        },
                    },
                    value);
}

}  // namespace quorvel::verifier

namespace quorvel::verifier::recursion {
namespace {

using parser::Json;
using support::NameSet;

// The arguments of a head or a call by position; entries without a value expression are skipped.
std::vector<ArgRepr> arguments_of(const Json& call) {
  std::vector<ArgRepr> arguments;
  for (const Json& entry : field_entries(call)) {
    const Json* value = entry.find(keys::kValue);
    const Json* expression = value == nullptr ? nullptr : value->find(keys::kExpression);
    if (expression != nullptr) arguments.push_back(expr_to_repr(*expression));
  }
  return arguments;
}

bool holds_nil(const Json& expression) {
  return parser::any_object(expression, [](const Json& node) {
    const Json* name = node.find(keys::kPredicateName);
    return name != nullptr && name->is_str() && name->as_str() == "nil";
  });
}

bool mentions_variable(const Json& tree, const std::string& variable) {
  return parser::any_object(tree, [&variable](const Json& node) {
    const Json* named = node.find(keys::kVariable);
    const Json* name =
        named != nullptr && named->is_object() ? named->find(keys::kVarName) : nullptr;
    return name != nullptr && name->is_str() && name->as_str() == variable;
  });
}

// The two sides of a conjunct that is an equation (a == b, a = b), or none.
std::optional<std::pair<const Json*, const Json*>> equation_sides(const Json& conjunct) {
  if (const Json* unification = conjunct.find(keys::kUnification)) {
    const Json* left = unification->find(keys::kLeftHandSide);
    const Json* right = unification->find(keys::kRightHandSide);
    if (left == nullptr || right == nullptr) return std::nullopt;
    return std::pair(left, right);
  }
  const Json* predicate = conjunct.find(keys::kPredicate);
  const Json* name = predicate != nullptr ? predicate->find(keys::kPredicateName) : nullptr;
  if (name == nullptr || !name->is_str() || (name->as_str() != "=" && name->as_str() != "==")) {
    return std::nullopt;
  }
  const Json* left = nullptr;
  const Json* right = nullptr;
  for (const Json& entry : field_entries(*predicate)) {
    const Json* field = entry.find(keys::kField);
    const Json* value = entry.find(keys::kValue);
    const Json* expression = value != nullptr ? value->find(keys::kExpression) : nullptr;
    if (field == nullptr || !field->is_str() || expression == nullptr) continue;
    if (field->as_str() == "left") left = expression;
    if (field->as_str() == "right") right = expression;
  }
  if (left == nullptr || right == nullptr) return std::nullopt;
  return std::pair(left, right);
}

// The nil side of an equation that has exactly one, and the other side.
std::optional<const Json*> equated_with_nil(const Json& conjunct) {
  auto sides = equation_sides(conjunct);
  if (!sides) return std::nullopt;
  const bool left = holds_nil(*sides->first);
  if (left == holds_nil(*sides->second)) return std::nullopt;
  return left ? sides->second : sides->first;
}

// Whether the rule equates with nil a value it has from elsewhere, which compilation finds to
// give no rows, since no value is nil: an expression (k + 1 == nil), or a variable that the head
// or another conjunct names (E(a: k), k == nil). A variable named by nothing else takes nil as
// its value (j == nil); a comparison names what it compares, and gives it no value.
bool equates_with_nil(const Json& rule) {
  const Json* body = rule.find(keys::kBody);
  if (body == nullptr) return false;
  const parser::Conjuncts conjuncts = parser::body_conjuncts(*body);
  const Json* record = rule.at(keys::kHead).find(keys::kRecord);
  for (const Json& conjunct : conjuncts) {
    std::optional<const Json*> other = equated_with_nil(conjunct);
    if (!other) continue;
    const std::string* variable = nullptr;
    if (const Json* named = (*other)->find(keys::kVariable)) {
      const Json* name = named->is_object() ? named->find(keys::kVarName) : nullptr;
      if (name != nullptr && name->is_str()) variable = &name->as_str();
    }
    if (variable == nullptr) return true;
    if (*variable == "_") continue;
    if (record != nullptr && mentions_variable(*record, *variable)) return true;
    for (const Json& elsewhere : conjuncts) {
      if (&elsewhere == &conjunct || equated_with_nil(elsewhere)) continue;
      const Json* predicate = elsewhere.find(keys::kPredicate);
      const Json* name = predicate != nullptr ? predicate->find(keys::kPredicateName) : nullptr;
      if (name != nullptr && name->is_str() && name->as_str() != "==" && name->as_str() != "in" &&
          compiler::rule_translate::is_constraint_predicate(name->as_str())) {
        continue;
      }
      if (mentions_variable(elsewhere, *variable)) return true;
    }
  }
  return false;
}

// Whether the rule reads nil, as compilation finds it when it proves predicates empty, or
// declares nil: such a rule gives no rows, so it starts no recursion. A nil in one branch of a
// disjunction is left to that branch's own rule.
bool reads_nil(const Json& rule) {
  if (equates_with_nil(rule)) return true;
  static const NameSet nil{"nil"};
  static const NameSet taboo{std::string(keys::kThePredicate), std::string(keys::kCombine),
                             std::string(keys::kSatellites), std::string(keys::kDisjunction)};
  const Json* body = rule.find(keys::kBody);
  if (body != nullptr && !compiler::functors::walk_with_taboo(*body, nil, taboo).empty()) {
    return true;
  }
  // A head that gives a column the value nil declares its predicate empty, wherever nil stands.
  const Json* record = rule.at(keys::kHead).find(keys::kRecord);
  return record != nullptr && parser::any_object(*record, [](const Json& node) {
           const Json* name = node.find(keys::kPredicateName);
           return name != nullptr && name->is_str() && name->as_str() == "nil";
         });
}

}  // namespace

bool operator==(const ArgRepr& left, const ArgRepr& right) {
  if (left.value.index() != right.value.index()) return false;
  if (const auto* variable = std::get_if<ArgRepr::Var>(&left.value)) {
    return variable->name == std::get<ArgRepr::Var>(right.value).name;
  }
  return std::get<const Json*>(left.value)->eq(*std::get<const Json*>(right.value));
}

ArgRepr expr_to_repr(const Json& expression) {
  if (const Json* variable = expression.find(keys::kVariable)) {
    return {ArgRepr::Var{variable->at(keys::kVarName).as_var_name()}};
  }
  return {&expression};
}

void collect_body_predicates(const Json& body, std::set<std::string>& names) {
  std::vector<Conjuncts> stack{body_conjuncts(body)};
  while (!stack.empty()) {
    Conjuncts conjuncts = stack.back();
    stack.pop_back();
    for (const Json& conjunct : conjuncts) {
      if (const Json* predicate = conjunct.find(keys::kPredicate)) {
        names.insert(predicate->at(keys::kPredicateName).as_str());
        continue;
      }
      if (const Json* disjunction = conjunct.find(keys::kDisjunction)) {
        for (const Json& disjunct : disjuncts_of(*disjunction)) {
          stack.push_back(disjunct_conjuncts(disjunct));
        }
      }
      if (const Json* unification = conjunct.find(keys::kUnification)) {
        if (const Json* right = unification->find(keys::kRightHandSide)) {
          if (const Json* call = right->find(keys::kCall)) {
            names.insert(call->at(keys::kPredicateName).as_str());
          }
          if (const Json* combine = right->find(keys::kCombine)) {
            if (const Json* inner = combine->find(keys::kBody)) {
              stack.push_back(body_conjuncts(*inner));
            }
          }
        }
      }
    }
  }
}

bool has_identical_self_call(const Json& body, const std::string& predicate,
                             const std::vector<ArgRepr>& head_arguments) {
  std::vector<Conjuncts> stack{body_conjuncts(body)};
  while (!stack.empty()) {
    Conjuncts conjuncts = stack.back();
    stack.pop_back();
    for (const Json& conjunct : conjuncts) {
      if (const Json* call = conjunct.find(keys::kPredicate)) {
        if (call->at(keys::kPredicateName).as_str() == predicate &&
            arguments_of(*call) == head_arguments) {
          return true;
        }
      }
      if (const Json* disjunction = conjunct.find(keys::kDisjunction)) {
        for (const Json& disjunct : disjuncts_of(*disjunction)) {
          stack.push_back(disjunct_conjuncts(disjunct));
        }
      }
    }
  }
  return false;
}

std::vector<RecursionError> check_recursion(const std::vector<const Json*>& rules) {
  // Gathered at the first cycle: most programs have none.
  std::map<std::string, std::vector<const Json*>, std::less<>> rules_by_predicate;
  bool gathered = false;
  std::vector<RecursionError> errors;
  const stratification::DepGraph graph = stratification::build_dep_graph(rules);
  for (const stratification::Component& component : stratification::tarjan(graph)) {
    if (!stratification::is_cyclic(graph, component)) continue;
    if (!gathered) {
      for (const Json* rule : rules) {
        const std::string& name = parser::head_predicate_name(*rule);
        if (!name.starts_with("@")) rules_by_predicate[name].push_back(rule);
      }
      gathered = true;
    }
    NameSet members(component.begin(), component.end());
    bool has_base_case = false;
    for (const std::string& member : component) {
      auto own = rules_by_predicate.find(member);
      if (own == rules_by_predicate.end()) continue;
      for (const Json* rule : own->second) {
        if (reads_nil(*rule)) continue;
        const Json* body = rule->find(keys::kBody);
        if (body == nullptr) {
          has_base_case = true;
          break;
        }
        std::set<std::string> called;
        collect_body_predicates(*body, called);
        bool reaches_component = false;
        for (const std::string& name : called) reaches_component |= members.contains(name);
        if (!reaches_component) {
          has_base_case = true;
          break;
        }
      }
      if (has_base_case) break;
    }
    if (has_base_case) continue;
    for (const std::string& member : component) {
      if (rules_by_predicate.contains(member)) {
        errors.push_back({RecursionError::NoBaseCase{member}});
      }
    }
  }
  for (const Json* rule : rules) {
    const std::string& name = parser::head_predicate_name(*rule);
    if (name.starts_with("@")) continue;
    const Json* body = rule->find(keys::kBody);
    if (body == nullptr) continue;
    std::vector<ArgRepr> head_arguments = arguments_of(rule->at(keys::kHead));
    if (head_arguments.empty()) continue;
    if (has_identical_self_call(*body, name, head_arguments)) {
      errors.push_back({RecursionError::TrivialLoop{name}});
    }
  }
  return errors;
}

namespace {

// The predicate that the first argument of an @Recursive statement names, if any.
std::optional<std::string> recursive_annotation_target(const Json& statement) {
  const FieldEntries entries = field_entries(statement.at(keys::kHead));
  if (entries.empty()) return std::nullopt;
  const Json* value = entries.front().find(keys::kValue);
  const Json* expression = value == nullptr ? nullptr : value->find(keys::kExpression);
  if (expression == nullptr) return std::nullopt;
  if (const Json* literal = expression->find(keys::kLiteral)) {
    if (const Json* predicate = literal->find(keys::kThePredicate)) {
      return predicate->at(keys::kPredicateName).as_str();
    }
    return std::nullopt;
  }
  if (const Json* variable = expression->find(keys::kVariable)) {
    return variable->at(keys::kVarName).as_var_name();
  }
  if (const Json* call = expression->find(keys::kCall)) {
    return call->at(keys::kPredicateName).as_str();
  }
  return std::nullopt;
}

}  // namespace

std::vector<RecursionError> check_unbounded_recursion(const std::vector<const Json*>& statements,
                                                      const std::vector<const Json*>& rules) {
  NameSet named;
  for (const Json* statement : statements) {
    if (parser::head_predicate_name(*statement) != "@Recursive") continue;
    if (std::optional<std::string> target = recursive_annotation_target(*statement)) {
      named.insert(std::move(*target));
    }
  }
  const stratification::DepGraph graph = stratification::build_dep_graph(rules);
  NameSet recursive;
  for (const stratification::Component& component : stratification::tarjan(graph)) {
    if (stratification::is_cyclic(graph, component)) {
      recursive.insert(component.begin(), component.end());
    }
  }
  std::vector<RecursionError> errors;
  NameSet reported;
  for (const std::string& name : recursive) {
    std::string_view base = parser::split_predicate_name(name);
    if (named.contains(name) || named.contains(base)) continue;
    if (!reported.emplace(base).second) continue;
    errors.push_back({RecursionError::MissingRecursiveAnnotation{std::string(base)}});
  }
  return errors;
}

std::vector<RecursionError> check_nil_reads(const std::vector<const Json*>& rules) {
  static const NameSet taboo{std::string(keys::kThePredicate), std::string(keys::kCombine),
                             std::string(keys::kSatellites)};
  std::vector<NameSet> reads(rules.size());
  bool reads_nil = false;
  bool head_reads = false;
  // How many rules of each head have no rows only because they equate a value with nil.
  std::map<std::string, std::size_t, std::less<>> equating;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const Json& head = rules[i]->at(keys::kHead);
    const std::string& name = head.at(keys::kPredicateName).as_str();
    NameSet& names = reads[i];
    if (const Json* body = rules[i]->find(keys::kBody)) {
      names = compiler::functors::extract_predicate_names_outside(*body, taboo);
    }
    const Json* record = head.find(keys::kRecord);
    if (record != nullptr && !compiler::functors::is_plain_record(*record)) {
      NameSet in_head = compiler::functors::extract_predicate_names_outside(*record, taboo);
      head_reads = head_reads || !in_head.empty();
      names.merge(in_head);
    }
    if (!names.contains("nil") && equates_with_nil(*rules[i])) {
      names.insert("nil");
      equating[name] += 1;
    }
    // A head that gives a column nil (Q(k: nil)) gives no rows either: with the other rules
    // reading nil, its predicate is empty, and is meant to be only when each rule declares it.
    if (record != nullptr && !names.contains("nil") &&
        parser::any_object(*record, [](const Json& node) {
          const Json* callee = node.find(keys::kPredicateName);
          return callee != nullptr && callee->is_str() && callee->as_str() == "nil";
        })) {
      names.insert("nil");
    }
    reads_nil = reads_nil || names.contains("nil");
  }
  std::vector<RecursionError> errors;
  // Neither a call as a value in a head nor a read of nil: no predicate is proven empty.
  if (!head_reads && !reads_nil) return errors;
  // How many rules of each head read no empty predicate yet, the heads in the order of their
  // first rules.
  std::map<std::string, std::size_t, std::less<>> non_nil_rules;
  std::vector<std::string> order;
  for (const Json* rule : rules) {
    const std::string& name = parser::head_predicate_name(*rule);
    if (non_nil_rules[name]++ == 0) order.push_back(name);
  }
  // A recursion that a call as a value closes (F(x) = F(x - 1)) is one to compilation, which
  // unfolds it from nil: without a rule that reads no member, every member is proven empty. The
  // recursion check sees only the cycles through bodies, and reports those.
  if (head_reads) {
    std::map<std::string, std::vector<std::string>, std::less<>> successors;
    for (std::size_t i = 0; i < rules.size(); ++i) {
      std::vector<std::string>& next = successors[parser::head_predicate_name(*rules[i])];
      for (const std::string& read : reads[i]) {
        if (non_nil_rules.contains(read)) next.push_back(read);
      }
    }
    for (auto& [_, next] : successors) {
      std::ranges::sort(next);
      next.erase(std::unique(next.begin(), next.end()), next.end());
    }
    const auto components = support::strongly_connected_components<std::string>(
        std::views::keys(successors),
        [&successors](const std::string& name) { return successors.at(name); });
    NameSet unfounded;
    for (const std::vector<std::string>& component : components) {
      const NameSet members(component.begin(), component.end());
      const std::vector<std::string>& own = successors.at(component.front());
      if (component.size() == 1 && std::ranges::find(own, component.front()) == own.end()) {
        continue;
      }
      // A cycle through bodies alone is the recursion check's.
      std::set<std::string> body_reads;
      for (std::size_t i = 0; i < rules.size(); ++i) {
        if (members.contains(parser::head_predicate_name(*rules[i]))) {
          if (const Json* body = rules[i]->find(keys::kBody)) {
            collect_body_predicates(*body, body_reads);
          }
        }
      }
      const bool through_bodies = std::ranges::any_of(
          component, [&](const std::string& member) { return body_reads.contains(member); });
      bool founded = through_bodies;
      for (std::size_t i = 0; i < rules.size() && !founded; ++i) {
        if (!members.contains(parser::head_predicate_name(*rules[i]))) continue;
        founded = std::ranges::none_of(
            reads[i], [&members](const std::string& read) { return members.contains(read); });
      }
      if (!founded) unfounded.insert(component.begin(), component.end());
    }
    for (const std::string& name : order) {
      if (unfounded.contains(name) && name.find('_') == std::string::npos) {
        errors.push_back({RecursionError::ProvenEmpty{name}});
      }
    }
  }
  if (!reads_nil) return errors;
  // The rules that read anything, by the names they read.
  std::map<std::string, std::vector<std::size_t>, std::less<>> readers;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    for (const std::string& read : reads[i]) readers[read].push_back(i);
  }
  const std::map<std::string, std::size_t, std::less<>> rule_counts = non_nil_rules;
  const NameSet empty = compiler::functors::proven_empty_from_nil(
      readers, std::move(non_nil_rules), rules.size(),
      [&rules](std::size_t i) { return std::string_view(parser::head_predicate_name(*rules[i])); });
  const NameSet intended = compiler::functors::nil_by_intent(
      std::span<const Json* const>(rules.data(), rules.size()), true);
  const std::size_t unfounded = errors.size();
  for (const std::string& name : order) {
    auto reported = [&errors, unfounded, &name] {
      return std::ranges::any_of(
          errors.begin(), errors.begin() + unfounded, [&name](const RecursionError& error) {
            return std::get<RecursionError::ProvenEmpty>(error.value).predicate == name;
          });
    };
    if (empty.contains(name) && name.find('_') == std::string::npos && !intended.contains(name) &&
        !reported()) {
      auto equations = equating.find(name);
      const bool by_equation =
          equations != equating.end() && equations->second == rule_counts.at(name);
      errors.push_back({RecursionError::ProvenEmpty{name, by_equation}});
    }
  }
  return errors;
}

namespace {

// "A", "A and B", "A, B and C".
std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t at = 0; at < items.size(); ++at) {
    if (at > 0) text += at + 1 == items.size() ? " and " : ", ";
    text += items[at];
  }
  return text;
}

}  // namespace

std::vector<std::string> check_recursion_depths(const std::vector<const Json*>& statements) {
  // The depths each predicate is given, in statement order; the last is the one taken. Depths
  // that are no depth are refused elsewhere.
  std::map<std::string, std::vector<std::int64_t>, std::less<>> given;
  for (const Json* statement : statements) {
    if (parser::head_predicate_name(*statement) != "@Recursive") continue;
    const FieldEntries entries = field_entries(statement->at(keys::kHead));
    if (entries.empty() || entries.size() > 2) continue;
    const Json* subject = entries[0].at(keys::kValue).find(keys::kExpression);
    const Json* literal = subject != nullptr ? subject->find(keys::kLiteral) : nullptr;
    const Json* predicate = literal != nullptr ? literal->find(keys::kThePredicate) : nullptr;
    if (predicate == nullptr) continue;
    // Without a depth, the default one.
    std::optional<std::int64_t> steps = compiler::functors::kDefaultDepth;
    if (entries.size() == 2) {
      const Json* depth = entries[1].at(keys::kValue).find(keys::kExpression);
      steps = depth != nullptr ? compiler::annotations::limit_number(*depth) : std::nullopt;
    }
    if (!steps || (*steps < 1 && *steps != -1)) continue;
    given[predicate->at(keys::kPredicateName).as_str()].push_back(*steps);
  }
  if (given.empty()) return {};
  // A recursion is unfolded to one depth: that of the first of its members by name that has one.
  compiler::functors::DependencyMap direct_args;
  for (const Json* statement : statements) {
    compiler::functors::add_direct_args(*statement,
                                        direct_args[parser::head_predicate_name(*statement)]);
  }
  const std::vector<NameSet> components = compiler::functors::recursive_components(direct_args);
  // Of a predicate that recurses, its last depth is taken; of any other, none.
  std::vector<std::string> warnings;
  for (const auto& [predicate, depths] : given) {
    if (std::ranges::all_of(depths, [&](std::int64_t depth) { return depth == depths.front(); }) ||
        std::ranges::none_of(
            components, [&](const NameSet& component) { return component.contains(predicate); })) {
      continue;
    }
    std::vector<std::string> written;
    for (std::int64_t depth : depths) written.push_back(std::to_string(depth));
    warnings.push_back(message("recursion_depth_restated",
                               {predicate, support::join(written, ", then "), written.back()}));
  }
  for (const NameSet& component : components) {
    std::vector<std::string> members;
    std::vector<std::string> depths;
    for (const std::string& member : component) {
      auto found = given.find(member);
      if (found == given.end()) continue;
      members.push_back(member);
      depths.push_back(std::to_string(found->second.back()) + " for " + member);
    }
    if (std::ranges::all_of(members, [&](const std::string& member) {
          return given.at(member).back() == given.at(members.front()).back();
        })) {
      continue;
    }
    warnings.push_back(
        message("recursion_depths_differ",
                {listed(members), listed(depths), std::to_string(given.at(members.front()).back()),
                 members.front()}));
  }
  return warnings;
}

}  // namespace quorvel::verifier::recursion
