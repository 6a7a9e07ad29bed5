// The predicate-name walks over syntax trees, on the parser's one tree walk, and the re-parsing of
// generated text.
#include "compiler/functors/walkers.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "compiler/functors/generated_names.h"
#include "parser/keys.h"
#include "parser/program.h"
#include "parser/readers.h"
#include "parser/walk.h"

namespace quorvel::compiler::functors {

using parser::Json;

std::optional<std::int64_t> whole_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::expected<std::vector<Json>, CompileError> parse_rules(std::string_view program_text) {
  auto parsed = parser::parse_file(program_text, std::nullopt, {});
  if (!parsed) {
    return std::unexpected(
        CompileError("Failed to parse generated program: " + parsed.error().show_message()));
  }
  return parsed->at(keys::kRule).as_array();
}

namespace {

// The string under the node's "predicate_name", if the node is an object that has one.
const std::string* predicate_name_of(const Json& node) {
  if (!node.is_object()) return nullptr;
  const Json* name = node.find(keys::kPredicateName);
  return name != nullptr && name->is_str() ? &name->as_str() : nullptr;
}

// Whether the node is a literal of one text, number, boolean or null: nothing below it names a
// predicate, and facts are mostly made of them.
bool is_scalar_literal(const Json& node, std::string_view key) {
  if (key != keys::kLiteral || !node.is_object() || node.as_object().size() != 1) return false;
  const std::string_view kind = node.as_object().begin()->first.view();
  return kind == keys::kTheString || kind == keys::kTheNumber || kind == keys::kTheBool ||
         kind == keys::kTheNull;
}

}  // namespace

bool is_plain_record(const Json& tree) {
  if (!tree.is_object() || tree.as_object().size() != 1) return false;
  const Json* fields = tree.find(keys::kFieldValue);
  if (fields == nullptr || !fields->is_array()) return false;
  for (const Json& field : fields->as_array()) {
    if (!field.is_object()) return false;
    const Json* value = nullptr;
    for (const auto& [key, item] : field.as_object()) {
      if (key.view() == keys::kValue) {
        value = &item;
      } else if (key.view() != keys::kField || item.is_object() || item.is_array()) {
        return false;
      }
    }
    if (value == nullptr || !value->is_object() || value->as_object().size() != 1) return false;
    const Json* expression = value->find(keys::kExpression);
    if (expression == nullptr || !expression->is_object()) return false;
    const Json* literal = nullptr;
    for (const auto& [key, item] : expression->as_object()) {
      if (key.view() == keys::kLiteral) {
        literal = &item;
      } else if (key.view() != keys::kExpressionHeritage || !item.is_str()) {
        return false;
      }
    }
    if (literal == nullptr || !is_scalar_literal(*literal, keys::kLiteral)) return false;
  }
  return true;
}

NameSet extract_predicate_names_outside(const Json& tree, const NameSet& taboo_keys) {
  NameSet found;
  if (is_plain_record(tree)) return found;
  parser::walk(tree, [&](const Json& node, std::string_view key) {
    if (is_scalar_literal(node, key) || taboo_keys.contains(key)) return parser::Walk::Prune;
    if (const std::string* name = predicate_name_of(node)) found.insert(*name);
    return parser::Walk::Descend;
  });
  return found;
}

NameSet extract_predicate_names(const Json& tree) {
  return extract_predicate_names_outside(tree, {});
}

NameSet walk_with_taboo(const Json& tree, const NameSet& names, const NameSet& taboo_keys) {
  NameSet found = extract_predicate_names_outside(tree, taboo_keys);
  std::erase_if(found, [&names](const std::string& name) { return !names.contains(name); });
  return found;
}

void walk_replace_predicate(Json& tree, std::string_view old_name, std::string_view new_name) {
  parser::walk_objects(tree, [&](Json& object) {
    Json* name = object.find_mut(keys::kPredicateName);
    if (name != nullptr && name->is_str() && name->as_str() == old_name) *name = Json(new_name);
  });
}

void walk_rename_predicates(Json& tree,
                            const std::map<std::string, std::string, std::less<>>& renaming) {
  if (renaming.empty()) return;
  parser::walk_objects(tree, [&](Json& object) {
    Json* name = object.find_mut(keys::kPredicateName);
    if (name == nullptr || !name->is_str()) return;
    auto found = renaming.find(name->as_str());
    if (found != renaming.end()) *name = Json(found->second);
  });
}

}  // namespace quorvel::compiler::functors

