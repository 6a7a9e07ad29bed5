// Combines: the array form on engines with array lambdas, and the subquery form everywhere else
// and for every combine that does not only range over lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fault.h"
#include "translation_testing.h"

namespace quorvel::compiler::expr_translate {
namespace {

using testing::Engine;
using type_inference::Type;

// One expectation: engine name, the source text of a combine, and the exact SQL or error text the
// translation must return.
struct Case {
  std::string engine;
  std::string expression;
  std::string sql;
};

// Maps the variables l, m and k to columns of t, so the expected SQL reads t.l, t.m and t.k; k is
// thus already bound when a combine names it as an element.
const Vocabulary kVocabulary = {{"l", "t.l"}, {"m", "t.m"}, {"k", "t.k"}};

// The subquery form, as the fake driver writes it.
constexpr const char* kSubquery = "(SELECT combined)";

// Each case gets its own engine with a FakeSubqueries driver installed, so a combine that falls
// back answers kSubquery instead of the missing-translator error.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Engine engine(c.engine, kVocabulary);
    testing::FakeSubqueries subqueries;
    engine.translator.subquery_translator = &subqueries;
    EXPECT_EQ(engine.sql(c.expression), c.sql) << c.engine << ": " << c.expression;
  }
}

// On Trino each element goes through TRANSFORM over COALESCE(list, empty array), so a null list
// gives no rows, and UNNEST turns that array into the one-column table the aggregate reads;
// Databricks does the same through LATERAL explode. Count takes COUNT(DISTINCT ...).
TEST(Combine, AggregateQueryOverTheValuesArrayOnTrinoAndDatabricks) {
  check({
      {"trino", "Count{x :- x in l}",
       "(SELECT COUNT(DISTINCT quorvel_p.quorvel_c0) FROM UNNEST(TRANSFORM(COALESCE(t.l, "
       "ARRAY[]), quorvel_u0 -> quorvel_u0)) AS quorvel_p(quorvel_c0))"},
      {"databricks", "Count{x :- x in l}",
       "(SELECT COUNT(DISTINCT quorvel_p.quorvel_c0) FROM LATERAL (SELECT "
       "explode(TRANSFORM(COALESCE(t.l, ARRAY()), quorvel_u0 -> quorvel_u0)) AS quorvel_c0) AS "
       "quorvel_p)"},
      {"trino", "Max{x * 2 :- x in l, x > 1}",
       "(SELECT MAX(quorvel_p.quorvel_c0) FROM UNNEST(TRANSFORM(FILTER(COALESCE(t.l, ARRAY[]), "
       "quorvel_u0 -> (quorvel_u0 > 1)), quorvel_u0 -> ((quorvel_u0) * (2)))) AS "
       "quorvel_p(quorvel_c0))"},
      // The aggregation name "+" is the function Agg+.
      {"trino", "+{x :- x in l}",
       "(SELECT SUM(quorvel_p.quorvel_c0) FROM UNNEST(TRANSFORM(COALESCE(t.l, ARRAY[]), "
       "quorvel_u0 -> quorvel_u0)) AS quorvel_p(quorvel_c0))"},
  });
}

// A later list becomes an inner TRANSFORM inside the earlier list's lambda, and FLATTEN joins the
// results into one array; conditions go into a FILTER on the innermost list, where both quorvel_u0
// and quorvel_u1 are in scope.
TEST(Combine, TwoListsNestWithTheFirstOutermostAndConditionsSeeBoth) {
  check({
      {"trino", "Min{x + y :- x in l, y in m, x < y, y != 3}",
       "(SELECT MIN(quorvel_p.quorvel_c0) FROM UNNEST(FLATTEN(TRANSFORM(COALESCE(t.l, ARRAY[]), "
       "quorvel_u0 -> TRANSFORM(FILTER(COALESCE(t.m, ARRAY[]), quorvel_u1 -> (quorvel_u0 < "
       "quorvel_u1) AND (quorvel_u1 != 3)), quorvel_u1 -> ((quorvel_u0) + (quorvel_u1)))))) AS "
       "quorvel_p(quorvel_c0))"},
      // A later list may be read from an earlier element.
      {"presto", "List{y :- x in l, y in x}",
       "ELEMENT_AT(TRANSFORM(ARRAY[FLATTEN(TRANSFORM(COALESCE(t.l, ARRAY[]), quorvel_u0 -> "
       "TRANSFORM(COALESCE(quorvel_u0, ARRAY[]), quorvel_u1 -> quorvel_u1)))], quorvel_a -> "
       "IF(CARDINALITY(quorvel_a) = 0, NULL, quorvel_a)), 1)"},
  });
}

