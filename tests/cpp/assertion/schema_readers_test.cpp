#include "assertion/schema.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "parser/program.h"
#include "support/fault.h"
#include "verifier/assertion_arguments.h"

namespace quorvel::assertion {
namespace {

using parser::Json;

Json program(std::string_view source) {
  auto tree = parser::parse_file(source, std::nullopt, {});
  if (!tree) {
    ADD_FAILURE() << "does not parse: " << source << "\n" << tree.error().message;
    return Json::empty_object();
  }
  return std::move(*tree);
}

std::vector<const Json*> statements_of(const Json& tree) {
  std::vector<const Json*> statements;
  for (const Json& statement : tree.at("rule").as_array()) statements.push_back(&statement);
  return statements;
}

// "P: a, b; Q: c" in name order, whatever the map's own order.
std::string schema_text(std::string_view source) {
  const Json tree = program(source);
  const Schema found = schema(statements_of(tree));
  const std::map<std::string, std::vector<std::string>> sorted(found.begin(), found.end());
  std::string out;
  for (const auto& [name, columns] : sorted) {
    if (!out.empty()) out += "; ";
    out += name + ":";
    for (std::size_t i = 0; i < columns.size(); ++i) out += (i == 0 ? " " : ", ") + columns[i];
  }
  return out;
}

TEST(Schema, DeclaredColumnsOfEveryPredicate) {
  struct Case {
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      {"", ""},
      // A head with a positional argument gives nothing, so a named head gives the columns in
      // either order; the first named head wins.
      {"P(1, 2);\nP(a: 1, b: 2);", "P: a, b"},
      {"P(a: 1, b: 2);\nP(1, 2);\nP(c: 3);", "P: a, b"},
      {"Nothing() :- 1 == 1;", "Nothing:"},
      // The value column is a column like the others, where the head puts it.
      {"Price(id:) = 2 :- Order(id:);\nOrder(id: 1);", "Order: id; Price: id, pemora_value"},
      // Made predicates take their source's columns, in whatever order the statements stand.
      {"@Make(R, Q, {});\nQ(b: 1);", "Q: b; R: b"},
      {"@Make(S, R, {});\n@Make(R, Q, {});\nQ(b: 1);", "Q: b; R: b; S: b"},
      {"@Make(R, Q, {});\nQ(b: 1);\nR(c: 1);", "Q: b; R: c"},
      {"@Make(R, Missing, {});\nQ(b: 1);", "Q: b"},
      // A variable as the made predicate makes no pair; annotations are never predicates.
      {"@Make(r, Q, {});\nQ(b: 1);\n@OrderBy(Q, \"b\");", "Q: b"},
  };
  for (const Case& row : cases) EXPECT_EQ(schema_text(row.source), row.expected) << row.source;
}

TEST(AnnotationReaders, MadePredicateNamesAndStringLiterals) {
  const Json made = program("@Make(r, Q, {});");
  EXPECT_EQ(verifier::assertions::made_predicate(made.at("rule").as_array()[0]), "r");

  Json variable = Json::empty_object();
  variable.set("variable", Json::empty_object()).set("var_name", Json(7));
  EXPECT_EQ(verifier::assertions::predicate_name(variable), "7");

  Json nested = Json::empty_object();
  nested.set("literal", Json::empty_object())
      .set("the_string", Json::empty_object())
      .set("the_string", Json("abc"));
  EXPECT_EQ(verifier::assertions::string_literal(nested), "abc");
  EXPECT_EQ(verifier::assertions::predicate_name(nested), std::nullopt);
  EXPECT_EQ(verifier::assertions::predicate_name(Json::empty_object()), std::nullopt);

  Json number = Json::empty_object();
  number.set("literal", Json::empty_object()).set("the_number", Json(3));
  EXPECT_EQ(verifier::assertions::string_literal(number), std::nullopt);

  // A shape the parser never makes is an internal fault, not an answer.
  Json malformed = Json::empty_object();
  malformed.set("literal", Json::empty_object())
      .set("the_string", Json::empty_object())
      .set("the_string", Json(5));
  EXPECT_THROW(static_cast<void>(verifier::assertions::string_literal(malformed)), support::Fault);
  Json unnamed = Json::empty_object();
  unnamed.set("variable", Json::empty_object());
  EXPECT_THROW(static_cast<void>(verifier::assertions::predicate_name(unnamed)), support::Fault);
}

}  // namespace
}  // namespace quorvel::assertion
