// Builders of the expression shapes rule translation adds to a rule.
#include "compiler/rule_translate/expression_builders.h"

namespace quorvel::compiler::rule_translate {

using parser::Json;

namespace {

Json argument(Json field, Json expression) {
  Json value = Json::empty_object();
  value.set("expression", std::move(expression));
  Json entry = Json::empty_object();
  entry.set("field", std::move(field));
  entry.set("value", std::move(value));
  return entry;
}

Json call(std::string_view predicate, Json arguments) {
  Json record = Json::empty_object();
  record.set("field_value", std::move(arguments));
  Json body = Json::empty_object();
  body.set("predicate_name", Json::from(predicate));
  body.set("record", std::move(record));
  Json expression = Json::empty_object();
  expression.set("call", std::move(body));
  return expression;
}

}  // namespace

Json make_var_expr(std::string_view name) {
  Json variable = Json::empty_object();
  variable.set("var_name", Json::from(name));
  Json expression = Json::empty_object();
  expression.set("variable", std::move(variable));
  return expression;
}

Json make_record_field(std::string_view field, Json expression) {
  return argument(Json::from(field), std::move(expression));
}

Json make_record(Json::Array fields) {
  Json record = Json::empty_object();
  record.set("field_value", Json(std::move(fields)));
  Json expression = Json::empty_object();
  expression.set("record", std::move(record));
  return expression;
}

Json make_equality(const Json& left, const Json& right) {
  Json arguments = Json::empty_array();
  arguments.push_back(argument(Json("left"), left.clone()));
  arguments.push_back(argument(Json("right"), right.clone()));
  return call("==", std::move(arguments));
}

Json make_subscript(const Json& record, std::string_view field) {
  Json symbol = Json::empty_object();
  symbol.set("symbol", Json::from(field));
  Json the_symbol = Json::empty_object();
  the_symbol.set("the_symbol", std::move(symbol));
  Json literal = Json::empty_object();
  literal.set("literal", std::move(the_symbol));
  Json subscript = Json::empty_object();
  subscript.set("record", record.clone());
  subscript.set("subscript", std::move(literal));
  Json expression = Json::empty_object();
  expression.set("subscript", std::move(subscript));
  return expression;
}

Json value_of_unnested(std::string_view name) {
  Json arguments = Json::empty_array();
  arguments.push_back(argument(Json(0), make_var_expr(name)));
  return call("ValueOfUnnested", std::move(arguments));
}

}  // namespace quorvel::compiler::rule_translate
