// Builders of the expression shapes the compiler adds to a program's tree.
#include "parser/expression_builders.h"

#include <utility>

#include "parser/keys.h"
#include "parser/parse_internal.h"
#include "parser/readers.h"

namespace quorvel::parser {

using tree::object;

Json make_var_expr(std::string_view name) {
  return object(keys::kVariable, object(keys::kVarName, Json::from(name)));
}

Json make_expression_value(Json expression) {
  return object(keys::kExpression, std::move(expression));
}

Json make_field_value(Json field, Json value) {
  return object(keys::kField, std::move(field), keys::kValue, std::move(value));
}

Json make_record_field(Json field, Json expression) {
  return make_field_value(std::move(field), make_expression_value(std::move(expression)));
}

Json make_record(Json::Array fields) {
  return object(keys::kRecord, object(keys::kFieldValue, Json(std::move(fields))));
}

Json make_call(std::string_view predicate, Json::Array arguments) {
  return object(keys::kCall, object(keys::kPredicateName, Json::from(predicate), keys::kRecord,
                                    object(keys::kFieldValue, Json(std::move(arguments)))));
}

Json make_atom(std::string_view predicate, Json::Array arguments) {
  return object(keys::kPredicate, object(keys::kPredicateName, Json::from(predicate), keys::kRecord,
                                         object(keys::kFieldValue, Json(std::move(arguments)))));
}

// The digits are stored twice, as the number and as its expression_heritage; the "1" in
// make_existence_rule is built without a heritage.
Json make_number(std::string_view digits) {
  return object(keys::kLiteral, object(keys::kTheNumber, object(keys::kNumber, Json::from(digits))),
                keys::kExpressionHeritage, Json::from(digits));
}

// The head is a Combine whose only entry sets kValueColumn to the literal 1; the conjuncts become
// the body unchanged and in order.
Json make_existence_rule(Json::Array conjuncts) {
  Json::Array fields;
  fields.push_back(make_record_field(
      Json::from(kValueColumn),
      object(keys::kLiteral, object(keys::kTheNumber, object(keys::kNumber, Json::from("1"))))));
  return object(keys::kHead,
                object(keys::kPredicateName, Json::from("Combine"), keys::kRecord,
                       object(keys::kFieldValue, Json(std::move(fields)))),
                keys::kBody,
                object(keys::kConjunction, object(keys::kConjunct, Json(std::move(conjuncts)))));
}

// This yields a unification node, whereas make_equality yields a call of "=="; the two are
// different node shapes for the same written text.
Json make_unification(Json left, Json right) {
  return object(keys::kUnification, object(keys::kLeftHandSide, std::move(left),
                                           keys::kRightHandSide, std::move(right)));
}

Json make_equality(Json left, Json right) {
  Json::Array arguments;
  // The field names "left" and "right" are string keys, unlike the positional field 0 used by
  // value_of_unnested.
  arguments.push_back(make_record_field("left", std::move(left)));
  arguments.push_back(make_record_field("right", std::move(right)));
  return make_call("==", std::move(arguments));
}

Json make_inclusion_test(Json element, Json list) {
  Json::Array arguments;
  arguments.push_back(make_record_field("left", std::move(element)));
  arguments.push_back(make_record_field("right", std::move(list)));
  return make_call("in", std::move(arguments));
}

// Clones the record so the caller's tree stays unchanged; the rvalue overload moves the record in
// instead.
Json make_subscript(const Json& record, std::string_view field) {
  return make_subscript(record.clone(), field);
}

Json make_subscript(Json&& record, std::string_view field) {
  // The field name becomes a symbol literal, and kSubscript appears twice: once as the outer node
  // key and once for the symbol inside it.
  Json symbol =
      object(keys::kLiteral, object(keys::kTheSymbol, object(keys::kSymbol, Json::from(field))));
  return object(keys::kSubscript,
                object(keys::kRecord, std::move(record), keys::kSubscript, std::move(symbol)));
}

Json value_of_unnested(std::string_view name) {
  Json::Array arguments;
  // The single argument is positional, keyed by the number 0 rather than a name.
  arguments.push_back(make_record_field(Json(0), make_var_expr(name)));
  return make_call("ValueOfUnnested", std::move(arguments));
}

Json& body_conjuncts(Json& rule) {
  // Only a missing body is created; an existing body is used as it stands.
  if (!rule.contains(keys::kBody)) {
    Json conjunction = Json::empty_object();
    conjunction.set(keys::kConjunct, Json::empty_array());
    Json body = Json::empty_object();
    body.set(keys::kConjunction, std::move(conjunction));
    rule.set(keys::kBody, std::move(body));
  }
  // The returned reference points into `rule`'s own tree, so conjuncts appended through it become
  // part of the rule.
  return rule.at_mut(keys::kBody).at_mut(keys::kConjunction).at_mut(keys::kConjunct);
}

}  // namespace quorvel::parser
