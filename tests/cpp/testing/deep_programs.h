// Deep programs for the stack tests and the stack measuring tool: one builder per shape, each
// taking its depth, so the test and the figures speak of the same programs.
#pragma once

#include <string>

namespace quorvel::testing {

inline std::string repeat(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// P0 .. P`length`, each the negation of the one before: every level is a rule nested in the next.
inline std::string negation_chain(int length) {
  std::string source = "T(1);\nP0(x) :- T(x);\n";
  for (int i = 1; i <= length; ++i) {
    source += "P" + std::to_string(i) + "(x) :- T(x), ~P" + std::to_string(i - 1) + "(x);\n";
  }
  return source;
}

// A program whose one @Assert statement, P.deep, is `statement`.
inline std::string asserting(const std::string& statement) {
  return "P(a: 1); Q(b: 1);\n@Assert(P, deep: \"" + statement + "\");";
}

}  // namespace quorvel::testing
