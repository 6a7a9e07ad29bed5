// Between reading a statement and writing its counterexample rules: which predicates are missing,
// which names are variables (resolution), and the statement's negation as a disjunction of
// conjunctions of literals, each conjunction one way for the statement to fail.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "assertion/box.h"
#include "assertion/parse.h"
#include "assertion/schema.h"

namespace quorvel::assertion::translate {

using parse::BinOp;
using parse::Expr;

// Why a statement gets no counterexample rules: it names predicates the program does not define
// yet (pending), it is wrong (invalid), or it is well formed but no query can test it.
struct TranslateError {
  struct Missing {
    std::vector<std::string> predicates;
  };
  struct Invalid {
    std::string message;
  };
  struct Unsupported {
    std::string detail;
  };
  std::variant<Missing, Invalid, Unsupported> value;
};

template <class T>
using Result = std::expected<T, TranslateError>;

// The predicates that the statement names (capitalised, unbound) and the schema lacks, in order
// of first appearance.
[[nodiscard]] std::vector<std::string> collect_missing(const Expr& statement, const Schema& schema);

// Whether a name denotes a predicate: its first character is an ASCII capital, or from U+00C0 on
// an upper-case letter.
[[nodiscard]] bool is_predicate_name(std::string_view name);

// The rule variable for a statement name. Distinct names give distinct variables, and none equals
// a variable the rules generate: a plain name (lower-case ASCII letters, digits and single
// underscores, a letter first, not "x_..." nor a value word) stays; any other becomes "v__"
// followed by the name with "_" written "__", "'" written "_p", and every other character but
// lower-case ASCII letters and digits written "_u", its hexadecimal code point, "_".
[[nodiscard]] std::string variable_name(std::string_view name);

// The statement name a rule variable stands for, as the user wrote it: the inverse of
// variable_name, also for a quantifier variable "q{n}__{name}". Any other text stays as it is.
[[nodiscard]] std::string statement_name(std::string_view rule_variable);

// Statement names to rule variables. Quantifier variables get distinct names "q{n}__{name}";
// unbound lower-case names are free variables, recorded in order of first use.
struct Resolver {
  std::vector<std::pair<std::string, std::string>> scope;  // innermost binding last
  std::vector<std::string> free;
  std::size_t counter = 0;

  [[nodiscard]] Result<std::pair<std::vector<std::string>, Expr>> bind(
      const std::vector<std::string>& names, const Expr& body);
  [[nodiscard]] Result<Expr> resolve(const Expr& expr);
};

struct Nnf;

struct Lit {
  struct Atom {
    std::string predicate;
    std::vector<Expr> arguments;
    bool positive;
  };
  // A comparison (Eq .. Ge). An expression that stands where a formula belongs is a Compare of
  // that expression with itself under BinOp::Add, refused when rules are written.
  struct Compare {
    Expr left;
    Expr right;
    BinOp op;
  };
  // True for given values of `variables` when no values of the body's other variables make the
  // body true.
  struct NotExists {
    std::vector<std::string> variables;
    Box<Nnf> body;
  };
  std::variant<Atom, Compare, NotExists> value;
};

// A formula in negation normal form.
struct Nnf {
  struct And {
    std::vector<Nnf> members;
  };
  struct Or {
    std::vector<Nnf> members;
  };
  std::variant<Lit, And, Or> value;
};

// The literals of one conjunction, in order. They stay in the normal form they were taken from,
// which must outlive the conjunction: a literal that several conjunctions share is not copied.
using Conjunction = std::vector<const Lit*>;
// Order matters: it is the order of the rules written and of their literals.
using Dnf = std::vector<Conjunction>;

// The most conjunctions one normal form may have.
inline constexpr std::size_t kMaxAlternatives = 64;

// The statement (negated when `negate`) in negation normal form. Each "↔" doubles both of its
// sides, so the work is bounded: a statement that needs more is refused as having too many
// alternatives, which it has.
[[nodiscard]] Result<Nnf> nnf(const Expr& expr, bool negate);

// The disjunctive normal form, whose literals point into `formula`; more than kMaxAlternatives
// conjunctions is refused.
[[nodiscard]] Result<Dnf> dnf(const Nnf& formula);

// The Var names that occur in `expr` and are not bound inside it, in order of first occurrence.
[[nodiscard]] std::vector<std::string> free_vars(const Expr& expr);

// A predicate column whose values `variable` can range over: where it is an argument of a
// predicate used as a value (applied to one argument fewer than its columns).
[[nodiscard]] std::optional<std::pair<std::string, std::string>> domain_of(
    const Lit& literal, std::string_view variable, const Schema& schema);

}  // namespace quorvel::assertion::translate
