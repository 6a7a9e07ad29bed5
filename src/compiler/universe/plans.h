// The plan of a request's ground tables: a schedule of their statements in which every table
// comes after the tables it reads, and the tables of an iteration are repeated in a loop.
#pragma once

#include <expected>
#include <vector>

#include "compiler/annotations/annotations.h"
#include "compiler/compile_error.h"
#include "compiler/dialects/dialect.h"
#include "compiler/universe/plan_step.h"

namespace quorvel::compiler::universe {

struct Pemora;

// The ground-table statements that `context` recorded as steps, with a loop for each iteration
// the request wrote a member of (a member without rules runs as a table of no rows); the
// statements as they were made where no iteration loops. An iteration that cannot loop whole is
// an error, never plain tables.
[[nodiscard]] std::expected<std::vector<PlanStep>, CompileError> plan_statements(
    const Pemora& context, const annotations::Annotations& annotations,
    const dialects::Dialect& dialect);

}  // namespace quorvel::compiler::universe
