// The program as the equality answers read it (`forms/equality.h`): its rules by predicate, the
// types inference proves for their columns, its ground tables.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "compiler/forms/equality.h"
#include "compiler/universe/universe.h"

namespace quorvel::compiler::universe {

class ProgramTablesOf final : public forms::ProgramTables {
 public:
  explicit ProgramTablesOf(const PemoraProgram& program) : program_(program) {}

  [[nodiscard]] std::vector<const parser::Json*> rules_of(
      std::string_view predicate) const override;
  [[nodiscard]] std::optional<type_inference::Type> column_type(
      std::string_view predicate, std::string_view column) const override {
    return program_.column_type(predicate, column);
  }
  [[nodiscard]] bool ground(std::string_view predicate) const override;
  [[nodiscard]] bool program_texts_compare_bytes() const override {
    return program_.dialect().program_texts_compare_bytes();
  }

 private:
  const PemoraProgram& program_;
};

// Whether the column holds only texts the program writes (`forms::holds_program_texts`).
[[nodiscard]] bool holds_program_texts(const PemoraProgram& program, std::string_view predicate,
                                       std::string_view column);

}  // namespace quorvel::compiler::universe
