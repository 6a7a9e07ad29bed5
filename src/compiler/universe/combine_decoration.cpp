/*
 * Chooses at most one rewrite of a rule by its role, since the two role tests exclude each other:
 * decorate a combine's rule with a freshly drawn variable where the dialect asks for it, or turn a
 * table rule's keyed aggregate reads into combines.
 */
#include "compiler/universe/combine_decoration.h"

#include <utility>

#include "compiler/rule_translate/combine_rewrites.h"
#include "compiler/universe/keyed_aggregates.h"

namespace quorvel::compiler::universe {

using parser::Json;

std::optional<Json> rewritten_rule(const Json& rule, const RuleSqlOptions& options,
                                   const PemoraProgram& program,
                                   rule_translate::NamesAllocator& names,
                                   std::optional<std::string>* decoration) {
  std::optional<Json> rewritten;
  const bool decorated =
      options.role == RuleRole::Combine || options.role == RuleRole::ExistenceTestKeepingAggregate;
  if (decorated && program.dialect().decorate_combine_rule()) {
    // Drawn even when `decoration` is null, so the allocator advances for every decorated rule.
    std::string variable = names.alloc_variable();
    rewritten = rule_translate::decorate_combine_rule(rule, variable);
    if (decoration != nullptr) *decoration = std::move(variable);
  }
  if (options.role == RuleRole::Table && program.dialect().forms().keyed_aggregates) {
    rewritten = keyed_aggregates_as_combines(rule, program);
  }
  // Empty when neither case applies: the rule is read as written.
  return rewritten;
}

}  // namespace quorvel::compiler::universe
