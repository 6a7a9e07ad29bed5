// Rule extraction: one rule of the syntax tree to a new rule structure, after its combines'
// local variables are renamed and its predicates used as functions become body conjuncts.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/expr_translate/expr_translator.h"
#include "compiler/rule_translate/names_allocator.h"
#include "compiler/rule_translate/rule_structure.h"
#include "parser/json.h"

namespace quorvel::compiler::rule_translate {

// The structure of `rule`, read from a copy of it. The allocator (a default one when absent) and
// the enclosing rule's vocabulary move into the structure.
[[nodiscard]] std::expected<RuleStructure, CompileError> extract_rule_structure_with_vocabulary(
    const parser::Json& rule, std::optional<NamesAllocator> names,
    std::optional<expr_translate::Vocabulary> external_vocabulary);

// Replaces every assignment "="(left: L, right: R) inside an aggregation's expression by R
// (keeping the node's other entries when R is an object) and appends (L, R) to `found`; inner
// assignments first.
void rewrite_inline_assignments(parser::Json& expression, std::vector<Unification>& found);

// Copies of the entries of `object` other than "call", in key order.
[[nodiscard]] std::vector<std::pair<std::string, parser::Json>> extract_inline_assignments(
    const parser::Json& object);

}  // namespace quorvel::compiler::rule_translate
