// Construction of `ExprTranslator`: the engine's shared tables, scoping, and the basis names.
#include "compiler/expr_translate/expr_translator.h"

namespace quorvel::compiler::expr_translate {

ExprTranslator::ExprTranslator(Vocabulary vocabulary, const dialects::Dialect& dialect,
                               const FlagValues& flags)
    : vocabulary(std::move(vocabulary)), dialect_(&dialect), flags_(&flags) {
  // The engine's merged tables arrive as shared pointers, so every translator for the same
  // dialect, scoped copies included, reads the same tables without copying them.
  DialectTables tables = dialect_tables(dialect);
  functions_ = std::move(tables.functions);
  operators_ = std::move(tables.operators);
  no_form_ = std::move(tables.no_form);
  tabled_ = std::move(tables.tabled);
}

ExprTranslator ExprTranslator::scoped(
    std::span<const std::pair<std::string, std::string>> extra) const {
  ExprTranslator inner = *this;
  // insert_or_assign lets an extra pair shadow an outer variable of the same name: an outer x
  // bound to t.x becomes quorvel_u0 inside a lambda scope.
  for (const auto& [name, sql] : extra) inner.vocabulary.insert_or_assign(name, sql);
  return inner;
}

std::shared_ptr<const NameSet> ExprTranslator::basis_functions(const dialects::Dialect& dialect) {
  return basis_function_names(dialect);
}

}  // namespace quorvel::compiler::expr_translate
