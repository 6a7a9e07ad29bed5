// Removal of the predicates proven empty: every rule of such a predicate uses "nil" or another
// empty predicate. Their rules move aside under "Nullified<name>" and their uses become "nil".
#include "compiler/functors/functors.h"

namespace quorvel::compiler::functors {

using parser::Json;

std::expected<void, CompileError> Functors::remove_rules_proven_to_be_nil() {
  // A predicate passed as a value, used in a combine or in a satellite makes no rule empty.
  const NameSet taboo_keys{"the_predicate", "combine", "satellites"};
  NameSet heads;
  for (const Json& rule : rules_) {
    if (rule.contains("head")) heads.insert(head_name(rule));
  }
  NameSet empty{"nil"};
  while (true) {
    std::map<std::string, std::size_t, std::less<>> non_nil_rules;
    for (const Json& rule : rules_) {
      const Json& head = rule.at("head");
      bool uses_empty = false;
      if (const Json* body = rule.find("body")) {
        uses_empty = !walk_with_taboo(*body, empty, taboo_keys).empty();
      }
      if (const Json* record = head.find("record"); !uses_empty && record != nullptr) {
        uses_empty = !walk_with_taboo(*record, empty, taboo_keys).empty();
      }
      non_nil_rules[head.at("predicate_name").as_str()] += uses_empty ? 0 : 1;
    }
    bool grew = false;
    for (const std::string& head : heads) {
      auto count = non_nil_rules.find(head);
      if (count != non_nil_rules.end() && count->second == 0 && empty.insert(head).second) {
        grew = true;
      }
    }
    if (!grew) break;
  }

  for (const std::string& proven : empty) {
    if (proven == "nil") continue;
    for (Json& rule : rules_) {
      const std::string head = head_name(rule);
      if (head == proven) {
        rule.at_mut("head").set("predicate_name", Json("Nullified" + proven));
      } else if (!head.starts_with('@')) {
        walk_replace_predicate(rule, proven, "nil");
      }
    }
    if (proven.find('_') == std::string::npos) {
      return std::unexpected(CompileError(
          "Predicate " + proven +
              " was proven to be empty. Most likely initial base condition of recursion is "
              "missing, or flat recursion is not given enough steps.",
          proven));
    }
  }

  // Rebuilt whole: the dependency sets of every rewritten rule changed, not only those of one name.
  predicate_rules_.clear();
  defined_predicates_.clear();
  direct_args_.clear();
  args_.clear();
  indexed_rule_count_ = 0;
  update_structure(*empty.begin());
  return {};
}

}  // namespace quorvel::compiler::functors
