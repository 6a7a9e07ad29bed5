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

// The texts of the errors that validate finds in `source`, in order.
inline std::vector<std::string> error_texts(std::string_view source) {
  std::vector<std::string> texts;
  for (const CheckError& error : validate(parsed(source)).errors) texts.push_back(error.text());
  return texts;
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

inline void expect_errors(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(error_texts(c.source), c.errors) << c.source;
}

}  // namespace quorvel::verifier::testing
