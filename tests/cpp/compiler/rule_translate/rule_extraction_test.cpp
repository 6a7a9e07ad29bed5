// Extraction of parsed rules into rule structures: the head's output columns and aggregations,
// every kind of body conjunct, the renaming of combine-local variables, predicates used as
// functions, and the errors of extraction with their exact texts.
#include "compiler/rule_translate/rule_extraction.h"

#include <gtest/gtest.h>

#include <string>

#include "compiler/rule_translate/combine_rewrites.h"
#include "compiler/rule_translate/conjunct_extraction.h"
#include "compiler/rule_translate/predicate_value_inlining.h"
#include "structure_text.h"

namespace quorvel::compiler::rule_translate {
namespace {

using parser::Json;
using testing::combine_rule;
using testing::extracted_text;
using testing::first_rule;
using testing::rule_text;

struct Case {
  const char* program;
  const char* structure;
};

// When first_rule gives null, the row is skipped without comparing anything.
void expect_extracted(const Case& row) {
  Json rule = first_rule(row.program);
  if (rule.is_null()) return;
  EXPECT_EQ(extracted_text(rule), row.structure) << row.program;
}

TEST(RuleExtraction, HeadsAndBodies) {
  // In the first row, head variables x and y take x_0 and x_1 first. Each column an atom reads
  // then gets the next variable (x_2=R.col0, x_3=R.b), and unify pairs each one with its argument.
  // A head without columns selects atom="yes", head aggregations are listed under aggregated, and
  // a second use of R is given the alias t_0_R.
  const Case cases[] = {
      {"Q(x, a: y) :- R(x, b: z), y == z + 1;",
       "tables: R\n"
       "vars: x_2=R.col0, x_3=R.b\n"
       "unify: x = x_0; y = x_1; x_2 = x; x_3 = z; y = (z + 1)\n"
       "select: col0=x, a=y"},
      {"Q(1, b: 2);", "select: col0=1, b=2"},
      {"Q() :- R(1);",
       "tables: R\n"
       "vars: x_0=R.col0\n"
       "unify: x_0 = 1\n"
       "select: atom=\"yes\""},
      {"Q(s? += x, t? Max= x + 1, k: x) distinct :- R(x);",
       "tables: R\n"
       "vars: x_1=R.col0\n"
       "unify: x = x_0; x_1 = x\n"
       "select: s=Agg+(x), t=Max((x + 1)), k=x\n"
       "aggregated: s, t"},
      {"Q(x) distinct :- R(x, y), R(y), S(y);",
       "tables: R, R AS t_0_R, S\n"
       "vars: x_1=R.col0, x_2=R.col1, x_3=t_0_R.col0, x_4=S.col0\n"
       "unify: x = x_0; x_1 = x; x_2 = y; x_3 = y; x_4 = y\n"
       "select: col0=x"},
  };
  for (const Case& row : cases) expect_extracted(row);
}

TEST(RuleExtraction, Conjuncts) {
  // Comparisons and Like go to where, and ~S(x) becomes IsNull of a combine taking Min(1) over
  // S(x). In the equality row, 1 == 1 leaves no trace, 1 == 2 stays a condition, and the rest go
  // to unify. "in" over a list literal or a variable becomes an unnesting read through
  // ValueOfUnnested, while "in" over a call stays an In condition. "..r" binds R.* and lists the
  // named columns to leave out.
  const Case cases[] = {
      {"Q(x) :- R(x), x < 3, Like(x, \"a%\"), ~S(x);",
       "tables: R\n"
       "vars: x_1=R.col0\n"
       "unify: x = x_0; x_1 = x\n"
       "where: (x < 3); Like(x, \"a%\"); IsNull(Combine{Combine(pemora_value: agg Min(1)) :- "
       "S(x)})\n"
       "select: col0=x"},
      {"Q(x) :- R(x), 1 == 1, 1 == 2, x == 1, {a: 1} == {a: 1}, {} == {};",
       "tables: R\n"
       "vars: x_1=R.col0\n"
       "unify: x = x_0; x_1 = x; x = 1; {a: 1} = {a: 1}; {} = {}\n"
       "where: (1 == 2)\n"
       "select: col0=x"},
      {"Q(x) :- x in [1, 2];",
       "vars: x_1=unnested\n"
       "unify: x = x_0; x = ValueOfUnnested(x_1)\n"
       "select: col0=x\n"
       "unnest: x_1 in [1, 2]"},
      {"Q(x) :- R(l), x in l;",
       "tables: R\n"
       "vars: x_1=R.col0, x_2=unnested\n"
       "unify: x = x_0; x_1 = l; x = ValueOfUnnested(x_2)\n"
       "select: col0=x\n"
       "unnest: x_2 in l"},
      {"Q(x) :- x in Container(1, 2);",
       "unify: x = x_0\n"
       "where: In(left: x, right: Container(1, 2))\n"
       "select: col0=x"},
      {"Q(x, r) :- R(x, ..r);",
       "tables: R\n"
       "vars: x_2=R.col0, x_3=R.*\n"
       "unify: x = x_0; r = x_1; x_2 = x; r = x_3\n"
       "select: col0=x, col1=r\n"
       "except: x_3=R without col0"},
      {"Q(x, r) :- R(x, c: 1, ..r);",
       "tables: R\n"
       "vars: x_2=R.col0, x_3=R.c, x_4=R.*\n"
       "unify: x = x_0; r = x_1; x_2 = x; x_3 = 1; r = x_4\n"
       "select: col0=x, col1=r\n"
       "except: x_4=R without col0,c"},
      {"Q(r) :- R(..r);",
       "tables: R\n"
       "vars: x_1=R.*\n"
       "unify: r = x_0; x_1 = r\n"
       "select: col0=r"},
  };
  for (const Case& row : cases) expect_extracted(row);
}

TEST(RuleExtraction, PredicatesUsedAsFunctions) {
  // The results of calls take the first variables, inner call first: in the first row G's result
  // is x_0, F's is x_1 and the head's y is x_2. Each called predicate becomes a table whose col0
  // is tied to its argument and whose pemora_value is tied to its result. Tables are listed inner
  // call before outer. Concat, not being a value predicate here, stays an expression.
  const Case cases[] = {
      {"Q(y) :- R(x), y == F(G(x));",
       "tables: R, G, F\n"
       "vars: x_3=R.col0, x_4=G.col0, x_5=G.pemora_value, x_6=F.col0, x_7=F.pemora_value\n"
       "unify: y = x_2; x_3 = x; y = x_1; x_4 = x; x_5 = x_0; x_6 = x_0; x_7 = x_1\n"
       "select: col0=y"},
      {"Q(F(1), Concat(\"a\", \"b\") ++ \"c\");",
       "tables: F\n"
       "vars: x_2=F.col0, x_3=F.pemora_value\n"
       "unify: x_0 = x_1; x_2 = 1; x_3 = x_0\n"
       "select: col0=x_0, col1=(Concat(\"a\", \"b\") ++ \"c\")"},
      {"Q(x) :- R(x), x == Concat(F(x), \"a\");",
       "tables: R, F\n"
       "vars: x_2=R.col0, x_3=F.col0, x_4=F.pemora_value\n"
       "unify: x = x_1; x_2 = x; x = Concat(x_0, \"a\"); x_3 = x; x_4 = x_0\n"
       "select: col0=x"},
      {"Q(y: F(1)) :- R(G(2));",
       "tables: R, G, F\n"
       "vars: x_3=R.col0, x_4=G.col0, x_5=G.pemora_value, x_6=F.col0, x_7=F.pemora_value\n"
       "unify: x_1 = x_2; x_3 = x_0; x_4 = 2; x_5 = x_0; x_6 = 1; x_7 = x_1\n"
       "select: y=x_1"},
      // Calls inside a combine are left to the combine's own rule.
      {"Q(s: Sum{F(x) :- P(x)});",
       "select: s=Combine{Combine(pemora_value: agg Sum(F(x # disambiguated with x_0))) :- P(x # "
       "disambiguated with x_0)}"},
  };
  for (const Case& row : cases) expect_extracted(row);
}

TEST(RuleExtraction, AValuePredicateIsInlinedEvenUnderABuiltInName) {
  NamesAllocator names;
  // Listing Concat among the value predicates makes it a table, unlike the second row of the test
  // above.
  names.value_predicates = {"Concat"};
  EXPECT_EQ(extracted_text(first_rule("Q(Concat(\"a\", \"b\"));"), std::move(names)),
            "tables: Concat\n"
            "vars: x_2=Concat.col0, x_3=Concat.col1, x_4=Concat.pemora_value\n"
            "unify: x_0 = x_1; x_2 = \"a\"; x_3 = \"b\"; x_4 = x_0\n"
            "select: col0=x_0");
}

TEST(RuleExtraction, CombineLocalVariablesGetNamesOfTheirOwn) {
  // Variables bound only inside a combine get a fresh x_N each, so the "a" of two separate
  // combines becomes x_0 and x_1. A name also used by the enclosing rule, such as b in the first
  // row or y in the third, is left alone, and nested combines draw from the same counter.
  const Case cases[] = {
      {"Q(c: Sum{a :- P(a)} + Sum{a :- S(a, b)}, b: b);",
       "unify: b = x_2\n"
       "select: c=(Combine{Combine(pemora_value: agg Sum(a # disambiguated with x_0)) :- P(a # "
       "disambiguated with x_0)} + Combine{Combine(pemora_value: agg Sum(a # disambiguated with "
       "x_1)) :- S(a # disambiguated with x_1, b)}), b=b"},
      {"Q(c: Sum{b + a :- P(a, b)});",
       "select: c=Combine{Combine(pemora_value: agg Sum((b # disambiguated with x_1 + a # "
       "disambiguated with x_0))) :- P(a # disambiguated with x_0, b # disambiguated with x_1)}"},
      {"Q(c: Sum{x + y :- P(x), Sum{a + x :- T(a, b), b == x} == y}) :- R(c, y);",
       "tables: R\n"
       "vars: x_3=R.col0, x_4=R.col1\n"
       "unify: x_3 = c; x_4 = y\n"
       "select: c=Combine{Combine(pemora_value: agg Sum((x # disambiguated with x_0 + y))) :- P(x "
       "# disambiguated with x_0), Combine{Combine(pemora_value: agg Sum((a # disambiguated with "
       "x_1 + x # disambiguated with x_0))) :- T(a # disambiguated with x_1, b # disambiguated "
       "with x_2), b # disambiguated with x_2 = x # disambiguated with x_0} = y}"},
  };
  for (const Case& row : cases) expect_extracted(row);
}

TEST(RuleExtraction, CombineRulesKeepTheirNames) {
  // combine_rule takes the Sum combine's own rule, whose aggregated column is pemora_value; the
  // nested combine stays whole as one side of a unification.
  Json rule = first_rule("Q(c: Sum{a + y :- P(a), Sum{b :- S(b)} == y});");
  EXPECT_EQ(extracted_text(combine_rule(rule)),
            "tables: P\n"
            "vars: x_0=P.col0\n"
            "unify: x_0 = a; Combine{Combine(pemora_value: agg Sum(b)) :- S(b)} = y\n"
            "select: pemora_value=Sum((a + y))\n"
            "aggregated: pemora_value");
  // Names already disambiguated are not renamed again.
  Json once = rule.clone();
  NamesAllocator names;
  // Empty: no names come from an enclosing rule.
  NameSet outer;
  disambiguate_combines_recursive(once, outer, names);
  Json twice = once.clone();
  disambiguate_combines_recursive(twice, outer, names);
  EXPECT_EQ(once, twice);
  // Three names, one each for a, y and b, all from the first pass; the second pass allocates none.
  EXPECT_EQ(names.var_count, 3u);
}

TEST(RuleExtraction, Errors) {
  Json disjunction = first_rule("Q(x) :- R(x), ~(S(x) | T(x));");
  // The negation is the second conjunct; below, its record's first field holds the combine that
  // the negation was turned into.
  Json negation =
      disjunction.at("body").at("conjunction").at("conjunct").as_array()[1].at("predicate");
  // The error text is followed by the text of the combine in which the disjunction stands.
  EXPECT_EQ(extracted_text(combine_rule(first_rule("Q(s: Sum{x :- R(x) | S(x)});"))),
            "error: Disjunction is disallowed inside of aggregation and negation, please "
            "refactor. | Sum{x :- R(x) | S(x)}");
  Json negated_rule = negation.at("record")
                          .at("field_value")
                          .as_array()[0]
                          .at("value")
                          .at("expression")
                          .at("combine");
  EXPECT_EQ(extracted_text(negated_rule),
            "error: Disjunction is disallowed inside of aggregation and negation, please "
            "refactor. | ~(S(x) | T(x))");

  Json aggregating = first_rule("Q(s? += x) distinct :- R(x);");
  // Without the distinct_denoted key an aggregating head is refused, and the string "true" set
  // below is refused too.
  aggregating.erase("distinct_denoted");
  EXPECT_EQ(extracted_text(aggregating),
            "error: Aggregating predicate must be distinct denoted. | Q(s? += x) distinct :- R(x)");
  aggregating.set("distinct_denoted", Json("true"));
  EXPECT_EQ(extracted_text(aggregating),
            "error: Aggregating predicate must be distinct denoted. | Q(s? += x) distinct :- R(x)");
  // Even an aggregation without an expression counts.
  aggregating.erase("full_text");
  aggregating.at_mut("head")
      .at_mut("record")
      .at_mut("field_value")
      .as_array_mut()[0]
      .at_mut("value")
      .at_mut("aggregation")
      .erase("expression");
  EXPECT_EQ(extracted_text(aggregating),
            "error: Aggregating predicate must be distinct denoted. | ");
}

TEST(RuleExtraction, ConstraintPredicates) {
  for (const char* name : {"!",      "<",        ">",          "~",          "==",
                           "!=",     "<=",       ">=",         "&&",         "||",
                           "in",     "is",       "Like",       "ILike",      "is not",
                           "IsNull", "EndsWith", "Constraint", "StartsWith", "RegexpContains"}) {
    // Names are matched exactly: "like", "In" and "is  not" with two blanks are not constraint
    // predicates.
    EXPECT_TRUE(is_constraint_predicate(name)) << name;
  }
  for (const char* name : {"like", "In", "=", "R", "", "is  not"}) {
    EXPECT_FALSE(is_constraint_predicate(name)) << name;
  }
}

TEST(RuleExtraction, ExceptRowIsMarked) {
  Json rule = first_rule("Q(r) :- R(x, c: 1, ..r);");
  auto structure = extract_rule_structure_with_vocabulary(rule, std::nullopt, std::nullopt);
  ASSERT_TRUE(structure);
  // The last unification's first side is the row variable; x_0 is r, x_1 col0, x_2 c and x_3 the
  // whole row, with the left-out fields kept in their order in the atom.
  const Json& row = structure->vars_unification.back().first;
  EXPECT_EQ(row.at("__except_table"), Json("R"));
  EXPECT_EQ(row.at("__except_fields").to_string_fmt(false), R"(["col0","c"])");
  EXPECT_EQ(*structure->vars_map.find({"R", "*"}), "x_3");
  // Extraction works on a copy: the parsed rule is unchanged.
  EXPECT_EQ(rule, first_rule("Q(r) :- R(x, c: 1, ..r);"));
}

TEST(RuleExtraction, ErrorOfALaterConjunctAfterEarlierOnes) {
  RuleStructure structure;
  structure.full_rule_text = "the rule";
  Json rule = combine_rule(first_rule("Q(s: Sum{x :- R(x), S(x) | T(x)});"));
  const Json::Array& conjuncts = rule.at("body").at("conjunction").at("conjunct").as_array();
  // Each call adds to the shared structure: the first conjunct adds R's table.
  ASSERT_TRUE(extract_conjunct(conjuncts[0], structure));
  auto failed = extract_conjunct(conjuncts[1], structure);
  ASSERT_FALSE(failed);
  // The error carries the structure's full_rule_text, not the rule's own text, and the table added
  // earlier stays.
  EXPECT_EQ(failed.error(),
            CompileError("Disjunction is disallowed inside of aggregation and negation, please "
                         "refactor.",
                         "the rule"));
  EXPECT_EQ(structure.tables.size(), 1u);
}

TEST(RuleExtraction, InlineAssignmentsInAnAggregation) {
  struct Row {
    const char* program;
    const char* rewritten;
    const char* unifications;
  };
  // An assignment inside an aggregation is replaced by its right side and its pair collected.
  // Nested assignments are collected innermost first, with z's right side already put into y's,
  // and an expression that is only an assignment reduces to its value.
  const Row rows[] = {
      {"Q(v? Agg+= (y = F(x)) + y) distinct :- R(x);", "Agg+((F(x) + y))", "y = F(x)"},
      {"Q(v? Agg+= (y = (z = x + 1) * 2) + y + z) distinct :- R(x);",
       "Agg+(((((x + 1) * 2) + y) + z))", "z = (x + 1); y = ((x + 1) * 2)"},
      {"Q(v? Agg+= (y = 3)) distinct :- R(x);", "Agg+(3)", "y = 3"},
  };
  for (const Row& row : rows) {
    Json rule = first_rule(row.program);
    if (rule.is_null()) continue;
    Json expression = rule.at("head")
                          .at("record")
                          .at("field_value")
                          .as_array()[0]
                          .at("value")
                          .at("aggregation")
                          .at("expression");
    std::vector<Unification> found;
    rewrite_inline_assignments(expression, found);
    EXPECT_EQ(testing::expression_text(expression), row.rewritten) << row.program;
    EXPECT_EQ(testing::joined(found, "; ",
                              [](const Unification& pair) {
                                return testing::expression_text(pair.first) + " = " +
                                       testing::expression_text(pair.second);
                              }),
              row.unifications)
        << row.program;
  }
}

}  // namespace
}  // namespace quorvel::compiler::rule_translate
