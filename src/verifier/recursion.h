// The recursion checks: recursive components without a base case, rules that call their own
// predicate with their own arguments, and recursive predicates that no @Recursive names.
#pragma once

#include <set>
#include <string>
#include <variant>
#include <vector>

#include "parser/json.h"

namespace quorvel::verifier {

struct RecursionError {
  struct NoBaseCase {
    std::string predicate;
  };
  struct TrivialLoop {
    std::string predicate;
  };
  struct MissingRecursiveAnnotation {
    std::string predicate;
  };

  // Every rule reads nil, or a predicate so proven empty, and not by the program's intent.
  struct ProvenEmpty {
    std::string predicate;
    // Because each of its rules equates a value with nil (E(a: k), k == nil).
    bool by_equation = false;
  };

  std::variant<NoBaseCase, TrivialLoop, MissingRecursiveAnnotation, ProvenEmpty> value;

  [[nodiscard]] std::string text() const;
};

}  // namespace quorvel::verifier

namespace quorvel::verifier::recursion {

// The comparable form of one argument: a variable by its name, anything else by its whole tree
// (so expressions are equal only when they were also written alike).
struct ArgRepr {
  struct Var {
    std::string name;
  };
  std::variant<Var, const parser::Json*> value;

  friend bool operator==(const ArgRepr& left, const ArgRepr& right);
};

[[nodiscard]] ArgRepr expr_to_repr(const parser::Json& expression);
// The names a body calls directly, through disjunctions, and on the right of a unification.
void collect_body_predicates(const parser::Json& body, std::set<std::string>& names);
// Whether the body calls `predicate` with exactly `head_arguments`, by position.
[[nodiscard]] bool has_identical_self_call(const parser::Json& body, const std::string& predicate,
                                           const std::vector<ArgRepr>& head_arguments);

// No-base-case errors by component (members in component order), then trivial loops in rule order.
[[nodiscard]] std::vector<RecursionError> check_recursion(
    const std::vector<const parser::Json*>& rules);

// The predicates of no "_" in their name that compilation proves empty, as it does: each of
// whose rules reads (outside a predicate value, a combine or a satellite) "nil" or a predicate so
// proven, and that the program does not declare empty (a body of one call of nil, a column nil,
// or reading only such). In the order of their first rule.
[[nodiscard]] std::vector<RecursionError> check_nil_reads(
    const std::vector<const parser::Json*>& rules);

// One error for each recursive predicate (by its name without "_MultBodyAggAux") that no
// @Recursive statement names, in byte order.
[[nodiscard]] std::vector<RecursionError> check_unbounded_recursion(
    const std::vector<const parser::Json*>& statements,
    const std::vector<const parser::Json*>& rules);

// Warnings of depths given and not taken: a predicate given several depths, which takes the last;
// mutually recursive predicates given different ones, whose recursion takes the depth of the first
// of them by name.
[[nodiscard]] std::vector<std::string> check_recursion_depths(
    const std::vector<const parser::Json*>& statements);

}  // namespace quorvel::verifier::recursion
