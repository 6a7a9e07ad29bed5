// `ExprTranslator`: writes the expressions of one rule as SQL for one engine. This file holds what
// it is made of and how it is made; the translation itself lives beside it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "compiler/dialects/dialect.h"
#include "compiler/expr_translate/function_tables.h"
#include "compiler/expr_translate/subquery_translator.h"
#include "compiler/type_inference/types.h"

namespace quorvel::compiler {

// Variable name to the SQL text that stands for it.
using Vocabulary = std::map<std::string, std::string, std::less<>>;
// Flag name to its value, as the program sets them.
using FlagValues = std::map<std::string, std::string, std::less<>>;
// The address of an expression's object node to the type expected there.
using TypeHints = std::unordered_map<std::uintptr_t, type_inference::Type>;

class ExprTranslator {
 public:
  // Owns the vocabulary and borrows the dialect and the flags, which must outlive it. The
  // function and operator tables are the engine's merged tables, built on the first request for
  // the engine and shared afterwards. Variable types, subquery translator and hints start empty.
  ExprTranslator(Vocabulary vocabulary, const Dialect& dialect, const FlagValues& flags);

  // A translator for a nested scope: this vocabulary with `extra` laid over it in order (a later
  // pair replaces an earlier one), the same dialect, tables, flags and subquery translator, and
  // copies of the variable types and type hints as they stand.
  [[nodiscard]] ExprTranslator scoped(
      std::span<const std::pair<std::string, std::string>> extra) const;

  // Every name the engine translates as a call or an operator, built once per engine.
  [[nodiscard]] static std::shared_ptr<const NameSet> basis_functions(const Dialect& dialect);

  [[nodiscard]] const Dialect& dialect() const { return *dialect_; }
  [[nodiscard]] const FunctionTable& functions() const { return *functions_; }
  [[nodiscard]] const FunctionTable& operators() const { return *operators_; }
  [[nodiscard]] const FlagValues& flags() const { return *flags_; }
  // The column that holds a functional predicate's value.
  [[nodiscard]] std::string_view value_column() const { return "pemora_value"; }

  Vocabulary vocabulary;
  // Set by the rule's SELECT writer after construction.
  VariableTypes variable_types;
  SubqueryTranslator* subquery_translator = nullptr;
  // Written while the expression is translated, which otherwise only reads the translator.
  mutable TypeHints type_hints;

 private:
  const Dialect* dialect_;
  std::shared_ptr<const FunctionTable> functions_;
  std::shared_ptr<const FunctionTable> operators_;
  const FlagValues* flags_;
};

}  // namespace quorvel::compiler
