// The rules that a disjunction in one written rule became, read back as that one rule with the
// alternatives as a condition: the engine then joins the tables once, where the union of the
// rules joins them once for every alternative.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "compiler/universe/universe.h"
#include "parser/json.h"

namespace quorvel::compiler::universe {

// One rule with the conjuncts the rules share (their tables among them) and, in place of the
// conjuncts in which they differ, the condition (A1 && A2 ...) || (B1 && ...) || ...; none
// unless the rules come from one written rule and each differs from the others only in conditions
// on what the shared tables bind. The union keeps a row once for every alternative it meets, and
// once for every value of a list `x in [...]` that equals x; the condition keeps it once. So the
// condition alone is the rule only where no two alternatives can hold for one row (each pair
// equates one variable with two different literals) and no list holds two values that can both
// equal its element: literals apart by value (`literal_key`), texts only where the variable holds
// texts the program writes, whose collation compares bytes (under a column's collation, or a
// nondeterministic one, two different texts may be equal). Elsewhere the rule joins instead the
// list of its variants' numbers, a variant an alternative with each such list one of its values,
// and keeps a row with a variant's number where the variant holds: the union's bag for any
// collation. An alternative's variants are one term, its conditions and the OR of its variants'
// numbers and values, which imply the alternatives' condition. Declined past 64 variants, and
// where the engine plans the union faster (`Dialect::joins_merged_variants`), or where the rules
// share one table and the engine reads it through each alternative's filters
// (`Dialect::scans_through_filters`): there is no join for the merge to share.
//
// Where it declines, the first condition the rules fail, in this order.
enum class MergeDecline {
  // One rule; a distinct one (its rows made distinct, not a bag the condition keeps).
  OneRule,
  DistinctRules,
  // Rules of other texts or heads, not the alternatives of one written rule.
  NotOneWrittenRule,
  // A rule that differs from the others in no conjunct of its own.
  NoAlternativeConjuncts,
  // An alternative's conjunct that reads a table, holds a combine, or equates records or lists.
  NotACondition,
  // An alternative's conjunct that mentions a variable the shared tables do not bind.
  BindsAVariable,
  TooManyVariants,
  UnionPlannedFaster,
  UnionScansFaster,
};

// The reason's stable name: "not_one_written_rule", "union_planned_faster", ...
[[nodiscard]] std::string_view merge_decline_name(MergeDecline why);

// The merged rule of `rules` (a decision, `decide_merge`, and the rule written from it), or why
// the rules stay a union.
[[nodiscard]] std::expected<parser::Json, MergeDecline> merged_alternatives(
    const std::vector<Statement>& rules, const PemoraProgram& program);

}  // namespace quorvel::compiler::universe