// Presto reads the element array with array functions instead of UNNEST. Max and Min filter out
// nulls first, and Count also removes duplicates; Set, List, Avg and + wrap the array in a
// one-element ARRAY and use TRANSFORM with ELEMENT_AT(..., 1) to bind it to quorvel_a, giving NULL
// for an empty array.
TEST(Combine, ArrayFunctionsOnPresto) {
  // v is the element array of x in l; non_null is v with its null elements filtered out.
  const std::string v = "TRANSFORM(COALESCE(t.l, ARRAY[]), quorvel_u0 -> quorvel_u0)";
  const std::string non_null = "FILTER(" + v + ", quorvel_v -> quorvel_v IS NOT NULL)";
  check({
      {"presto", "Max{x :- x in l, x > k}",
       "ARRAY_MAX(FILTER(TRANSFORM(FILTER(COALESCE(t.l, ARRAY[]), quorvel_u0 -> (quorvel_u0 > "
       "t.k)), quorvel_u0 -> quorvel_u0), quorvel_v -> quorvel_v IS NOT NULL))"},
      {"presto", "Min{x :- x in l}", "ARRAY_MIN(" + non_null + ")"},
      {"presto", "Count{x :- x in l}", "CARDINALITY(ARRAY_DISTINCT(" + non_null + "))"},
      {"presto", "Set{x :- x in l}",
       "ELEMENT_AT(TRANSFORM(ARRAY[" + v +
           "], quorvel_a -> IF(CARDINALITY(quorvel_a) = 0, NULL, "
           "ARRAY_SORT(ARRAY_DISTINCT(quorvel_a)))), 1)"},
      {"presto", "List{x :- x in l}",
       "ELEMENT_AT(TRANSFORM(ARRAY[" + v +
           "], quorvel_a -> IF(CARDINALITY(quorvel_a) = 0, NULL, quorvel_a)), 1)"},
      {"presto", "Avg{x :- x in l}",
       "ELEMENT_AT(TRANSFORM(ARRAY[" + non_null +
           "], quorvel_a -> IF(CARDINALITY(quorvel_a) = 0, NULL, ARRAY_AVERAGE(quorvel_a))), 1)"},
      {"presto", "+{x :- x in l}",
       "ELEMENT_AT(TRANSFORM(ARRAY[" + non_null +
           "], quorvel_a -> IF(CARDINALITY(quorvel_a) = 0, NULL, ARRAY_SUM(quorvel_a))), 1)"},
  });
}

