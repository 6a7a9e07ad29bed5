#include "verifier/sqlexpr.h"

#include "compiler/dialects/table_names.h"
#include "verifier/table_names.h"
#include "verifier_test_support.h"

namespace quorvel::verifier {
namespace {

std::string unsafe(std::string_view predicate) {
  return "Unsafe SqlExpr in rule '" + std::string(predicate) +
         "': raw SQL bypasses verification and portability";
}

std::string invalid(std::string_view predicate, std::string_view table) {
  return "Invalid table name in rule '" + std::string(predicate) + "': '" + std::string(table) +
         "' is not a table name: write names of letters, digits and '_', joined by '.'";
}

TEST(SqlExpr, OneErrorPerPredicateWhereverTheCallStands) {
  testing::expect_errors(
      testing::only<SqlExprError>,
      {
          {"P(x: SqlExpr(\"1\", {}));\nP(x:) :- Q(y:), x == SqlExpr(\"2\", {});\nQ(y: 1);",
           {unsafe("P")}},
          {"Q(y: 1);\nP(x:) :- Q(y:), x == Upper(SqlExpr(\"a\", {}));", {unsafe("P")}},
          // Annotations are not looked at.
          {"@With(SqlExpr(\"1\", {}));", {}},
          {"Q(y: 1);\nP(x:) :- Q(y:), x == sqlexpr(\"a\");", {}},
      });
}

TEST(SqlExpr, TableNames) {
  testing::expect_errors(
      testing::only<SqlExprError>,
      {
          // Dotted and backquoted names read as tables.
          {"Q(y: 1) :- a.b_c.d(), `my-ds.t`(), _x();", {}},
          {"Q(y: 1) :- `x y`();\nR(y: 1) :- `x y`();", {invalid("Q", "`x y`")}},
          // By byte order of the names within a statement, after all SqlExpr errors.
          {"Q(y: 1) :- b.-c(), `a b`();\nP(x: SqlExpr(\"1\", {}));",
           {unsafe("P"), invalid("Q", "`a b`"), invalid("Q", "b.-c")}},
          // Annotation statements are looked at; defined, built-in and reserved names pass.
          {"@Ground(P) :- `a b`();", {invalid("@Ground", "`a b`")}},
          // A condition is no table, "~" no more than "<".
          {"Q(a: x) :- P(a: x), x ~ Num, x < 2;\nP(a: 1);", {}},
          // The rules of an aggregation over several bodies are its predicate's.
          {"T(s? += 1) distinct :- `a b`();\nT(s? += 1) distinct :- SqlExpr(\"1\", {}) == 1;",
           {unsafe("T"), invalid("T", "`a b`")}},
      });
  using compiler::dialects::is_table_name;
  for (const char* name : {"t", "_t1", "a.b.c", "`a-b.c`", "`x`"}) {
    EXPECT_TRUE(compiler::dialects::is_table_name(name)) << name;
  }
  for (const char* name : {"", "1t", "a..b", "a.", ".a", "a-b", "``", "`a b`", "`a.`", "`", "é"}) {
    EXPECT_FALSE(compiler::dialects::is_table_name(name)) << name;
  }
}

}  // namespace
}  // namespace quorvel::verifier
