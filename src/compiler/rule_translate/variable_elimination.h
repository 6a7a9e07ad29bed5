// Variable elimination: variables that no table binds are replaced by the expressions they equal,
// so that what remains of a rule's equations reads only bound variables. The methods
// `RuleStructure::eliminate_internal_variables_impl` and `replace_variable_everywhere` live here.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "compiler/rule_translate/expression_readers.h"
#include "parser/json.h"

namespace quorvel::compiler::rule_translate {

// The (variable, expression) pairs that define the free variables standing as fields of the
// record literal `record` (nested records included) as subscripts of `other`, leaving out the
// names in `avoid`.
[[nodiscard]] std::vector<std::pair<std::string, parser::Json>> collect_record_assignments(
    const parser::Json& record, const parser::Json& other, const NameSet& free,
    const NameSet& avoid);

}  // namespace quorvel::compiler::rule_translate
