/*
 * Answers the equality forms' questions about a PemoraProgram by looking them up in it. It holds
 * only a reference, so the program must outlive each ProgramTablesOf.
 */
#include "compiler/universe/program_tables.h"

#include <cstddef>

namespace quorvel::compiler::universe {

std::vector<const parser::Json*> ProgramTablesOf::rules_of(std::string_view predicate) const {
  std::vector<const parser::Json*> rules;
  auto positions = program_.rules_by_predicate().find(predicate);
  // A predicate with no rules yields an empty list; otherwise the pointers address rule trees the
  // program keeps, in its positions' order.
  if (positions == program_.rules_by_predicate().end()) return rules;
  for (std::size_t position : positions->second) {
    rules.push_back(&*program_.rules()[position].second);
  }
  return rules;
}

bool ProgramTablesOf::ground(std::string_view predicate) const {
  return program_.annotations().ground(predicate).has_value();
}

bool holds_program_texts(const PemoraProgram& program, std::string_view predicate,
                         std::string_view column) {
  return forms::holds_program_texts(ProgramTablesOf(program), predicate, column);
}

}  // namespace quorvel::compiler::universe
