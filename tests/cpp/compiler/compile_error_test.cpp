/*
 * Checks how a CompileError is shown: user_text writes "Compile error" and, only when the rule
 * text is non-empty, adds the rule and a line break before the message; leaving the rule out gives
 * the same text as an empty rule, and debug_text quotes and escapes both fields.
 */
#include "compiler/compile_error.h"

#include <gtest/gtest.h>

namespace quorvel::compiler {
namespace {

TEST(CompileErrors, ShownWithAndWithoutRule) {
  EXPECT_EQ(user_text(CompileError("Bad thing.", "")), "Compile error: Bad thing.");
  EXPECT_EQ(user_text(CompileError("Bad thing.")), "Compile error: Bad thing.");
  const std::string rule = "Q(x) :- P(x);";
  CompileError error("Bad thing.", rule);
  EXPECT_EQ(user_text(error), "Compile error in rule: Q(x) :- P(x);\nBad thing.");
  EXPECT_EQ(rule, "Q(x) :- P(x);");  // the caller's text is copied, not taken
  EXPECT_EQ(error.message, "Bad thing.");
  EXPECT_EQ(error.rule_text, rule);
}

TEST(CompileErrors, DebugFormNamesBothFields) {
  EXPECT_EQ(debug_text(CompileError("say \"hi\"", "a\\b\nc")),
            R"(CompileError { message: "say \"hi\"", rule_text: "a\\b\nc" })");
}

}  // namespace
}  // namespace quorvel::compiler
