// Test helpers for the parser: run one recogniser on a text of its own, and write the trees it
// builds either as compact JSON or as a short sketch that shows their structure.
#pragma once

#include <string>
#include <string_view>

#include "parser/json.h"
#include "parser/parse_internal.h"

namespace quorvel::parser::testing {

// Hands the recogniser a SpanString over a std::string copy of the text, so the test's literal or
// view need not outlive it.
inline SpanString source(std::string_view text) { return SpanString(std::string(text)); }

// Shared by both outcome overloads and by sketch, so every failing case prints as the same
// one-line form.
inline std::string error_text(const ParsingException& error) {
  return "error: " + error.message + " @ " + error.location.to_string();
}

// The compact JSON of a tree, or "error: <message> @ <location>".
inline std::string outcome(const ParseResult<Json>& result) {
  if (!result) return error_text(result.error());
  return result->to_string_fmt(false);
}

// A Match is either an error, an empty result shown as "none", or a tree. The first dereference
// opens the outer result and the arrow opens the inner value.
inline std::string outcome(const Match& result) {
  if (!result) return error_text(result.error());
  if (!*result) return "none";
  return (*result)->to_string_fmt(false);
}

// Declared ahead because the two sketchers call each other: a combine's body is a proposition, and
// propositions hold expressions.
std::string sketch_expression(const Json& node);
std::string sketch_proposition(const Json& node);

// Sketches each element of a JSON array with the given function and joins them with ", ". An empty
// array gives "".
inline std::string join_sketches(const Json& items, std::string (*each)(const Json&)) {
  std::string out;
  for (const Json& item : items.as_array()) {
    if (!out.empty()) out += ", ";
    out += each(item);
  }
  return out;
}

// A field value holds either a plain "expression" or an "aggregation". An aggregation shows as its
// operator, "= " and its argument, so operator "+" over x gives "+= x".
inline std::string sketch_value(const Json& value) {
  if (const Json* expression = value.find("expression")) return sketch_expression(*expression);
  const Json& aggregation = value["aggregation"];
  return aggregation["operator"].as_str() + "= " + sketch_expression(aggregation["argument"]);
}

// An Int field name is positional and shows only its value, "*" shows as "..value", an aggregated
// named field as "s? += x", and a plain named field as "a: 1".
inline std::string sketch_field(const Json& field) {
  const Json& name = field["field"];
  if (name.is_int()) return sketch_value(field["value"]);
  if (name.as_str() == "*") return ".." + sketch_value(field["value"]);
  if (field["value"].contains("aggregation")) {
    return name.as_str() + "? " + sketch_value(field["value"]);
  }
  return name.as_str() + ": " + sketch_value(field["value"]);
}

inline std::string sketch_call(const Json& call) {
  const Json& fields = call["record"]["field_value"];
  const std::string& name = call["predicate_name"].as_str();
  // A call whose first of exactly two fields is named "left" is written infix: "+" with values 1
  // and 2 gives "(1 + 2)". The second field's name is not checked.
  if (fields.as_array().size() == 2 && fields.as_array()[0]["field"] == Json("left")) {
    return "(" + sketch_value(fields.as_array()[0]["value"]) + " " + name + " " +
           sketch_value(fields.as_array()[1]["value"]) + ")";
  }
  return name + "(" + join_sketches(fields, sketch_field) + ")";
}

// Only the value of the combine head's first field is shown, then " :- " and the body when there
// is one, as in "combine(+= x :- A(x))".
inline std::string sketch_combine(const Json& combine) {
  const Json& value = combine["head"]["record"]["field_value"].as_array()[0]["value"];
  std::string out = "combine(" + sketch_value(value);
  if (const Json* body = combine.find("body")) out += " :- " + sketch_proposition(*body);
  return out + ")";
}

// Node kinds are tried in a fixed order and the first key found decides. Numbers and booleans show
// their stored text, strings are quoted as they are without escaping, and any literal matching
// none of the earlier keys is read as a symbol and shown as "'name".
inline std::string sketch_expression(const Json& node) {
  if (const Json* literal = node.find("literal")) {
    if (const Json* number = literal->find("the_number")) return (*number)["number"].as_str();
    if (const Json* text = literal->find("the_string")) {
      return "\"" + (*text)["the_string"].as_str() + "\"";
    }
    if (const Json* list = literal->find("the_list")) {
      return "[" + join_sketches((*list)["element"], sketch_expression) + "]";
    }
    if (const Json* boolean = literal->find("the_bool")) return (*boolean)["the_bool"].as_str();
    if (literal->contains("the_null")) return "null";
    if (const Json* predicate = literal->find("the_predicate")) {
      return (*predicate)["predicate_name"].as_str();
    }
    return "'" + (*literal)["the_symbol"]["symbol"].as_str();
  }
  if (const Json* variable = node.find("variable")) return (*variable)["var_name"].as_str();
  if (const Json* call = node.find("call")) return sketch_call(*call);
  // Only a subscript whose key is a symbol literal can be shown, as record then "." then the
  // symbol, e.g. "r.a".
  if (const Json* subscript = node.find("subscript")) {
    return sketch_expression((*subscript)["record"]) + "." +
           (*subscript)["subscript"]["literal"]["the_symbol"]["symbol"].as_str();
  }
  if (const Json* record = node.find("record")) {
    return "{" + join_sketches((*record)["field_value"], sketch_field) + "}";
  }
  if (const Json* implication = node.find("implication")) {
    // Each branch is written "condition then consequence; " and the otherwise part closes it, as
    // in "if(c then 1; else 2)".
    std::string out = "if(";
    for (const Json& branch : (*implication)["if_then"].as_array()) {
      out += sketch_expression(branch["condition"]) + " then " +
             sketch_expression(branch["consequence"]) + "; ";
    }
    return out + "else " + sketch_expression((*implication)["otherwise"]) + ")";
  }
  if (const Json* combine = node.find("combine")) return sketch_combine(*combine);
  // An unknown node kind shows as "?" followed by its compact JSON, so the expected string names
  // the unsketched tree.
  return "?" + node.to_string_fmt(false);
}

inline std::string sketch_proposition(const Json& node) {
  if (const Json* conjunction = node.find("conjunction")) {
    return "and(" + join_sketches((*conjunction)["conjunct"], sketch_proposition) + ")";
  }
  if (const Json* disjunction = node.find("disjunction")) {
    return "or(" + join_sketches((*disjunction)["disjunct"], sketch_proposition) + ")";
  }
  if (const Json* predicate = node.find("predicate")) {
    // IsNull over a combine is how negation is stored. Its first field's value holds a combine
    // whose body is the negated proposition, so it is shown as "not(...)" and not as a call.
    if ((*predicate)["predicate_name"] == Json("IsNull")) {
      const Json& field = (*predicate)["record"]["field_value"].as_array()[0];
      return "not(" + sketch_proposition(field["value"]["expression"]["combine"]["body"]) + ")";
    }
    return sketch_call(*predicate);
  }
  if (const Json* unification = node.find("unification")) {
    return sketch_expression((*unification)["left_hand_side"]) +
           " == " + sketch_expression((*unification)["right_hand_side"]);
  }
  if (const Json* inclusion = node.find("inclusion")) {
    return sketch_expression((*inclusion)["element"]) + " in " +
           sketch_expression((*inclusion)["list"]);
  }
  return "?" + node.to_string_fmt(false);
}

// The sketch of an expression or a proposition, or "error: <message> @ <location>".
inline std::string sketch(const ParseResult<Json>& result, bool proposition = false) {
  if (!result) return error_text(result.error());
  return proposition ? sketch_proposition(*result) : sketch_expression(*result);
}

}  // namespace quorvel::parser::testing
