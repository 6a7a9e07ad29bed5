// A rule whose combines look up a table for every row of its one table reads that table's rows in
// the order of the keys they look up.
#pragma once

#include "compiler/universe/rule_steps.h"

namespace quorvel::compiler::universe {

// The step, named "ordered_lookups", switched by `QueryForms::ordered_lookups` (SQLite): for a
// table's rule written on its own, its predicate's one rule, that reads one table, a database or
// ground table, whose columns some combine of the rule (in its select list or a condition) reads
// that looks up a table in its body, and that no condition reads outside its combines: the
// statement is ordered by the columns of the table those combines read, in the order they first
// read them (`RuleStructure::lookup_order`, `ORDER BY`). SQLite walks the table then by an index
// or the row id that has that order, where one does, and the subquery of each row looks its key
// up after the key before it: neighbouring keys read neighbouring pages of the table looked up,
// and repeated keys the same. Without the order it reads the table through any smaller index
// that holds the columns read (a key that is the row id is in every index), and past the page
// cache each lookup reads a page of its own (bench/analytics a19: suppliers read by their
// nation's index, their stock looked up per supplier, 2.8 times the grouped join, which walks the
// suppliers by key for its GROUP BY). Where no index has the order the engine sorts the rows
// after computing them, which costs the sort alone.
// It keeps the plain form's rows whatever the types, collations, nulls and rows: an ORDER BY
// orders the statement's rows and changes none; the statement and every comparison in it stay as
// written. Declined:
// - where the order could change rows or the statement: a rule that groups or aggregates (a sum
//   would add in another order), a predicate of several rules (a term of a compound SELECT takes
//   no ORDER BY), one with an ordering or a limit of its own;
// - where the order would cost a read that an index serves: a condition reading the table's
//   columns outside a combine (an index of such a column may read the few rows it keeps), a
//   second table or a list (the table may be the inner side of a join);
// - where no combine looks up a table by the row: a negation (its test may be a list computed
//   once, `key NOT IN (...)`, `membership_tests.h`), a combine over lists alone, or one that
//   reads none of the table's columns;
// - a table that is a predicate the program writes as a WITH table or a subquery, or one the
//   request replaces by its own text: no index of it has an order to walk.
// A combine joined grouped by key (`keyed_combine_joins.h`) reads the table through the join, not
// per row: the statement writes no order where one is joined.
void ordered_lookups_step(RuleRewrite& rewrite);

}  // namespace quorvel::compiler::universe
