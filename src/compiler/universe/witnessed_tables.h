// The tables inside a test for rows that a table of the rule around witnesses, dropped: the rule
// around already holds the row they would find.
#pragma once

#include "compiler/expr_translate/expr_translator.h"
#include "compiler/rule_translate/rule_structure.h"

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

}  // namespace quorvel::compiler::universe
