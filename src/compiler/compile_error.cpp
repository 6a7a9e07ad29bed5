// How a compile error reads to the user and in fault reports.
#include "compiler/compile_error.h"

#include "support/text.h"

namespace quorvel::compiler {

std::string user_text(const CompileError& error) {
  if (error.rule_text.empty()) return "Compile error: " + error.message;
  return "Compile error in rule: " + error.rule_text + "\n" + error.message;
}

std::string debug_text(const CompileError& error) {
  std::string text = "CompileError { message: ";
  text += support::backslash_quoted(error.message, '"');
  text += ", rule_text: ";
  text += support::backslash_quoted(error.rule_text, '"');
  text += " }";
  return text;
}

}  // namespace quorvel::compiler
