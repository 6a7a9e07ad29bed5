/*
 * Checks a rule's text for a body whose top-level disjunction leaves `variable` without a value in
 * one alternative while another gives it one, and builds the warning sentence for that case. The
 * rule is split at its first ":-", the body is split on "|", and each alternative is parsed on its
 * own. `gives` and `mentions` then sort the alternatives. The sentence quotes the first
 * alternative that gives the variable a value and the first that never mentions it, shows the
 * fully bracketed reading, and may add a rewrite that brackets the disjunction.
 */
#include "parser/disjunction_trap.h"

#include <vector>

#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/traverse.h"
#include "parser/walk.h"

namespace quorvel::parser {
namespace {

// Searches every object node at any depth, so a variable that appears only inside a negation or an
// operator call still counts as mentioned.
bool mentions(const Json& tree, std::string_view variable) {
  return any_object(tree, [variable](const Json& node) {
    const Json* name = node.find(keys::kVarName);
    return name != nullptr && name->is_str() && name->as_str() == variable;
  });
}

// Whether a condition of the alternative can give `variable` a value: a call of a predicate
// (not an operator, not a negation), an equation or an inclusion that mentions it.
bool gives(const Json& alternative, std::string_view variable) {
  // A conjunction is judged condition by condition; any other alternative is judged as a single
  // condition.
  const Json* conjunction = alternative.find(keys::kConjunction);
  const Json* list = conjunction == nullptr ? nullptr : conjunction->find(keys::kConjunct);
  std::vector<const Json*> conditions;
  if (list != nullptr && list->is_array()) {
    for (const Json& condition : list->as_array()) conditions.push_back(&condition);
  } else {
    conditions.push_back(&alternative);
  }
  for (const Json* condition : conditions) {
    if (!condition->is_object()) continue;
    if (const Json* call = condition->find(keys::kPredicate)) {
      const Json* name = call->find(keys::kPredicateName);
      if (name == nullptr || !name->is_str() || name->as_str().empty()) continue;
      // Only names that begin with an ASCII capital count as predicate calls; operators, lowercase
      // names, IsNull and Constraint are skipped even when they mention the variable.
      const char first = name->as_str().front();
      if (first < 'A' || first > 'Z' || name->as_str() == "IsNull" ||
          name->as_str() == "Constraint") {
        continue;
      }
    } else if (!condition->contains(keys::kUnification) && !condition->contains(keys::kInclusion)) {
      continue;
    }
    if (mentions(*condition, variable)) return true;
  }
  return false;
}

// Concatenates pieces[from, to) with `separator` only between them, so from >= to yields an empty
// string.
std::string joined(const std::vector<SpanString>& pieces, std::size_t from, std::size_t to,
                   std::string_view separator) {
  std::string text;
  for (std::size_t index = from; index < to; ++index) {
    if (index > from) text += separator;
    text += pieces[index].view();
  }
  return text;
}

}  // namespace

std::optional<std::string> disjunction_trap(std::string_view rule_text, std::string_view variable) {
  // An empty variable name, or one written "_", is never reported.
  if (variable.empty() || variable == "_") return std::nullopt;
  const SpanString rule{std::string(rule_text)};
  auto sides = split_at_first(rule, ":-");
  // Either level of the result being empty means the text has no usable ":-" split, so nothing is
  // reported.
  if (!sides || !*sides) return std::nullopt;
  auto alternatives = split(sides->value().second, "|");
  // A body with a single alternative has no disjunction to misread.
  if (!alternatives || alternatives->size() < 2) return std::nullopt;
  std::optional<std::size_t> without;
  std::optional<std::size_t> with;
  for (std::size_t index = 0; index < alternatives->size(); ++index) {
    auto tree = parse_proposition((*alternatives)[index]);
    // One unparsable alternative abandons the whole check, as the header promises.
    if (!tree) return std::nullopt;
    // An alternative that mentions the variable without giving it a value, such as only in a
    // comparison, counts as neither `with` nor `without`.
    if (gives(*tree, variable)) {
      if (!with) with = index;
    } else if (!mentions(*tree, variable) && !without) {
      without = index;
    }
  }
  // For example, with `R(x) :- A(x), B(y) | C(y)` and x, alternative 0 gives x and alternative 1
  // never mentions it, so the reading is "(A(x), B(y)) | (C(y))".
  if (!with || !without) return std::nullopt;
  std::string reading;
  for (std::size_t index = 0; index < alternatives->size(); ++index) {
    if (index > 0) reading += " | ";
    reading += "(" + std::string((*alternatives)[index].view()) + ")";
  }
  std::string text = "Variable '" + std::string(variable) + "' gets no value in the alternative `" +
                     (*alternatives)[*without].to_string() +
                     "` of the body's disjunction, though `" + (*alternatives)[*with].to_string() +
                     "` gives it one: `|` binds more loosely than `,`, so the body reads as " +
                     reading + ".";
  // The reading most likely meant: the disjunction of the first alternative's last condition
  // with the others, after the conditions before it.
  auto conjuncts = split(alternatives->front(), ",");
  // In the same example, the conjuncts of alternative 0 are "A(x)" and "B(y)", so last is 1 and
  // the suggestion reads roughly "A(x), (B(y) | C(y))". A first alternative with one conjunct gets
  // no suggestion.
  if (conjuncts && conjuncts->size() >= 2) {
    const std::size_t last = conjuncts->size() - 1;
    text += " To make the disjunction one condition among the others, write it in brackets: " +
            joined(*conjuncts, 0, last, ", ") + ", (" + (*conjuncts)[last].to_string() + " | " +
            joined(*alternatives, 1, alternatives->size(), " | ") + ").";
  }
  return text;
}

}  // namespace quorvel::parser
