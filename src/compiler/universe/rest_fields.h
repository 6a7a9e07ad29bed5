// The rest fields of a rule (P(a:, ..r)) and the records a head passes on, written as the columns
// they stand for: a whole row is a value no engine reads.
#pragma once

#include <optional>
#include <string>

#include "compiler/rule_translate/rule_structure.h"
#include "compiler/universe/rule_steps.h"
#include "parser/json.h"

namespace quorvel::compiler::universe {

class PemoraProgram;

// A rest field (P(a:, ..r), or P(..r) read as a value) reading a predicate whose columns the
// program defines becomes the record of the columns it does not leave out, each bound like a
// named argument: a form every engine writes, where a whole row is a value no engine reads.
// Rest fields of tables the program does not define keep their whole-row binding.
void expand_rest_fields(rule_translate::RuleStructure& structure, const PemoraProgram& program,
                        const parser::Json& rule);

// The predicate whose whole row, taken by a rest and left a row (its columns are not known to the
// program), the finalised rule reads inside an expression (b.p, b == c): no engine reads a row
// that way.
[[nodiscard]] std::optional<std::string> whole_row_read_as_value(
    const rule_translate::RuleStructure& structure);

// A head that passes on a record that is not a whole row the rule reads (P(..r) :- T(..r) with
// T's row inlined as a record) selects one column per field of the record: a record is no row.
void expand_passed_record(rule_translate::RuleStructure& structure, const PemoraProgram& program);

// The step, named "rest_fields", for every rule, inside each build: `expand_rest_fields`. The
// rule's rows are the same: a record of the row's columns is the row.
void rest_fields_step(RuleRewrite& rewrite);
// The step, named "passed_record", for a rule of a table: `expand_passed_record`.
void passed_record_step(RuleRewrite& rewrite);

}  // namespace quorvel::compiler::universe
