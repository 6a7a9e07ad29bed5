// How a compile error reads to the user and in fault reports.
#include "compiler/compile_error.h"

namespace quorvel::compiler {
namespace {

// Quotes a field for the debug form, with backslash escapes for quotes, backslashes and breaks.
void append_quoted(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  out += '"';
}

}  // namespace

std::string user_text(const CompileError& error) {
  if (error.rule_text.empty()) return "Compile error: " + error.message;
  return "Compile error in rule: " + error.rule_text + "\n" + error.message;
}

std::string debug_text(const CompileError& error) {
  std::string text = "CompileError { message: ";
  append_quoted(text, error.message);
  text += ", rule_text: ";
  append_quoted(text, error.rule_text);
  text += " }";
  return text;
}

}  // namespace quorvel::compiler
