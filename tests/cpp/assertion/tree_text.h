// Statement trees and normal forms written as short texts, so table tests read like the language:
// «(-> (P x) (Q x))», «?x» for a rule variable, «~P(?x)» for a negated atom.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "assertion/normal_form.h"
#include "assertion/parse.h"

namespace quorvel::assertion::testing {

using parse::BinOp;
using parse::Expr;

// Indexes the table by the enumerator's value, so the entries must follow the order in which BinOp
// declares its operators; the first enumerator prints as "<->" and the last as "/".
inline std::string op_text(BinOp op) {
  static constexpr std::string_view kTexts[] = {"<->", "->", "or", "and", "=", "!=", "<",
                                                "<=",  ">",  ">=", "+",   "-", "*",  "/"};
  return std::string(kTexts[static_cast<int>(op)]);
}

inline std::string text(const Expr& expr);

// Joins the names with single spaces and no trailing space: {"x", "y"} gives "x y", and an empty
// list gives "".
inline std::string names_text(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : " ") + name;
  return out;
}

// Writes the tree as an s-expression with lowercase keywords: a quantifier lists its variables
// before a dot, as in (forall x y. body), and a binary node puts op_text's spelling first, as in
// (-> left right).
inline std::string text(const Expr& expr) {
  if (const auto* forall = std::get_if<Expr::Forall>(&expr.node)) {
    return "(forall " + names_text(forall->variables) + ". " + text(*forall->body) + ")";
  }
  if (const auto* exists = std::get_if<Expr::Exists>(&expr.node)) {
    return "(exists " + names_text(exists->variables) + ". " + text(*exists->body) + ")";
  }
  if (const auto* sum = std::get_if<Expr::Sum>(&expr.node)) {
    return "(sum " + names_text(sum->variables) + ". " + text(*sum->body) + ")";
  }
  if (const auto* negation = std::get_if<Expr::Not>(&expr.node)) {
    return "(not " + text(*negation->operand) + ")";
  }
  if (const auto* minus = std::get_if<Expr::Neg>(&expr.node)) {
    return "(neg " + text(*minus->operand) + ")";
  }
  if (const auto* binary = std::get_if<Expr::Binary>(&expr.node)) {
    return "(" + op_text(binary->op) + " " + text(*binary->left) + " " + text(*binary->right) + ")";
  }
  if (const auto* apply = std::get_if<Expr::Apply>(&expr.node)) {
    // An application without arguments prints as its bare name, so the name P and the call (P x)
    // read differently.
    if (apply->arguments.empty()) return apply->name;
    std::string out = "(" + apply->name;
    for (const Expr& argument : apply->arguments) out += " " + text(argument);
    return out + ")";
  }
  // A variable carries a "?" prefix, which tells it apart from an argument-less application; a
  // number prints its own text unchanged, so "007" stays "007".
  if (const auto* variable = std::get_if<Expr::Var>(&expr.node)) return "?" + variable->name;
  if (const auto* number = std::get_if<Expr::Number>(&expr.node)) return number->text;
  // Every other alternative has returned above, so the node is read as a string and wrapped in
  // double quotes; std::get throws std::bad_variant_access if it holds anything else.
  return "\"" + std::get<Expr::String>(expr.node).text + "\"";
}

inline std::string text(const translate::Nnf& formula);

inline std::string text(const translate::Lit& literal) {
  using translate::Lit;
  if (const auto* atom = std::get_if<Lit::Atom>(&literal.value)) {
    // Arguments are joined with ", " and no space follows the predicate name.
    std::string out = (atom->positive ? "" : "~") + atom->predicate + "(";
    for (std::size_t i = 0; i < atom->arguments.size(); ++i) {
      out += (i == 0 ? "" : ", ") + text(atom->arguments[i]);
    }
    return out + ")";
  }
  if (const auto* compare = std::get_if<Lit::Compare>(&literal.value)) {
    return text(compare->left) + " " + op_text(compare->op) + " " + text(compare->right);
  }
  // The only remaining alternative is a negated existential, printed with its bound variables in
  // brackets and its body as a normal form.
  const auto& none = std::get<Lit::NotExists>(literal.value);
  return "!exists[" + names_text(none.variables) + "](" + text(*none.body) + ")";
}

inline std::string text(const translate::Nnf& formula) {
  using translate::Nnf;
  if (const auto* literal = std::get_if<translate::Lit>(&formula.value)) return text(*literal);
  // A formula that is not a literal is read as And or Or; std::get throws if it is neither.
  // Members follow the keyword in order, so an empty conjunction prints as "(and)".
  const bool conjunction = std::holds_alternative<Nnf::And>(formula.value);
  const auto& members = conjunction ? std::get<Nnf::And>(formula.value).members
                                    : std::get<Nnf::Or>(formula.value).members;
  std::string out = conjunction ? "(and" : "(or";
  for (const Nnf& member : members) out += " " + text(member);
  return out + ")";
}

// Conjunctions in brackets, joined by " | ".
inline std::string text(const translate::Dnf& form) {
  // Each member of a conjunction is dereferenced, so none may be null; an empty form gives "" and
  // an empty conjunction gives "[]".
  std::string out;
  for (const translate::Conjunction& conjunction : form) {
    if (!out.empty()) out += " | ";
    out += "[";
    for (std::size_t i = 0; i < conjunction.size(); ++i) {
      out += (i == 0 ? "" : ", ") + text(*conjunction[i]);
    }
    out += "]";
  }
  return out;
}

inline std::string text(const translate::TranslateError& error) {
  using translate::TranslateError;
  // The prefix names the kind of failure, so a translate test compares a single string, such as
  // "missing: Zed Yak" for two unknown predicates.
  if (const auto* missing = std::get_if<TranslateError::Missing>(&error.value)) {
    return "missing: " + names_text(missing->predicates);
  }
  if (const auto* invalid = std::get_if<TranslateError::Invalid>(&error.value)) {
    return "invalid: " + invalid->message;
  }
  return "unsupported: " + std::get<TranslateError::Unsupported>(error.value).detail;
}

// The tree of a statement that must parse.
inline Expr parsed(std::string_view statement) {
  auto tree = parse::parse_statement(statement);
  // A parse failure marks the test failed without stopping it, and the number 0 is returned so the
  // caller still has a tree to work on.
  if (!tree) {
    ADD_FAILURE() << "does not parse: " << statement << ": " << tree.error();
    return Expr{Expr::Number{"0"}};
  }
  return std::move(*tree);
}

}  // namespace quorvel::assertion::testing
