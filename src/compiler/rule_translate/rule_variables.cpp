// The variable collectors of a rule. Every walk keeps a stack of pending nodes (its own
// or the shared walk's), so a rule nested hundreds of levels deep costs heap, not call stack.
#include "compiler/rule_translate/rule_variables.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/rule_translate/built_in_function_names.h"
#include "compiler/rule_translate/conjunct_extraction.h"
#include "compiler/rule_translate/expression_readers.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/walk.h"

namespace quorvel::compiler::rule_translate::vars {
namespace {

using parser::body_conjuncts;
using parser::Conjuncts;
using parser::disjunct_conjuncts;
using parser::disjuncts_of;
using parser::field_entries;
using parser::Json;

// A node the walk is about to read as an object: any other kind is the internal fault of
// Json::as_object.
void require_object(const Json& node) { static_cast<void>(node.as_object()); }

// The calls that the collectors treat as aggregating.
constexpr std::array<std::string_view, 8> kAggregatingCalls = {
    "Sum", "Min", "Max", "Avg", "List", "Count", "Array", "ArrayConcat"};

bool is_aggregating_call(std::string_view name) {
  for (std::string_view aggregate : kAggregatingCalls) {
    if (aggregate == name) return true;
  }
  return false;
}

void add_variable(const Json& variable, NameSet& set) {
  std::string name = variable.at(keys::kVarName).as_var_name();
  if (name != "_") set.insert(std::move(name));
}

// The expression of a field entry (its "value" holding "expression"), or none.
const Json* entry_expression(const Json& entry) {
  const Json* value = entry.find(keys::kValue);
  return value == nullptr ? nullptr : value->find(keys::kExpression);
}

enum class Walk : std::uint8_t { Expression, Record, Conjunct };

struct Task {
  Walk walk;
  const Json* node;
};

// The expression, record and conjunct walkers, which call one another.
void walk_all(Task start, NameSet& set) {
  std::vector<Task> stack{start};
  auto push = [&stack](Walk walk, const Json* node) {
    if (node != nullptr) stack.push_back({walk, node});
  };
  while (!stack.empty()) {
    Task task = stack.back();
    stack.pop_back();
    const Json& node = *task.node;
    switch (task.walk) {
      case Walk::Expression: {
        require_object(node);
        if (const Json* variable = node.find(keys::kVariable)) {
          add_variable(*variable, set);
        } else if (node.contains(keys::kLiteral)) {
          // A literal names no variable, also a list or record literal.
        } else if (const Json* call = node.find(keys::kCall)) {
          push(Walk::Record, call->find(keys::kRecord));
        } else if (const Json* aggregation = node.find(keys::kAggregation)) {
          push(Walk::Expression, aggregation->find(keys::kExpression));
        } else if (const Json* combine = node.find(keys::kCombine)) {
          // Pushed body first so the head's record is walked first.
          if (const Json* body = combine->find(keys::kBody)) {
            Conjuncts conjuncts = body_conjuncts(*body);
            for (auto it = conjuncts.rbegin(); it != conjuncts.rend(); ++it) {
              push(Walk::Conjunct, &*it);
            }
          }
          if (const Json* head = combine->find(keys::kHead)) {
            push(Walk::Record, head->find(keys::kRecord));
          }
        } else if (const Json* implication = node.find(keys::kImplication)) {
          push(Walk::Expression, implication->find(keys::kOtherwise));
          if (const Json* if_then = implication->find(keys::kIfThen)) {
            const Json::Array& branches = if_then->as_array();
            for (auto it = branches.rbegin(); it != branches.rend(); ++it) {
              push(Walk::Expression, it->find(keys::kConsequence));
              push(Walk::Expression, it->find(keys::kCondition));
            }
          }
        } else if (const Json* record = node.find(keys::kRecord)) {
          push(Walk::Record, record);
        }
        break;
      }
      case Walk::Record: {
        const Json* entries = node.find(keys::kFieldValue);
        if (entries == nullptr) break;
        const Json::Array& list = entries->as_array();
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
          push(Walk::Expression, entry_expression(*it));
        }
        break;
      }
      case Walk::Conjunct: {
        require_object(node);
        if (const Json* predicate = node.find(keys::kPredicate)) {
          push(Walk::Record, predicate->find(keys::kRecord));
        } else if (const Json* unification = node.find(keys::kUnification)) {
          push(Walk::Expression, unification->find(keys::kRightHandSide));
          push(Walk::Expression, unification->find(keys::kLeftHandSide));
        } else if (const Json* inclusion = node.find(keys::kInclusion)) {
          push(Walk::Expression, inclusion->find(keys::kList));
          push(Walk::Expression, inclusion->find(keys::kElement));
        } else if (const Json* disjunction = node.find(keys::kDisjunction)) {
          Conjuncts disjuncts = disjuncts_of(*disjunction);
          for (auto it = disjuncts.rbegin(); it != disjuncts.rend(); ++it) {
            Conjuncts conjuncts = disjunct_conjuncts(*it);
            for (auto c = conjuncts.rbegin(); c != conjuncts.rend(); ++c) {
              push(Walk::Conjunct, &*c);
            }
          }
        }
        break;
      }
    }
  }
}

// The expression and record walkers that stop at aggregations, aggregating calls, combines and
// if-then-else expressions.
void walk_excluding_aggregations(Task start, NameSet& set) {
  std::vector<Task> stack{start};
  while (!stack.empty()) {
    Task task = stack.back();
    stack.pop_back();
    const Json& node = *task.node;
    if (task.walk == Walk::Record) {
      const Json* entries = node.find(keys::kFieldValue);
      if (entries == nullptr) continue;
      const Json::Array& list = entries->as_array();
      for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (const Json* expression = entry_expression(*it)) {
          stack.push_back({Walk::Expression, expression});
        }
      }
      continue;
    }
    require_object(node);
    if (const Json* variable = node.find(keys::kVariable)) {
      add_variable(*variable, set);
    } else if (node.contains(keys::kLiteral)) {
      // A literal names no variable.
    } else if (const Json* call = node.find(keys::kCall)) {
      if (!is_aggregating_call(call->at(keys::kPredicateName).as_str())) {
        if (const Json* record = call->find(keys::kRecord)) stack.push_back({Walk::Record, record});
      }
    } else if (node.contains(keys::kAggregation)) {
      // What an aggregation reads is not bound by it.
    } else if (const Json* record = node.find(keys::kRecord)) {
      stack.push_back({Walk::Record, record});
    }
  }
}

