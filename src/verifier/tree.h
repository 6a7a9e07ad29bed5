// Shape requirements and readers that the verifier's walkers share over the syntax tree.
#pragma once

#include <span>

#include "parser/json.h"

namespace quorvel::verifier {

// A node the walk is about to read as an object: any other kind is the internal fault of
// Json::as_object.
inline void require_object(const parser::Json& node) { static_cast<void>(node.as_object()); }

using Conjuncts = std::span<const parser::Json>;

// The conjuncts of a rule's, a combine's or a negation's body: its "conjunction"'s "conjunct"
// list, or none when either key is absent.
[[nodiscard]] inline Conjuncts body_conjuncts(const parser::Json& body) {
  const parser::Json* conjunction = body.find("conjunction");
  const parser::Json* conjuncts = conjunction == nullptr ? nullptr : conjunction->find("conjunct");
  if (conjuncts == nullptr) return {};
  return conjuncts->as_array();
}

// The conjuncts of one alternative of a disjunction. The parser writes an alternative of several
// conjuncts as a conjunction and an alternative of one as that conjunct alone, so the single
// conjunct is read as a conjunction of one.
[[nodiscard]] inline Conjuncts disjunct_conjuncts(const parser::Json& disjunct) {
  if (disjunct.contains("conjunction")) return body_conjuncts(disjunct);
  return Conjuncts(&disjunct, 1);
}

// The alternatives of a "disjunction" value: its "disjunct" list, or none when absent.
[[nodiscard]] inline Conjuncts disjuncts_of(const parser::Json& disjunction) {
  const parser::Json* disjuncts = disjunction.find("disjunct");
  if (disjuncts == nullptr) return {};
  return disjuncts->as_array();
}

}  // namespace quorvel::verifier
