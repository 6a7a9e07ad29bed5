// The contradiction check: a rule whose comparisons of variables and constants no row can
// satisfy (x < 5 with x > 7, x == 1 with x != 1) gives no row; each is a warning.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "parser/json.h"
#include "verifier/tree.h"

namespace quorvel::verifier::contradiction {

// One side of a comparison. Two terms are the same when they are of the same kind with the same
// text; a number's text is its canonical one, so 1, 1.0 and 1e0 are one term.
struct Term {
  struct Var {
    std::string name;
  };
  struct Num {
    std::string text;
    double value = 0;
  };
  struct Str {
    std::string text;
  };
  std::variant<Var, Num, Str> value;

  friend bool operator==(const Term& left, const Term& right);
};

struct Comparison {
  Term left;
  std::string operation;  // "<", ">", "<=", ">=", "==" or "!="
  Term right;
  std::string condition;  // as written: "x < 5"
};

// A variable, a number or a string; nothing for any other expression.
[[nodiscard]] std::optional<Term> term(const parser::Json& expression);

// The comparisons among a body's top-level conjuncts, in order: unifications and the six
// comparison operators whose two sides are terms.
[[nodiscard]] std::vector<Comparison> comparisons(Conjuncts conjuncts);

// One warning for each written rule whose comparisons contradict each other; a rule that the
// parser split into alternatives only when every alternative does.
[[nodiscard]] std::vector<std::string> check_contradictions(
    const std::vector<const parser::Json*>& rules);

}  // namespace quorvel::verifier::contradiction