// One disjunction whose disjuncts are being walked: each into `current`, then met into `meet`;
// when all are done `meet` goes into `target`.
struct DisjunctionFrame {
  Conjuncts disjuncts;
  NameSet* target;
  std::size_t next = 0;
  bool in_progress = false;
  bool first = true;
  NameSet meet;
  NameSet current;
};

// Adds what `conjuncts` bind to `target`; each disjunction among them becomes a frame.
void positive_conjuncts(Conjuncts conjuncts, NameSet& target,
                        std::vector<std::unique_ptr<DisjunctionFrame>>& frames) {
  for (const Json& conjunct : conjuncts) {
    require_object(conjunct);
    if (const Json* predicate = conjunct.find(keys::kPredicate)) {
      if (!is_constraint_predicate(predicate->at(keys::kPredicateName).as_str())) {
        collect_record_vars(predicate->find(keys::kRecord), target);
      }
    } else if (const Json* unification = conjunct.find(keys::kUnification)) {
      if (const Json* left = unification->find(keys::kLeftHandSide)) {
        collect_expr_vars_excluding_aggregations(*left, target);
      }
      if (const Json* right = unification->find(keys::kRightHandSide)) {
        collect_expr_vars_excluding_aggregations(*right, target);
      }
    } else if (const Json* inclusion = conjunct.find(keys::kInclusion)) {
      if (const Json* element = inclusion->find(keys::kElement)) {
        collect_expr_vars(*element, target);
      }
    } else if (const Json* disjunction = conjunct.find(keys::kDisjunction)) {
      Conjuncts disjuncts = disjuncts_of(*disjunction);
      if (disjuncts.empty()) continue;
      auto frame = std::make_unique<DisjunctionFrame>();
      frame->disjuncts = disjuncts;
      frame->target = &target;
      frames.push_back(std::move(frame));
    }
  }
}

