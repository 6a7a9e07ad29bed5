// A statement whose one ArgMax or ArgMin may read the row of a lone MAX() or MIN() of its own
// (`Dialect::extreme_row_template`): the engine then gives every other column of the statement,
// its grouped columns among them, from that row.
#pragma once

#include "compiler/universe/rule_steps.h"

namespace quorvel::compiler::universe {

// The step, named "extreme_rows", switched by `QueryForms::extreme_rows` (SQLite): marks the
// statement (`RuleStructure::extreme_rows`) where each of its grouped columns holds, in a group,
// one value only: one that compares as the join would (`forms::compare_as_join` of the column
// with itself is `Alike`), a number or truth value the program proves, a text the program writes,
// a literal, arithmetic or a computed text. The plain form gives a grouped column's value from a
// row of the group that the engine picks, the form from the extreme row: where a collation the
// program does not know (a database table's text under NOCASE) takes 'B' and 'b' for one group,
// the two pick different texts of it. Declined there, naming the column's answer.
void extreme_rows_step(RuleRewrite& rewrite);

}  // namespace quorvel::compiler::universe