// ArgMax and ArgMin bind the argument array to quorvel_a and the value array to quorvel_b, sort
// the positions 1..n with a comparator that puts null values last, and take the argument at the
// first sorted position; ArgMax puts larger values first, ArgMin smaller. Array sorts positions by
// the args and maps them to the values.
TEST(Combine, ArrowFormsSortPositionsWithNullsLast) {
  const std::string args = "TRANSFORM(COALESCE(t.l, ARRAY[]), quorvel_u0 -> quorvel_u0)";
  const std::string values = "TRANSFORM(COALESCE(t.l, ARRAY[]), quorvel_u0 -> - quorvel_u0)";
  check({
      {"trino", "ArgMax{x -> -x :- x in l}",
       "ELEMENT_AT(TRANSFORM(ARRAY[" + args + "], quorvel_a -> ELEMENT_AT(TRANSFORM(ARRAY[" +
           values +
           "], quorvel_b -> IF(CARDINALITY(quorvel_a) = 0, NULL, ELEMENT_AT(quorvel_a, "
           "ELEMENT_AT(ARRAY_SORT(SEQUENCE(1, CARDINALITY(quorvel_b)), (quorvel_i, quorvel_j) -> "
           "IF(ELEMENT_AT(quorvel_b, quorvel_i) IS NULL AND ELEMENT_AT(quorvel_b, quorvel_j) IS "
           "NULL, 0, IF(ELEMENT_AT(quorvel_b, quorvel_i) IS NULL, 1, IF(ELEMENT_AT(quorvel_b, "
           "quorvel_j) IS NULL, -1, IF(ELEMENT_AT(quorvel_b, quorvel_i) > ELEMENT_AT(quorvel_b, "
           "quorvel_j), -1, IF(ELEMENT_AT(quorvel_b, quorvel_i) < ELEMENT_AT(quorvel_b, "
           "quorvel_j), 1, 0)))))), 1)))), 1)), 1)"},
      {"presto", "ArgMin{x -> -x :- x in l}",
       "ELEMENT_AT(TRANSFORM(ARRAY[" + args + "], quorvel_a -> ELEMENT_AT(TRANSFORM(ARRAY[" +
           values +
           "], quorvel_b -> IF(CARDINALITY(quorvel_a) = 0, NULL, ELEMENT_AT(quorvel_a, "
           "ELEMENT_AT(ARRAY_SORT(SEQUENCE(1, CARDINALITY(quorvel_b)), (quorvel_i, quorvel_j) -> "
           "IF(ELEMENT_AT(quorvel_b, quorvel_i) IS NULL AND ELEMENT_AT(quorvel_b, quorvel_j) IS "
           "NULL, 0, IF(ELEMENT_AT(quorvel_b, quorvel_i) IS NULL, 1, IF(ELEMENT_AT(quorvel_b, "
           "quorvel_j) IS NULL, -1, IF(ELEMENT_AT(quorvel_b, quorvel_i) < ELEMENT_AT(quorvel_b, "
           "quorvel_j), -1, IF(ELEMENT_AT(quorvel_b, quorvel_i) > ELEMENT_AT(quorvel_b, "
           "quorvel_j), 1, 0)))))), 1)))), 1)), 1)"},
      // Array sorts by the args and picks the values; databricks writes ARRAY(...).
      {"databricks", "Array{x -> -x :- x in l}",
       "ELEMENT_AT(TRANSFORM(ARRAY(TRANSFORM(COALESCE(t.l, ARRAY()), quorvel_u0 -> quorvel_u0)), "
       "quorvel_a -> ELEMENT_AT(TRANSFORM(ARRAY(TRANSFORM(COALESCE(t.l, ARRAY()), quorvel_u0 -> "
       "- quorvel_u0)), quorvel_b -> IF(CARDINALITY(quorvel_a) = 0, NULL, "
       "TRANSFORM(ARRAY_SORT(SEQUENCE(1, CARDINALITY(quorvel_a)), (quorvel_i, quorvel_j) -> "
       "IF(ELEMENT_AT(quorvel_a, quorvel_i) IS NULL AND ELEMENT_AT(quorvel_a, quorvel_j) IS "
       "NULL, 0, IF(ELEMENT_AT(quorvel_a, quorvel_i) IS NULL, 1, IF(ELEMENT_AT(quorvel_a, "
       "quorvel_j) IS NULL, -1, IF(ELEMENT_AT(quorvel_a, quorvel_i) < ELEMENT_AT(quorvel_a, "
       "quorvel_j), -1, IF(ELEMENT_AT(quorvel_a, quorvel_i) > ELEMENT_AT(quorvel_a, "
       "quorvel_j), 1, 0)))))), quorvel_i -> ELEMENT_AT(quorvel_b, quorvel_i)))), 1)), 1)"},
  });
}

// Each case leaves the array form, so the result is the fake driver's subquery text.
TEST(Combine, SubqueryWhereTheArrayFormDoesNotApply) {
  check({
      // Engines without array lambdas.
      {"duckdb", "Count{x :- x in l}", kSubquery},
      {"sqlite", "Max{x :- x in l}", kSubquery},
      {"psql", "Max{x :- x in l}", kSubquery},
      {"bigquery", "Max{x :- x in l}", kSubquery},
      // A table in the body, a unification, no list at all.
      {"trino", "Max{x :- x in l, t(x)}", kSubquery},
      {"presto", "Max{y :- x in l, y == x + 1}", kSubquery},
      {"databricks", "Max{x :- t(x)}", kSubquery},
      // An element that is a variable of the enclosing rule, or is unnested twice.
      {"trino", "Max{k :- k in l}", kSubquery},
      {"trino", "Max{x :- x in l, x in m}", kSubquery},
      // Aggregations without an array form.
      {"trino", "Sum{x :- x in l}", kSubquery},
      {"presto", "ArgMax{x :- x in l}", kSubquery},
  });
}