// Walks `proposition` with `step` on each of its conjuncts, and on the conjuncts of every
// disjunct of its disjunctions, at any depth.
template <class Step>
void each_conjunct_through_disjunctions(const Json& proposition, Step step) {
  std::vector<Conjuncts> stack{body_conjuncts(proposition)};
  while (!stack.empty()) {
    Conjuncts conjuncts = stack.back();
    stack.pop_back();
    for (auto it = conjuncts.rbegin(); it != conjuncts.rend(); ++it) {
      const Json& conjunct = *it;
      require_object(conjunct);
      if (const Json* predicate = conjunct.find(keys::kPredicate)) {
        step(conjunct, *predicate);
      } else if (const Json* disjunction = conjunct.find(keys::kDisjunction)) {
        Conjuncts disjuncts = disjuncts_of(*disjunction);
        for (auto d = disjuncts.rbegin(); d != disjuncts.rend(); ++d) {
          stack.push_back(disjunct_conjuncts(*d));
        }
      }
    }
  }
}

// The variables inside aggregations of one expression, looking at this level only.
void collect_aggregation_vars_expr(const Json& expression, NameSet& set) {
  require_object(expression);
  if (const Json* aggregation = expression.find(keys::kAggregation)) {
    if (const Json* inner = aggregation->find(keys::kExpression)) collect_expr_vars(*inner, set);
  }
  if (const Json* call = expression.find(keys::kCall)) {
    if (is_aggregating_call(call->at(keys::kPredicateName).as_str())) {
      collect_record_vars(call->find(keys::kRecord), set);
    }
  }
}

void collect_aggregation_vars_body(const Json& proposition, NameSet& set) {
  std::vector<Conjuncts> stack{body_conjuncts(proposition)};
  while (!stack.empty()) {
    Conjuncts conjuncts = stack.back();
    stack.pop_back();
    for (const Json& conjunct : conjuncts) {
      require_object(conjunct);
      if (const Json* predicate = conjunct.find(keys::kPredicate)) {
        for (const Json& entry : field_entries(*predicate)) {
          require_object(entry);
          if (const Json* expression = entry_expression(entry)) {
            collect_aggregation_vars_expr(*expression, set);
          }
        }
      } else if (const Json* unification = conjunct.find(keys::kUnification)) {
        if (const Json* right = unification->find(keys::kRightHandSide)) {
          collect_aggregation_vars_expr(*right, set);
        }
        if (const Json* left = unification->find(keys::kLeftHandSide)) {
          collect_aggregation_vars_expr(*left, set);
        }
      } else if (const Json* disjunction = conjunct.find(keys::kDisjunction)) {
        for (const Json& disjunct : disjuncts_of(*disjunction)) {
          stack.push_back(disjunct_conjuncts(disjunct));
        }
      }
    }
  }
}

// The head's field list, or none when a key on the way is absent.
const Json::Array* head_fields(const Json& rule) {
  const Json* head = rule.find(keys::kHead);
  const Json* record = head == nullptr ? nullptr : head->find(keys::kRecord);
  const Json* entries = record == nullptr ? nullptr : record->find(keys::kFieldValue);
  return entries == nullptr ? nullptr : &entries->as_array();
}

bool is_value_field(const Json& entry) {
  const Json* field = entry.find(keys::kField);
  return field != nullptr && parser::is_value_column(*field);
}

Json null_literal() {
  Json::Object the_null;
  the_null.emplace(keys::kTheNull, Json("null"));
  Json::Object literal;
  literal.emplace(keys::kLiteral, Json(std::move(the_null)));
  return Json(std::move(literal));
}

