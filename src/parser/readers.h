// Readers of the tree's shapes that several subsystems share: the fields of a head or a call, the
// conjuncts of a body or of an alternative, the alternatives of a disjunction, and the predicate an
// argument names by literal.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "parser/json.h"
#include "parser/keys.h"

namespace quorvel::parser {

using Conjuncts = std::span<const Json>;
using FieldEntries = std::span<const Json>;

// The field entries of a head or a call: its "record"'s "field_value" list, or none when either
// key is absent.
[[nodiscard]] inline FieldEntries field_entries(const Json& head_or_call) {
  const Json* record = head_or_call.find(keys::kRecord);
  const Json* entries = record == nullptr ? nullptr : record->find(keys::kFieldValue);
  if (entries == nullptr) return {};
  return entries->as_array();
}

// The conjuncts of a rule's, a combine's or a negation's body: its "conjunction"'s "conjunct"
// list, or none when either key is absent.
[[nodiscard]] inline Conjuncts body_conjuncts(const Json& body) {
  const Json* conjunction = body.find(keys::kConjunction);
  const Json* conjuncts = conjunction == nullptr ? nullptr : conjunction->find(keys::kConjunct);
  if (conjuncts == nullptr) return {};
  return conjuncts->as_array();
}

// The conjuncts of one alternative of a disjunction. The parser writes an alternative of several
// conjuncts as a conjunction and an alternative of one as that conjunct alone, so the single
// conjunct is read as a conjunction of one.
[[nodiscard]] inline Conjuncts disjunct_conjuncts(const Json& disjunct) {
  if (disjunct.contains(keys::kConjunction)) return body_conjuncts(disjunct);
  return Conjuncts(&disjunct, 1);
}

// The alternatives of a "disjunction" value: its "disjunct" list, or none when absent.
[[nodiscard]] inline Conjuncts disjuncts_of(const Json& disjunction) {
  const Json* disjuncts = disjunction.find(keys::kDisjunct);
  if (disjuncts == nullptr) return {};
  return disjuncts->as_array();
}

// The predicate a statement's head names: its "head"'s "predicate_name". A statement without
// them is a shape the parser never makes, an internal fault.
[[nodiscard]] inline const std::string& head_predicate_name(const Json& statement) {
  return statement.at(keys::kHead).at(keys::kPredicateName).as_str();
}

// The same for a tree of any shape: null where it is no object with a head naming a predicate.
[[nodiscard]] inline const std::string* find_head_predicate_name(const Json& statement) {
  if (!statement.is_object()) return nullptr;
  const Json* head = statement.find(keys::kHead);
  if (head == nullptr || !head->is_object()) return nullptr;
  const Json* name = head->find(keys::kPredicateName);
  return name != nullptr && name->is_str() ? &name->as_str() : nullptr;
}

// The text of a statement as the program states it, for the errors that name it; `absent` where
// the statement carries none.
[[nodiscard]] inline std::string full_text(const Json& statement, std::string_view absent = {}) {
  const Json* text = statement.is_object() ? statement.find(keys::kFullText) : nullptr;
  return text != nullptr && text->is_str() ? text->as_str() : std::string(absent);
}

// The predicate a conjunct calls (its "predicate"'s "predicate_name"), a table or a condition;
// null for any other conjunct.
[[nodiscard]] inline const std::string* called_predicate_name(const Json& conjunct) {
  const Json* call = conjunct.is_object() ? conjunct.find(keys::kPredicate) : nullptr;
  const Json* name =
      call != nullptr && call->is_object() ? call->find(keys::kPredicateName) : nullptr;
  return name != nullptr && name->is_str() ? &name->as_str() : nullptr;
}

// The text of a number literal as written (its "literal"'s "the_number"'s "number"); null for
// any other expression.
[[nodiscard]] inline const std::string* number_literal_text(const Json& expression) {
  const Json* literal = expression.is_object() ? expression.find(keys::kLiteral) : nullptr;
  const Json* number =
      literal != nullptr && literal->is_object() ? literal->find(keys::kTheNumber) : nullptr;
  const Json* text =
      number != nullptr && number->is_object() ? number->find(keys::kNumber) : nullptr;
  return text != nullptr && text->is_str() ? &text->as_str() : nullptr;
}

// Whether a number literal is a whole number written past the largest signed 64-bit one (an
// optional "+", then decimal digits): a count no table can hold, which the readers of counts
// tell apart from a value that is no count at all.
[[nodiscard]] inline bool is_count_past_range(const Json& expression) {
  const std::string* text = number_literal_text(expression);
  if (text == nullptr) return false;
  std::string_view digits = *text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  constexpr std::string_view kLargest = "9223372036854775807";
  return digits.size() > kLargest.size() || (digits.size() == kLargest.size() && digits > kLargest);
}

// Whether `expression` is null, true or false written out: all that SQL's IS takes after it.
[[nodiscard]] inline bool is_null_or_truth_literal(const Json* expression) {
  const Json* literal =
      expression != nullptr && expression->is_object() ? expression->find(keys::kLiteral) : nullptr;
  return literal != nullptr && literal->is_object() &&
         (literal->contains(keys::kTheNull) || literal->contains(keys::kNull) ||
          literal->contains(keys::kTheBool));
}

// The column that a functional rule's head defines (F(x) = v), and that holds the value of an
// aggregation in a head.
inline constexpr std::string_view kValueColumn = "pemora_value";

// Whether a field key (a string, or a position) is the value column.
[[nodiscard]] inline bool is_value_column(const Json& field) {
  return field.is_str() && field.as_str() == kValueColumn;
}

// The predicate that an argument (an element of a "field_value" list) names by a predicate
// literal: its value's expression (or the value itself) holding "literal", "the_predicate" and
// "predicate_name". A variable, a number or any other expression names none.
[[nodiscard]] inline std::optional<std::string> literal_predicate(const Json& argument) {
  const Json& value = argument.at(keys::kValue);
  const Json* expression = value.find(keys::kExpression);
  const Json* node = expression != nullptr ? expression : &value;
  for (std::string_view key : {keys::kLiteral, keys::kThePredicate, keys::kPredicateName}) {
    node = node->find(key);
    if (node == nullptr) return std::nullopt;
  }
  return node->as_str();
}

}  // namespace quorvel::parser
