// Counterexample rules: a statement becomes rules of the program's own language that define a
// predicate whose rows exist exactly where the statement is false. Each conjunction of the
// statement's negation is one way to fail and one rule; sums and quantified sub-formulas get
// auxiliary predicates of their own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "assertion/normal_form.h"
#include "assertion/parse.h"
#include "assertion/schema.h"

namespace quorvel::assertion::translate {

// The counterexample search of one statement.
struct Translation {
  std::string predicate;             // the generated predicate, as the caller named it
  std::vector<std::string> columns;  // its columns, or the single "violated"
  std::string rules;                 // the generated rules, one a line, no line feed at the end
};

// The rules of the counterexample predicate `predicate` for a statement as read, over the
// predicates of `schema`.
[[nodiscard]] Result<Translation> translate(const Expr& statement, const Schema& schema,
                                            std::string_view predicate);

// The name a rule variable stands for in the statement, as the user wrote it.
[[nodiscard]] std::string display(std::string_view rule_variable);

// A short text naming an expression in messages: the name of an application, "a comparison",
// "∀ ...", a number as written, ...
[[nodiscard]] std::string show(const Expr& expr);

}  // namespace quorvel::assertion::translate
