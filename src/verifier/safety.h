// The safety check: every variable a rule outputs, tests, negates or aggregates gets its values
// from the body; functions are not used as conditions; no disjunction stands inside a negation
// or a combine; aggregates are called only as aggregations.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "parser/json.h"

namespace quorvel::verifier {

struct SafetyError {
  struct UnboundHeadVariable {
    std::string rule_text;
    std::string variable;
  };
  struct UnboundTestedVariable {
    std::string rule_text;
    std::string variable;
  };
  struct UnsafeNegation {
    std::string rule_text;
    std::string variable;
  };
  struct UnsafeAggregation {
    std::string rule_text;
    std::string variable;
  };
  struct FunctionAsCondition {
    std::string rule_text;
    std::string function;
  };
  struct DisjunctionInside {
    std::string rule_text;
  };
  struct AggregateOutside {
    std::string rule_text;
    std::string aggregate;
  };
  struct UnboundEquationVariable {
    std::string rule_text;
    std::string variable;
  };
  // BitAnd, BitOr or BitXor called with two values: the engines' functions are aggregates.
  struct BitOperation {
    std::string rule_text;
    std::string function;
  };

  std::variant<UnboundHeadVariable, UnboundTestedVariable, UnsafeNegation, UnsafeAggregation,
               FunctionAsCondition, DisjunctionInside, AggregateOutside, UnboundEquationVariable,
               BitOperation>
      value;

  [[nodiscard]] std::string text() const;
};

}  // namespace quorvel::verifier

namespace quorvel::verifier::safety {

// The rule's "full_text", or "<unknown>" when it has none.
[[nodiscard]] std::string rule_text(const parser::Json& rule);

// The errors of the checks of one rule by itself: unbound head variables, unbound tested
// variables, unsafe negations, unsafe aggregations, in this order, each in byte order of names;
// then the variables that only equations would give a value and none can (`z` of `x == y + z`,
// `x` of `x == y` where neither has one), which the compiler refuses as unbound.
[[nodiscard]] std::vector<SafetyError> check_rule_safety(const parser::Json& rule);
// The same, leaving out the errors of a kind and variable in `given` and adding the others' to
// it: the rules that one statement's alternatives make share it, so that a variable one
// alternative leaves unbound is named once for the statement, not once for each alternative.
[[nodiscard]] std::vector<SafetyError> check_rule_safety(
    const parser::Json& rule, std::set<std::pair<std::size_t, std::string>>& given);

// The value variable of a function whose body only takes the value apart field by field
// (Arrow(left, right) = arrow :- left == arrow.arg, right == arrow.value). The safety check
// takes it as bound; compile binds it only where a call's other side gives the value.
[[nodiscard]] std::optional<std::string> value_built_field_by_field(const parser::Json& rule);

// The whole safety check over the program's rules (statements not headed by "@"): every rule's
// own errors, then functions used as conditions, disjunctions inside combines, and aggregates
// used outside an aggregation.
[[nodiscard]] std::vector<SafetyError> check_safety(const std::vector<const parser::Json*>& rules);

// Appends every condition (the value under "predicate") found in `body`, at any depth, in order.
void conditions(const parser::Json& body, std::vector<const parser::Json*>& found);

// Whether some combine in `node` has a disjunction among the conjuncts of its own body.
[[nodiscard]] bool has_disjunction_in_combine(const parser::Json& node);

}  // namespace quorvel::verifier::safety
