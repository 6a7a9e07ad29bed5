// Combines (nested aggregating rules used as values): the array form where the engine and the
// combine allow it, otherwise a scalar subquery that the driver writes as a rule of its own.
#include "compiler/expr_translate/expr_translator.h"

namespace quorvel::compiler::expr_translate {

std::expected<std::string, CompileError> ExprTranslator::convert_combine(
    const parser::Json& combine) const {
  if (subquery_translator == nullptr) {
    return std::unexpected(CompileError("Combine expressions require a subquery translator"));
  }
  auto array_form = combine_of_lists(combine);
  if (!array_form) return std::unexpected(std::move(array_form.error()));
  if (*array_form) return std::move(**array_form);
  auto sql = subquery_translator->translate_rule(combine, *this, variable_types, true);
  if (!sql) return std::unexpected(std::move(sql.error()));
  if (dialect().name() == "psql") {
    if (auto type = subquery_translator->combine_psql_type(combine)) {
      return "CAST((" + *sql + ") AS " + *type + ")";
    }
  }
  return "(" + *sql + ")";
}

}  // namespace quorvel::compiler::expr_translate
