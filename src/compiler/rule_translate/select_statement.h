// The SELECT statement of a rule: `RuleStructure::as_sql` (declared with the structure) and the
// look-up of the type a condition equates with an unnested variable.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "compiler/expr_translate/expr_translator.h"
#include "compiler/type_inference/types.h"
#include "parser/json.h"

namespace quorvel::compiler::rule_translate {

// The type of the expression that the first settling "==" condition among `constraints` equates
// with `variable` (or with ValueOfUnnested of it); none when no condition settles it.
[[nodiscard]] std::optional<type_inference::Type> equated_with(
    std::string_view variable, std::span<const parser::Json> constraints,
    const expr_translate::ExprTranslator& translator);

}  // namespace quorvel::compiler::rule_translate
