// The SELECT statement of one rule of the program: extraction with the program's names, the
// injections, finalisation, the nil test, and the statement written with the driver's callbacks.
#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "compiler/dialects/dialects.h"
#include "compiler/rule_translate/aggregate_calls.h"
#include "compiler/rule_translate/combine_rewrites.h"
#include "compiler/rule_translate/expression_readers.h"
#include "compiler/rule_translate/finalization.h"
#include "compiler/rule_translate/rule_extraction.h"
#include "compiler/universe/universe.h"
#include "compiler/universe/universe_subquery_translator.h"
#include "parser/expression_builders.h"
#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/readers.h"
#include "parser/walk.h"
#include "support/stack_guard.h"
#include "support/try.h"

namespace quorvel::compiler::universe {

using parser::Json;
using parser::make_record;
using parser::make_record_field;
using parser::make_var_expr;

namespace {

// The statement that stands for a rule reading the empty predicate: it yields no rows.
constexpr std::string_view kNilStatement =
    "/* nil */ SELECT NULL FROM (SELECT 42 AS MONAD) AS NIRVANA WHERE MONAD = 0";

bool is_nil_name(const Json* name) {
  return name != nullptr && name->is_str() && name->as_str() == "nil";
}

// Whether the expression calls or names the predicate "nil" anywhere.
bool contains_nil_predicate(const Json& expression) {
  return parser::any_object(expression, [](const Json& node) {
    if (const Json* call = node.find(keys::kCall)) {
      if (is_nil_name(call->as_object().contains(keys::kPredicateName)
                          ? &call->at(keys::kPredicateName)
                          : nullptr)) {
        return true;
      }
    }
    return is_nil_name(node.find(keys::kPredicateName));
  });
}

bool is_nil_rule(const rule_translate::RuleStructure& structure) {
  for (const auto& [_, predicate] : structure.tables) {
    if (predicate == "nil") return true;
  }
  for (const auto& [_, expression] : structure.unnestings) {
    if (contains_nil_predicate(expression)) return true;
  }
  for (const auto& [_, expression] : structure.select) {
    if (contains_nil_predicate(expression)) return true;
  }
  return false;
}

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

// Whether the whole row bound to `variable` only passes on as the head's rest (P(..r) :- T(..r)
// and r nowhere else): the one place a whole row is written as the row itself.
bool only_passed_on(const rule_translate::RuleStructure& structure, const Json& rule,
                    const std::string& variable) {
  const Json* passed = structure.select.find("*");
  if (passed == nullptr) return false;
  auto name = rule_translate::extract_var_name(*passed);
  if (!name || rule_translate::count_variable(rule, *name) != 2) return false;
  return std::ranges::any_of(structure.vars_unification, [&](const auto& unification) {
    auto left = rule_translate::extract_var_name(unification.first);
    auto right = rule_translate::extract_var_name(unification.second);
    return (left == variable && right == name) || (left == name && right == variable);
  });
}

// A rest field (P(a:, ..r), or P(..r) read as a value) reading a predicate whose columns the
// program defines becomes the record of the columns it does not leave out, each bound like a
// named argument: a form every engine writes, where a whole row is a value no engine reads.
// Rest fields of tables the program does not define keep their whole-row binding.
void expand_rest_fields(rule_translate::RuleStructure& structure, const PemoraProgram& program,
                        const Json& rule) {
  std::map<std::string, rule_translate::ExceptColumns, std::less<>> rests =
      structure.except_columns;
  for (const auto& [variable, bound] : structure.inv_vars_map) {
    if (bound.second != "*" || rests.contains(variable)) continue;
    if (only_passed_on(structure, rule, variable)) continue;
    rests.emplace(variable, rule_translate::ExceptColumns{bound.first, {}});
  }
  for (const auto& [variable, except] : rests) {
    const auto& [alias, left_out] = except;
    const rule_translate::TableColumn whole_row{alias, "*"};
    const rule_translate::TableColumn* bound = structure.inv_vars_map.find(variable);
    const std::string* predicate = structure.tables.find(alias);
    if (bound == nullptr || *bound != whole_row || predicate == nullptr ||
        !program.rules_by_predicate().contains(*predicate)) {
      continue;
    }
    std::vector<std::string> columns =
        PemoraProgram::predicate_columns(program.rules(), *predicate);
    // A head that passes on a whole record (P(..r)) has the columns of the row it reads.
    if (std::ranges::find(columns, "*") != columns.end()) {
      auto read = PemoraProgram::row_columns(program.rules(), *predicate);
      if (!read) continue;
      columns = std::move(*read);
    }
    Json::Array fields;
    for (const std::string& column : columns) {
      if (column == parser::kValueColumn || column == "quorvel_value") continue;
      if (std::ranges::find(left_out, column) != left_out.end()) continue;
      const rule_translate::TableColumn key{alias, column};
      std::string field_variable;
      if (const std::string* existing = structure.vars_map.find(key)) {
        field_variable = *existing;
      } else {
        field_variable = structure.names_allocator.alloc_variable();
        structure.vars_map.insert_or_assign(key, field_variable);
        structure.inv_vars_map.insert_or_assign(field_variable, key);
      }
      fields.push_back(parser::make_record_field(column, parser::make_var_expr(field_variable)));
    }
    structure.vars_map.erase(whole_row);
    structure.inv_vars_map.erase(variable);
    structure.vars_unification.emplace_back(parser::make_var_expr(variable),
                                            parser::make_record(std::move(fields)));
  }
}

// The predicate whose whole row, taken by a rest and left a row (its columns are not known to the
// program), the finalised rule reads inside an expression (b.p, b == c): no engine reads a row
// that way.
std::optional<std::string> whole_row_read_as_value(const rule_translate::RuleStructure& structure) {
  for (const auto& [variable, bound] : structure.inv_vars_map) {
    if (bound.second != "*" || structure.except_columns.contains(variable)) continue;
    std::size_t uses = 0;
    for (const auto& [column, expression] : structure.select) {
      // A head column that is the row itself selects the row's columns, as it always has.
      if (rule_translate::extract_var_name(expression) == variable) continue;
      uses += rule_translate::count_variable(expression, variable);
    }
    for (const Json& condition : structure.constraints) {
      uses += rule_translate::count_variable(condition, variable);
    }
    for (const auto& [element, list] : structure.unnestings) {
      uses += rule_translate::count_variable(list, variable);
    }
    if (uses == 0) continue;
    const std::string* predicate = structure.tables.find(bound.first);
    return predicate != nullptr ? *predicate : bound.first;
  }
  return std::nullopt;
}

// A head that passes on a record that is not a whole row the rule reads (P(..r) :- T(..r) with
// T's row inlined as a record) selects one column per field of the record: a record is no row.
void expand_passed_record(rule_translate::RuleStructure& structure, const PemoraProgram& program) {
  const Json* passed = structure.select.find("*");
  if (passed == nullptr) return;
  if (const Json* variable = passed->find(keys::kVariable)) {
    const rule_translate::TableColumn* bound =
        structure.inv_vars_map.find(variable->at(keys::kVarName).as_var_name());
    if (bound != nullptr && bound->second == "*") return;
  }
  auto columns = PemoraProgram::row_columns(program.rules(), structure.this_predicate_name);
  if (!columns) return;
  // A record literal gives its fields' own expressions; any other record, its fields read.
  std::map<std::string, const Json*, std::less<>> literal_fields;
  if (const Json* record = passed->find(keys::kRecord)) {
    for (const Json& field : record->at(keys::kFieldValue).as_array()) {
      literal_fields.emplace(parser::field_name(field.at(keys::kField)),
                             &field.at(keys::kValue).at(keys::kExpression));
    }
  }
  rule_translate::InsertionOrderedMap<std::string, Json> select;
  for (const auto& [column, expression] : structure.select) {
    if (column != "*") {
      select.insert_or_assign(column, expression.clone());
      continue;
    }
    for (const std::string& field : *columns) {
      if (structure.select.contains(field)) continue;
      auto literal = literal_fields.find(field);
      select.insert_or_assign(field, literal != literal_fields.end()
                                         ? literal->second->clone()
                                         : parser::make_subscript(expression, field));
    }
  }
  structure.select = std::move(select);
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

// The rules of a predicate are joined by a union, which takes columns by position: each rule
// selects its columns in the order of the predicate's first rule.
void order_as_first_rule(rule_translate::RuleStructure& structure, const PemoraProgram& program) {
  auto positions = program.rules_by_predicate().find(structure.this_predicate_name);
  if (positions == program.rules_by_predicate().end() || positions->second.size() < 2) return;
  const Json& first = *program.rules()[positions->second.front()].second;
  const Json::Array& fields =
      first.at(keys::kHead).at(keys::kRecord).at(keys::kFieldValue).as_array();
  if (fields.size() != structure.select.size()) return;
  bool same_order = true;
  for (std::size_t position = 0; position < fields.size(); ++position) {
    const std::string column = parser::field_name(fields[position].at(keys::kField));
    if (!structure.select.contains(column)) return;
    same_order = same_order && structure.select.key_at(position) == column;
  }
  if (same_order) return;
  rule_translate::InsertionOrderedMap<std::string, Json> select;
  for (const Json& field : fields) {
    std::string column = parser::field_name(field.at(keys::kField));
    Json expression = structure.select.find(column)->clone();
    select.insert_or_assign(std::move(column), std::move(expression));
  }
  structure.select = std::move(select);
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

}  // namespace

std::expected<std::string, CompileError> Request::single_rule_sql(const Json& rule,
                                                                  const RuleSqlOptions& options) {
  const support::StackLevel stack_level;
  NestingLevel level(nesting_, rule,
                     options.is_combine ? nullptr : parser::find_head_predicate_name(rule));
  // Facts are the program's data: writing them again at every read grows with what the program
  // states, and only rules that read something can multiply.
  if (rule.contains(keys::kBody) && ++rules_written_ > rules_allowed_) {
    const Json* text = rule.find(keys::kFullText);
    return std::unexpected(CompileError(
        "Writing this predicate takes more than " + std::to_string(rules_allowed_) +
            " rules: predicates read as subqueries are written again at every read. Remove "
            "@NoWith from the predicates read most often.",
        text != nullptr ? text->as_str() : std::string()));
  }
  if (nesting_.depth > PemoraProgram::kMaxRuleNesting) {
    nesting_.exceeded = true;
    const Json* text = rule.find(keys::kFullText);
    // Only a cycle is helped by @Recursive; a long chain that is not one is said as it is.
    std::string message = "Rules read one another more than " +
                          std::to_string(PemoraProgram::kMaxRuleNesting) + " levels deep.";
    message += has_cycle(nesting_.chain)
                   ? " A predicate that reads itself needs @Recursive."
                   : " The predicates this rule reads form a chain too long to write as one "
                     "query.";
    return std::unexpected(CompileError(message, text != nullptr ? text->as_str() : std::string()));
  }

  // An aggregate called where no aggregation stands would make the engine fold every row into
  // one, or refuse the query. A combine's rule was looked at with the rule around it.
  if (!options.is_combine) {
    if (std::optional<std::string> bit = rule_translate::bit_operation_call(rule)) {
      const Json* text = rule.find(keys::kFullText);
      return std::unexpected(CompileError(rule_translate::bit_operation_message(
          *bit, text != nullptr ? text->as_str() : std::string("<unknown>"))));
    }
    std::vector<std::string> found =
        rule_translate::rule_aggregates_outside(rule, program_.aggregates());
    if (!found.empty()) {
      const Json* text = rule.find(keys::kFullText);
      const std::string rule_text = text != nullptr ? text->as_str() : std::string("<unknown>");
      return std::unexpected(
          CompileError(rule_translate::aggregate_outside_message(found.front(), rule_text)));
    }
  }

  // The decoration's variable is drawn before the allocator is lent, so it is never reused.
  // Extraction works on its own copy: an undecorated rule is read where it stands.
  std::optional<Json> decorated;
  if (options.is_combine && program_.dialect().decorate_combine_rule()) {
    decorated = rule_translate::decorate_combine_rule(rule, names_allocator_.alloc_variable());
  }
  const Json& used = decorated ? *decorated : rule;
  // Before injections: the predicates the rule reads and, when one of them has a single rule
  // that may be inlined, the rule's own variables that nothing gives a value.
  std::vector<std::string> read;
  std::optional<NameSet> own_unbound;
  auto build = [&](rule_translate::NamesAllocator lent,
                   std::optional<std::size_t> cap) -> std::expected<BuiltRule, CompileError> {
    std::optional<expr_translate::Vocabulary> vocabulary;
    if (options.outer_vocabulary != nullptr) vocabulary = *options.outer_vocabulary;
    QUORVEL_TRY(auto structure, rule_translate::extract_rule_structure_with_vocabulary(
                                    used, std::move(lent), std::move(vocabulary)));
    structure.var_types =
        options.outer_types != nullptr ? *options.outer_types : expr_translate::VariableTypes();
    if (options.inferred_types != nullptr)
      structure.note_inferred_element_types(*options.inferred_types);
    if (!options.is_combine) {
      read.clear();
      for (const auto& [_, predicate] : structure.tables) read.push_back(predicate);
      own_unbound.reset();
      if (std::ranges::any_of(read, [this](const std::string& predicate) {
            auto positions = program_.rules_by_predicate().find(predicate);
            return positions != program_.rules_by_predicate().end() &&
                   positions->second.size() == 1;
          })) {
        own_unbound = own_unbound_candidates(structure);
      }
    }
    QUORVEL_TRY(InjectionOutcome injections, run_injections(structure, cap));
    expand_rest_fields(structure, program_, used);
    rule_translate::finalize_rule_structure(structure);
    return BuiltRule{std::move(structure), std::move(injections)};
  };
  QUORVEL_TRY(
      rule_translate::RuleStructure structure,
      limit_search_.build_within_limits(build, names_allocator_, context_ ? &*context_ : nullptr));
  if (!options.is_combine && options.outer_vocabulary == nullptr && nesting_.rules.size() > 1 &&
      !free_inputs(structure).empty()) {
    // Read as a table by the rule that calls it: it has several rules, or @NoInject.
    const Json* caller = nesting_.rules[nesting_.rules.size() - 2];
    const Json* text = caller->find(keys::kFullText);
    return std::unexpected(CompileError(
        "'" + structure.this_predicate_name +
            "' is a function of its arguments: it has no table of its own, and is written where "
            "a rule calls it only when it has one rule and no @NoInject. Give it one rule (with "
            "an if-then-else for several cases), or drop its @NoInject.",
        text != nullptr ? text->as_str() : std::string()));
  }
  if (auto predicate = whole_row_read_as_value(structure)) {
    return std::unexpected(CompileError(
        "The rest of a row of '" + *predicate + "' is read as a value, and the columns of '" +
            *predicate +
            "' are not known to the program. Name the columns this rule reads instead.",
        structure.full_rule_text));
  }
  if (!options.is_combine) {
    expand_passed_record(structure, program_);
    order_as_first_rule(structure, program_);
  }
  QUORVEL_RETURN_IF_ERROR(structure.sort_unnestings());

  bool nil = is_nil_rule(structure);
  // The allocator is back before as_sql, whose combines come back here and borrow it in turn.
  names_allocator_ = std::exchange(structure.names_allocator, rule_translate::NamesAllocator());
  if (!nil) {
    UniverseSubqueryTranslator subqueries(*this);
    auto sql = structure.as_sql(subqueries, program_.dialect(), program_.flag_values());
    if (!sql && structure.unbound_variable && own_unbound &&
        !own_unbound->contains(*structure.unbound_variable) &&
        nesting_.depth < PemoraProgram::kMaxRuleNesting) {
      // The variable came from a rule inlined here: a fact that states a variable (F(1, z)) is
      // refused as itself, naming its own variable, rather than as the variable of this rule
      // that the fact's column gave.
      for (const Json* fact : inlined_facts_with_variables(program_, std::move(read))) {
        auto fact_sql = single_rule_sql(*fact, RuleSqlOptions{});
        if (!fact_sql) return fact_sql;
      }
    }
    if (!sql) return sql;
    // A combine's SELECT is part of its rule's, which is measured whole.
    if (!options.is_combine) {
      if (std::optional<std::string> refusal = program_.dialect().statement_refusal(*sql)) {
        return std::unexpected(CompileError(*refusal, structure.full_rule_text));
      }
    }
    return sql;
  }
  if (options.nil_is_error) {
    const Json* text = rule.find(keys::kFullText);
    return std::unexpected(CompileError("Single rule is nil for predicate '" +
                                            structure.this_predicate_name +
                                            "'. Recursion unfolding failed.",
                                        text != nullptr ? text->as_str() : std::string()));
  }
  return std::string(kNilStatement);
}

}  // namespace quorvel::compiler::universe
