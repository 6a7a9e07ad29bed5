// Combines (nested aggregating rules used as values): the array form where the engine and the
// combine allow it, otherwise a scalar subquery that the driver writes as a rule of its own.
#include "compiler/expr_translate/expr_translator.h"
#include "support/stack_guard.h"
#include "support/try.h"

namespace quorvel::compiler::expr_translate {

std::expected<std::string, CompileError> ExprTranslator::convert_combine(
    const parser::Json& combine) const {
  const support::StackLevel stack_level;
  if (subquery_translator == nullptr) {
    return std::unexpected(CompileError("Combine expressions require a subquery translator"));
  }
  QUORVEL_TRY(auto array_form, combine_of_lists(combine));
  if (array_form) return std::move(*array_form);
  QUORVEL_TRY(auto sql, subquery_translator->translate_rule(combine, *this, variable_types, true));
  if (dialect().declares_record_types()) {
    if (auto type = subquery_translator->combine_psql_type(combine)) {
      return "CAST((" + sql + ") AS " + *type + ")";
    }
  }
  return "(" + sql + ")";
}

std::expected<std::string, CompileError> ExprTranslator::convert_semi_join(
    const parser::Json& rule) const {
  const support::StackLevel stack_level;
  if (subquery_translator == nullptr) {
    return std::unexpected(CompileError("Combine expressions require a subquery translator"));
  }
  QUORVEL_TRY(auto sql, subquery_translator->translate_semi_join(rule, *this, variable_types));
  return "EXISTS (" + sql + ")";
}

}  // namespace quorvel::compiler::expr_translate
