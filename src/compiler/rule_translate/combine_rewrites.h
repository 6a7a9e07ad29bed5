// Rewrites of combine expressions before a rule is extracted: the decoration of a combine's rule
// on engines that need it, and the renaming that keeps the local variables of different
// combines of one rule apart.
#pragma once

#include <string_view>

#include "compiler/rule_translate/expression_readers.h"
#include "compiler/rule_translate/names_allocator.h"
#include "compiler/rule_translate/rule_structure.h"
#include "parser/json.h"

namespace quorvel::compiler::rule_translate {

// Marks a name as renamed already, so a second pass leaves it alone.
inline constexpr std::string_view kDisambiguated = "# disambiguated with";

// A copy of a combine's rule whose aggregating operator takes MagicalEntangle(argument, v) and
// whose body ends with the condition v in [0].
[[nodiscard]] parser::Json decorate_combine_rule(const parser::Json& rule, std::string_view v);

// Takes back the decoration of a finished combine rule where the engine needs none: where every
// aggregated value it entangles reads a column of the rule's own tables or no variable at all (a
// constant), and so is aggregated by the combine's SELECT, not the query around it. The combine
// then reads its tables alone, where the decoration joined a list and tested each value (a function
// call per row on SQLite). Leaves the rule as it is otherwise.
void drop_needless_entanglement(RuleStructure& structure);

// Renames every variable local to a combine expression under `node` (one that `outer` does not
// hold) to "{name} # disambiguated with {fresh variable}", outer combines first.
void disambiguate_combines_recursive(parser::Json& node, const NameSet& outer,
                                     NamesAllocator& names);

}  // namespace quorvel::compiler::rule_translate