namespace quorvel::compiler::functors {

namespace {

// The variable an expression is, if it is one.
const std::string* variable_of(const parser::Json& expression) {
  const parser::Json* variable = expression.find(keys::kVariable);
  const parser::Json* name = variable != nullptr ? variable->find(keys::kVarName) : nullptr;
  return name != nullptr && name->is_str() ? &name->as_str() : nullptr;
}

bool is_nil_literal(const parser::Json& expression) {
  const parser::Json* literal = expression.find(keys::kLiteral);
  const parser::Json* predicate = literal != nullptr ? literal->find(keys::kThePredicate) : nullptr;
  const parser::Json* name = predicate != nullptr ? predicate->find(keys::kPredicateName) : nullptr;
  return name != nullptr && name->is_str() && name->as_str() == "nil";
}

// Whether the conjunct gives a variable of the rule's head the value nil (k == nil, k = nil):
// the head then gives its column nil, as Z(k: nil) does.
bool binds_head_to_nil(const parser::Json& rule, const parser::Json& conjunct) {
  const parser::Json* left = nullptr;
  const parser::Json* right = nullptr;
  if (const parser::Json* unification = conjunct.find(keys::kUnification)) {
    left = unification->find(keys::kLeftHandSide);
    right = unification->find(keys::kRightHandSide);
  } else if (const parser::Json* predicate = conjunct.find(keys::kPredicate)) {
    const parser::Json* name = predicate->find(keys::kPredicateName);
    if (name == nullptr || !name->is_str() || name->as_str() != "=") return false;
    for (const parser::Json& entry : parser::field_entries(*predicate)) {
      const parser::Json& field = entry.at(keys::kField);
      const parser::Json* value = entry.find(keys::kValue);
      const parser::Json* expression = value != nullptr ? value->find(keys::kExpression) : nullptr;
      if (!field.is_str() || expression == nullptr) continue;
      if (field.as_str() == "left") left = expression;
      if (field.as_str() == "right") right = expression;
    }
  }
  if (left == nullptr || right == nullptr || !left->is_object() || !right->is_object()) {
    return false;
  }
  const std::string* variable = is_nil_literal(*right)  ? variable_of(*left)
                                : is_nil_literal(*left) ? variable_of(*right)
                                                        : nullptr;
  if (variable == nullptr) return false;
  const parser::Json* record = rule.at(keys::kHead).find(keys::kRecord);
  return record != nullptr && parser::any_object(*record, [variable](const parser::Json& node) {
           const std::string* named = variable_of(node);
           return named != nullptr && *named == *variable;
         });
}

// Whether the rule's body is one call of "nil", or, with `nil_values`, whether its head gives a
// column the value nil (Z(k: nil)), in the head or by a body that only binds its variables to nil
// (Z(k:) :- k == nil): the rule's SQL is then the statement of no rows.
bool declares_nil(const parser::Json& rule, bool nil_values) {
  if (nil_values) {
    const parser::Json* record = rule.at(keys::kHead).find(keys::kRecord);
    if (record != nullptr && parser::any_object(*record, [](const parser::Json& node) {
          const parser::Json* name = node.find(keys::kPredicateName);
          return name != nullptr && name->is_str() && name->as_str() == "nil";
        })) {
      return true;
    }
  }
  const parser::Json* body = rule.find(keys::kBody);
  if (body == nullptr) return false;
  const parser::Conjuncts conjuncts = parser::body_conjuncts(*body);
  if (nil_values && !conjuncts.empty() &&
      std::ranges::all_of(conjuncts, [&rule](const parser::Json& conjunct) {
        return binds_head_to_nil(rule, conjunct);
      })) {
    return true;
  }
  if (conjuncts.size() != 1) return false;
  const parser::Json* call = conjuncts.front().find(keys::kPredicate);
  const parser::Json* name = call == nullptr ? nullptr : call->find(keys::kPredicateName);
  return name != nullptr && name->is_str() && name->as_str() == "nil";
}

}  // namespace

NameSet proven_empty_from_nil(
    const std::map<std::string, std::vector<std::size_t>, std::less<>>& readers,
    std::map<std::string, std::size_t, std::less<>> rule_counts, std::size_t rule_count,
    const std::function<std::string_view(std::size_t)>& head_of) {
  NameSet empty{"nil"};
  std::vector<std::string> newly_empty{"nil"};
  std::vector<bool> reads_empty(rule_count, false);
  while (!newly_empty.empty()) {
    const std::string name = std::move(newly_empty.back());
    newly_empty.pop_back();
    auto found = readers.find(name);
    if (found == readers.end()) continue;
    for (std::size_t i : found->second) {
      if (reads_empty[i]) continue;
      reads_empty[i] = true;
      const std::string_view head = head_of(i);
      if (--rule_counts.find(head)->second == 0 && empty.emplace(head).second) {
        newly_empty.emplace_back(head);
      }
    }
  }
  return empty;
}

NameSet nil_by_intent(std::span<const parser::Json* const> rules, bool nil_values) {
  // Per head: whether every rule so far declares nil.
  std::map<std::string, bool, std::less<>> every;
  bool any = false;
  for (const parser::Json* rule : rules) {
    const std::string& head = parser::head_predicate_name(*rule);
    if (head.starts_with('@')) continue;
    const bool declared = declares_nil(*rule, nil_values) && !is_unfolded_name(head);
    any = any || declared;
    auto [found, first] = every.try_emplace(head, declared);
    if (!first) found->second = found->second && declared;
  }
  NameSet intended;
  if (!any) return intended;
  for (const auto& [head, declared] : every) {
    if (declared) intended.insert(head);
  }
  const NameSet taboo_keys{std::string(keys::kThePredicate), std::string(keys::kCombine),
                           std::string(keys::kSatellites)};
  // The predicates each rule reads, once; then the fixed point over them.
  std::vector<std::pair<const std::string*, NameSet>> reads;
  for (const parser::Json* rule : rules) {
    const std::string& head = parser::head_predicate_name(*rule);
    if (head.starts_with('@') || intended.contains(head)) continue;
    NameSet names;
    if (const parser::Json* body = rule->find(keys::kBody)) {
      names = extract_predicate_names_outside(*body, taboo_keys);
    }
    reads.emplace_back(&head, std::move(names));
  }
  // A step of an unfolded recursion reads nil where its recursion starts: with its other rules
  // reading a predicate declared with nil (the recursion's base), it is empty by that intent too.
  // One that reads nil alone is left to the nil removal, which reports a recursion without base.
  struct Reading {
    bool all_empty = true;
    bool reads_declared = false;
  };
  for (bool changed = true; changed;) {
    changed = false;
    std::map<std::string_view, Reading, std::less<>> readings;
    for (const auto& [head, names] : reads) {
      if (intended.contains(*head)) continue;
      const bool declared = std::ranges::any_of(
          names, [&intended](const std::string& name) { return intended.contains(name); });
      const bool starts = names.contains("nil") && is_unfolded_name(*head);
      Reading& reading = readings[*head];
      reading.all_empty = reading.all_empty && (declared || starts);
      reading.reads_declared = reading.reads_declared || declared;
    }
    for (const auto& [head, reading] : readings) {
      if (reading.all_empty && reading.reads_declared) {
        changed = intended.insert(std::string(head)).second || changed;
      }
    }
  }
  return intended;
}

}  // namespace quorvel::compiler::functors
