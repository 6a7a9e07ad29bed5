// Rule trees in the shapes the parser writes, built in code, for type inference tests that need
// shapes no program text gives (bounds keys, missing keys) or must not depend on the parser.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/json.h"

namespace quorvel::compiler::type_inference::trees {

using parser::Json;

// Takes the entries by value so each value can be moved into the object instead of copied, and
// sets them in the order given.
inline Json object(std::vector<std::pair<std::string, Json>> entries) {
  Json value = Json::empty_object();
  for (auto& [key, entry] : entries) value.set(key, std::move(entry));
  return value;
}

// Takes the elements by value so each is moved into the array in order, keeping the tree's nodes
// from being copied.
inline Json array(std::vector<Json> elements) {
  Json value = Json::empty_array();
  for (Json& element : elements) value.push_back(std::move(element));
  return value;
}

// {key: value}, moving the value in (braced lists copy, which deep trees cannot afford).
inline Json with(std::string_view key, Json value) {
  Json single = Json::empty_object();
  single.set(key, std::move(value));
  return single;
}

// Expressions.
inline Json var(std::string name) {
  // A variable expression is {"variable": {"var_name": name}}.
  return object({{"variable", object({{"var_name", Json(std::move(name))}})}});
}
// A number literal keeps its text, not a parsed value; it defaults to "1" for tests where the
// value does not matter.
inline Json num(std::string text = "1") {
  return object(
      {{"literal", object({{"the_number", object({{"number", Json(std::move(text))}})}})}});
}
inline Json str(std::string text = "a") {
  return object(
      {{"literal", object({{"the_string", object({{"the_string", Json(std::move(text))}})}})}});
}
// The list's elements sit in an array under "element", so an empty vector gives a list literal
// with no elements.
inline Json list(std::vector<Json> elements) {
  return object(
      {{"literal", object({{"the_list", object({{"element", array(std::move(elements))}})}})}});
}
inline Json predicate_literal(std::string name) {
  return object({{"literal", object({{"the_predicate",
                                      object({{"predicate_name", Json(std::move(name))}})}})}});
}

// A field list: positional values, then named ones.
inline Json fields(std::vector<Json> positional,
                   std::vector<std::pair<std::string, Json>> named = {}) {
  // Positional values are numbered by their index and named ones follow under their names. For
  // example, fields({x, y}, {{"n", z}}) gives three entries with fields 0, 1 and "n", each value
  // wrapped under "expression".
  Json field_values = Json::empty_array();
  for (std::size_t i = 0; i < positional.size(); ++i) {
    field_values.push_back(object(
        {{"field", Json(i)}, {"value", object({{"expression", std::move(positional[i])}})}}));
  }
  for (auto& [name, value] : named) {
    field_values.push_back(
        object({{"field", Json(name)}, {"value", object({{"expression", std::move(value)}})}}));
  }
  return object({{"field_value", std::move(field_values)}});
}
// The {predicate_name, record} object is the shared body of calls, body predicates and rule heads.
inline Json call_object(std::string name, Json record) {
  return object({{"predicate_name", Json(std::move(name))}, {"record", std::move(record)}});
}
inline Json call(std::string name, std::vector<Json> positional) {
  return object({{"call", call_object(std::move(name), fields(std::move(positional)))}});
}
// An operator is a call whose two operands are named fields "left" and "right", not positional
// ones.
inline Json op(std::string name, Json left, Json right) {
  Json operands = fields({}, {{"left", std::move(left)}, {"right", std::move(right)}});
  return object({{"call", call_object(std::move(name), std::move(operands))}});
}
inline Json record(std::vector<std::pair<std::string, Json>> named) {
  return object({{"record", fields({}, std::move(named))}});
}
inline Json subscript(Json record, std::string field) {
  // The field name goes in as a symbol literal, not as a string.
  Json symbol = object({{"literal", object({{"the_symbol", object({{"symbol", Json(field)}})}})}});
  return object(
      {{"subscript", object({{"record", std::move(record)}, {"subscript", std::move(symbol)}})}});
}
inline Json implication(std::vector<std::pair<Json, Json>> branches, Json otherwise) {
  Json if_then = Json::empty_array();
  // Branches keep their order in "if_then", and the otherwise expression is always present.
  for (auto& [condition, consequence] : branches) {
    if_then.push_back(
        object({{"condition", std::move(condition)}, {"consequence", std::move(consequence)}}));
  }
  return object({{"implication",
                  object({{"if_then", std::move(if_then)}, {"otherwise", std::move(otherwise)}})}});
}

// Conjuncts.
inline Json unify(Json left, Json right) {
  return object({{"unification", object({{"left_hand_side", std::move(left)},
                                         {"right_hand_side", std::move(right)}})}});
}
// The list is set before the element; the key names, not their order, say which is which.
inline Json in(Json element, Json list) {
  return object(
      {{"inclusion", object({{"list", std::move(list)}, {"element", std::move(element)}})}});
}
// A body predicate has the same shape as a call but sits under "predicate", so it is a conjunct,
// not an expression.
inline Json predicate(std::string name, std::vector<Json> positional) {
  return object({{"predicate", call_object(std::move(name), fields(std::move(positional)))}});
}

// A rule: the head's positional values, its value when given, and the body's conjuncts.
inline Json rule(std::string name, std::vector<Json> head, std::vector<Json> body = {},
                 Json value = Json()) {
  Json record = fields(std::move(head));
  // A null value, the default, means the head has no value field. Otherwise the value is added
  // after the positional columns under the name "pemora_value". at_mut relies on fields always
  // writing "field_value".
  if (!value.is_null()) {
    record.at_mut("field_value")
        .push_back(object({{"field", Json("pemora_value")},
                           {"value", object({{"expression", std::move(value)}})}}));
  }
  Json tree = object({{"head", call_object(std::move(name), std::move(record))}});
  // With no conjuncts the "body" key is left out entirely, which gives a fact.
  if (!body.empty()) {
    tree.set("body", object({{"conjunction", object({{"conjunct", array(std::move(body))}})}}));
  }
  return tree;
}

}  // namespace quorvel::compiler::type_inference::trees
