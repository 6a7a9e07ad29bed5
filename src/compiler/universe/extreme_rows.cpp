#include "compiler/universe/extreme_rows.h"

#include <string>

#include "compiler/forms/equality.h"
#include "compiler/universe/program_tables.h"

namespace quorvel::compiler::universe {

void extreme_rows_step(RuleRewrite& rewrite) {
  rule_translate::RuleStructure& structure = rewrite.structure;
  if (!rewrite.forms.extreme_rows) return;
  const ProgramTablesOf program(rewrite.program);
  const forms::EngineEquality engine = forms::EngineEquality::of(rewrite.program.dialect());
  for (const std::string& name : structure.distinct_vars) {
    const parser::Json* grouped = structure.select.find(name);
    if (grouped == nullptr) continue;
    const forms::Side side = forms::side_of(*grouped, structure, program);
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
  structure.extreme_rows = true;
}

}  // namespace quorvel::compiler::universe