// Starting from the parse of Max{x :- x in l}, the tree is edited by hand to give the head a
// second record field, then its aggregation call a second argument; each must fall back to a
// subquery.
TEST(Combine, HeadsOfOtherShapesAreSubqueries) {
  Engine trino("trino", kVocabulary);
  testing::FakeSubqueries subqueries;
  trino.translator.subquery_translator = &subqueries;
  // Path from the combine node to the field list of the head's record, as the parser lays it out.
  auto entries = [](parser::Json& tree) -> parser::Json::Array& {
    return tree.at_mut("combine")
        .at_mut("head")
        .at_mut("record")
        .at_mut("field_value")
        .as_array_mut();
  };
  parser::Json two_fields = testing::parse("Max{x :- x in l}");
  entries(two_fields).push_back(entries(two_fields)[0].clone());
  EXPECT_EQ(trino.translator.convert_to_sql_expecting(two_fields, Type::any()), kSubquery);

  parser::Json two_arguments = testing::parse("Max{x :- x in l}");
  parser::Json::Array& arguments = entries(two_arguments)[0]
                                       .at_mut("value")
                                       .at_mut("aggregation")
                                       .at_mut("expression")
                                       .at_mut("call")
                                       .at_mut("record")
                                       .at_mut("field_value")
                                       .as_array_mut();
  // Copying the first argument gives the aggregation call two arguments.
  arguments.push_back(arguments[0].clone());
  EXPECT_EQ(trino.translator.convert_to_sql_expecting(two_arguments, Type::any()), kSubquery);
}

// The inner lambda is quorvel_u1 because numbering goes on from the outer quorvel_u0; were it to
// start again at u0, the inner name would hide the outer element.
TEST(Combine, NestedCombinesNumberTheirLambdasOnFromTheOuterOnes) {
  // The inner x * y must keep reading the outer element.
  check({
      {"presto", "Max{Max{x * y :- y in m} :- x in l}",
       "ARRAY_MAX(FILTER(TRANSFORM(COALESCE(t.l, ARRAY[]), quorvel_u0 -> "
       "ARRAY_MAX(FILTER(TRANSFORM(COALESCE(t.m, ARRAY[]), quorvel_u1 -> ((quorvel_u0) * "
       "(quorvel_u1))), quorvel_v -> quorvel_v IS NOT NULL))), quorvel_v -> quorvel_v IS NOT "
       "NULL))"},
  });
}

// An unbound variable in the list, the head or a condition returns the error text as the result;
// no subquery is tried, although the fake driver would have answered one.
TEST(Combine, ErrorsAreReturnedWithoutFallingBack) {
  check({
      {"trino", "Max{x :- x in z}",
       "error: Variable z is not bound: no predicate, `in` or equation with a bound value gives it "
       "a value."},
      {"presto", "Max{x + z :- x in l}",
       "error: Variable z is not bound: no predicate, `in` or equation with a bound value gives it "
       "a value."},
      {"databricks", "Max{x :- x in l, x > z}",
       "error: Variable z is not bound: no predicate, `in` or equation with a bound value gives it "
       "a value."},
  });
  // Without a subquery_translator, even a combine that Trino could write with arrays returns this
  // error.
  Engine trino("trino", kVocabulary);
  EXPECT_EQ(trino.sql("Max{x :- x in l}"),
            "error: Combine expressions require a subquery translator");
}

// Trees the parser would not build make combine_of_lists throw support::Fault instead of returning
// an error text.
TEST(Combine, TreesOfShapesTheParserNeverMakesAreFaults) {
  Engine trino("trino", kVocabulary);
  testing::FakeSubqueries subqueries;
  trino.translator.subquery_translator = &subqueries;
  auto conjuncts = [](parser::Json& tree) -> parser::Json::Array& {
    return tree.at_mut("combine")
        .at_mut("body")
        .at_mut("conjunction")
        .at_mut("conjunct")
        .as_array_mut();
  };
  parser::Json not_an_object = testing::parse("Max{x :- x in l}");
  // A bare number among the conjuncts, each of which is otherwise an object.
  conjuncts(not_an_object).push_back(parser::Json(1));
  EXPECT_THROW(static_cast<void>(trino.translator.combine_of_lists(not_an_object.at("combine"))),
               support::Fault);

  parser::Json no_list = testing::parse("Max{x :- x in l}");
  // Removing the list from the inclusion x in l leaves nothing for x to range over.
  static_cast<void>(conjuncts(no_list)[0].at_mut("inclusion").erase("list"));
  EXPECT_THROW(static_cast<void>(trino.translator.combine_of_lists(no_list.at("combine"))),
               support::Fault);
}

}  // namespace
}  // namespace quorvel::compiler::expr_translate
