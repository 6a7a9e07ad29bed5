// The one table of a rule whose combines are computed per row, scanned in the order it is stored
// rather than through an index that holds every column the rule reads of it.
#pragma once

#include "compiler/universe/rule_steps.h"

namespace quorvel::compiler::universe {

// The step, named "stored_order_scan", switched by `QueryForms::stored_order_scans` (SQLite): for
// a table's rule written on its own that reads one table, a database or ground table, whose
// columns some combine of the rule (in its select list or a condition) reads, and that no
// condition reads outside its combines, the table is written `NOT INDEXED`
// (`RuleStructure::unindexed_table`). SQLite reads a table whose columns an index holds through
// that index, the smaller copy, in the index's order: the subquery of each row then looks up its
// key in an order unrelated to the key, and on a table larger than the page cache every lookup
// reads a page of its own (bench/analytics a19: suppliers read by their nation's index, their
// stock looked up per supplier, 2.8 times the grouped join, which scans the suppliers by their
// key). In the order it is stored (a key that is the row id, or rows written in key order) the
// lookups of neighbouring keys read neighbouring pages. The scan of the table costs its own
// pages beside the index's, once, where each row's subquery descends an index at least once.
// It keeps the plain form's rows whatever the types, collations, nulls and rows: `NOT INDEXED`
// only forbids the table's indexes to the planner, the statement and every comparison in it stay
// as written, and a rule that groups or aggregates its rows declines, so no sum adds its values
// in another order. Declined where the step would cost a read that an index would serve:
// - a condition reads the table's columns outside a combine: an index of such a column may
//   read the few rows it keeps;
// - the rule reads another table or a list: the table may be the inner side of a join, which
//   its indexes serve;
// - the table is a predicate the program writes as a WITH table or a subquery, which no index
//   serves and whose SQL takes no `NOT INDEXED`, or one the request replaces by its own text;
// - the rule is distinct: its GROUP BY already asks the engine for the key's order;
// - the rule's predicate has a limit: without an order, it keeps the rows the scan meets first.
void stored_order_scan_step(RuleRewrite& rewrite);

}  // namespace quorvel::compiler::universe
