// A combine tied to the rule around by its keys alone, grouped once and LEFT JOINed on its keys
// to the one table of the rule around that its keys read.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "compiler/compile_error.h"
#include "compiler/expr_translate/expr_translator.h"
#include "compiler/rule_translate/keyed_combine.h"
#include "compiler/rule_translate/names_allocator.h"
#include "compiler/rule_translate/rule_structure.h"
#include "compiler/universe/rule_steps.h"
#include "compiler/universe/universe.h"
#include "compiler/universe/universe_subquery_translator.h"

namespace quorvel::compiler::universe {

// The grouped form of a combine's rule and the table of the rule around it that its join hangs
// on: the one table every key of it equals a column of. Grouped by the combine's own keys where
// each has the type of the variable it equals, by the program's types; else by the distinct
// values of the anchor's columns (`RuleStructure::keys_from`). None where the combine has no
// grouped form or its keys read no single such table.
[[nodiscard]] std::optional<std::pair<rule_translate::KeyedCombine, std::string>> keyed_join(
    const rule_translate::RuleStructure& structure, const expr_translate::ExprTranslator& outer,
    const PemoraProgram& program);

// The step, named "keyed_join", switched by `QueryForms::keyed_combines`: for a combine's rule
// that the rule around may join grouped by key (`RuleSqlOptions::keyed`), and that reads no nil.
// The rule around offers as anchors only its tables that no condition of their own filters: one
// that keeps few keys reads them faster through the subquery. It finds the grouped form
// (`rewrite.keyed_join`), which keeps the plain form's rows where:
// - empty groups: the aggregate gives over no rows what the LEFT JOIN's null gives (Sum, Agg+,
//   Max, Min, Avg), or the value the request says (Count's 0), which the caller checks;
// - nulls: a null key of the rule around matches no group, as it matches no row of the combine;
//   the group of a null key joins nothing;
// - bags and sets, types and collations: grouped by the combine's own keys, a row of the rule
//   around meets at most one group only where the join's equality of each key with its column
//   holds for one group only: each key and the variable it equals have one scalar type by the
//   program's types, or the key is a literal. Otherwise (a database table's column, whose type
//   is not known) the groups are the distinct values of the anchor's columns, each joined to the
//   combine's rows by the combine's own equation, so a group holds the rows the subquery reads
//   for a row of its value; a row meets the one group of its value, under the column's own
//   equality (the distinct values' and the join's). Values that equality holds together must
//   meet the same rows: so on DuckDB and PostgreSQL, where a collation or a cast of the column
//   around governs the equation too ('1' and '01' stay apart, a nondeterministic collation
//   around wins over the default inside). Not on SQLite, whose BINARY column inside wins over a
//   NOCASE one around as the left operand: there this grouping declines;
// - the keys read one table of the rule around, column by column, and nothing else of it.
void keyed_join_step(RuleRewrite& rewrite);

// The value a combine joined grouped by key gives the rule around it, with the join: the grouped
// rule LEFT JOINed on its keys under an alias drawn from `names` once the grouped rule is written,
// and its column `value_column` (with the value of a key without rows, where the join's null is
// not it).
[[nodiscard]] std::expected<RuleSql, CompileError> joined_combine_value(
    const std::pair<rule_translate::KeyedCombine, std::string>& keyed,
    std::string_view value_column, const KeyedCombineRequest& request, const PemoraProgram& program,
    UniverseSubqueryTranslator& subqueries, rule_translate::NamesAllocator& names);

}  // namespace quorvel::compiler::universe
