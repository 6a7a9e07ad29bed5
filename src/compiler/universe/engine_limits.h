// Whether the SELECT of a finished rule passes what its engine accepts in one statement, and the
// refusal of one it is certain to refuse.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "compiler/dialects/dialect.h"
#include "compiler/rule_translate/rule_structure.h"

namespace quorvel::compiler::universe {

// Whether the SELECT of the finished rule would pass what the engine accepts in one statement;
// with `open_tables`, also once that many of its tables were inlined as rules that read none.
[[nodiscard]] bool past_engine_limits(const rule_translate::RuleStructure& rule,
                                      const dialects::Dialect& dialect,
                                      std::size_t open_tables = 0);

// Whether the expressions of the finished rule would be written so large (forms that write an
// argument twice, level after level) that a level of its chains is better read as a table.
[[nodiscard]] bool past_written_size(const rule_translate::RuleStructure& rule,
                                     const dialects::Dialect& dialect);

// The refusal of a finished rule whose result has more columns than the engine gives; nothing
// where it has no more. Inlining changes no column, so it holds however the rule is cut.
[[nodiscard]] std::optional<std::string> result_columns_refusal(
    const rule_translate::RuleStructure& rule, const dialects::EngineLimits& limits);

// The text of the refusal of a finished rule that the engine is certain to refuse, naming the
// limit it passes; nothing where it may accept it.
[[nodiscard]] std::optional<std::string> engine_refusal(const rule_translate::RuleStructure& rule,
                                                        const dialects::EngineLimits& limits);

}  // namespace quorvel::compiler::universe
