// The rule list of a program text as the parser gives it: each ";"-ended statement parsed as a
// rule, then the three rewrites that end parsing. A parse error fails the test that wrote it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "parser/json.h"
#include "parser/parse.h"
#include "parser/rewrite.h"
#include "parser/span.h"
#include "parser/traverse.h"

namespace quorvel::type_inference {

inline parser::Json parsed_rules(std::string_view program) {
  using parser::Json;
  auto fail = [&](const parser::ParsingException& error) {
    ADD_FAILURE() << "cannot parse " << program << "\n" << error.show_message();
    return Json::empty_array();
  };
  auto statements = parser::split(parser::SpanString(std::string(program)), ";");
  if (!statements) return fail(statements.error());
  Json rules = Json::empty_array();
  for (const parser::SpanString& statement : *statements) {
    if (statement.to_string().empty()) continue;
    auto rule = parser::parse_rule(statement);
    if (!rule) return fail(rule.error());
    rules.push_back(std::move(*rule));
  }
  auto flat = parser::dnf_rewrite(std::move(rules));
  if (!flat) return fail(flat.error());
  auto gathered = parser::multi_body_aggregation_rewrite(std::move(*flat));
  if (!gathered) return fail(gathered.error());
  return parser::rewrite_aggregations_as_expressions(std::move(*gathered));
}

}  // namespace quorvel::type_inference
