// Construction, types and display texts of constraint-graph nodes.
#include "compiler/type_inference/expression.h"

#include <algorithm>

#include "compiler/type_inference/built_in.h"
#include "compiler/type_inference/intersection.h"
#include "support/stack_guard.h"

namespace quorvel::compiler::type_inference {

// The record is moved into one shared block here; later copies of this node copy only the pointer.
Expression::SubscriptAddressing::SubscriptAddressing(std::string field, Type type,
                                                     Expression record)
    : field(std::move(field)),
      type(std::move(type)),
      record(std::make_shared<const Expression>(std::move(record))) {}

Type Expression::type() const {
  struct Visitor {
    Type operator()(const PredicateAddressing& node) const { return node.type; }
    Type operator()(const SubscriptAddressing& node) const { return node.type; }
    Type operator()(const Variable& node) const { return node.type; }
    Type operator()(const StringLiteral&) const { return Type::string(); }
    Type operator()(const NumberLiteral&) const { return Type::number(); }
    Type operator()(const BooleanLiteral&) const { return Type::boolean(); }
    Type operator()(const NullLiteral&) const { return Type::any(); }
    Type operator()(const ListLiteral& node) const { return node.type; }
    Type operator()(const RecordLiteral& node) const { return node.type; }
  };
  // Literals get their type from their kind alone; every other alternative returns its stored type
  // field.
  return std::visit(Visitor{}, node_);
}

void Expression::set_type(Type type) {
  std::visit(
      [&type](auto& node) {
        // Only alternatives with a type member are written. On a literal the call does nothing, so
        // a StringLiteral's type() stays string.
        if constexpr (requires { node.type; }) node.type = std::move(type);
      },
      node_);
}

std::string Expression::text() const {
  std::string out;
  append_text(out);
  return out;
}

void Expression::append_text(std::string& out) const {
  // append_text recurses once per level of nested subscripts and literals, so each call takes its
  // own StackLevel.
  const support::StackLevel stack_level;
  struct Visitor {
    std::string& out;
    void operator()(const PredicateAddressing& node) const {
      out += "PredicateAddressing(";
      out += node.predicate;
      out += '.';
      out += node.field;
      out += ')';
      // A rest of its own is told apart from every other call's, in edges too.
      if (node.own_rest) {
        out += '#';
        out += std::to_string(node.instance);
      }
    }
    void operator()(const SubscriptAddressing& node) const {
      // Nested subscripts chain without separators, as in
      // "SubscriptAddressingSubscriptAddressingVariable(r).a.b".
      out += "SubscriptAddressing";
      node.record->append_text(out);
      out += '.';
      out += node.field;
    }
    void operator()(const Variable& node) const {
      out += "Variable(";
      out += node.name;
      out += ')';
    }
    // Literals print only their kind, so all number literals share one text and one digest.
    void operator()(const StringLiteral&) const { out += "StringLiteral"; }
    void operator()(const NumberLiteral&) const { out += "NumberLiteral"; }
    void operator()(const BooleanLiteral&) const { out += "BooleanLiteral"; }
    void operator()(const NullLiteral&) const { out += "NullLiteral"; }
    void operator()(const ListLiteral& node) const {
      out += "ListLiteral[";
      for (std::size_t i = 0; i < node.elements.size(); ++i) {
        if (i > 0) out += ", ";
        node.elements[i].append_text(out);
      }
      out += ']';
    }
    void operator()(const RecordLiteral& node) const {
      out += "RecordLiteral(";
      for (std::size_t i = 0; i < node.fields.size(); ++i) {
        if (i > 0) out += ", ";
        out += node.fields[i].first;
        out += ": ";
        node.fields[i].second.append_text(out);
      }
      out += ')';
    }
  };
  std::visit(Visitor{out}, node_);
}

Expression list_literal(std::vector<Expression> elements) {
  // The lambda reads the elements by reference. The element type must therefore be computed here,
  // before the elements are moved into the node.
  Type element = list_literal_element(elements.size(),
                                      [&elements](std::size_t i) { return elements[i].type(); });
  Type type = Type::list(std::move(element));
  return Expression::ListLiteral{std::move(elements), std::move(type)};
}

Expression predicate_addressing(std::string predicate, std::string field, std::size_t instance,
                                bool built_in) {
  // Only built-ins look up a restriction. A column without one, and every column of other
  // predicates, starts as any; for example, the result of "+" starts as number.
  Type type =
      built_in ? built_in_restrictions(predicate, field).value_or(Type::any()) : Type::any();
  // own_rest is left false here.
  return Expression::PredicateAddressing{std::move(predicate), std::move(field), std::move(type),
                                         instance};
}

Expression subscript_addressing(Expression record, std::string field) {
  return Expression::SubscriptAddressing(std::move(field), Type::any(), std::move(record));
}

Expression record_literal(std::vector<std::pair<std::string, Expression>> fields) {
  // Sorting first makes the record type list its fields in the same sorted order, one per name, as
  // the literal's fields.
  sort_fields_keeping_last(fields);
  RecordFields types;
  types.reserve(fields.size());
  for (const auto& [name, expression] : fields) types.emplace_back(name, expression.type());
  // The false argument makes the record closed.
  Type type = Type::record(std::move(types), false);
  return Expression::RecordLiteral{std::move(fields), std::move(type)};
}

}  // namespace quorvel::compiler::type_inference
