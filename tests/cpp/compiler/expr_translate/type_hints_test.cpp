// Types of expressions by their form, and type hints, on expressions parsed by the real parser.
#include "compiler/expr_translate/type_hints.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "parser/walk.h"
#include "translation_testing.h"

namespace quorvel::compiler::expr_translate {
namespace {

using testing::Engine;
using testing::parse;
using type_inference::Type;

Type record(std::vector<std::pair<std::string, Type>> fields) {
  return Type::record(std::move(fields), false);
}

TEST(ValueType, ByForm) {
  Engine engine("duckdb");
  engine.translator.variable_types = {{"b", Type::boolean()},
                                      {"l", Type::list(Type::number())},
                                      {"r", record({{"a", Type::string()}})}};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1", "number"},
      {"\"s\"", "string"},
      {"true", "bool"},
      {"null", "any"},
      {"[]", "[any]"},
      {"[u, 1]", "[number]"},
      {"[1, \"s\"]", "[number]"},
      {"{a: 1, b: b}", "{a: number, b: bool}"},
      {"{a: 1, b: b}.b", "bool"},
      {"{a: 1}.c", "any"},
      {"r.a", "string"},
      {"l.a", "any"},
      {"if u then 1 else \"s\"", "number"},
      {"if u then u else \"s\"", "string"},
      {"if u then u else v", "any"},
      {"Split(u, \",\")", "[string]"},
      {"Range(3)", "[number]"},
      {"Element([1, 2], 0)", "number"},
      {"l[0]", "number"},
      {"Element(u, 0)", "any"},
      {"Coalesce(u, 1)", "number"},
      {"u ++ v", "string"},
      {"u == v", "bool"},
      {"Like(u, v)", "bool"},
      {"u + v", "number"},
      {"ToString(1)", "string"},
      {"Foo(1)", "any"},
      {"MagicalEntangle(b, 1)", "bool"},
  };
  for (const auto& [text, type] : cases) {
    parser::Json tree = parse(text);
    EXPECT_EQ(engine.translator.value_type(tree).text(), type) << text;
  }
}

// A positional field is the column its position names, as the literal is written: left out, a
// positional record standing as a field was a record of no columns.
TEST(ValueType, RecordsNamePositionalFieldsByColumnAndLiteralTypesSayString) {
  Engine engine("duckdb");
  engine.translator.variable_types = {{"b", Type::boolean()}};
  parser::Json tree = parse("{u, a: 1, b: b, c: {d: true, e: \"x\"}, f: {2, 3}}");
  const parser::Json& fields = tree.at("record");
  EXPECT_EQ(engine.translator.record_type(fields).text(),
            "{a: number, b: bool, c: {d: bool, e: string}, col0: any, "
            "f: {col0: number, col1: number}}");
  EXPECT_EQ(record_literal_type(fields).text(),
            "{a: number, b: string, c: {d: bool, e: string}, col0: string, "
            "f: {col0: number, col1: number}}");
}

TEST(ValueType, TextAndBooleanExpressions) {
  EXPECT_TRUE(is_text_expression(parse("\"a\"")));
  EXPECT_TRUE(is_text_expression(parse("Upper(x)")));
  EXPECT_FALSE(is_text_expression(parse("x")));
  EXPECT_FALSE(is_text_expression(parse("Foo(x)")));
  EXPECT_TRUE(is_boolean_expression(parse("x is not null")));
  EXPECT_TRUE(is_boolean_expression(parse("false")));
  EXPECT_FALSE(is_boolean_expression(parse("1")));
}

// The hint recorded for a node, or "none".
std::string hint_of(const ExprTranslator& translator, const parser::Json& node) {
  auto found = translator.type_hints.find(node_identity(node));
  return found == translator.type_hints.end() ? "none" : found->second.text();
}

const parser::Json& field(const parser::Json& expression, std::size_t i) {
  const parser::Json& holder =
      expression.contains("record") ? expression.at("record") : expression.at("call").at("record");
  return holder.at("field_value").as_array()[i].at("value").at("expression");
}

// A record or subscript around `inner`: `wrapper` parsed, with `inner` put in place of its x.
parser::Json wrapped(const std::string& wrapper, parser::Json inner) {
  parser::Json tree = parse(wrapper);
  parser::Json* place = &tree;
  while (!place->contains("variable")) {
    place = place->contains("record") ? &place->at_mut("record")
                                             .at_mut("field_value")
                                             .as_array_mut()[0]
                                             .at_mut("value")
                                             .at_mut("expression")
                                      : &place->at_mut("subscript").at_mut("record");
  }
  *place = std::move(inner);
  return tree;
}

// Rule translation nests records deeper than the parser allows, and deeper than a walk of the
// tree may go: with a memo their types are found whole all the same, bounded in depth.
TEST(ValueType, DeepRecordsAreTypedWholeWithAMemo) {
  Engine engine("duckdb");
  auto nested = [](int depth) {
    parser::Json tree = parse("{n: 1}");
    for (int level = 0; level < depth; ++level) tree = wrapped("{a: x}", std::move(tree));
    return tree;
  };
  // Read back through as many subscripts as leave ten levels.
  parser::Json read = nested(300);
  for (int level = 0; level < 290; ++level) read = wrapped("x.a", std::move(read));
  std::string ten = "{n: number}";
  for (int level = 0; level < 10; ++level) ten = "{a: " + ten + "}";
  ValueTypeMemo memo;
  EXPECT_EQ(engine.translator.value_type(read, memo).text(), ten);

  // A record whose type would be 3001 deep keeps the levels within the bound; a level 300 deep
  // within it is typed to its innermost field.
  const parser::Json deep = nested(3000);
  Type top = engine.translator.value_type(deep, memo);
  EXPECT_EQ(top.depth(), 512u);
  for (int level = 0; level < 511; ++level) top = *top.field("a");
  EXPECT_EQ(top.text(), "{a: any}");
  const parser::Json* record = &deep;
  for (int level = 0; level < 2700; ++level) record = &field(*record, 0);
  Type inner = engine.translator.value_type(*record, memo);
  for (int level = 0; level < 300; ++level) inner = *inner.field("a");
  EXPECT_EQ(inner.text(), "{n: number}");
}

TEST(TypeHints, RecordedWhereTheContextExpectsTypes) {
  Engine engine("psql");
  const ExprTranslator& t = engine.translator;

  parser::Json null_literal = parse("null");
  t.hint_types(null_literal, Type::number());
  EXPECT_EQ(hint_of(t, null_literal), "none");
  t.hint_types(null_literal, Type::list(Type::number()));
  EXPECT_EQ(hint_of(t, null_literal), "[number]");
  t.hint_types(null_literal, Type::list(Type::string()));
  EXPECT_EQ(hint_of(t, null_literal), "[number]") << "the first hint stays";

  parser::Json rec = parse("{a: null}");
  t.hint_types(rec, Type::any());
  EXPECT_EQ(hint_of(t, rec), "none");
  EXPECT_EQ(hint_of(t, field(rec, 0)), "none");
  t.hint_types(rec, record({{"a", Type::list(Type::string())}}));
  EXPECT_EQ(hint_of(t, rec), "{a: [string]}");
  EXPECT_EQ(hint_of(t, field(rec, 0)), "[string]");

  parser::Json nested = parse("[[]]");
  t.hint_types(nested, Type::list(Type::list(Type::number())));
  EXPECT_EQ(hint_of(t, nested), "[[number]]");
  EXPECT_EQ(hint_of(t, nested.at("literal").at("the_list").at("element").as_array()[0]),
            "[number]");

  parser::Json join = parse("Join([], \",\")");
  t.hint_types(join, Type::any());
  EXPECT_EQ(hint_of(t, field(join, 0)), "[string]");

  parser::Json concat = parse("ArrayConcat([], [1, 2])");
  t.hint_types(concat, Type::any());
  EXPECT_EQ(hint_of(t, field(concat, 0)), "[number]");
  EXPECT_EQ(hint_of(t, field(concat, 1)), "[string]");

  parser::Json branches = parse("if c then [] else null");
  t.hint_types(branches, Type::list(Type::boolean()));
  const parser::Json& implication = branches.at("implication");
  EXPECT_EQ(hint_of(t, implication.at("if_then").as_array()[0].at("consequence")), "[bool]");
  EXPECT_EQ(hint_of(t, implication.at("if_then").as_array()[0].at("condition")), "none");
  EXPECT_EQ(hint_of(t, implication.at("otherwise")), "[bool]");
}

TEST(TypeHints, HintedFieldsFillFieldsThatSayNothing) {
  Engine engine("psql");
  const ExprTranslator& t = engine.translator;
  parser::Json rec = parse("{a: x, b: [], c: 1}");
  FieldTypes fields = {{"a", Type::any()}, {"b", Type::list(Type::any())}, {"c", Type::number()}};
  t.hinted_fields(node_identity(rec), fields);
  EXPECT_EQ(fields[1].second.text(), "[any]") << "no hint yet";
  t.hint_types(
      rec,
      record({{"a", Type::string()}, {"b", Type::list(Type::number())}, {"c", Type::boolean()}}));
  t.hinted_fields(node_identity(rec), fields);
  EXPECT_EQ(fields[0].second.text(), "string");
  EXPECT_EQ(fields[1].second.text(), "[number]");
  EXPECT_EQ(fields[2].second.text(), "number");
}

TEST(TypeHints, ValuesOfOneFormTakeOneType) {
  Engine engine("psql");
  ExprTranslator& t = engine.translator;
  const Type with_list = record({{"a", Type::number()}, {"b", Type::list(Type::number())}});
  t.variable_types = {{"r", with_list}, {"l", Type::list(with_list)}};

  // The sides of a comparison, an element and its list, the values of a choice. Hints are kept
  // by node address: every tree stays alive while the translator lives.
  std::list<parser::Json> trees;
  for (const char* text : {"r == {a: 1, b: []}", "{a: 1, b: []} != r", "Coalesce(r, {a: 1, b: []})",
                           "r in [{a: 1, b: []}]"}) {
    const parser::Json& tree = trees.emplace_back(parse(text));
    t.hint_types(tree, Type::any());
    const parser::Json* written = nullptr;
    static_cast<void>(parser::any_object(tree, [&](const parser::Json& node) {
      if (!node.contains("record") || node.contains("predicate_name")) return false;
      written = &node;
      return true;
    }));
    ASSERT_NE(written, nullptr) << text;
    EXPECT_EQ(hint_of(t, *written), "{a: number, b: [number]}") << text;
    EXPECT_EQ(hint_of(t, field(*written, 1)), "[number]") << text;
  }
  // An empty list alone on one side says nothing: the engine settles it from the other side.
  parser::Json empty = parse("l == []");
  t.hint_types(empty, Type::any());
  EXPECT_EQ(hint_of(t, field(empty, 1)), "[{a: number, b: [number]}]");
  parser::Json unknown = parse("u == []");
  t.hint_types(unknown, Type::any());
  EXPECT_EQ(hint_of(t, field(unknown, 1)), "none");

  // The elements of a list, and the branches of a conditional, part by part.
  parser::Json list = parse("[{a: 1, b: []}, {a: 2, b: [3]}]");
  t.hint_types(list, Type::any());
  EXPECT_EQ(hint_of(t, list), "none");
  const parser::Json& first = list.at("literal").at("the_list").at("element").as_array()[0];
  EXPECT_EQ(hint_of(t, first), "{a: number, b: [number]}");
  parser::Json branches = parse("if c then {b: []} else {b: [\"s\"]}");
  t.hint_types(branches, Type::any());
  EXPECT_EQ(hint_of(t, branches.at("implication").at("if_then").as_array()[0].at("consequence")),
            "{b: [string]}");

  // A record field that is a record of its own keeps what it says and takes the rest.
  parser::Json nested = parse("{a: 1, b: {c: [], d: 1}}");
  const Type hint =
      record({{"a", Type::number()},
              {"b", record({{"c", Type::list(Type::number())}, {"d", Type::string()}})}});
  t.hint_types(nested, hint);
  FieldTypes fields = {{"a", Type::number()},
                       {"b", record({{"c", Type::list(Type::any())}, {"d", Type::number()}})}};
  t.hinted_fields(node_identity(nested), fields);
  EXPECT_EQ(fields[1].second.text(), "{c: [number], d: number}");
}

}  // namespace
}  // namespace quorvel::compiler::expr_translate
