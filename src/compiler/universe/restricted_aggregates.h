// A table of an aggregating predicate that a rule joins by its keys to another table of the rule,
// filtered by conditions of its own, written with its rows kept to the keys that table gives: the
// engine then groups the rows of those keys only, where the plain table groups every key before
// the join drops most (TPC-H Q17's average quantity per part, read for the parts of one brand).
#pragma once

#include "compiler/universe/rule_steps.h"

namespace quorvel::compiler::universe {

// The step, named "restricted_aggregates", switched by `QueryForms::restricted_aggregates`: for a
// rule of a table written on its own. A table (alias A) of a predicate P whose one rule is
// distinct and aggregates, read once by the rule, whose key columns the rule equates with columns
// of another table (alias C, of a predicate read once, not P) by conditions of the rule
// (`A.k = C.c`, or `A.k = L.m` and `L.m = C.c` where the key reads the database table's column
// L.m as it is), where other conditions of the rule read C's columns alone, or where C's
// predicate is one the program computes in rules that each filter by a literal (a set of the
// parts of one name, read first, so that the rule equates the keys with its column), is written
// with its rows kept to those of some row of C that meets those conditions with an equal key
// (`RuleStructure::restricted_tables`, the test `restricted_rows_step` adds). Which table
// restricts is decided on what the rule says, not on how it is written: the order of its
// conjuncts and which of two equal columns a call names do not matter. Of several such tables,
// the one whose conditions filter by a literal, then the one of more keys, then the first by
// predicate name. It keeps the plain form's rows where:
// - bags and sets: the test only asks whether such a row of C is there, however many are;
// - empty groups: a group of P is kept whole or dropped whole (below), and a group dropped is
//   one that no row of the rule meets: the rule's row has a row of C that meets its conditions,
//   and the key the rule equates with that row's column. No group is emptied that the join keeps,
//   so Count and every other aggregate give what they gave;
// - nulls: a null key equals nothing in the test, as in the join;
// - equal columns: where the rule equates the key with C's column through L.m, a column of the
//   database table that the key's rule groups by as it is (`A.k = L.m`, `L.m = C.c`), the key
//   and L.m are values of one column that its `=` holds equal: one type, one collation, so the
//   test's `k = C.c` compares as the rule's `L.m = C.c` does;
// - types and collations: the test compares each row's key with C's column, the key first
//   (SQLite takes the collation of the left one: the key column's, by which its GROUP BY groups,
//   where the rule's equation may read C's first). The rows of one group hold one value as that
//   comparison sees it: GROUP BY and `=` agree on the value of one column on every engine (one
//   storage class and the column's collation on SQLite, the column's type and collation on
//   DuckDB and PostgreSQL, whose `=` is symmetric), so a row of a group meets a row of C exactly
//   where the group's key does, and a group is kept or dropped whole. On SQLite the step
//   declines where the rule's equation reads C's column first: it compares by C's collation,
//   which may hold equal two of the key's groups (NOCASE against BINARY keys) or apart two rows
//   of one (BINARY against NOCASE keys), so that no test of the key's rows keeps what the join
//   keeps; the rule's equation reading the key first compares by the key's table's column's
//   collation as the test does, or, for a key of an expression, by BINARY where the test
//   compares by C's, which holds equal every pair BINARY holds equal, and a group of such a key
//   holds one text;
// - the conditions read C's columns alone, each as the rule reads it (the rule reads C's column
//   itself, not another table's that it equals), so every row of C the rule keeps passes them; a
//   condition holding a combine or a negation stays out, which keeps more keys, never fewer;
// - a C of no condition of the rule: the test reads C's table, each of whose rows the rule
//   reads as well, so that the keys kept are those the join may meet;
// - P's ordering, limit or ground table would change which rows it has: it declines there.
// On an engine that lists a test's values (`QueryForms::membership_tests`, SQLite, whose
// correlated test gets no index of its own), the test reads the one key its conditions read
// most, and the step declines where they filter by no literal: the test would then not be a list
// (`membership_tests.h`) but a probe of the caller's table for every row.
void restricted_aggregates_step(RuleRewrite& rewrite);

// The step, named "restricted_rows": for a rule written with `RuleSqlOptions::restriction`, the
// test for the rows of C, its equations reading the rule's key columns, as a condition of the
// rule (a semi-join, which `membership_tests.h` may write as `key IN (...)`). A key column that
// is no column of the rule's own tables stays out of the test, which keeps more rows, never fewer.
void restricted_rows_step(RuleRewrite& rewrite);

}  // namespace quorvel::compiler::universe
