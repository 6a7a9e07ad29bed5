/*
 * Marks a rule's statement so that its ArgMax or ArgMin may read the extreme row, but only when
 * the step is switched on and its select list calls the host's ArgMax or ArgMin. Each grouped
 * column in the select list must compare with itself as the join would. The first column that does
 * not declines the step with a reason and leaves the statement unmarked.
 */
#include "compiler/universe/extreme_rows.h"

#include <algorithm>
#include <string>

#include "compiler/expr_translate/task_machine.h"
#include "compiler/forms/equality.h"
#include "compiler/universe/program_tables.h"
#include "parser/walk.h"

namespace quorvel::compiler::universe {

namespace {

// Whether the select list calls the host's ArgMax or ArgMin (a template that names it): a
// statement without one has no extreme's row to read.
bool calls_the_hosts_extreme(const rule_translate::RuleStructure& structure) {
  return std::ranges::any_of(structure.select, [](const auto& column) {
    // Searches the column's expression for a string literal that contains "ArgMax(" or "ArgMin(".
    return parser::any_object(column.second, [](const parser::Json& node) {
      const std::string* text = expr_translate::translation::string_literal_text(node);
      return text != nullptr && (text->find("ArgMax(") != std::string::npos ||
                                 text->find("ArgMin(") != std::string::npos);
    });
  });
}

}  // namespace

void extreme_rows_step(RuleRewrite& rewrite) {
  rule_translate::RuleStructure& structure = rewrite.structure;
  if (!rewrite.forms.extreme_rows || !calls_the_hosts_extreme(structure)) return;
  const ProgramTablesOf program(rewrite.program);
  const forms::EngineEquality engine = forms::EngineEquality::of(rewrite.program.dialect());
  for (const std::string& name : structure.distinct_vars) {
    const parser::Json* grouped = structure.select.find(name);
    // A distinct variable that is absent from the select list gives no column to check.
    if (grouped == nullptr) continue;
    const forms::Side side = forms::side_of(*grouped, structure, program);
    // Only Alike lets the loop go on, and any other answer returns at once.
    switch (forms::compare_as_join(side, side, engine)) {
      case forms::Comparison::Alike: continue;
      case forms::Comparison::ApartByCollation:
        return note_declined(rewrite, "extreme_rows", structure.this_predicate_name,
                             "grouped_column_collated");
      case forms::Comparison::ApartByType:
      case forms::Comparison::Unknown:
        return note_declined(rewrite, "extreme_rows", structure.this_predicate_name,
                             "grouped_column_unproven");
    }
  }
  // Reached when every grouped column found compared Alike, or when none was found.
  structure.extreme_rows = true;
}

}  // namespace quorvel::compiler::universe
