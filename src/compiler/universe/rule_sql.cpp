// The SELECT statement of one rule of the program: extraction with the program's names, the
// injections, the rule's named steps (each rewrite in a file of its own), and the statement
// written with the driver's callbacks, or the refusal that names what the rule cannot do.
#include "compiler/universe/universe.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string_view>

#include "compiler/functors/walkers.h"
#include "compiler/rule_translate/aggregate_calls.h"
#include "compiler/rule_translate/built_in_function_names.h"
#include "compiler/rule_translate/expression_readers.h"
#include "compiler/rule_translate/rule_extraction.h"
#include "compiler/universe/column_order.h"
#include "compiler/universe/combine_decoration.h"
#include "compiler/universe/extreme_rows.h"
#include "compiler/universe/keyed_combine_joins.h"
#include "compiler/universe/lone_tables.h"
#include "compiler/universe/membership_tests.h"
#include "compiler/universe/nil_rules.h"
#include "compiler/universe/ordered_lookups.h"
#include "compiler/universe/predicate_sql.h"
#include "compiler/universe/rest_fields.h"
#include "compiler/universe/restricted_aggregates.h"
#include "compiler/universe/rule_steps.h"
#include "compiler/universe/semi_joins.h"
#include "compiler/universe/universe_subquery_translator.h"
#include "compiler/universe/witnessed_tables.h"
#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/readers.h"
#include "parser/walk.h"
#include "support/stack_guard.h"
#include "support/steps.h"
#include "support/try.h"

namespace quorvel::compiler::universe {

using parser::Json;

namespace {

// Counts one level of rules written inside one another for as long as it lives, and keeps the
// predicate of a rule of a table on the chain of predicates being written.
class NestingLevel {
 public:
  NestingLevel(RuleNesting& nesting, const Json& rule, const std::string* predicate)
      : nesting_(nesting), on_chain_(predicate != nullptr) {
    ++nesting_.depth;
    if (on_chain_) {
      nesting_.chain.push_back(*predicate);
      nesting_.rules.push_back(&rule);
    }
  }
  ~NestingLevel() {
    --nesting_.depth;
    if (on_chain_) {
      nesting_.chain.pop_back();
      nesting_.rules.pop_back();
    }
  }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;

