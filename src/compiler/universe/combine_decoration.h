// The rule as extraction reads it: a combine's rule decorated for the engine, or a rule whose
// reads of keyed aggregating predicates became combines.
#pragma once

#include <optional>
#include <string>

#include "compiler/rule_translate/names_allocator.h"
#include "compiler/universe/universe.h"
#include "parser/json.h"

namespace quorvel::compiler::universe {

// The rule as extraction reads it, where it differs from the rule written: a combine's rule
// decorated for the engine (with a variable drawn from `names`), or a rule whose reads of keyed
// aggregating predicates became combines.
// `decoration`, when given, takes the decoration's variable.
[[nodiscard]] std::optional<parser::Json> rewritten_rule(
    const parser::Json& rule, const RuleSqlOptions& options, const PemoraProgram& program,
    rule_translate::NamesAllocator& names, std::optional<std::string>* decoration = nullptr);

}  // namespace quorvel::compiler::universe
