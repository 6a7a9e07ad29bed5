// The error value of every compilation stage: the message and the rule at fault (or the name of
// what is at fault), carried unchanged back to the module boundary.
#pragma once

#include <string>

namespace quorvel::compiler {

struct CompileError {
  // `message` is the complete sentence shown to the user; `rule_text` is the source text of the
  // rule at fault, a name for a few errors, or empty when nothing is named.
  CompileError(std::string message, std::string rule_text = {})
      : message(std::move(message)), rule_text(std::move(rule_text)) {}

  std::string message;
  std::string rule_text;

  friend bool operator==(const CompileError&, const CompileError&) = default;
};

// The text the module boundary shows: "Compile error in rule: {rule}\n{message}", or
// "Compile error: {message}" when no rule is named.
[[nodiscard]] std::string user_text(const CompileError& error);

// The structured form used only in internal-fault reports.
[[nodiscard]] std::string debug_text(const CompileError& error);

}  // namespace quorvel::compiler
