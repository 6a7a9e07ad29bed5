// The variable collectors of the safety check. Every walk keeps its own stack of pending nodes,
// so a rule nested hundreds of levels deep costs heap, not call stack.
#include "verifier/vars.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "compiler/rule_translate/conjunct_extraction.h"
#include "verifier/tree.h"

namespace quorvel::verifier::vars {
namespace {

using parser::Json;

// The calls that the collectors treat as aggregating.
constexpr std::array<std::string_view, 8> kAggregatingCalls = {
    "Sum", "Min", "Max", "Avg", "List", "Count", "Array", "ArrayConcat"};

// Exact, case-sensitive match against the eight names: "Sum" is aggregating, "sum" is not.
bool is_aggregating_call(std::string_view name) {
  for (std::string_view aggregate : kAggregatingCalls) {
    if (aggregate == name) return true;
  }
  return false;
}

// The lone underscore is never inserted, so every walker skips anonymous variables; any other
// name, such as "X", goes in as read.
void add_variable(const Json& variable, NameSet& set) {
  std::string name = variable.at("var_name").as_var_name();
  if (name != "_") set.insert(std::move(name));
}

// The expression of a field entry (its "value" holding "expression"), or none.
const Json* entry_expression(const Json& entry) {
  // A missing "value" gives null, which `push` drops and the other callers test for.
  const Json* value = entry.find("value");
  return value == nullptr ? nullptr : value->find("expression");
}

// Selects the case of `walk_all` that handles a node; `walk_excluding_aggregations` uses only
// Expression and Record.
enum class Walk : std::uint8_t { Expression, Record, Conjunct };

struct Task {
  Walk walk;
  const Json* node;
};

// The expression, record and conjunct walkers, which call one another.
void walk_all(Task start, NameSet& set) {
  // Children are pushed in reverse, so they come off the stack in document order.
  std::vector<Task> stack{start};
  // Drops null nodes, so an optional key's `find` result can be passed straight in.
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
        // The first key that matches wins: a node holding both "variable" and "call" counts only
        // as a variable.
        if (const Json* variable = node.find("variable")) {
          add_variable(*variable, set);
        } else if (node.contains("literal")) {
          // A literal names no variable, also a list or record literal.
        } else if (const Json* call = node.find("call")) {
          // Only the call's arguments are walked; its predicate_name is a function name, not a
          // variable. Aggregating calls are entered here too.
          push(Walk::Record, call->find("record"));
        } else if (const Json* aggregation = node.find("aggregation")) {
          push(Walk::Expression, aggregation->find("expression"));
        } else if (const Json* combine = node.find("combine")) {
          // Pushed body first so the head's record is walked first.
          if (const Json* body = combine->find("body")) {
            Conjuncts conjuncts = body_conjuncts(*body);
            // Reversed so the body's conjuncts come off first to last, after the head's record.
            for (auto it = conjuncts.rbegin(); it != conjuncts.rend(); ++it) {
              push(Walk::Conjunct, &*it);
            }
          }
          if (const Json* head = combine->find("head")) push(Walk::Record, head->find("record"));
        } else if (const Json* implication = node.find("implication")) {
          // Pushed first, so it is walked last. For branches b1 and b2 the order is b1 condition,
          // b1 consequence, b2 condition, b2 consequence, then otherwise.
          push(Walk::Expression, implication->find("otherwise"));
          if (const Json* if_then = implication->find("if_then")) {
            const Json::Array& branches = if_then->as_array();
            for (auto it = branches.rbegin(); it != branches.rend(); ++it) {
              push(Walk::Expression, it->find("consequence"));
              push(Walk::Expression, it->find("condition"));
            }
          }
        } else if (const Json* record = node.find("record")) {
          push(Walk::Record, record);
        }
        break;
      }
      case Walk::Record: {
        // A record without field_value adds nothing; an entry with no value or expression is
        // dropped by `push`.
        const Json* entries = node.find("field_value");
        if (entries == nullptr) break;
        const Json::Array& list = entries->as_array();
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
          push(Walk::Expression, entry_expression(*it));
        }
        break;
      }
      case Walk::Conjunct: {
        require_object(node);
        if (const Json* predicate = node.find("predicate")) {
          // A predicate's arguments are walked whatever its name, constraint predicates included.
          push(Walk::Record, predicate->find("record"));
        } else if (const Json* unification = node.find("unification")) {
          push(Walk::Expression, unification->find("right_hand_side"));
          push(Walk::Expression, unification->find("left_hand_side"));
        } else if (const Json* inclusion = node.find("inclusion")) {
          push(Walk::Expression, inclusion->find("list"));
          push(Walk::Expression, inclusion->find("element"));
        } else if (const Json* disjunction = node.find("disjunction")) {
          // Every conjunct of every disjunct feeds the same set, so disjuncts give the union of
          // their variables; `collect_positive_vars` takes the intersection instead.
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
    // A record is not checked with `require_object`, unlike an expression.
    if (task.walk == Walk::Record) {
      const Json* entries = node.find("field_value");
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
    if (const Json* variable = node.find("variable")) {
      add_variable(*variable, set);
    } else if (node.contains("literal")) {
      // A literal names no variable.
    } else if (const Json* call = node.find("call")) {
      // An aggregating call's arguments are not entered; any other call's record is. Nodes keyed
      // only by "combine" or "implication" match no branch and add nothing.
      if (!is_aggregating_call(call->at("predicate_name").as_str())) {
        if (const Json* record = call->find("record")) stack.push_back({Walk::Record, record});
      }
    } else if (node.contains("aggregation")) {
      // What an aggregation reads is not bound by it.
    } else if (const Json* record = node.find("record")) {
      stack.push_back({Walk::Record, record});
    }
  }
}

// One disjunction whose disjuncts are being walked: each into `current`, then met into `meet`;
// when all are done `meet` goes into `target`.
struct DisjunctionFrame {
  // Copied from `disjuncts_of` when the frame is made; `next` indexes into it.
  Conjuncts disjuncts;
  // Either the caller's set or the `current` of an enclosing frame. Frames are held by unique_ptr,
  // so this pointer stays valid when the frames vector grows.
  NameSet* target;
  std::size_t next = 0;
  // True while `current` holds a disjunct whose walk began but has not yet been met into `meet`.
  bool in_progress = false;
  // The first finished disjunct's set becomes `meet` outright; later ones only narrow it.
  bool first = true;
  NameSet meet;
  NameSet current;
};

// Adds what `conjuncts` bind to `target`; each disjunction among them becomes a frame.
void positive_conjuncts(Conjuncts conjuncts, NameSet& target,
                        std::vector<std::unique_ptr<DisjunctionFrame>>& frames) {
  // Constraint predicates bind nothing. Unifications bind both sides outside aggregations, and
  // inclusions bind only the element. Disjunctions are not walked here: each becomes a frame that
  // the caller's loop drives.
  for (const Json& conjunct : conjuncts) {
    require_object(conjunct);
    if (const Json* predicate = conjunct.find("predicate")) {
      if (!compiler::rule_translate::is_constraint_predicate(
              predicate->at("predicate_name").as_str())) {
        collect_record_vars(predicate->find("record"), target);
      }
    } else if (const Json* unification = conjunct.find("unification")) {
      if (const Json* left = unification->find("left_hand_side")) {
        collect_expr_vars_excluding_aggregations(*left, target);
      }
      if (const Json* right = unification->find("right_hand_side")) {
        collect_expr_vars_excluding_aggregations(*right, target);
      }
    } else if (const Json* inclusion = conjunct.find("inclusion")) {
      if (const Json* element = inclusion->find("element")) collect_expr_vars(*element, target);
    } else if (const Json* disjunction = conjunct.find("disjunction")) {
      Conjuncts disjuncts = disjuncts_of(*disjunction);
      // An empty disjunction gets no frame and binds nothing.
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
  // Only predicate and disjunction conjuncts are looked at; unifications and inclusions are
  // skipped. `step` is called last conjunct first, so callers must not depend on its order.
  std::vector<Conjuncts> stack{body_conjuncts(proposition)};
  while (!stack.empty()) {
    Conjuncts conjuncts = stack.back();
    stack.pop_back();
    for (auto it = conjuncts.rbegin(); it != conjuncts.rend(); ++it) {
      const Json& conjunct = *it;
      require_object(conjunct);
      if (const Json* predicate = conjunct.find("predicate")) {
        step(conjunct, *predicate);
      } else if (const Json* disjunction = conjunct.find("disjunction")) {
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
  // Looks at this node only: an aggregation nested inside a call's argument is not found. Both
  // tests run, so a node with both keys gives both sets. The aggregated expression is walked
  // whole, combines included.
  require_object(expression);
  if (const Json* aggregation = expression.find("aggregation")) {
    if (const Json* inner = aggregation->find("expression")) collect_expr_vars(*inner, set);
  }
  if (const Json* call = expression.find("call")) {
    if (is_aggregating_call(call->at("predicate_name").as_str())) {
      collect_record_vars(call->find("record"), set);
    }
  }
}

// Covers predicate arguments and both sides of unifications, through disjunctions at any depth;
// inclusions are not looked at.
void collect_aggregation_vars_body(const Json& proposition, NameSet& set) {
  std::vector<Conjuncts> stack{body_conjuncts(proposition)};
  while (!stack.empty()) {
    Conjuncts conjuncts = stack.back();
    stack.pop_back();
    for (const Json& conjunct : conjuncts) {
      require_object(conjunct);
      if (const Json* predicate = conjunct.find("predicate")) {
        const Json* record = predicate->find("record");
        const Json* entries = record == nullptr ? nullptr : record->find("field_value");
        if (entries == nullptr) continue;
        for (const Json& entry : entries->as_array()) {
          require_object(entry);
          if (const Json* expression = entry_expression(entry)) {
            collect_aggregation_vars_expr(*expression, set);
          }
        }
      } else if (const Json* unification = conjunct.find("unification")) {
        if (const Json* right = unification->find("right_hand_side")) {
          collect_aggregation_vars_expr(*right, set);
        }
        if (const Json* left = unification->find("left_hand_side")) {
          collect_aggregation_vars_expr(*left, set);
        }
      } else if (const Json* disjunction = conjunct.find("disjunction")) {
        for (const Json& disjunct : disjuncts_of(*disjunction)) {
          stack.push_back(disjunct_conjuncts(disjunct));
        }
      }
    }
  }
}

// The head's field list, or none when a key on the way is absent.
const Json::Array* head_fields(const Json& rule) {
  const Json* head = rule.find("head");
  const Json* record = head == nullptr ? nullptr : head->find("record");
  const Json* entries = record == nullptr ? nullptr : record->find("field_value");
  return entries == nullptr ? nullptr : &entries->as_array();
}

bool is_value_field(const Json& entry) {
  const Json* field = entry.find("field");
  // Positional fields, whose "field" is not a string, are never the value field.
  return field != nullptr && field->is_str() && field->as_str() == "pemora_value";
}

// Builds {"literal": {"the_null": "null"}}. The walkers' literal branch adds no variable for it,
// so it can replace a combine.
Json null_literal() {
  Json::Object the_null;
  the_null.emplace("the_null", Json("null"));
  Json::Object literal;
  literal.emplace("literal", Json(std::move(the_null)));
  return Json(std::move(literal));
}

}  // namespace

void collect_expr_vars(const Json& expression, NameSet& set) {
  walk_all({Walk::Expression, &expression}, set);
}

// A null record adds nothing.
void collect_record_vars(const Json* record, NameSet& set) {
  if (record != nullptr) walk_all({Walk::Record, record}, set);
}

void collect_conjunct_vars(const Json& conjunct, NameSet& set) {
  walk_all({Walk::Conjunct, &conjunct}, set);
}

void collect_expr_vars_excluding_aggregations(const Json& expression, NameSet& set) {
  walk_excluding_aggregations({Walk::Expression, &expression}, set);
}

// For the body `A(x), (B(x, y) | C(x, z))`, A adds x. The frame walks B into current {x, y}, which
// becomes meet. It then walks C into {x, z}, and meet narrows to {x}, which is merged into set; y
// and z are not bound.
void collect_positive_vars(const Json& proposition, NameSet& set) {
  std::vector<std::unique_ptr<DisjunctionFrame>> frames;
  positive_conjuncts(body_conjuncts(proposition), set, frames);
  // Frames are taken from the top; a disjunct's own disjunctions stack above its frame and finish
  // before the disjunct is met into the others.
  while (!frames.empty()) {
    // A reference to the heap frame, not to the vector slot, so `positive_conjuncts` pushing new
    // frames cannot invalidate it.
    DisjunctionFrame& frame = *frames.back();
    if (frame.in_progress) {
      if (frame.first) {
        frame.meet = std::move(frame.current);
        frame.first = false;
      } else {
        std::erase_if(frame.meet,
                      [&frame](const std::string& name) { return !frame.current.contains(name); });
      }
      // The moved-from set is left valid but unspecified; clearing it makes the next disjunct
      // start empty.
      frame.current.clear();
      frame.in_progress = false;
    }
    if (frame.next < frame.disjuncts.size()) {
      frame.in_progress = true;
      const Json& disjunct = frame.disjuncts[frame.next++];
      // Any disjunctions inside this disjunct push frames above this one; `continue` takes them
      // first.
      positive_conjuncts(disjunct_conjuncts(disjunct), frame.current, frames);
      continue;
    }
    // `merge` moves only names absent from the target; whatever stays in meet is dropped with the
    // frame.
    frame.target->merge(frame.meet);
    frames.pop_back();
  }
}

// Only arguments of IsNull that are combines count. A variable of such a combine is left out only
// if its body binds it and uses it at least twice. For example, y in the body `T(y), y > 0` is
// left out, but y bound only once by `T(y)` goes into the set.
void collect_negated_vars(const Json& proposition, NameSet& set) {
  each_conjunct_through_disjunctions(proposition, [&set](const Json&, const Json& predicate) {
    if (predicate.at("predicate_name").as_str() != "IsNull") return;
    const Json* record = predicate.find("record");
    const Json* entries = record == nullptr ? nullptr : record->find("field_value");
    if (entries == nullptr) return;
    for (const Json& entry : entries->as_array()) {
      require_object(entry);
      const Json* expression = entry_expression(entry);
      if (expression == nullptr) continue;
      const Json* combine = expression->find("combine");
      if (combine == nullptr) continue;
      NameSet inner;
      collect_expr_vars(*expression, inner);
      NameSet bound;
      UseCounts uses;
      if (const Json* body = combine->find("body")) {
        collect_positive_vars(*body, bound);
        // Counts cover the body only, not the combine's head.
        count_var_uses(*body, uses);
      }
      for (const std::string& name : inner) {
        auto count = uses.find(name);
        bool local = bound.contains(name) && count != uses.end() && count->second >= 2;
        if (!local) set.insert(name);
      }
    }
  });
}

// The input is left untouched; each object holding "combine" is replaced whole in the clone, and
// its children are never pushed.
Json without_combines(const Json& value) {
  Json copy = value.clone();
  std::vector<Json*> stack{&copy};
  while (!stack.empty()) {
    Json* node = stack.back();
    stack.pop_back();
    if (node->is_array()) {
      for (Json& element : node->as_array_mut()) stack.push_back(&element);
    } else if (node->is_object()) {
      if (node->contains("combine")) {
        *node = null_literal();
        continue;
      }
      for (auto& [key, element] : node->as_object_mut()) stack.push_back(&element);
    }
  }
  return copy;
}

// Visits every array and object, inside combines and aggregations too, and counts "_" as well;
// counts add to what `counts` already holds.
void count_var_uses(const Json& value, UseCounts& counts) {
  std::vector<const Json*> stack{&value};
  while (!stack.empty()) {
    const Json& node = *stack.back();
    stack.pop_back();
    if (node.is_array()) {
      for (const Json& element : node.as_array()) stack.push_back(&element);
    } else if (node.is_object()) {
      if (const Json* variable = node.find("variable")) {
        if (variable->is_object()) {
          if (const Json* name = variable->find("var_name")) ++counts[name->as_var_name()];
        }
      }
      for (const auto& [key, element] : node.as_object()) stack.push_back(&element);
    }
  }
}

// Head variables outside combines; variables inside head aggregations are included, because
// `walk_all` enters aggregations.
NameSet head_vars(const Json& rule) {
  require_object(rule);
  NameSet set;
  const Json* head = rule.find("head");
  const Json* record = head == nullptr ? nullptr : head->find("record");
  if (record != nullptr) {
    Json cut = without_combines(*record);
    collect_record_vars(&cut, set);
  }
  return set;
}

NameSet positive_vars(const Json& rule) {
  require_object(rule);
  NameSet set;
  if (const Json* body = rule.find("body")) collect_positive_vars(*body, set);
  return set;
}

NameSet negated_vars(const Json& rule) {
  require_object(rule);
  NameSet set;
  if (const Json* body = rule.find("body")) collect_negated_vars(*body, set);
  return set;
}

// Constraint predicates other than IsNull, found through disjunctions, with combines cut out of
// their arguments.
NameSet compared_vars(const Json& rule) {
  require_object(rule);
  NameSet set;
  const Json* body = rule.find("body");
  if (body == nullptr) return set;
  each_conjunct_through_disjunctions(*body, [&set](const Json&, const Json& predicate) {
    const std::string& name = predicate.at("predicate_name").as_str();
    if (!compiler::rule_translate::is_constraint_predicate(name) || name == "IsNull") return;
    if (const Json* record = predicate.find("record")) {
      Json cut = without_combines(*record);
      collect_record_vars(&cut, set);
    }
  });
  return set;
}

NameSet aggregation_vars(const Json& rule) {
  require_object(rule);
  NameSet set;
  if (const Json* body = rule.find("body")) collect_aggregation_vars_body(*body, set);
  if (const Json::Array* fields = head_fields(rule)) {
    for (const Json& entry : *fields) {
      require_object(entry);
      const Json* value = entry.find("value");
      // Only a field whose "value" holds "aggregation" directly counts; an aggregation nested
      // deeper in the field is not looked at here.
      const Json* aggregation = value == nullptr ? nullptr : value->find("aggregation");
      const Json* expression = aggregation == nullptr ? nullptr : aggregation->find("expression");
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
  // The first pass checks every entry with `require_object` before any variable is collected.
  for (const Json& entry : *fields) {
    require_object(entry);
    if (is_value_field(entry)) defines_value = true;
  }
  // A head without a pemora_value field has no function inputs.
  if (!defines_value) return set;
  for (const Json& entry : *fields) {
    if (is_value_field(entry)) continue;
    if (const Json* expression = entry_expression(entry)) collect_expr_vars(*expression, set);
  }
  return set;
}

// For the head `F(a, b, pemora_value: v)` with a and v bound, the inputs {a, b} narrow to {b},
// which is returned. If v were unbound too, v is neither bound nor an input, so the result is
// empty.
NameSet free_function_inputs(const Json& rule) {
  NameSet free = function_input_vars(rule);
  if (free.empty()) return free;
  const NameSet bound = positive_vars(rule);
  std::erase_if(free, [&bound](const std::string& name) { return bound.contains(name); });
  for (const std::string& name : head_vars(rule)) {
    if (!bound.contains(name) && !free.contains(name)) return {};
  }
  return free;
}

}  // namespace quorvel::verifier::vars
