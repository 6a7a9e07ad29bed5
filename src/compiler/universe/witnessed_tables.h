// The tables inside a test for rows that a table of the rule around witnesses, dropped: the rule
// around already holds the row they would find.
#pragma once

#include "compiler/expr_translate/expr_translator.h"
#include "compiler/rule_translate/rule_structure.h"
#include "compiler/universe/rule_steps.h"

namespace quorvel::compiler::universe {

class PemoraProgram;

// A table of a stored predicate in a subquery that only tests for rows, each column of which
// it reads equated with a variable of the rule around, adds nothing when the rule around joins a
// table of the same predicate whose columns those variables equal: that table's row is a row the
// subquery's table could take. The subquery reads the rule's variables in place of its columns.
// The rule around has rows only where its equations hold, and a subquery that tests for rows
// counts none, so the test says the same with the table or without it.
void drop_witnessed_tables(rule_translate::RuleStructure& structure, const PemoraProgram& program,
                           const expr_translate::JoinedColumns& outer);

// The step, named "witnessed_tables", switched by `QueryForms::semi_joins`: for a rule only tested
// for rows (a semi-join's or a negation's) with the rule around's tables given. It keeps the plain
// form's rows where:
// - bags and sets: the test counts no rows, so one row found or many say the same;
// - nulls: the rule around has the row only where its equation of each column holds, so no
//   column of the witness is null where it is read;
// - types and collations: the dropped table and the witness are tables of one stored predicate,
//   whose columns have one type; each column the subquery read becomes the variable that equals
//   the same column of the witness, one value;
// - one table always stays, and a table read whole, or by a combine inside the test, is kept.
void witnessed_tables_step(RuleRewrite& rewrite);

}  // namespace quorvel::compiler::universe
