// `Expression`, a typed node of the constraint graph: a small copy of what a rule says (a column
// of a call, a variable, a field of a record, a literal). Its display text is its identity.
#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "compiler/type_inference/types.h"

namespace quorvel::compiler::type_inference {

class Expression {
 public:
  // One column of one call of a predicate or built-in; `instance` numbers the calls.
  struct PredicateAddressing {
    std::string predicate;
    std::string field;
    Type type;
    std::size_t instance = 0;
    // The rest of a call that leaves columns out (P(a:, ..r)): a record of its own, which no
    // other call shares, whatever columns that one leaves out.
    bool own_rest = false;
  };
  // A field of a record expression.
  struct SubscriptAddressing {
    std::string field;
    Type type;
    // Never null, and never changed: copies share it, so a chain of subscripts over a large
    // literal holds the literal once however often its nodes are copied.
    std::shared_ptr<const Expression> record;

    SubscriptAddressing(std::string field, Type type, Expression record);
  };
  struct Variable {
    std::string name;
    Type type;
  };
  // Literals keep no value: every string literal is the same node.
  struct StringLiteral {};
  struct NumberLiteral {};
  struct BooleanLiteral {};
  struct NullLiteral {};
  struct ListLiteral {
    std::vector<Expression> elements;
    Type type;
  };
  struct RecordLiteral {
    std::vector<std::pair<std::string, Expression>> fields;  // sorted by name, each name once
    Type type;
  };

  // In tag order.
  using Node = std::variant<PredicateAddressing, SubscriptAddressing, Variable, StringLiteral,
                            NumberLiteral, BooleanLiteral, NullLiteral, ListLiteral, RecordLiteral>;

  template <typename Alternative>
    requires std::constructible_from<Node, Alternative> &&
             (!std::same_as<std::remove_cvref_t<Alternative>, Expression>)
  Expression(Alternative&& node) : node_(std::forward<Alternative>(node)) {}

  [[nodiscard]] const Node& node() const { return node_; }
  // The alternative, or nullptr when the expression is another one.
  template <typename Alternative>
  [[nodiscard]] const Alternative* as() const {
    return std::get_if<Alternative>(&node_);
  }
  template <typename Alternative>
  [[nodiscard]] Alternative* as_mutable() {
    return std::get_if<Alternative>(&node_);
  }

  // The `type` field, or the fixed type of a literal (string, number, bool, any for null).
  [[nodiscard]] Type type() const;
  // Replaces the `type` field; literals keep their fixed type.
  void set_type(Type type);

  // "PredicateAddressing(P.col0)", "SubscriptAddressingVariable(r@1).a", "Variable(x@1)",
  // "StringLiteral", "ListLiteral[NumberLiteral, NullLiteral]", "RecordLiteral(a: StringLiteral)".
  // Types and call instances are not shown.
  [[nodiscard]] std::string text() const;
  void append_text(std::string& out) const;

 private:
  Node node_;
};

// A list literal whose type is a list of its first element's type, or of any when it is empty.
[[nodiscard]] Expression list_literal(std::vector<Expression> elements);

// The column `field` of call `instance` of `predicate`, starting from the built-in restriction of
// that column, or any.
[[nodiscard]] Expression predicate_addressing(std::string predicate, std::string field,
                                              std::size_t instance);

// The field `field` of `record`, of type any.
[[nodiscard]] Expression subscript_addressing(Expression record, std::string field);

// A record literal of the closed record type of its fields' types. Of two fields with one name
// the later wins.
[[nodiscard]] Expression record_literal(std::vector<std::pair<std::string, Expression>> fields);

}  // namespace quorvel::compiler::type_inference
