// A table that shares no column with the rest of a rule that keeps one of each row: only whether
// it has a row counts, one truth value for every row of the rule.
#pragma once

#include "compiler/rule_translate/rule_structure.h"
#include "compiler/universe/rule_steps.h"
#include "support/name_set.h"

namespace quorvel::compiler::universe {

// Each table of the rule whose columns nothing else reads (no column of the head, no condition,
// no list, no other table) becomes the condition EXISTS over its predicate, with none of its
// columns read. Joined, such a table multiplies the rule's rows by its own before the rule makes
// them distinct: a few of them together make a product of every table's rows, which an engine
// that builds one side of a cross product in memory (DuckDB) holds whole. The test reads nothing
// of the row around, so the engines compute it once.
// A table of nil or of a predicate in `empty` (empty by intent) stays: it makes the rule nil.
void write_lone_tables(rule_translate::RuleStructure& structure, const support::NameSet& empty);

// The step, named "lone_tables", switched by `QueryForms::lone_tables`: for a rule of a table
// written on its own (not a combine's, not one inside another rule). It keeps the plain form's
// rows where:
// - bags and sets: the rule keeps one of each row and aggregates nothing, so a row of the rest
//   met once or as often as the table has rows is one row either way; a table with no row gives
//   no row both ways. It declines otherwise;
// - nulls, types and collations: no value of the table is compared with anything, so none of
//   them decides a row; the test reads no column;
// - empty groups: nothing is aggregated.
void lone_tables_step(RuleRewrite& rewrite);

}  // namespace quorvel::compiler::universe
