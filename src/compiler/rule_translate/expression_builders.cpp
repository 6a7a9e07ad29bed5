// Builders of the expression shapes rule translation adds to a rule.
#include "compiler/rule_translate/expression_builders.h"

#include "parser/keys.h"

namespace quorvel::compiler::rule_translate {

using parser::Json;

namespace {

// One record entry. The field may be a name or a number, as in the positional field 0 of
// value_of_unnested.
Json argument(Json field, Json expression) {
  Json value = Json::empty_object();
  value.set(keys::kExpression, std::move(expression));
  Json entry = Json::empty_object();
  entry.set(keys::kField, std::move(field));
  entry.set(keys::kValue, std::move(value));
  return entry;
}

// Wraps a field list, expected to be an array, into {"call": {"predicate_name": P, "record":
// {"field_value": ...}}}, the shape call_fields reads back.
Json call(std::string_view predicate, Json arguments) {
  Json record = Json::empty_object();
  record.set(keys::kFieldValue, std::move(arguments));
  Json body = Json::empty_object();
  body.set(keys::kPredicateName, Json::from(predicate));
  body.set(keys::kRecord, std::move(record));
  Json expression = Json::empty_object();
  expression.set(keys::kCall, std::move(body));
  return expression;
}

}  // namespace

Json make_var_expr(std::string_view name) {
  Json variable = Json::empty_object();
  variable.set(keys::kVarName, Json::from(name));
  Json expression = Json::empty_object();
  expression.set(keys::kVariable, std::move(variable));
  return expression;
}

Json make_record_field(std::string_view field, Json expression) {
  return argument(Json::from(field), std::move(expression));
}

Json make_record(Json::Array fields) {
  Json record = Json::empty_object();
  record.set(keys::kFieldValue, Json(std::move(fields)));
  Json expression = Json::empty_object();
  expression.set(keys::kRecord, std::move(record));
  return expression;
}

// Both sides are copied, so the caller keeps its trees.
Json make_equality(const Json& left, const Json& right) {
  Json arguments = Json::empty_array();
  arguments.push_back(argument(Json("left"), left.clone()));
  arguments.push_back(argument(Json("right"), right.clone()));
  return call("==", std::move(arguments));
}

// The field is written as a symbol literal under "subscript", beside a copy of the record.
Json make_subscript(const Json& record, std::string_view field) {
  Json symbol = Json::empty_object();
  symbol.set(keys::kSymbol, Json::from(field));
  Json the_symbol = Json::empty_object();
  the_symbol.set(keys::kTheSymbol, std::move(symbol));
  Json literal = Json::empty_object();
  literal.set(keys::kLiteral, std::move(the_symbol));
  Json subscript = Json::empty_object();
  subscript.set(keys::kRecord, record.clone());
  subscript.set(keys::kSubscript, std::move(literal));
  Json expression = Json::empty_object();
  expression.set(keys::kSubscript, std::move(subscript));
  return expression;
}

// A single positional field 0 holding the variable. Trees built by this function compare equal for
// the same name, which is how unnestings are matched to their unifications.
Json value_of_unnested(std::string_view name) {
  Json arguments = Json::empty_array();
  arguments.push_back(argument(Json(0), make_var_expr(name)));
  return call("ValueOfUnnested", std::move(arguments));
}

}  // namespace quorvel::compiler::rule_translate
