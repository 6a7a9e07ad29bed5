// Removal of the predicates proven empty: every rule of such a predicate uses "nil" or another
// empty predicate. Their rules move aside under "Nullified<name>" and their uses become "nil".
#include "compiler/functors/functors.h"

#include <algorithm>
#include <array>

#include "compiler/functors/walkers.h"
#include "parser/keys.h"

namespace quorvel::compiler::functors {

using parser::Json;

std::string proven_empty_message(std::string_view predicate) {
  return "Predicate " + std::string(predicate) +
         " was proven to be empty. Most likely initial base condition of recursion is missing, "
         "or flat recursion is not given enough steps.";
}

std::string nil_comparison_message(std::string_view predicate) {
  return "Predicate '" + std::string(predicate) +
         "' has no rows: its rule equates a value with nil, the empty predicate, which no value "
         "equals; IsNull(x) tests for a null.";
}

std::expected<void, CompileError> Functors::remove_rules_proven_to_be_nil() {
  // Emptiness starts at a use of "nil": a program without one keeps its rules and its index.
  if (auto users = users_.find("nil"); users == users_.end() || users->second.empty()) return {};
  // A predicate passed as a value, used in a combine or in a satellite makes no rule empty.
  constexpr std::array kTabooKeys{keys::kThePredicate, keys::kCombine, keys::kSatellites};
  const NameSet taboo_keys(kTabooKeys.begin(), kTabooKeys.end());
  // Only a predicate that reaches "nil" can be empty, and only the rules of such predicates can
  // read an empty one: the rest (facts among them) are not read at all.
  const NameSet reach = reaching("nil");
  // Each such rule is read once: the predicates it uses, and how many rules each head has.
  std::map<std::string, std::vector<std::size_t>, std::less<>> users;
  std::map<std::string, std::size_t, std::less<>> non_nil_rules;
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    const Json& rule = rules_[i];
    const Json& head = rule.at(keys::kHead);
    if (!reach.contains(head.at(keys::kPredicateName).as_str())) continue;
    NameSet names;
    if (const Json* body = rule.find(keys::kBody)) {
      names = extract_predicate_names_outside(*body, taboo_keys);
    }
    if (const Json* record = head.find(keys::kRecord)) {
      names.merge(extract_predicate_names_outside(*record, taboo_keys));
    }
    for (const std::string& name : names) users[name].push_back(i);
    non_nil_rules[head.at(keys::kPredicateName).as_str()] += 1;
  }
  const NameSet empty = proven_empty_from_nil(
      users, std::move(non_nil_rules), rules_.size(),
      [this](std::size_t i) { return std::string_view(parser::head_predicate_name(rules_[i])); });

  // A predicate declared with nil, and one that reads it, are empty as the program means them.
  NameSet intended;
  if (std::ranges::any_of(empty, [](const std::string& proven) {
        return proven != "nil" && proven.find('_') == std::string::npos;
      })) {
    std::vector<const Json*> statements;
    statements.reserve(rules_.size());
    for (const Json& rule : rules_) statements.push_back(&rule);
    intended = nil_by_intent(statements);
  }
  for (const std::string& proven : empty) {
    if (proven != "nil" && proven.find('_') == std::string::npos && !intended.contains(proven)) {
      return std::unexpected(CompileError(proven_empty_message(proven), proven));
    }
  }
  // Nothing proven empty: no rule changes, and the index stays as it is.
  if (empty.size() == 1) return {};
  // The rules of an empty predicate move aside, keeping their uses of it; every other use of
  // an empty predicate, outside annotations, reads "nil".
  NameMap to_nil;
  for (const std::string& proven : empty) {
    if (proven == "nil") continue;
    to_nil[proven] = "nil";
    nullified_.insert("Nullified" + proven);
  }
  for (Json& rule : rules_) {
    const std::string head = parser::head_predicate_name(rule);
    if (empty.contains(head)) {
      auto own = to_nil.extract(head);
      walk_rename_predicates(rule, to_nil);
      to_nil.insert(std::move(own));
      rule.at_mut(keys::kHead).set(keys::kPredicateName, Json("Nullified" + head));
    } else if (!head.starts_with('@')) {
      walk_rename_predicates(rule, to_nil);
    }
  }

  // Rebuilt whole: the dependency sets of every rewritten rule changed, not only those of one name.
  predicate_rules_.clear();
  defined_predicates_.clear();
  direct_args_.clear();
  users_.clear();
  read_name_lengths_.clear();
  args_.clear();
  args_entries_ = 0;
  args_mentions_.clear();
  annotation_index_ = {};
  indexed_rule_count_ = 0;
  update_structure(*empty.begin());
  return {};
}

}  // namespace quorvel::compiler::functors
