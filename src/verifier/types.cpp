// The type check, by the compiler's own type inference over the program's rules. The engine's
// library rules are left out: they only add what the program's calls of them require.
#include "verifier/types.h"

#include <algorithm>
#include <span>

#include "compiler/annotations/annotation_arguments.h"
#include "compiler/type_inference/builder.h"
#include "compiler/type_inference/inference.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/walk.h"

namespace quorvel::verifier::types {

namespace {

// Whether an `@Engine` setting turns type checking off, as the compiler reads it.
bool type_checking_off(const std::vector<const parser::Json*>& statements) {
  bool off = false;
  for (const parser::Json* statement : statements) {
    if (parser::head_predicate_name(*statement) != "@Engine") continue;
    const auto arguments = compiler::annotations::field_values(statement->at(keys::kHead));
    // A later setting replaces an earlier one.
    if (const parser::Json* value =
            compiler::annotations::find_argument(arguments, "type_checking")) {
      off = value->is_bool() && !value->as_bool();
    }
  }
  return off;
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
                                     const std::vector<const parser::Json*>& rules) {
  if (type_checking_off(statements) ||
      std::ranges::any_of(rules, [](const parser::Json* rule) { return too_deep(*rule); })) {
    return std::nullopt;
  }
  auto inferred = compiler::type_inference::infer_predicate_types(
      std::span<const parser::Json* const>(rules.data(), rules.size()));
  if (inferred) return std::nullopt;
  return TypeError{"Type inference error: " + inferred.error().text()};
}

}  // namespace quorvel::verifier::types
