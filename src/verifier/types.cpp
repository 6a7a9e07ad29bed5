// The type check, by the compiler's own type inference over the program's rules. The engine's
// library rules are left out: they only add what the program's calls of them require.
#include "verifier/types.h"

#include <algorithm>
#include <span>

#include "compiler/annotations/annotation_arguments.h"
#include "compiler/annotations/annotations.h"
#include "compiler/engines.h"
#include "compiler/type_inference/builder.h"
#include "compiler/type_inference/inference.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/walk.h"

namespace quorvel::verifier::types {

namespace {

// The engine and the type checking setting that compile reads from the program's `@Engine`
// statements, a later one replacing an earlier one.
struct EngineChoice {
  std::string engine{compiler::kDefaultEngine};
  bool type_checking = true;
};

EngineChoice engine_choice(const std::vector<const parser::Json*>& statements) {
  EngineChoice choice;
  for (const parser::Json* statement : statements) {
    if (parser::head_predicate_name(*statement) != "@Engine") continue;
    const auto arguments = compiler::annotations::field_values(statement->at(keys::kHead));
    if (const parser::Json* name = compiler::annotations::find_argument(arguments, "0")) {
      if (auto engine = compiler::annotations::extract_string_literal(*name)) {
        choice.engine = std::move(*engine);
      }
    }
    if (const parser::Json* value =
            compiler::annotations::find_argument(arguments, "type_checking")) {
      choice.type_checking = compiler::annotations::bool_literal(*value).value_or(true);
    }
  }
  return choice;
}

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

}  // namespace

std::optional<TypeError> check_types(const std::vector<const parser::Json*>& statements,
                                     const std::vector<const parser::Json*>& rules,
                                     std::optional<std::string_view> engine) {
  if (std::ranges::any_of(rules, [](const parser::Json* rule) { return too_deep(*rule); })) {
    return std::nullopt;
  }
  auto inferred = compiler::type_inference::infer_predicate_types(
      std::span<const parser::Json* const>(rules.data(), rules.size()));
  if (inferred) return std::nullopt;
  EngineChoice choice = engine_choice(statements);
  // The engine the caller names replaces the program's, its settings staying.
  if (engine) choice.engine = *engine;
  std::optional<std::string> refusal = compiler::annotations::type_mismatch_refusal(
      "Type inference error: " + inferred.error().text(), choice.type_checking, choice.engine);
  if (!refusal) return std::nullopt;
  return TypeError{std::move(*refusal)};
}

}  // namespace quorvel::verifier::types