// What a body gives a value by itself, with no caller: what its atoms read, and what its equations
// and inclusions give from that, each once the other side's variables all have values, until
// nothing more follows. An input `a` of `F(a) = e :- e == a + 1` gets none: the caller gives it.
// A call of a function of `functions` gives its arguments none either: it is written in place.
NameSet given_without_caller(const Json& body, const NameSet& functions) {
  NameSet given;
  std::vector<ValueSource> sources;
  auto equation = [&](const Json* left, const Json* right) {
    if (left == nullptr || right == nullptr) return;
    for (const auto& [pattern, other] : {std::pair{left, right}, std::pair{right, left}}) {
      collect_called_predicate_vars(*pattern, given, functions);
      ValueSource source;
      collect_pattern_vars(*pattern, source.targets);
      if (source.targets.empty()) continue;
      all_mentioned_variables_full(*other, source.needs, /*enter_combines=*/false,
                                   /*skip_root_variable=*/false);
      source.needs.erase("_");
      sources.push_back(std::move(source));
    }
  };
  for (const Json& conjunct : body_conjuncts(body)) {
    require_object(conjunct);
    if (const Json* predicate = conjunct.find(keys::kPredicate)) {
      const std::string& name = predicate->at(keys::kPredicateName).as_str();
      if (name == "=") {
        // The library's `=` is an equation of its two arguments.
        const Json* left = nullptr;
        const Json* right = nullptr;
        for (const Json& entry : field_entries(*predicate)) {
          const Json* field = entry.find(keys::kField);
          if (field == nullptr || !field->is_str()) continue;
          if (field->as_str() == "left") left = entry_expression(entry);
          if (field->as_str() == "right") right = entry_expression(entry);
        }
        equation(left, right);
      } else if (!is_constraint_predicate(name)) {
        collect_record_vars(predicate->find(keys::kRecord), given);
      }
    } else if (const Json* unification = conjunct.find(keys::kUnification)) {
      equation(unification->find(keys::kLeftHandSide), unification->find(keys::kRightHandSide));
    } else if (const Json* inclusion = conjunct.find(keys::kInclusion)) {
      const Json* element = inclusion->find(keys::kElement);
      const Json* list = inclusion->find(keys::kList);
      if (element == nullptr || list == nullptr) continue;
      collect_called_predicate_vars(*list, given, functions);
      ValueSource source;
      collect_pattern_vars(*element, source.targets);
      all_mentioned_variables_full(*list, source.needs, /*enter_combines=*/false,
                                   /*skip_root_variable=*/false);
      source.needs.erase("_");
      sources.push_back(std::move(source));
    } else if (conjunct.contains(keys::kDisjunction)) {
      // The rewrites leave none in a rule's own body; taken as the other collectors take it.
      collect_conjunct_vars(conjunct, given);
    }
  }
  give_values(sources, given);
  return given;
}

}  // namespace

void collect_pattern_vars(const Json& side, NameSet& set) {
  std::vector<const Json*> pending{&side};
  while (!pending.empty()) {
    const Json& pattern = *pending.back();
    pending.pop_back();
    if (const Json* variable = pattern.find(keys::kVariable)) {
      add_variable(*variable, set);
      continue;
    }
    if (pattern.find(keys::kRecord) == nullptr) continue;
    for (const Json& entry : field_entries(pattern)) {
      if (const Json* expression = entry_expression(entry)) pending.push_back(expression);
    }
  }
}

void collect_called_predicate_vars(const Json& tree, NameSet& set, const NameSet& functions) {
  const NameSet& built_in = built_in_function_names();
  parser::walk_objects(tree, [&](const Json& node) {
    if (node.contains(keys::kCombine)) return parser::Walk::Prune;
    const Json* call = node.find(keys::kCall);
    const Json* name =
        call != nullptr && call->is_object() ? call->find(keys::kPredicateName) : nullptr;
    if (name == nullptr || !name->is_str() || built_in.contains(name->as_str()) ||
        functions.contains(name->as_str())) {
      return parser::Walk::Descend;
    }
    NameSet arguments;
    all_mentioned_variables_full(*call, arguments, /*enter_combines=*/false,
                                 /*skip_root_variable=*/false);
    arguments.erase("_");
    set.merge(arguments);
    return parser::Walk::Prune;
  });
}

void give_values(std::span<const ValueSource> sources, NameSet& given) {
  // Each source waits on the names it still needs; a name given wakes the sources waiting on it.
  std::vector<std::size_t> missing(sources.size(), 0);
  std::map<std::string, std::vector<std::size_t>, std::less<>> waiting;
  std::vector<std::size_t> ready;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    for (const std::string& name : sources[i].needs) {
      if (given.contains(name)) continue;
      ++missing[i];
      waiting[name].push_back(i);
    }
    if (missing[i] == 0) ready.push_back(i);
  }
  while (!ready.empty()) {
    const std::size_t i = ready.back();
    ready.pop_back();
    for (const std::string& name : sources[i].targets) {
      if (!given.insert(name).second) continue;
      auto found = waiting.find(name);
      if (found == waiting.end()) continue;
      for (std::size_t reader : found->second) {
        if (--missing[reader] == 0) ready.push_back(reader);
      }
    }
  }
}

void collect_expr_vars(const Json& expression, NameSet& set) {
  walk_all({Walk::Expression, &expression}, set);
}

void collect_record_vars(const Json* record, NameSet& set) {
  if (record != nullptr) walk_all({Walk::Record, record}, set);
}

void collect_conjunct_vars(const Json& conjunct, NameSet& set) {
  walk_all({Walk::Conjunct, &conjunct}, set);
}

void collect_expr_vars_excluding_aggregations(const Json& expression, NameSet& set) {
  walk_excluding_aggregations({Walk::Expression, &expression}, set);
}

