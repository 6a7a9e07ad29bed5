// One tree per shape of plain facts stands in the checks for every fact of that shape.
#include "verifier/fact_shapes.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "parser/deferred_facts.h"
#include "parser/keys.h"

namespace quorvel::verifier {
namespace {

using parser::FactForm;
using parser::FactLiteral;
using parser::Json;
using parser::LiteralKind;

// The shape of a fact: its form, its predicate, and for each argument its field and the kind of
// its literal; a number by its signs, points and exponent, each run of digits one "9" (what
// tells a whole number from a fraction, as type inference and the writers tell them apart).
void shape_of(FactForm form, std::string_view statement, std::vector<FactLiteral>& literals,
              std::string& shape) {
  shape.clear();
  shape += static_cast<char>(form);
  shape += parser::deferred_fact_predicate(form, statement);
  shape += '(';
  literals.clear();
  parser::append_fact_literals(form, statement, literals);
  for (const FactLiteral& literal : literals) {
    shape += literal.field;
    shape += ':';
    switch (literal.kind) {
      case LiteralKind::Number: {
        bool digits = false;
        for (char byte : literal.value) {
          const bool digit = byte >= '0' && byte <= '9';
          if (!digit) shape += byte;
          if (digit && !digits) shape += '9';
          digits = digit;
        }
        break;
      }
      case LiteralKind::String: shape += '"'; break;
      case LiteralKind::Bool: shape += 'b'; break;
      case LiteralKind::Null: shape += 'n'; break;
    }
    shape += ',';
  }
}

bool same_reports(const assertions::AssertionReport& a, const assertions::AssertionReport& b) {
  return a.predicate == b.predicate && a.name == b.name && a.statement == b.statement &&
         a.detail == b.detail && a.status == b.status;
}

bool same_results(const CheckResult& a, const CheckResult& b) {
  return a.warnings == b.warnings &&
         std::ranges::equal(
             a.errors, b.errors,
             [](const CheckError& x, const CheckError& y) { return x.text() == y.text(); }) &&
         std::ranges::equal(a.assertions, b.assertions, same_reports);
}

}  // namespace

std::optional<CheckResult> validate_fact_rows(Json& program,
                                              std::span<const parser::JoinedFile> files,
                                              std::optional<std::string_view> engine) {
  Json* list = program.is_object() ? program.find_mut(keys::kRule) : nullptr;
  if (list == nullptr || !list->is_array() ||
      std::ranges::none_of(list->as_array(), parser::is_deferred_facts)) {
    return validate(program, files, engine);
  }
  // A message names the imported file of a statement by its place in the list.
  if (!files.empty()) return std::nullopt;
  // The statements with the first two facts of each shape as trees, in their places; `seconds`
  // marks the second ones.
  Json::Array& statements = list->as_array_mut();
  Json::Array kept;
  std::vector<bool> seconds;
  std::unordered_map<std::string, int> seen;
  std::vector<FactLiteral> literals;
  std::string shape;
  for (Json& statement : statements) {
    if (!parser::is_deferred_facts(statement)) {
      kept.push_back(std::move(statement));
      seconds.push_back(false);
      continue;
    }
    const std::string run = parser::take_deferred_statements(statement);
    parser::for_each_deferred_fact(run, [&](FactForm form, std::string_view fact) {
      shape_of(form, fact, literals, shape);
      int& count = seen[shape];
      if (count == 2) return;
      ++count;
      kept.push_back(parser::deferred_fact_tree(form, fact));
      seconds.push_back(count == 2);
    });
  }
  statements = std::move(kept);
  CheckResult twice = validate(program, files, engine);
  // No shape with a second fact: the run with the first two of each was the run with the first.
  if (std::ranges::none_of(seconds, std::identity())) return twice;
  std::size_t first = 0;
  for (std::size_t at = 0; at < statements.size(); ++at) {
    if (!seconds[at]) statements[first++] = std::move(statements[at]);
  }
  statements.resize(first);
  CheckResult once = validate(program, files, engine);
  if (!same_results(once, twice)) return std::nullopt;
  return once;
}

}  // namespace quorvel::verifier