 private:
  RuleNesting& nesting_;
  bool on_chain_;
};

// Whether a predicate appears twice on the chain: the rules read one another in a cycle.
bool has_cycle(const std::vector<std::string>& chain) {
  std::set<std::string_view> seen;
  for (const std::string& predicate : chain) {
    if (!seen.insert(predicate).second) return true;
  }
  return false;
}

// The inputs of a function's rule that nothing in its body binds (Sgn(x) = 1 :- x > 0): such a
// rule has no rows of its own and is written only where a rule calls it, inlined.
std::vector<std::string> free_inputs(const rule_translate::RuleStructure& structure) {
  std::vector<std::string> free;
  if (!structure.select.contains(std::string(parser::kValueColumn))) return free;
  for (const auto& [column, expression] : structure.select) {
    if (column == parser::kValueColumn) continue;
    const Json* variable = expression.find(keys::kVariable);
    if (variable == nullptr) continue;
    std::string name = variable->at(keys::kVarName).as_var_name();
    if (structure.inv_vars_map.contains(name) ||
        std::ranges::any_of(structure.unnestings,
                            [&name](const auto& unnesting) { return unnesting.first == name; })) {
      continue;
    }
    free.push_back(std::move(name));
  }
  return free;
}

// Passes over a rule's equations that look for the variables they give values: equations
// written one from the next settle in a pass or two, and a rule that needs more is not searched.
constexpr int kMaxGivingPasses = 8;

// The variables of a rule, before any injection, that neither a table of its own nor an equation
// of variables that have values gives a value: the only ones whose lack of a value is the rule's
// own doing. None when the equations do not settle within the passes.
std::optional<NameSet> own_unbound_candidates(const rule_translate::RuleStructure& structure) {
  NameSet names;
  for (const auto& [_, expression] : structure.select) {
    rule_translate::all_mentioned_variables_full(expression, names, false, false);
  }
  for (const auto& [left, right] : structure.vars_unification) {
    rule_translate::all_mentioned_variables_full(left, names, false, false);
    rule_translate::all_mentioned_variables_full(right, names, false, false);
  }
  for (const Json& constraint : structure.constraints) {
    rule_translate::all_mentioned_variables_full(constraint, names, false, false);
  }
  for (const auto& [_, list] : structure.unnestings) {
    rule_translate::all_mentioned_variables_full(list, names, false, false);
  }
  NameSet given;
  for (const auto& [variable, _] : structure.inv_vars_map) given.insert(variable);
  int passes = 0;
  for (bool grew = true; grew;) {
    if (passes++ == kMaxGivingPasses) return std::nullopt;
    grew = false;
    for (const auto& [left, right] : structure.vars_unification) {
      // A variable equal to an expression of given variables is given.
      auto gives = [&given](const Json& variable, const Json& expression) {
        auto name = rule_translate::extract_var_name(variable);
        if (!name || given.contains(*name)) return false;
        bool all_given = true;
        rule_translate::for_each_mentioned_variable(
            expression, true, false,
            [&](std::string_view other) { all_given = all_given && given.contains(other); });
        return all_given && given.insert(*name).second;
      };
      grew = gives(left, right) || gives(right, left) || grew;
    }
  }
  for (const std::string& variable : given) names.erase(variable);
  return names;
}

// The facts that state a variable (F(1, z)), and the rules with a body that are no functions,
// among the single rules of `predicates` and, through the bodies of those rules, of every
// predicate they read: the rules injections inline. In the order they are read, each once.
std::vector<const Json*> inlined_facts_with_variables(const PemoraProgram& program,
                                                      std::vector<std::string> predicates) {
  std::vector<const Json*> facts;
  NameSet seen;
  std::ranges::reverse(predicates);
  while (!predicates.empty()) {
    std::string predicate = std::move(predicates.back());
    predicates.pop_back();
    auto positions = program.rules_by_predicate().find(predicate);
    if (positions == program.rules_by_predicate().end() || positions->second.size() != 1 ||
        !seen.insert(predicate).second) {
      continue;
    }
    const Json& rule = *program.rules()[positions->second.front()].second;
    const Json* body = rule.find(keys::kBody);
    if (body == nullptr) {
      // A function's fact (F(x) = 1) takes its inputs where it is called: it is no such fact.
      const Json::Array& fields =
          rule.at(keys::kHead).at(keys::kRecord).at(keys::kFieldValue).as_array();
      if (std::ranges::any_of(fields, [](const Json& field) {
            return parser::is_value_column(field.at(keys::kField));
          })) {
        continue;
      }
      bool states_variable = false;
      rule_translate::for_each_mentioned_variable(
          rule.at(keys::kHead), true, false, [&](std::string_view) { states_variable = true; });
      if (states_variable) facts.push_back(&rule);
      continue;
    }
    // An inlined rule of its own may leave the variable unbound (F(1) :- z > 0): it is refused
    // as itself, naming its own variable. A function's rule takes its inputs from its caller.
    const Json::Array& head_fields =
        rule.at(keys::kHead).at(keys::kRecord).at(keys::kFieldValue).as_array();
    if (std::ranges::none_of(head_fields, [](const Json& field) {
          return parser::is_value_column(field.at(keys::kField));
        })) {
      facts.push_back(&rule);
    }
    std::vector<std::string> read;
    (void)parser::any_object(*body, [&](const Json& node) {
      const Json* name = node.find(keys::kPredicateName);
      if (name != nullptr && name->is_str() &&
          program.rules_by_predicate().contains(name->as_str()))
        read.push_back(name->as_str());
      return false;
    });
    predicates.insert(predicates.end(), read.rbegin(), read.rend());
  }
  return facts;
}

// The refusal of a rule written inside more rules than a request may nest.
CompileError nesting_error(const Json& rule, const RuleNesting& nesting) {
  // Only a cycle is helped by @Recursive; a long chain that is not one is said as it is.
  std::string message = "Rules read one another more than " +
                        std::to_string(PemoraProgram::kMaxRuleNesting) + " levels deep.";
  message += has_cycle(nesting.chain)
                 ? " A predicate that reads itself needs @Recursive."
                 : " The predicates this rule reads form a chain too long to write as one "
                   "query.";
  return CompileError(message, parser::full_text(rule));
}

// The refusal of a rule calling an aggregate where no aggregation stands, which would make the
// engine fold every row into one, or refuse the query; none for any other rule.
std::optional<CompileError> aggregate_outside_error(const Json& rule,
                                                    const PemoraProgram& program) {
  // BitAnd, BitOr and BitXor called with two values are aggregates on every engine that has them.
  if (std::optional<std::string> bit = rule_translate::bit_operation_call(rule)) {
    return CompileError(
        rule_translate::bit_operation_message(*bit, parser::full_text(rule, "<unknown>")));
  }
  std::vector<std::string> found =
      rule_translate::rule_aggregates_outside(rule, program.aggregates());
  if (found.empty()) return std::nullopt;
  return CompileError(rule_translate::aggregate_outside_message(
      found.front(), parser::full_text(rule, "<unknown>")));
}

// The refusal of a built rule that cannot be written as it is read: a function's rule read as a
// table by the rule that calls it (it has several rules, or @NoInject), or the rest of a row of
// a table whose columns the program does not know read as a value.
std::optional<CompileError> unreadable_rule_error(const rule_translate::RuleStructure& structure,
                                                  const RuleSqlOptions& options,
                                                  const RuleNesting& nesting) {
  if (options.role == RuleRole::Table && options.outer_vocabulary == nullptr &&
      nesting.rules.size() > 1 && !free_inputs(structure).empty()) {
    return CompileError(
        rule_translate::function_read_as_table_message(structure.this_predicate_name),
        parser::full_text(*nesting.rules[nesting.rules.size() - 2]));
  }
  if (auto predicate = whole_row_read_as_value(structure)) {
    return CompileError(
        "The rest of a row of '" + *predicate + "' is read as a value, and the columns of '" +
            *predicate +
            "' are not known to the program. Name the columns this rule reads instead.",
        structure.full_rule_text);
  }
  return std::nullopt;
}

// The rule extracted from `used` with the names `lent`, before its injections: with, for a
// rule of a table, the predicates it reads and (where one of them may be inlined) its own
// variables that nothing gives a value.
std::expected<BuiltRule, CompileError> extracted_rule(const PemoraProgram& program,
                                                      const Json& used,
                                                      const RuleSqlOptions& options,
                                                      rule_translate::NamesAllocator lent) {
  const std::uint64_t var_count = lent.var_count;
  std::optional<expr_translate::Vocabulary> vocabulary;
  if (options.outer_vocabulary != nullptr) vocabulary = *options.outer_vocabulary;
  QUORVEL_TRY(auto structure, rule_translate::extract_rule_structure_with_vocabulary(
                                  used, std::move(lent), std::move(vocabulary)));
  structure.var_types =
      options.outer_types != nullptr ? *options.outer_types : expr_translate::VariableTypes();
  if (options.outer_unsettled_fields != nullptr) {
    structure.outer_unsettled_fields = *options.outer_unsettled_fields;
  }
  structure.tests_existence = tests_existence(options.role);
  if (options.inferred_types != nullptr) {
    structure.note_inferred_element_types(*options.inferred_types);
  }
  BuiltRule built{.structure = std::move(structure),
                  .injections = {},
                  .read = {},
                  .extracted_at_var_count = std::nullopt};
  if (is_combine(options.role)) return built;
  for (const auto& [_, predicate] : built.structure.tables) built.read.push_back(predicate);
  if (std::ranges::any_of(built.read, [&program](const std::string& predicate) {
        auto positions = program.rules_by_predicate().find(predicate);
        return positions != program.rules_by_predicate().end() && positions->second.size() == 1;
      })) {
    built.extracted_at_var_count = var_count;
  }
  return built;
}

// `own_unbound_candidates` of the rule `built` was extracted from, extracted again with the
// internal variables it drew then: table aliases may differ, the variables' names do not. None
// where the rule reads no predicate of one rule.
std::optional<NameSet> own_unbound_of(const BuiltRule& built, const PemoraProgram& program,
                                      const Json& used, const RuleSqlOptions& options,
                                      const rule_translate::NamesAllocator& names) {
  if (!built.extracted_at_var_count) return std::nullopt;
  rule_translate::NamesAllocator again = names;
  again.draws = nullptr;
  again.var_count = *built.extracted_at_var_count;
  auto extracted = extracted_rule(program, used, options, std::move(again));
  if (!extracted) return std::nullopt;
  return own_unbound_candidates(extracted->structure);
}

// Whether `rule`, one of those `inlined_facts_with_variables` lists, may leave a variable of its
// own without a value. A rule that gives every variable of its own one is refused, if at all, for a
// rule it inlines, which the list holds as well: writing it on its own to find that out would
// write again every rule below it, for each rule of a chain, a cube of the chain's length.
// `probe` lends the names and is handed back.
bool may_leave_own_variable_unbound(const Json& rule, const PemoraProgram& program,
                                    rule_translate::NamesAllocator& probe) {
  if (!rule.contains(keys::kBody)) return true;
  std::optional<Json> decorated = rewritten_rule(rule, RuleSqlOptions{}, program, probe);
  auto extracted =
      extracted_rule(program, decorated ? *decorated : rule, RuleSqlOptions{}, std::move(probe));
  if (!extracted) return true;  // written on its own, it is refused with its own error
  probe = std::exchange(extracted->structure.names_allocator, rule_translate::NamesAllocator());
  std::optional<NameSet> own = own_unbound_candidates(extracted->structure);
  return !own || !own->empty();
}

RuleStepResult refuse_unreadable(RuleRewrite& rewrite) {
  if (auto error = unreadable_rule_error(rewrite.structure, rewrite.options, *rewrite.nesting)) {
    return std::unexpected(std::move(*error));
  }
  return {};
}

// The statement of a rule that reads nil: none of its rows, or, for a predicate's only rule,
// the error that says why it has none.
std::expected<RuleSql, CompileError> nil_rule_sql(const rule_translate::RuleStructure& structure,
                                                  const RuleSqlOptions& options, const Json& rule,
                                                  const PemoraProgram& program) {
  if (options.nil_is_error && !structure.this_predicate_name.empty() &&
      structure.this_predicate_name.find('_') == std::string::npos && equates_with_nil(structure) &&
      !reads_nil_otherwise(structure, program.nil_by_intent())) {
    return std::unexpected(CompileError(
        functors::nil_comparison_message(structure.this_predicate_name), parser::full_text(rule)));
  }
  if (options.nil_is_error) {
    return std::unexpected(CompileError("Single rule is nil for predicate '" +
                                            structure.this_predicate_name +
                                            "'. Recursion unfolding failed.",
                                        parser::full_text(rule)));
  }
  return RuleSql{.sql = std::string(kNilStatement), .membership_key = std::nullopt, .join = {}};
}

// A step that never refuses, in the table of those that may.
template <void (*step)(RuleRewrite&)>
RuleStepResult cannot_fail(RuleRewrite& rewrite) {
  step(rewrite);
  return {};
}

// The rewrites of every build of a rule, after its extraction and injections: the engine-limit
// search may build a rule several times, each with its chains inlined to another depth.
constexpr support::NamedStep<RuleRewrite> kRuleBuildSteps[] = {
    {"rest_fields", &rest_fields_step},
    {"finalization", &finalization_step},
    // Reads the conditions finalisation left.
    {"semi_joins", &semi_joins_step},
    {"lone_tables", &lone_tables_step},
    {"witnessed_tables", &witnessed_tables_step},
};

// The rewrites of the rule kept, in order; the first refusal ends them.
constexpr support::NamedStep<RuleRewrite, RuleStepResult> kRuleSteps[] = {
    {"membership_test", &cannot_fail<membership_test_step>},
    {"refuse_unreadable", &refuse_unreadable},
    {"restricted_aggregates", &cannot_fail<restricted_aggregates_step>},
    {"restricted_rows", &cannot_fail<restricted_rows_step>},
    {"passed_record", &cannot_fail<passed_record_step>},
    {"column_order", &cannot_fail<column_order_step>},
    {"unnestings", &unnestings_step},
    {"entanglement", &cannot_fail<entanglement_step>},
    {"nil", &cannot_fail<nil_step>},
    // After the rule is known to read something; before the combines are written.
    {"ordered_lookups", &cannot_fail<ordered_lookups_step>},
    // Reads the grouped columns, which the steps above have settled.
    {"extreme_rows", &cannot_fail<extreme_rows_step>},
    // Before the SQL is written: its combines come back to the request and borrow the names.
    {"names_back", &cannot_fail<names_back_step>},
    {"keyed_join", &cannot_fail<keyed_join_step>},
};

}  // namespace

std::expected<RuleSql, CompileError> Request::single_rule_sql(const Json& rule,
                                                              const RuleSqlOptions& options) {
  const support::StackLevel stack_level;
  NestingLevel level(nesting_, rule,
                     is_combine(options.role) ? nullptr : parser::find_head_predicate_name(rule));
  // Facts are the program's data: writing them again at every read grows with what the program
  // states, and only rules that read something can multiply.
  if (rule.contains(keys::kBody) && ++rules_.written > rules_.allowed) {
    return std::unexpected(CompileError(
        "Writing this predicate takes more than " + std::to_string(rules_.allowed) +
            " rules: predicates read as subqueries are written again at every read. Remove "
            "@NoWith from the predicates read most often.",
        parser::full_text(rule)));
  }
  if (nesting_.depth > PemoraProgram::kMaxRuleNesting) {
    nesting_.exceeded = true;
    return std::unexpected(nesting_error(rule, nesting_));
  }
  // A combine's rule was looked at for aggregates with the rule around it.
  if (!is_combine(options.role)) {
    if (auto error = aggregate_outside_error(rule, program_)) return std::unexpected(*error);
  }

  // The decoration's variable is drawn before the allocator is lent, so it is never reused.
  // Extraction works on its own copy: an undecorated rule is read where it stands.
  std::optional<std::string> decoration;
  std::optional<Json> decorated =
      rewritten_rule(rule, options, program_, names_allocator_, &decoration);
  const Json& used = decorated ? *decorated : rule;
  const dialects::QueryForms forms = program_.dialect().forms();
  auto build = [&](rule_translate::NamesAllocator lent,
                   std::optional<std::size_t> cap) -> std::expected<BuiltRule, CompileError> {
    QUORVEL_TRY(BuiltRule built, extracted_rule(program_, used, options, std::move(lent)));
    QUORVEL_TRY(built.injections, inliner_.run_injections(built.structure, cap));
    RuleRewrite rewrite(program_, options, forms, used, built.structure);
    support::run_steps("rule_build", kRuleBuildSteps, rewrite);
    return built;
  };
  QUORVEL_TRY(BuiltRule built, limit_search_.build_within_limits(build, names_allocator_,
                                                                 context_ ? &*context_ : nullptr));
  RuleRewrite rewrite(program_, options, forms, used, built.structure);
  rewrite.nesting = &nesting_;
  rewrite.decorated = decoration.has_value();
  rewrite.request_names = &names_allocator_;
  QUORVEL_RETURN_IF_ERROR(support::run_steps("rule", kRuleSteps, rewrite));
  if (rewrite.keyed_join) {
    UniverseSubqueryTranslator subqueries(*this);
    return joined_combine_value(*rewrite.keyed_join, built.structure.select.key_at(0),
                                *options.keyed, program_, subqueries, names_allocator_);
  }
  if (rewrite.nil) return nil_rule_sql(built.structure, options, rule, program_);
  return built_rule_sql(built, used, options);
}

std::expected<RuleSql, CompileError> Request::built_rule_sql(BuiltRule& built, const Json& used,
                                                             const RuleSqlOptions& options) {
  rule_translate::RuleStructure& structure = built.structure;
  UniverseSubqueryTranslator subqueries(*this);
  auto sql = structure.as_sql(subqueries, program_.dialect(), program_.flag_values());
  std::optional<NameSet> own_unbound;
  if (!sql && structure.unbound_variable && nesting_.depth < PemoraProgram::kMaxRuleNesting) {
    own_unbound = own_unbound_of(built, program_, used, options, names_allocator_);
  }
  if (own_unbound && !own_unbound->contains(*structure.unbound_variable)) {
    // The variable came from a rule inlined here: a fact that states a variable (F(1, z)) is
    // refused as itself, naming its own variable, rather than as the variable of this rule
    // that the fact's column gave.
    rule_translate::NamesAllocator probe = names_allocator_;
    probe.draws = nullptr;
    for (const Json* fact : inlined_facts_with_variables(program_, std::move(built.read))) {
      if (!may_leave_own_variable_unbound(*fact, program_, probe)) continue;
      QUORVEL_RETURN_IF_ERROR(single_rule_sql(*fact, RuleSqlOptions{}));
    }
  }
  if (!sql) return std::unexpected(std::move(sql.error()));
  // A fact that states a variable is refused as itself, also where this rule gives the variable a
  // value (`x == 4` binds the column it inlines): whether it does hangs on the form the rule takes
  // (alternatives as rules or merged into one condition), the program's check refuses it, and so
  // does every engine.
  if (!program_.facts_stating_variables().empty() && !built.read.empty()) {
    for (const Json* fact : inlined_facts_with_variables(program_, std::move(built.read))) {
      const std::string* name = parser::find_head_predicate_name(*fact);
      if (fact->contains(keys::kBody) || name == nullptr ||
          !program_.facts_stating_variables().contains(*name)) {
        continue;
      }
      QUORVEL_RETURN_IF_ERROR(single_rule_sql(*fact, RuleSqlOptions{}));
    }
  }
  // A combine's SELECT is part of its rule's, which is measured whole.
  if (!is_combine(options.role)) {
    if (std::optional<std::string> refusal = program_.dialect().statement_refusal(*sql)) {
      return std::unexpected(CompileError(*refusal, structure.full_rule_text));
    }
  }
  return RuleSql{
      .sql = std::move(*sql), .membership_key = structure.membership_key_sql, .join = {}};
}

}  // namespace quorvel::compiler::universe
