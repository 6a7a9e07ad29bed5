// The statement language of @Assert: tokens, the statement tree and its reader. A statement is a
// formula over quantifiers, connectives, comparisons, arithmetic, sums and predicates applied by
// juxtaposition («∀ x, P x → Q x»); which names are predicates is decided later, by resolution.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "assertion/box.h"

namespace quorvel::assertion::parse {

// Connectives (Iff .. And), comparisons (Eq .. Ge) and arithmetic (Add .. Div), in this order:
// callers test the ranges.
enum class BinOp : std::uint8_t {
  Iff,
  Implies,
  Or,
  And,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Add,
  Sub,
  Mul,
  Div
};

[[nodiscard]] constexpr bool is_connective(BinOp op) { return op <= BinOp::And; }
[[nodiscard]] constexpr bool is_comparison(BinOp op) { return op >= BinOp::Eq && op <= BinOp::Ge; }
[[nodiscard]] constexpr bool is_arithmetic(BinOp op) { return op >= BinOp::Add; }

struct Token {
  enum class Kind : std::uint8_t {
    Name,
    Number,
    String,
    Forall,
    Exists,
    Sum,
    Not,
    Op,
    LeftParen,
    RightParen,
    Comma,
    Colon,
    ElementOf,
  };
  Kind kind;
  std::string text;       // of a Name, a Number (as written) or a String (between the quotes)
  BinOp op = BinOp::Iff;  // of an Op

  // How messages name the token: "'P'", "\"text\"", "'∀'", "an operator", "','", ...
  [[nodiscard]] std::string describe() const;
};

// Each token with the index of its first character, counted in Unicode scalar values from 0.
using Tokens = std::vector<std::pair<Token, std::size_t>>;

// Why reading stopped, at a character index counted from 0.
struct ParseFailure {
  std::string message;
  std::size_t position;
};

// The statement tree; every node owns its children. The parser makes every bare name an Apply
// without arguments; Var is made by name resolution only.
struct Expr {
  struct Forall {
    std::vector<std::string> variables;
    Box<Expr> body;
  };
  struct Exists {
    std::vector<std::string> variables;
    Box<Expr> body;
  };
  struct Sum {
    std::vector<std::string> variables;
    Box<Expr> body;  // the summed expression
  };
  struct Not {
    Box<Expr> operand;
  };
  struct Neg {
    Box<Expr> operand;  // unary minus
  };
  struct Binary {
    BinOp op;
    Box<Expr> left;
    Box<Expr> right;
  };
  struct Apply {
    std::string name;
    std::vector<Expr> arguments;
  };
  struct Var {
    std::string name;
  };
  struct Number {
    std::string text;  // as written
  };
  struct String {
    std::string text;
  };

  std::variant<Forall, Exists, Sum, Not, Neg, Binary, Apply, Var, Number, String> node;
};

// The variables and body of a quantifier or a sum; none for any other node.
struct Binder {
  const std::vector<std::string>& variables;
  const Expr& body;
};
[[nodiscard]] std::optional<Binder> binder_of(const Expr& expr);

// The deepest a statement may nest, in tree levels and in levels of reading: deeper statements
// are refused instead of exhausting the stack of every walk that follows.
inline constexpr std::size_t kMaxNesting = 256;

[[nodiscard]] std::expected<Tokens, ParseFailure> tokenize(std::string_view text);

// The tree of one statement, which must use every token; a failure is "{message} (at character
// {n})" with n counted from 1.
[[nodiscard]] std::expected<Expr, std::string> parse_statement(std::string_view text);

}  // namespace quorvel::assertion::parse
