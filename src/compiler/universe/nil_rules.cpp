/*
 * Decides whether a rule yields nothing because it touches the predicate "nil" or a predicate in a
 * given empty set. Otherwise it rewrites each `!=` against nil as a not-null test. `nil_step`
 * stores the verdict in the rewrite and changes constraints only for a rule not judged nil.
 * `contains_nil_predicate` is the one test behind every check, and it finds nil at any depth.
 */
#include "compiler/universe/nil_rules.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "compiler/rule_translate/expression_readers.h"
#include "compiler/universe/universe.h"
#include "parser/expression_builders.h"
#include "parser/keys.h"
#include "parser/walk.h"

namespace quorvel::compiler::universe {

using parser::Json;
using parser::make_record_field;
using support::NameSet;

namespace {

bool is_nil_name(const Json* name) {
  return name != nullptr && name->is_str() && name->as_str() == "nil";
}

// Whether the expression calls or names the predicate "nil" anywhere.
bool contains_nil_predicate(const Json& expression) {
  // A node matches if it calls a predicate named nil or names nil itself. `any_object` visits
  // every object node, so nil nested inside other calls still counts.
  return parser::any_object(expression, [](const Json& node) {
    if (const Json* call = node.find(keys::kCall)) {
      if (is_nil_name(call->as_object().contains(keys::kPredicateName)
                          ? &call->at(keys::kPredicateName)
                          : nullptr)) {
        return true;
      }
    }
    return is_nil_name(node.find(keys::kPredicateName));
  });
}

}  // namespace

// Only constraints that `equality_sides` reads as an equation are considered, and nil may sit
// anywhere in either side.
bool equates_with_nil(const rule_translate::RuleStructure& structure) {
  return std::ranges::any_of(structure.constraints, [](const Json& condition) {
    auto sides = rule_translate::equality_sides(condition);
    return sides &&
           (contains_nil_predicate(*sides->first) || contains_nil_predicate(*sides->second));
  });
}

// The checks run in order: tables named nil or in `empty`, then unnestings, then selected
// expressions, then equalities. The first hit returns true.
bool is_nil_rule(const rule_translate::RuleStructure& structure, const NameSet& empty) {
  for (const auto& [_, predicate] : structure.tables) {
    if (predicate == "nil" || empty.contains(predicate)) return true;
  }
  for (const auto& [_, expression] : structure.unnestings) {
    if (contains_nil_predicate(expression)) return true;
  }
  for (const auto& [_, expression] : structure.select) {
    if (contains_nil_predicate(expression)) return true;
  }
  return equates_with_nil(structure);
}

// This makes the same table and unnesting checks as `is_nil_rule`, but skips select and
// constraints. A rule that only selects or equates nil answers false.
bool reads_nil_otherwise(const rule_translate::RuleStructure& structure, const NameSet& empty) {
  for (const auto& [_, predicate] : structure.tables) {
    if (predicate == "nil" || empty.contains(predicate)) return true;
  }
  for (const auto& [_, expression] : structure.unnestings) {
    if (contains_nil_predicate(expression)) return true;
  }
  return false;
}

void unequal_to_nil_as_not_null(rule_translate::RuleStructure& structure) {
  for (Json& condition : structure.constraints) {
    const Json* call = condition.is_object() ? condition.find(keys::kCall) : nullptr;
    const Json* name = call != nullptr ? call->find(keys::kPredicateName) : nullptr;
    if (name == nullptr || !name->is_str() || name->as_str() != "!=") continue;
    const Json* record = call->find(keys::kRecord);
    const Json* fields = record != nullptr ? record->find(keys::kFieldValue) : nullptr;
    // Only a binary comparison with exactly two valued fields is rewritten.
    if (fields == nullptr || !fields->is_array() || fields->as_array().size() != 2) continue;
    const Json* sides[2] = {};
    for (std::size_t i = 0; i < 2; ++i) {
      const Json* value = fields->as_array()[i].find(keys::kValue);
      sides[i] = value != nullptr ? value->find(keys::kExpression) : nullptr;
    }
    if (sides[0] == nullptr || sides[1] == nullptr) continue;
    const bool nil[2] = {contains_nil_predicate(*sides[0]), contains_nil_predicate(*sides[1])};
    // Exactly one side must mention nil, so `nil != nil` and `x != y` stay as written.
    if (nil[0] == nil[1]) continue;
    Json::Array is_null;
    // For example, `x != nil` becomes `!(IsNull(x))`, with the non-nil side cloned as the single
    // argument keyed 0.
    is_null.push_back(make_record_field(Json(std::int64_t{0}), sides[nil[0] ? 1 : 0]->clone()));
    Json::Array negated;
    negated.push_back(
        make_record_field(Json(std::int64_t{0}), parser::make_call("IsNull", std::move(is_null))));
    condition = parser::make_call("!", std::move(negated));
  }
}

void nil_step(RuleRewrite& rewrite) {
  // A table of a predicate empty by intent has none of its columns (a combine still reads it).
  rewrite.nil = is_nil_rule(rewrite.structure, rewrite.program.nil_by_intent());
  if (!rewrite.nil) unequal_to_nil_as_not_null(rewrite.structure);
}

}  // namespace quorvel::compiler::universe
