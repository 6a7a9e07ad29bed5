// The state the named steps of one rule's SELECT hand on to each other, and the steps that belong
// to no form. The tables that order the steps are in `rule_sql.cpp`; each form's step is in the
// form's own file (`semi_joins.h`, `membership_tests.h`, ...), with the condition under which it
// keeps the plain form's rows.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/dialects/query_forms.h"
#include "compiler/rule_translate/keyed_combine.h"
#include "compiler/rule_translate/names_allocator.h"
#include "compiler/rule_translate/rule_structure.h"
#include "compiler/universe/universe.h"
#include "parser/json.h"

namespace quorvel::compiler::universe {

// A table a form's step left as it was, and the stable name of why.
struct FormDeclined {
  std::string_view form;
  std::string predicate;
  std::string_view reason;
};

// One rule being rewritten: what the steps read, the structure they rewrite, what they find.
struct RuleRewrite {
  RuleRewrite(const PemoraProgram& program, const RuleSqlOptions& options,
              dialects::QueryForms forms, const parser::Json& rule,
              rule_translate::RuleStructure& structure)
      : program(program), options(options), forms(forms), rule(rule), structure(structure) {}

  const PemoraProgram& program;
  const RuleSqlOptions& options;
  // The forms the engine takes, less those the environment leaves out: each form's switch.
  dialects::QueryForms forms;
  // The rule as extraction read it: decorated, or with keyed aggregates read as combines.
  const parser::Json& rule;
  rule_translate::RuleStructure& structure;

  // Given once the rule is built, for the steps after the build.
  // The rules being written one inside another: a function's rule read as a table is refused
  // naming the rule that reads it.
  const RuleNesting* nesting = nullptr;
  // The combine's rule was decorated for the engine.
  bool decorated = false;
  // The request's allocator, which the rule hands back before its SQL is written.
  rule_translate::NamesAllocator* request_names = nullptr;

  // What the steps find. The rule reads nil, or a predicate empty by intent: it has no rows.
  bool nil = false;
  // The grouped form of a combine's rule and the table of the rule around that its join follows.
  std::optional<std::pair<rule_translate::KeyedCombine, std::string>> keyed_join;
  // The tables the forms' steps declined, each with its reason.
  std::vector<FormDeclined> declined;
};

// Notes that `form` left a table of `predicate` as it was, and why: in `rewrite.declined`, and on
// standard error with QUORVEL_FORM_REASONS set (`support::report_form_declined`).
void note_declined(RuleRewrite& rewrite, std::string_view form, std::string predicate,
                   std::string_view reason);

// The result of a step that may refuse the rule.
using RuleStepResult = std::expected<void, CompileError>;

// Variable elimination, the equations left as conditions, the grouped columns
// (`rule_translate/finalization.h`), with the engine's forms of literal lists.
void finalization_step(RuleRewrite& rewrite);
// Each unnested list after the lists it reads; refuses lists that read one another.
[[nodiscard]] RuleStepResult unnestings_step(RuleRewrite& rewrite);
// A decorated combine's rule drops the decoration where nothing needs it.
void entanglement_step(RuleRewrite& rewrite);
// Hands the allocator back to the request: the rule's SQL is written next, and its combines come
// back to the request and borrow the allocator in turn.
void names_back_step(RuleRewrite& rewrite);

}  // namespace quorvel::compiler::universe
