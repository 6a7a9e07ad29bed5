#include "compiler/universe/fact_rows.h"

namespace quorvel::compiler::universe {

char literal_class(const parser::FactLiteral& literal) {
  switch (literal.kind) {
    case parser::LiteralKind::Number:
      if (literal.value.find('.') != std::string_view::npos) return 'f';
      return literal.value.find_first_of("eE") != std::string_view::npos ? 'e' : 'i';
    case parser::LiteralKind::String: return 's';
    case parser::LiteralKind::Bool: return 'b';
    case parser::LiteralKind::Null: return 'n';
  }
  return '?';
}

}  // namespace quorvel::compiler::universe
