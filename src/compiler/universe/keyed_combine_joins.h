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
// on: the one table every key of it equals a column of. None where the combine has no grouped
// form, its keys read no single such table, or a key's type is not proven the same on both sides.
[[nodiscard]] std::optional<std::pair<rule_translate::KeyedCombine, std::string>> keyed_join(
    const rule_translate::RuleStructure& structure, const expr_translate::ExprTranslator& outer,
    const PemoraProgram& program);

// The step, named "keyed_join", switched by `QueryForms::keyed_combines`: for a combine's rule
// that the rule around may join grouped by key (`RuleSqlOptions::keyed`), and that reads no nil.
// It finds the grouped form (`rewrite.keyed_join`), which keeps the plain form's rows where:
// - empty groups: the aggregate gives over no rows what the LEFT JOIN's null gives (Sum, Agg+,
//   Max, Min, Avg), or the value the request says (Count's 0), which the caller checks;
// - nulls: a null key of the rule around matches no group, as it matches no row of the combine;
//   the group of a null key joins nothing;
// - bags and sets: one group per key matches a row of the rule around at most once where the
//   join's equality of each key with its column holds for one group only: each key and the
//   variable it equals have one scalar type by the program's types, or the key is a literal;
//   a key of another type, or of a database table's column, whose type is not known, declines;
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
