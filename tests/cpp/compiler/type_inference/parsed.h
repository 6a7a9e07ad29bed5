// The rule list of a program text as the parser gives it. A parse error fails the test that
// wrote it.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "parser/json.h"
#include "parser/program.h"

namespace quorvel::compiler::type_inference {

inline parser::Json parsed_rules(std::string_view program) {
  auto parsed = parser::parse_file(program, std::nullopt, {});
  if (!parsed) {
    ADD_FAILURE() << "cannot parse " << program << "\n" << parsed.error().show_message();
    return parser::Json::empty_array();
  }
  return parsed->at("rule");
}

}  // namespace quorvel::compiler::type_inference