void collect_positive_vars(const Json& proposition, NameSet& set) {
  std::vector<std::unique_ptr<DisjunctionFrame>> frames;
  positive_conjuncts(body_conjuncts(proposition), set, frames);
  // Frames are taken from the top; a disjunct's own disjunctions stack above its frame and finish
  // before the disjunct is met into the others.
  while (!frames.empty()) {
    DisjunctionFrame& frame = *frames.back();
    if (frame.in_progress) {
      if (frame.first) {
        frame.meet = std::move(frame.current);
        frame.first = false;
      } else {
        std::erase_if(frame.meet,
                      [&frame](const std::string& name) { return !frame.current.contains(name); });
      }
      frame.current.clear();
      frame.in_progress = false;
    }
    if (frame.next < frame.disjuncts.size()) {
      frame.in_progress = true;
      const Json& disjunct = frame.disjuncts[frame.next++];
      positive_conjuncts(disjunct_conjuncts(disjunct), frame.current, frames);
      continue;
    }
    frame.target->merge(frame.meet);
    frames.pop_back();
  }
}

namespace {

// The variables of the negations among the conjuncts of `proposition` that must come from outside
// them. `nested` says whether a negation's own nested negations are looked into, one level:
// what they need from its body, and what that body does not bind, it needs from outside.
void negated_vars_of(const Json& proposition, NameSet& set, bool nested) {
  each_conjunct_through_disjunctions(proposition, [&set, nested](const Json&,
                                                                 const Json& predicate) {
    if (predicate.at(keys::kPredicateName).as_str() != "IsNull") return;
    for (const Json& entry : field_entries(predicate)) {
      require_object(entry);
      const Json* expression = entry_expression(entry);
      if (expression == nullptr) continue;
      const Json* combine = expression->find(keys::kCombine);
      if (combine == nullptr) continue;
      NameSet inner;
      collect_expr_vars(*expression, inner);
      NameSet bound;
      UseCounts uses;
      NameSet nested_needs;
      UseCounts nested_uses;
      if (const Json* body = combine->find(keys::kBody)) {
        collect_positive_vars(*body, bound);
        count_var_uses(*body, uses);
        if (nested) {
          negated_vars_of(*body, nested_needs, false);
          each_conjunct_through_disjunctions(*body, [&nested_uses](const Json&, const Json& inner) {
            if (inner.at(keys::kPredicateName).as_str() == "IsNull") {
              count_var_uses(inner, nested_uses);
            }
          });
        }
      }
      for (const std::string& name : inner) {
        auto count = uses.find(name);
        const std::size_t all = count == uses.end() ? 0 : count->second;
        auto found = nested_uses.find(name);
        const std::size_t in_nested = found == nested_uses.end() ? 0 : found->second;
        bool local = bound.contains(name) && all >= 2;
        // Met only inside the nested negations: needed when they need it and this body does
        // not bind it.
        if (in_nested > 0 && in_nested >= all) {
          local = !nested_needs.contains(name) || bound.contains(name);
        }
        if (!local) set.insert(name);
      }
    }
  });
}

}  // namespace

// A negation inside a negation (~(~(L(k:, c:), c < r))) keeps the variables its atoms bind; the
// nested ones are looked into one level deep, so that the walk stays linear in the rule.
void collect_negated_vars(const Json& proposition, NameSet& set) {
  negated_vars_of(proposition, set, true);
}

Json without_combines(const Json& value) {
  Json copy = value.clone();
  parser::walk_objects(copy, [](Json& node) {
    if (!node.contains(keys::kCombine)) return parser::Walk::Descend;
    node = null_literal();
    return parser::Walk::Prune;
  });
  return copy;
}

void count_var_uses(const Json& value, UseCounts& counts) {
  parser::walk_objects(value, [&counts](const Json& node) {
    const Json* variable = node.find(keys::kVariable);
    if (variable == nullptr || !variable->is_object()) return;
    if (const Json* name = variable->find(keys::kVarName)) ++counts[name->as_var_name()];
  });
}

NameSet head_vars(const Json& rule) {
  require_object(rule);
  NameSet set;
  const Json* head = rule.find(keys::kHead);
  const Json* record = head == nullptr ? nullptr : head->find(keys::kRecord);
  if (record != nullptr) {
    Json cut = without_combines(*record);
    collect_record_vars(&cut, set);
  }
  return set;
}

