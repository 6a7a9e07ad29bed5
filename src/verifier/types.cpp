// The type check, by the compiler's own type inference over the program's rules. The engine's
// library rules are left out: they only add what the program's calls of them require.
#include "verifier/types.h"

#include <algorithm>
#include <span>

#include "compiler/annotations/annotations.h"
#include "compiler/engines.h"
#include "compiler/type_inference/builder.h"
#include "compiler/type_inference/inference.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/walk.h"

namespace quorvel::verifier::types {

namespace {

// Whether the rule nests deeper than type inference follows: every level of an expression is two
// levels of the tree or more. The parser makes no such rule; compile never types one.
bool too_deep(const parser::Json& rule) {
  constexpr std::size_t kDeepest = 2 * compiler::type_inference::TypesGraphBuilder::kMaxNesting;
  std::size_t depth = 0;
  return parser::walk(
      rule,
      [&depth](const parser::Json&) {
        return ++depth > kDeepest ? parser::Walk::Stop : parser::Walk::Descend;
      },
      [&depth](const parser::Json&) { --depth; });
}

// The mismatch as compile words it, and the rule, which compile's error names apart.
std::string type_error_text(const compiler::type_inference::TypeInferenceError& error) {
  std::string text = "Type inference error: " + error.text();
  if (!error.rule.empty()) text += " of rule: " + error.rule;
  return text;
}

}  // namespace

std::optional<TypeError> check_types(const std::vector<const parser::Json*>& statements,
                                     const std::vector<const parser::Json*>& rules,
                                     std::optional<std::string_view> engine) {
  if (std::ranges::any_of(rules, [](const parser::Json* rule) { return too_deep(*rule); })) {
    return std::nullopt;
  }
  auto inferred = compiler::type_inference::check_program_types(
      std::span<const parser::Json* const>(rules.data(), rules.size()));
  if (inferred) return std::nullopt;
  // The setting and the engine as compile reads them, the engine the caller names replacing the
  // program's. Annotations that compile refuses leave type checking on.
  auto annotations = compiler::annotations::Annotations::extract(
      std::span<const parser::Json* const>(statements.data(), statements.size()));
  const bool type_checking = !annotations || annotations->should_typecheck();
  std::string_view engine_name = compiler::kDefaultEngine;
  if (engine) {
    engine_name = *engine;
  } else if (annotations) {
    engine_name = annotations->engine;
  }
  std::optional<std::string> refusal = compiler::annotations::type_mismatch_refusal(
      type_error_text(inferred.error()), type_checking, engine_name);
  if (!refusal) return std::nullopt;
  return TypeError{std::move(*refusal)};
}

}  // namespace quorvel::verifier::types
