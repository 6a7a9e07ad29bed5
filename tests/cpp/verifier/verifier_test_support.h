// Running the verifier over program text, for the verifier's table tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/program.h"
#include "verifier/verifier.h"

namespace quorvel::verifier::testing {

inline parser::Json parsed(std::string_view source) {
  auto program = parser::parse_file(source, std::nullopt, {});
  if (!program) {
    ADD_FAILURE() << "does not parse: " << source << "\n" << program.error().message;
    return parser::Json::empty_object();
  }
  return std::move(*program);
}

// Which errors a table test compares. A test of one check leaves out what later checks say
// about the same program (its positional arguments, its undefined names, ...).
using ErrorFilter = bool (*)(const CheckError&);

template <class... Errors>
bool only(const CheckError& error) {
  return (std::holds_alternative<Errors>(error.value) || ...);
}

// The checks that run before the arity check, and the recursion checks.
inline constexpr ErrorFilter kFirstChecks = only<SafetyError, StratificationError, RecursionError>;

// The texts of the errors that validate finds in `source` and `keep` accepts, in order.
inline std::vector<std::string> error_texts(ErrorFilter keep, std::string_view source) {
  std::vector<std::string> texts;
  for (const CheckError& error : validate(parsed(source)).errors) {
    if (keep == nullptr || keep(error)) texts.push_back(error.text());
  }
  return texts;
}

// The texts of all errors that validate finds in `source`, in order.
inline std::vector<std::string> error_texts(std::string_view source) {
  return error_texts(nullptr, source);
}

// The first statement of `source`.
inline parser::Json first_rule(std::string_view source) {
  parser::Json program = parsed(source);
  const parser::Json* rules = program.find("rule");
  if (rules == nullptr || rules->as_array().empty()) {
    ADD_FAILURE() << "no statement in: " << source;
    return parser::Json::empty_object();
  }
  return rules->as_array().front();
}

struct Case {
  const char* source;
  std::vector<std::string> errors;
};

inline void expect_errors(ErrorFilter keep, const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(error_texts(keep, c.source), c.errors) << c.source;
}

inline void expect_errors(const std::vector<Case>& cases) { expect_errors(nullptr, cases); }

}  // namespace quorvel::verifier::testing