NameSet positive_vars(const Json& rule) {
  require_object(rule);
  NameSet set;
  if (const Json* body = rule.find(keys::kBody)) collect_positive_vars(*body, set);
  return set;
}

NameSet negated_vars(const Json& rule) {
  require_object(rule);
  NameSet set;
  if (const Json* body = rule.find(keys::kBody)) collect_negated_vars(*body, set);
  return set;
}

NameSet compared_vars(const Json& rule) {
  require_object(rule);
  NameSet set;
  const Json* body = rule.find(keys::kBody);
  if (body == nullptr) return set;
  each_conjunct_through_disjunctions(*body, [&set](const Json&, const Json& predicate) {
    const std::string& name = predicate.at(keys::kPredicateName).as_str();
    if (!is_constraint_predicate(name) || name == "IsNull") return;
    if (const Json* record = predicate.find(keys::kRecord)) {
      Json cut = without_combines(*record);
      collect_record_vars(&cut, set);
    }
  });
  return set;
}

NameSet aggregation_vars(const Json& rule) {
  require_object(rule);
  NameSet set;
  if (const Json* body = rule.find(keys::kBody)) collect_aggregation_vars_body(*body, set);
  if (const Json::Array* fields = head_fields(rule)) {
    for (const Json& entry : *fields) {
      require_object(entry);
      const Json* value = entry.find(keys::kValue);
      const Json* aggregation = value == nullptr ? nullptr : value->find(keys::kAggregation);
      const Json* expression =
          aggregation == nullptr ? nullptr : aggregation->find(keys::kExpression);
      if (expression != nullptr) collect_expr_vars(without_combines(*expression), set);
    }
  }
  return set;
}

NameSet function_input_vars(const Json& rule) {
  require_object(rule);
  NameSet set;
  const Json::Array* fields = head_fields(rule);
  if (fields == nullptr) return set;
  bool defines_value = false;
  for (const Json& entry : *fields) {
    require_object(entry);
    if (is_value_field(entry)) defines_value = true;
  }
  if (!defines_value) return set;
  for (const Json& entry : *fields) {
    if (is_value_field(entry)) continue;
    if (const Json* expression = entry_expression(entry)) collect_expr_vars(*expression, set);
  }
  return set;
}

NameSet free_function_inputs(const Json& rule, const NameSet& functions) {
  NameSet free = function_input_vars(rule);
  if (free.empty()) return free;
  const Json* body = rule.find(keys::kBody);
  if (body != nullptr) {
    const NameSet given = given_without_caller(*body, functions);
    std::erase_if(free, [&given](const std::string& name) { return given.contains(name); });
  }
  if (free.empty()) return free;
  const NameSet bound = positive_vars(rule);
  for (const std::string& name : head_vars(rule)) {
    if (!bound.contains(name) && !free.contains(name)) return {};
  }
  return free;
}

NameSet functions_of_arguments(std::span<const Json* const> rules) {
  // Only a rule that gives a value can be one, and it becomes one only once a function it calls
  // does: a function found wakes the rules that call it, and no other.
  std::vector<const Json*> candidates;
  for (const Json* rule : rules) {
    if (!function_input_vars(*rule).empty()) candidates.push_back(rule);
  }
  std::map<std::string, std::vector<std::size_t>, std::less<>> callers;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    parser::walk_objects(*candidates[i], [&](const Json& node) {
      const Json* call = node.find(keys::kCall);
      const Json* name =
          call != nullptr && call->is_object() ? call->find(keys::kPredicateName) : nullptr;
      if (name != nullptr && name->is_str()) {
        std::vector<std::size_t>& calling = callers[name->as_str()];
        if (calling.empty() || calling.back() != i) calling.push_back(i);
      }
      return parser::Walk::Descend;
    });
  }
  NameSet functions;
  std::vector<std::size_t> pending(candidates.size());
  for (std::size_t i = 0; i < pending.size(); ++i) pending[i] = pending.size() - 1 - i;
  while (!pending.empty()) {
    const Json& rule = *candidates[pending.back()];
    pending.pop_back();
    const std::string& name = parser::head_predicate_name(rule);
    if (functions.contains(name) || free_function_inputs(rule, functions).empty()) continue;
    functions.insert(name);
    if (auto calling = callers.find(name); calling != callers.end()) {
      pending.insert(pending.end(), calling->second.rbegin(), calling->second.rend());
    }
  }
  return functions;
}

}  // namespace quorvel::compiler::rule_translate::vars
