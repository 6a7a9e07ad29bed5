// The Presto engine: Trino's SQL without OFFSET. Its function table and number text are its
// own data, found under its name.
#pragma once

#include "compiler/dialects/trino.h"

namespace quorvel::compiler::dialects {

class PrestoDialect : public TrinoDialect {
 public:
  std::string_view name() const override { return "presto"; }

  // --- Ordering ---
  bool supports_offset() const override { return false; }

  // --- Functions ---
  ListCombineForm list_combine_form() const override { return ListCombineForm::ArrayFunctions; }
};

}  // namespace quorvel::compiler::dialects
