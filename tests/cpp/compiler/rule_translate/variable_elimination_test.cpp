// Variable elimination, finalisation and the order of unnestings, on rules parsed from text and
// on small structures built by hand where a case needs a shape no short rule gives.
#include "compiler/rule_translate/variable_elimination.h"

#include <gtest/gtest.h>

#include <string>

#include "compiler/rule_translate/finalization.h"
#include "compiler/rule_translate/rule_extraction.h"
#include "parser/expression_builders.h"
#include "structure_text.h"

namespace quorvel::compiler::rule_translate {
namespace {

using parser::Json;
using parser::make_equality;
using parser::make_var_expr;
using testing::expression_text;
using testing::first_rule;
using testing::structure_text;

// Internal variables cannot be written in a program; tests write "iN" and get "x_N".
Json with_internal_names(Json rule) {
  // name + 1 skips the leading 'i', so "i90" becomes variable x_90. Only these three names are
  // rewritten.
  for (const char* name : {"i90", "i91", "i92"}) {
    replace_variable(name, make_var_expr(std::string("x_") + (name + 1)), rule);
  }
  return rule;
}

RuleStructure extracted(std::string_view program,
                        std::optional<expr_translate::Vocabulary> vocabulary = {}) {
  // Internal names are rewritten before extraction so that extraction sees them as internal
  // variables. No allocator is passed, so each call starts its own numbering.
  Json rule = with_internal_names(first_rule(program));
  auto structure =
      extract_rule_structure_with_vocabulary(rule, std::nullopt, std::move(vocabulary));
  // On failure a default RuleStructure comes back, so the row's comparison fails and names the
  // program instead of the test stopping.
  if (!structure) {
    ADD_FAILURE() << program << ": " << structure.error().message;
    return RuleStructure();
  }
  return std::move(*structure);
}

// Finalizes, then sorts the unnestings, which must succeed, and prints the result.
std::string finalized_text(std::string_view program,
                           std::optional<expr_translate::Vocabulary> vocabulary = {}) {
  RuleStructure structure = extracted(program, std::move(vocabulary));
  finalize_rule_structure(structure);
  EXPECT_TRUE(structure.sort_unnestings());
  return structure_text(structure);
}

// One row: a program and the structure_text expected once it is finalized.
struct Case {
  const char* program;
  const char* structure;
};

// The x_N numbers in the expected texts come from the allocator, so these rows also pin the order
// in which extraction hands out names.
TEST(Finalization, Rules) {
  const Case cases[] = {
      {"Q(x, a: y) :- R(x, b: z), y == z + 1;",
       "tables: R\n"
       "vars: x_2=R.col0, x_3=R.b\n"
       "select: col0=x_2, a=(x_3 + 1)"},
      {"Q(x) :- R(x), x < 3;",
       "tables: R\n"
       "vars: x_1=R.col0\n"
       "where: (x_1 < 3)\n"
       "select: col0=x_1"},
      {"Q() :- R(1);",
       "tables: R\n"
       "vars: x_0=R.col0\n"
       "where: (x_0 == 1)\n"
       "select: atom=\"yes\""},
      {"Q(x) :- x in [1, 2];",
       "vars: x_1=unnested\n"
       "select: col0=ValueOfUnnested(x_1)\n"
       "unnest: x_1 in [1, 2]"},
      {"Q(a: x, b: y) :- R(x), y in [x, 2], z in y;",
       "tables: R\n"
       "vars: x_2=R.col0, x_3=unnested, x_4=unnested\n"
       "select: a=x_2, b=ValueOfUnnested(x_3)\n"
       "unnest: x_3 in [x_2, 2]; x_4 in ValueOfUnnested(x_3)"},
      {"Q(x) :- x in Container(1, 2);",
       "where: In(left: x_0, right: Container(1, 2))\n"
       "select: col0=x_0"},
      {"Q(s? += x) distinct :- R(x);",
       "tables: R\n"
       "vars: x_0=R.col0\n"
       "select: s=Agg+(x_0)\n"
       "aggregated: s"},
      {"Q(y) :- R(x), y == F(G(x));",
       "tables: R, G, F\n"
       "vars: x_3=R.col0, x_4=G.col0, x_5=G.pemora_value, x_6=F.col0, x_7=F.pemora_value\n"
       "where: (x_4 == x_3); (x_6 == x_5)\n"
       "select: col0=x_7"},
      {"Q(x, y) :- R(x), y == F(x) + G(x);",
       "tables: R, F, G\n"
       "vars: x_4=R.col0, x_5=F.col0, x_6=F.pemora_value, x_7=G.col0, x_8=G.pemora_value\n"
       "where: (x_5 == x_4); (x_7 == x_4)\n"
       "select: col0=x_4, col1=(x_6 + x_8)"},
      {"Q(x, r) :- R(x, c: 1, ..r);",
       "tables: R\n"
       "vars: x_2=R.col0, x_3=R.c, x_4=R.*\n"
       "where: (x_3 == 1)\n"
       "select: col0=x_2, col1=x_4\n"
       "except: x_4=R without col0,c"},
      {"Q(x) distinct :- R(x, y), Q(y);",
       "tables: R, Q\n"
       "vars: x_1=R.col0, x_2=R.col1, x_3=Q.col0\n"
       "where: (x_3 == x_2)\n"
       "select: col0=x_1\n"
       "distinct: col0"},
      {"Q(a: x, s? += y, b: z) distinct :- R(x, y, z);",
       "tables: R\n"
       "vars: x_2=R.col0, x_3=R.col1, x_4=R.col2\n"
       "select: a=x_2, s=Agg+(x_3), b=x_4\n"
       "aggregated: s\n"
       "distinct: a, b"},
      {"Q(c: Sum{x :- P(x), y == 1}, d: Sum{y :- P(y)}) :- R(y);",
       "tables: R\n"
       "vars: x_1=R.col0\n"
       "select: c=Combine{Combine(pemora_value: agg Sum(x # disambiguated with x_0)) :- P(x # "
       "disambiguated with x_0), x_1 = 1}, d=Combine{Combine(pemora_value: agg Sum(x_1)) :- "
       "P(x_1)}"},
      // A bound variable is never replaced: its equations end as conditions.
      {"Q(x) :- R(x), Q(y: x, z: Concat(x, \"a\")), x == null;",
       "tables: R, Q\n"
       "vars: x_1=R.col0, x_2=Q.y, x_3=Q.z\n"
       "where: (x_2 == x_1); (x_3 == Concat(x_1, \"a\")); (x_1 == null)\n"
       "select: col0=x_1"},
      // An equation of a variable with an expression that mentions it is kept.
      {"Q(x) :- R(y), x == Concat(x, y);",
       "tables: R\n"
       "vars: x_1=R.col0\n"
       "where: (x_0 == Concat(x_0, x_1))\n"
       "select: col0=x_0"},
      // F is a predicate: its value column and its argument are equated instead.
      {"Q(x) :- R(y), x == F(x, y);",
       "tables: R, F\n"
       "vars: x_2=R.col0, x_3=F.col0, x_4=F.col1, x_5=F.pemora_value\n"
       "where: (x_3 == x_5); (x_4 == x_2)\n"
       "select: col0=x_3"},
      // Each variable of one expression replaced in turn, the replacements' own variables
      // among them, the same name in several places and in a condition.
      {"Q(z) :- R(v), x == y + y, y == w + u, w == 2 * v, u == w, z == x, z > y;",
       "tables: R\n"
       "vars: x_1=R.col0, x_2=unnested\n"
       "where: (ValueOfUnnested(x_2) > ((2 * x_1) + (2 * x_1)))\n"
       "select: col0=ValueOfUnnested(x_2)\n"
       "unnest: x_2 in [(((2 * x_1) + (2 * x_1)) + ((2 * x_1) + (2 * x_1)))]"},
      {"Q(x) :- R(y), x == y + Sum{x :- P(x)};",
       "tables: R\n"
       "vars: x_1=R.col0\n"
       "where: (x_0 == (x_1 + Combine{Combine(pemora_value: agg Sum(x_0)) :- P(x_0)}))\n"
       "select: col0=x_0"},
  };
  // Streaming the program names the failing row in the message.
  for (const Case& row : cases)
    EXPECT_EQ(finalized_text(row.program), row.structure) << row.program;
}

// Records equated field by field dissolve: matching constants leave nothing, and {} == {}
// vanishes. Records with different fields stay whole as conditions.
TEST(Finalization, Records) {
  const Case cases[] = {
      {"Q(x, y) :- {a: x, b: y} == {a: 1, b: 2};", "select: col0=1, col1=2"},
      {"Q(x) :- R(x), {a: 1} == {b: 1}, {a: 1} == {a: 1, b: 2}, {} == {};",
       "tables: R\n"
       "vars: x_1=R.col0\n"
       "where: ({a: 1} == {b: 1}); ({a: 1} == {a: 1, b: 2})\n"
       "select: col0=x_1"},
      {"Q(x) :- R(x), {a: null} == {a: null};",
       "tables: R\n"
       "vars: x_1=R.col0\n"
       "where: (null == null)\n"
       "select: col0=x_1"},
      {"Q(x) :- R(r), {a: x} == r;",
       "tables: R\n"
       "vars: x_1=R.col0\n"
       "where: ({a: x_1.a} == x_1)\n"
       "select: col0=x_1.a"},
      {"Q(x) :- R(r), {a: {b: x}} == r;",
       "tables: R\n"
       "vars: x_1=R.col0\n"
       "where: ({a: {b: x_1.a.b}} == x_1)\n"
       "select: col0=x_1.a.b"},
      // Every field of a pattern is read at once; a variable written twice is the first
      // field that holds it, and is read so wherever it stands.
      {"Q(x, y, z) :- R(r), {a: x, b: {c: y, d: x}, e: x} == r, z == y + 1;",
       "tables: R\n"
       "vars: x_3=R.col0\n"
       "where: ({a: x_3.a, b: {c: x_3.b.c, d: x_3.a}, e: x_3.a} == x_3)\n"
       "select: col0=x_3.a, col1=x_3.b.c, col2=(x_3.b.c + 1)"},
      {"Q(x, y) :- R(r), {a: x, b: {c: y}} == {a: 1, b: r};",
       "tables: R\n"
       "vars: x_2=R.col0\n"
       "where: ({c: x_2.c} == x_2)\n"
       "select: col0=1, col1=x_2.c"},
      {"Q(r) :- R(a: x), r == {a: x, b: 1};",
       "tables: R\n"
       "vars: x_1=R.a\n"
       "select: col0={a: x_1, b: 1}"},
      // Two identical leftover equations give one condition.
      {"Q(x) :- R(x), x == 1, x == 1;",
       "tables: R\n"
       "vars: x_1=R.col0\n"
       "where: (x_1 == 1)\n"
       "select: col0=x_1"},
  };
  for (const Case& row : cases)
    EXPECT_EQ(finalized_text(row.program), row.structure) << row.program;
}

// An internal variable (x_90 here) is replaced only once every variable its value reads is bound.
// A user variable such as u is replaced without that wait.
TEST(Finalization, InternalVariablesWaitForBoundOperands) {
  const Case cases[] = {
      // y is replaced by w first; then x_90 reads only bound variables and goes.
      {"Q(v) :- R(w), i90 == w + y, y == w, v == i90;",
       "tables: R\n"
       "vars: x_1=R.col0\n"
       "select: col0=(x_1 + x_1)"},
      // y is never replaced, so x_90 stays and its equations become conditions.
      {"Q(v) :- R(w), i90 == w + y, v == i90;",
       "tables: R\n"
       "vars: x_1=R.col0\n"
       "where: (x_90 == (x_1 + y)); (x_0 == x_90)\n"
       "select: col0=x_0"},
      // A user variable in the same place goes at once.
      {"Q(v) :- R(w), u == w + y, v == u;",
       "tables: R\n"
       "vars: x_1=R.col0\n"
       "where: (x_0 == (x_1 + y))\n"
       "select: col0=x_0"},
  };
  for (const Case& row : cases)
    EXPECT_EQ(finalized_text(row.program), row.structure) << row.program;
}

// The vocabulary gives y an outside column, so y counts as bound. x_90 is then replaced and y
// stays as written in the select.
TEST(Finalization, ExternalVocabularyCountsAsBound) {
  EXPECT_EQ(finalized_text("Q(v) :- R(w), i90 == w + y, v == i90;",
                           expr_translate::Vocabulary{{"y", "t_9.a"}}),
            "tables: R\n"
            "vars: x_1=R.col0\n"
            "select: col0=(x_1 + y)");
}

// The distinct columns become the head columns other than the aggregated s.
TEST(Finalization, DistinctColumns) {
  RuleStructure structure = extracted("Q(a: x, s? += y, b: z) distinct :- R(x, y, z);");
  finalize_rule_structure(structure);
  EXPECT_EQ(structure.distinct_vars, (std::vector<std::string>{"a", "b"}));

  // A rule that is not distinct keeps what it has.
  RuleStructure plain = extracted("Q(x) :- R(x);");
  // A value set by hand shows that finalizing a rule that is not distinct leaves distinct_vars
  // untouched.
  plain.distinct_vars = {"kept"};
  finalize_rule_structure(plain);
  EXPECT_EQ(plain.distinct_vars, (std::vector<std::string>{"kept"}));
}

// The hand-added condition is the same equation extraction leaves for x == y. After finalizing,
// the where line holds it once.
TEST(Finalization, LeftoverEqualToAConditionAddsNothing) {
  RuleStructure structure = extracted("Q(x) :- R(x), R(y), x == y;");
  structure.constraints.push_back(make_equality(make_var_expr("x_1"), make_var_expr("x_2")));
  finalize_rule_structure(structure);
  EXPECT_EQ(structure_text(structure),
            "tables: R, R AS t_0_R\n"
            "vars: x_1=R.col0, x_2=t_0_R.col0\n"
            "where: (x_1 == x_2)\n"
            "select: col0=x_1");
}

// A chain of `size` objects without variables.
Json sized(std::size_t size) {
  // size counts objects: size 0 or 1 gives {}, and each loop step wraps the chain once. sized(3)
  // is {"n": {"n": {}}}, and the smaller chains sit inside the larger ones.
  Json tree = Json::empty_object();
  for (std::size_t i = 1; i < size; ++i) {
    Json outer = Json::empty_object();
    outer.set("n", std::move(tree));
    tree = std::move(outer);
  }
  return tree;
}

// The rows set the limit between 60 and 61 nodes. A 60-node value used twice is written out twice,
// and a 61-node value used once is written out. A 61-node value used twice becomes a one-element
// unnesting under a new variable.
TEST(VariableElimination, LargeExpressionsUsedTwiceAreUnnested) {
  struct Row {
    std::size_t size;
    int uses;
    const char* select;
  };
  const Row rows[] = {
      {60, 2, "a=F(60 nodes, 60 nodes)"},
      {61, 1, "a=F(61 nodes, z)"},
      {61, 2, "a=F(ValueOfUnnested(x_5), ValueOfUnnested(x_5))"},
  };
  for (const Row& row : rows) {
    RuleStructure structure;
    // With the counter at 5, the new variable is x_5 and the counter ends at 6.
    structure.names_allocator.var_count = 5;
    // w gets a table column so it counts as bound. v is then the variable that goes.
    structure.inv_vars_map.insert_or_assign("w", {"T", "col0"});
    // The F(v, z) expression of a parsed fact's first head field.
    Json call = testing::first_rule("Q(F(v, z));")
                    .at("head")
                    .at("record")
                    .at("field_value")
                    .as_array()[0]
                    .at("value")
                    .at("expression");
    // Turning z into v gives F(v, v), two uses of v.
    if (row.uses == 2) replace_variable("z", make_var_expr("v"), call);
    structure.select.insert_or_assign("a", std::move(call));
    structure.vars_unification.emplace_back(make_var_expr("v"), sized(row.size));
    // Uses in an equation of two variables do not count.
    structure.vars_unification.emplace_back(make_var_expr("w"), make_var_expr("v"));
    structure.eliminate_internal_variables_impl(false);
    std::string select = expression_text(structure.select.value_at(0));
    // Chains are shortened to "N nodes" so the rows stay readable. 61 goes first because the
    // 60-node text lies inside the 61-node text; the other order would mangle a 61-node chain.
    for (std::size_t size : {61u, 60u}) {
      std::string text = sized(size).to_string_fmt(false);
      for (auto at = select.find(text); at != std::string::npos; at = select.find(text)) {
        select.replace(at, text.size(), std::to_string(size) + " nodes");
      }
    }
    EXPECT_EQ("a=" + select, row.select) << row.size << " " << row.uses;
    // The unnesting case adds exactly one unnesting x_5 over [chain]. x_5 gets an empty alias,
    // marking it as unnested, and the counter advances to 6.
    if (row.size == 61 && row.uses == 2) {
      ASSERT_EQ(structure.unnestings.size(), 1u);
      EXPECT_EQ(structure.unnestings[0].first, "x_5");
      EXPECT_EQ(expression_text(structure.unnestings[0].second),
                "[" + sized(61).to_string_fmt(false) + "]");
      EXPECT_EQ(*structure.inv_vars_map.find("x_5"), (TableColumn{"", "x_5"}));
      EXPECT_EQ(structure.names_allocator.var_count, 6u);
    }
  }
}

// x already logs w from P. Replacing x by z moves x's log under z: z's entries list x from Q,
// named by this_predicate_name, then w from P. x's own log keeps its one entry.
TEST(VariableElimination, SynonymLog) {
  RuleStructure structure;
  structure.this_predicate_name = "Q";
  structure.synonym_log["x"] = {LogicalVariable::of("w", "P")};
  Json call = testing::first_rule("Q(F(x, z));")
                  .at("head")
                  .at("record")
                  .at("field_value")
                  .as_array()[0]
                  .at("value")
                  .at("expression");
  structure.select.insert_or_assign("a", std::move(call));
  structure.vars_unification.emplace_back(make_var_expr("x"), make_var_expr("z"));
  structure.eliminate_internal_variables_impl(false);
  EXPECT_EQ(structure_text(structure), "select: a=F(z, z)");
  EXPECT_EQ(structure.synonym_log.at("z").entries(),
            (std::vector<LogicalVariable>{{"x", "Q", true}, {"w", "P", true}}));
  EXPECT_EQ(structure.synonym_log.at("x").size(), 1u);

  // The first user's variable of a log, found in the logs it nests as `entries` lists them.
  SynonymLog nested;
  nested.add(LogicalVariable::of("x_2", "P"),
             SynonymLog{LogicalVariable::of("x_1", "P"), LogicalVariable::of("w", "P")});
  ASSERT_NE(nested.first_user_variable(), nullptr);
  EXPECT_EQ(*nested.first_user_variable(), nested.entries()[2]);
  EXPECT_EQ(SynonymLog{LogicalVariable::of("x_1", "P")}.first_user_variable(), nullptr);

  // A replacement that is not a variable logs nothing: x_0 goes for x_1 + 1 unlogged.
  RuleStructure computed = extracted("Q(x) :- R(y), x == y + 1;");
  computed.eliminate_internal_variables_impl(false);
  EXPECT_EQ(structure_text(computed),
            "tables: R\n"
            "vars: x_1=R.col0\n"
            "select: col0=(x_1 + 1)");
  EXPECT_EQ(computed.synonym_log.size(), 2u);
  EXPECT_EQ(computed.synonym_log.at("x_0").entries(),
            (std::vector<LogicalVariable>{{"x", "Q", true}}));
  EXPECT_EQ(computed.synonym_log.at("x_1").entries(),
            (std::vector<LogicalVariable>{{"y", "Q", true}}));
}

// A chain of equations longer than logs nest: the variable that stays logs every link, the latest
// replaced first, whichever way the chain is written (forward, each link's log nests the one
// before; backward, one log grows). The head's a stands as x_0 and R's b as x_1.
TEST(VariableElimination, LongChainsLogEveryLink) {
  // c(i) builds the link names c1 to c150.
  constexpr int kLinks = 150;
  auto c = [](int i) { return "c" + std::to_string(i); };
  // With kLinks 3, forward is "Q(a) :- R(b), c1 == c2, c2 == c3, c3 == b, a == c1;". Backward is
  // "Q(a) :- R(b), c3 == b, c2 == c3, c1 == c2, a == c1;".
  std::string forward = "Q(a) :- R(b)";
  std::string backward = "Q(a) :- R(b), " + c(kLinks) + " == b";
  for (int i = 1; i < kLinks; ++i) {
    forward += ", " + c(i) + " == " + c(i + 1);
    backward += ", " + c(kLinks - i) + " == " + c(kLinks - i + 1);
  }
  forward += ", " + c(kLinks) + " == b, a == c1;";
  backward += ", a == c1;";

  // The expected log reads b, then c150 down to c1, then the internal x_0 flagged false, then the
  // head's a.
  std::vector<LogicalVariable> log{{"b", "Q", true}};
  for (int i = kLinks; i >= 1; --i) log.push_back({c(i), "Q", true});
  log.push_back({"x_0", "Q", false});
  log.push_back({"a", "Q", true});

  for (const std::string& program : {forward, backward}) {
    // Only the first 40 characters are traced because the programs are long.
    SCOPED_TRACE(program.substr(0, 40));
    RuleStructure structure = extracted(program);
    // Set so that every logged entry carries predicate Q.
    structure.this_predicate_name = "Q";
    structure.eliminate_internal_variables_impl(false);
    EXPECT_EQ(structure_text(structure),
              "tables: R\n"
              "vars: x_1=R.col0\n"
              "select: col0=x_1");
    EXPECT_EQ(structure.synonym_log.at("x_1").entries(), log);
  }
}

// The record equation stays whole in unify, with x left as x_0. The equation of two identical
// records is dropped even here.
TEST(VariableElimination, WithoutUnfoldingRecordsStayWhole) {
  RuleStructure structure = extracted("Q(x) :- R(r), {a: x} == r, {b: 1} == {b: 1};");
  structure.eliminate_internal_variables_impl(false);
  EXPECT_EQ(structure_text(structure),
            "tables: R\n"
            "vars: x_1=R.col0\n"
            "unify: {a: x_0} = x_1\n"
            "select: col0=x_0");
}

TEST(VariableElimination, RecordAssignments) {
  Json record = testing::first_rule("Q({a: x, b: {c: y, d: 1}, e: z, f: x});")
                    .at("head")
                    .at("record")
                    .at("field_value")
                    .as_array()[0]
                    .at("value")
                    .at("expression");
  // The pattern is matched against t. Variables in the last set, here z, get no assignment, and a
  // constant field such as d: 1 gives none. A variable written twice gets one assignment per
  // place. A bare variable as pattern yields nothing.
  auto assignments = collect_record_assignments(record, make_var_expr("t"), {"x", "y", "z"}, {"z"});
  std::string text = testing::joined(assignments, "; ", [](const auto& pair) {
    return pair.first + " = " + expression_text(pair.second);
  });
  EXPECT_EQ(text, "x = t.a; y = t.b.c; x = t.f");
  EXPECT_TRUE(
      collect_record_assignments(make_var_expr("r"), make_var_expr("t"), {"r"}, {}).empty());

  // Read from a record written out, a field holding a number, text or truth value is that
  // constant; any other field, a null or a number word among them, stays a subscript.
  auto written = [](std::string_view text) {
    return testing::first_rule("Q(" + std::string(text) + ");")
        .at("head")
        .at("record")
        .at("field_value")
        .as_array()[0]
        .at("value")
        .at("expression")
        .clone();
  };
  Json pattern = written("{a: p, b: q, c: s, d: u, e: v, f: w}");
  Json values = written("{a: 5, b: \"t\", c: true, d: null, e: nan, f: k + 1}");
  // p, q and s read their constants. u, v and w read subscripts of the whole written record.
  auto read = collect_record_assignments(pattern, values, {"p", "q", "s", "u", "v", "w"}, {});
  text = testing::joined(read, "; ", [](const auto& pair) {
    return pair.first + " = " + expression_text(pair.second);
  });
  EXPECT_EQ(text,
            "p = 5; q = \"t\"; s = true; u = {a: 5, b: \"t\", c: true, d: null, e: nan, f: (k + "
            "1)}.d; v = {a: 5, b: \"t\", c: true, d: null, e: nan, f: (k + 1)}.e; w = {a: 5, b: "
            "\"t\", c: true, d: null, e: nan, f: (k + 1)}.f");
}

// Adds each named list as an unnesting in the given order, sorts them and returns the names in
// their new order.
std::string unnesting_order(std::vector<std::pair<std::string, std::string>> lists) {
  RuleStructure structure;
  for (auto& [name, program] : lists) {
    Json list = testing::first_rule("Q(" + program + ");")
                    .at("head")
                    .at("record")
                    .at("field_value")
                    .as_array()[0]
                    .at("value")
                    .at("expression");
    structure.unnestings.emplace_back(name, std::move(list));
  }
  // Sorting must report success for every row, including those whose lists read each other.
  EXPECT_TRUE(structure.sort_unnestings());
  return testing::joined(structure.unnestings, ", ",
                         [](const Unnesting& unnesting) { return unnesting.first; });
}

TEST(UnnestingOrder, EachAfterWhatItReads) {
  // a reads b, so b comes first.
  EXPECT_EQ(unnesting_order({{"b", "[1, 2]"}, {"a", "[b, 3]"}}), "b, a");
  // c and d read each other and are never ready. They follow e, in name order.
  EXPECT_EQ(unnesting_order({{"c", "[d]"}, {"d", "[c]"}, {"e", "[1]"}}), "e, c, d");
  // Lists that read nothing are ordered by name, not by the order given.
  EXPECT_EQ(unnesting_order({{"z", "[1]"}, {"y", "[1]"}}), "y, z");
  EXPECT_EQ(unnesting_order({{"z", "[1]"}}), "z");
  EXPECT_EQ(unnesting_order({}), "");
  // A list that reads itself waits, and so does everything still waiting then.
  EXPECT_EQ(unnesting_order({{"a", "[a]"}, {"b", "[1]"}, {"c", "[b]"}, {"d", "[a]"}}),
            "b, c, a, d");
  // Variables inside combines count.
  EXPECT_EQ(unnesting_order({{"a", "[Sum{x :- P(x), x == b}]"}, {"b", "[1]"}}), "b, a");
  // Names are compared as bytes.
  EXPECT_EQ(unnesting_order({{"v9", "[1]"}, {"v10", "[v9]"}, {"v11", "[1]"}}), "v11, v9, v10");
}

}  // namespace
}  // namespace quorvel::compiler::rule_translate
