/*
 * Rule-rewriting steps that belong to no single form, each reading and changing one shared
 * RuleRewrite. finalization_step hands finalize_rule_structure the engine's list forms and
 * callbacks that answer text and list-element questions against the program and its dialect.
 * unnestings_step passes on whatever sort_unnestings returns, so a refusal reaches the caller.
 * entanglement_step acts only on decorated rules. names_back_step moves the allocator out of the
 * structure, so it must come after every step that allocates names for this rule.
 */
#include "compiler/universe/rule_steps.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/forms/equality.h"
#include "compiler/rule_translate/combine_rewrites.h"
#include "compiler/rule_translate/finalization.h"
#include "compiler/universe/program_tables.h"
#include "support/steps.h"

namespace quorvel::compiler::universe {

void finalization_step(RuleRewrite& rewrite) {
  const PemoraProgram& program = rewrite.program;
  // The lambdas capture `program` by reference, so they stay valid only while `rewrite.program`
  // does. Implied in-lists are enabled only where the dialect's filters do not scan by joins.
  rule_translate::finalize_rule_structure(
      rewrite.structure,
      {.in_lists = rewrite.forms.in_lists,
       .read_list_elements = rewrite.forms.literal_list_elements,
       .program_text =
           [&program](std::string_view predicate, std::string_view column) {
             return holds_program_texts(program, predicate, column);
           },
       .computed_texts_compare_bytes = program.dialect().computed_texts_compare_bytes(),
       .element_stand_in =
           [&program](const rule_translate::RuleStructure& structure, const parser::Json& stand_in,
                      const parser::Json& list) {
             return forms::compares_as_list_element(stand_in, list, structure,
                                                    ProgramTablesOf(program),
                                                    forms::EngineEquality::of(program.dialect()));
           },
       .texts_apart =
           [&program](const std::vector<std::string_view>& texts) {
             return forms::texts_apart_anywhere(texts,
                                                forms::EngineEquality::of(program.dialect()));
           },

       .implied_in_lists = !program.dialect().filters_scan_by_joins()});
}

RuleStepResult unnestings_step(RuleRewrite& rewrite) { return rewrite.structure.sort_unnestings(); }

void note_declined(RuleRewrite& rewrite, std::string_view form, std::string predicate,
                   std::string_view reason) {
  // The report to standard error depends on the switch, but the entry in `declined` is always
  // kept.
  if (support::form_reasons_enabled()) support::report_form_declined(form, predicate, reason);
  rewrite.declined.push_back(
      FormDeclined{.form = form, .predicate = std::move(predicate), .reason = reason});
}

void entanglement_step(RuleRewrite& rewrite) {
  if (rewrite.decorated) rule_translate::drop_needless_entanglement(rewrite.structure);
}

// `request_names` must be non-null. std::exchange leaves a fresh default allocator in the
// structure, so names allocated there afterwards do not reach the request's allocator.
void names_back_step(RuleRewrite& rewrite) {
  *rewrite.request_names =
      std::exchange(rewrite.structure.names_allocator, rule_translate::NamesAllocator());
}

}  // namespace quorvel::compiler::universe
