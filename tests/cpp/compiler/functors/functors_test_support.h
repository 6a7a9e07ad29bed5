// Helpers for the functor tests: programs parsed from text, rules shown as one compact line each.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "compiler/functors/functors.h"
#include "compiler/functors/walkers.h"
#include "parser/json.h"
#include "parser/program.h"
#include "parser/readers.h"

namespace quorvel::compiler::functors::testing {

inline std::vector<parser::Json> rules_of(std::string_view program) {
  auto parsed = parser::parse_file(program, std::nullopt, {});
  if (!parsed) {
    ADD_FAILURE() << "does not parse: " << program << "\n" << parsed.error().show_message();
    return {};
  }
  return parsed->at("rule").as_array();
}

inline std::string joined(const NameSet& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// "Head <- the predicates its body and head record name", e.g. "F <- B, Q".
inline std::string summary(const parser::Json& rule) {
  NameSet used;
  if (const parser::Json* body = rule.find("body")) used.merge(extract_predicate_names(*body));
  if (const parser::Json* record = rule.at("head").find("record")) {
    used.merge(extract_predicate_names(*record));
  }
  return parser::head_predicate_name(rule) + " <- " + joined(used);
}

inline std::vector<std::string> summaries(const std::vector<parser::Json>& rules) {
  std::vector<std::string> lines;
  for (const parser::Json& rule : rules) lines.push_back(summary(rule));
  return lines;
}

}  // namespace quorvel::compiler::functors::testing
