// Builders of the expression shapes the compiler adds to a program's tree.
#include "parser/expression_builders.h"

#include <utility>

namespace quorvel::parser {
namespace {

Json object_of(std::string_view key, Json value) {
  Json object = Json::empty_object();
  object.set(key, std::move(value));
  return object;
}

}  // namespace

Json make_var_expr(std::string_view name) {
  return object_of("variable", object_of("var_name", Json::from(name)));
}

Json make_expression_value(Json expression) {
  return object_of("expression", std::move(expression));
}

Json make_field_value(Json field, Json value) {
  Json entry = Json::empty_object();
  entry.set("field", std::move(field));
  entry.set("value", std::move(value));
  return entry;
}

Json make_record_field(Json field, Json expression) {
  return make_field_value(std::move(field), make_expression_value(std::move(expression)));
}

Json make_record(Json::Array fields) {
  return object_of("record", object_of("field_value", Json(std::move(fields))));
}

Json make_call(std::string_view predicate, Json::Array arguments) {
  Json body = Json::empty_object();
  body.set("predicate_name", Json::from(predicate));
  body.set("record", object_of("field_value", Json(std::move(arguments))));
  return object_of("call", std::move(body));
}

Json make_equality(const Json& left, const Json& right) {
  Json::Array arguments;
  arguments.push_back(make_record_field("left", left.clone()));
  arguments.push_back(make_record_field("right", right.clone()));
  return make_call("==", std::move(arguments));
}

Json make_subscript(const Json& record, std::string_view field) {
  Json subscript = Json::empty_object();
  subscript.set("record", record.clone());
  Json symbol = object_of("the_symbol", object_of("symbol", Json::from(field)));
  subscript.set("subscript", object_of("literal", std::move(symbol)));
  return object_of("subscript", std::move(subscript));
}

Json value_of_unnested(std::string_view name) {
  Json::Array arguments;
  arguments.push_back(make_record_field(Json(0), make_var_expr(name)));
  return make_call("ValueOfUnnested", std::move(arguments));
}

}  // namespace quorvel::parser
