// The SELECT statement of one rule of the program: extraction with the program's names, the
// injections, finalisation, the nil test, and the statement written with the driver's callbacks.
#include "compiler/universe/universe.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>

#include "compiler/dialects/dialects.h"
#include "compiler/dialects/indent.h"
#include "compiler/functors/walkers.h"
#include "compiler/rule_translate/aggregate_calls.h"
#include "compiler/rule_translate/built_in_function_names.h"
#include "compiler/rule_translate/combine_rewrites.h"
#include "compiler/rule_translate/expression_readers.h"
#include "compiler/rule_translate/finalization.h"
#include "compiler/rule_translate/keyed_combine.h"
#include "compiler/rule_translate/rule_extraction.h"
#include "compiler/universe/injection_depth.h"
#include "compiler/universe/keyed_aggregates.h"
#include "compiler/universe/merged_alternatives.h"
#include "compiler/universe/predicate_sql.h"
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

// Whether the rule equates a value with nil in a condition: no value is nil, which no column
// holds, whether the value is a column (E(a: k), k == nil) or the one a rule inlined here gave
// the variable.
bool equates_with_nil(const rule_translate::RuleStructure& structure) {
  return std::ranges::any_of(structure.constraints, [](const Json& condition) {
    auto sides = rule_translate::equality_sides(condition);
    return sides &&
           (contains_nil_predicate(*sides->first) || contains_nil_predicate(*sides->second));
  });
}

bool is_nil_rule(const rule_translate::RuleStructure& structure, const NameSet& empty) {
  for (const auto& [_, predicate] : structure.tables) {
    if (predicate == "nil" || empty.contains(predicate)) return true;
  }
  for (const auto& [_, expression] : structure.unnestings) {
    if (contains_nil_predicate(expression)) return true;
  }
  for (const auto& [_, expression] : structure.select) {
    if (contains_nil_predicate(expression)) return true;
  }
  return equates_with_nil(structure);
}

// Whether the rule reads nil, or an empty predicate, other than by an equation.
bool reads_nil_otherwise(const rule_translate::RuleStructure& structure, const NameSet& empty) {
  for (const auto& [_, predicate] : structure.tables) {
    if (predicate == "nil" || empty.contains(predicate)) return true;
  }
  for (const auto& [_, expression] : structure.unnestings) {
    if (contains_nil_predicate(expression)) return true;
  }
  return false;
}

// Every value differs from nil, which no column holds, as a null is no value: k != nil holds
// where k is not null. Written so, it asks no engine to read a predicate's name as a number.
void unequal_to_nil_as_not_null(rule_translate::RuleStructure& structure) {
  for (Json& condition : structure.constraints) {
    const Json* call = condition.is_object() ? condition.find(keys::kCall) : nullptr;
    const Json* name = call != nullptr ? call->find(keys::kPredicateName) : nullptr;
    if (name == nullptr || !name->is_str() || name->as_str() != "!=") continue;
    const Json* record = call->find(keys::kRecord);
    const Json* fields = record != nullptr ? record->find(keys::kFieldValue) : nullptr;
    if (fields == nullptr || !fields->is_array() || fields->as_array().size() != 2) continue;
    const Json* sides[2] = {};
    for (std::size_t i = 0; i < 2; ++i) {
      const Json* value = fields->as_array()[i].find(keys::kValue);
      sides[i] = value != nullptr ? value->find(keys::kExpression) : nullptr;
    }
    if (sides[0] == nullptr || sides[1] == nullptr) continue;
    const bool nil[2] = {contains_nil_predicate(*sides[0]), contains_nil_predicate(*sides[1])};
    if (nil[0] == nil[1]) continue;
    Json::Array is_null;
    is_null.push_back(make_record_field(Json(std::int64_t{0}), sides[nil[0] ? 1 : 0]->clone()));
    Json::Array negated;
    negated.push_back(
        make_record_field(Json(std::int64_t{0}), parser::make_call("IsNull", std::move(is_null))));
    condition = parser::make_call("!", std::move(negated));
  }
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
    // A distinct rule groups by each column of the row it passes on, so a row whose columns
    // are known is expanded there too.
    if (!structure.distinct_denoted && only_passed_on(structure, rule, variable)) continue;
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
  std::vector<std::string> expanded;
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
      expanded.push_back(field);
    }
  }
  structure.select = std::move(select);
  // A distinct rule groups by every column the record became, not by the record.
  auto grouped = std::ranges::find(structure.distinct_vars, "*");
  if (grouped != structure.distinct_vars.end()) {
    grouped = structure.distinct_vars.erase(grouped);
    structure.distinct_vars.insert(grouped, expanded.begin(), expanded.end());
  }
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

// How deep `reads_stored_tables_only` follows the single rules that injections inline.
constexpr int kMaxStoredTablesDepth = 32;

// Whether `rule`, with the single rules injections inline into it, reads only tables the engine
// stores: database tables and ground tables, no WITH table or subquery. An engine may compute a
// derived table again for every row that an EXISTS probes it with (SQLite does), which nested
// along a chain of such predicates grows exponentially.
bool reads_stored_tables_only(const PemoraProgram& program, const Json& rule, int depth) {
  if (depth > kMaxStoredTablesDepth) return false;
  const Json* body = rule.find(keys::kBody);
  if (body == nullptr) return true;
  return !parser::any_object(*body, [&](const Json& node) {
    const Json* name = node.find(keys::kPredicateName);
    if (name == nullptr || !name->is_str()) return false;
    const std::string& predicate = name->as_str();
    if (!program.rules_by_predicate().contains(predicate) ||
        program.annotations().ground(predicate)) {
      return false;
    }
    const Json* inlined = injectable_rule(program, predicate, /*in_combine=*/true,
                                          /*tests_existence=*/false);
    return inlined == nullptr || !reads_stored_tables_only(program, *inlined, depth + 1);
  });
}

// The rule of `predicate` when a table of it may be written as a semi-join (EXISTS over its body):
// its one rule is distinct, so a row of the body stands for a row of the predicate; the
// annotations let it be inlined (no ordering, limit, ground table or @NoInject); its head names
// its columns (no value, no record passed on); it holds no combine, which inside EXISTS would
// read the rule around it two queries out; it reads stored tables only. Null otherwise.
const Json* semi_join_source(const PemoraProgram& program, const std::string& predicate) {
  auto positions = program.rules_by_predicate().find(predicate);
  if (positions == program.rules_by_predicate().end() || positions->second.size() != 1) {
    return nullptr;
  }
  const Json& rule = *program.rules()[positions->second.front()].second;
  const Json* distinct = rule.find(keys::kDistinctDenoted);
  if (distinct == nullptr || !distinct->is_bool() || !distinct->as_bool()) return nullptr;
  if (!program.annotations().ok_injection(predicate)) return nullptr;
  if (!rule_translate::rule_aggregates_outside(rule, program.aggregates()).empty()) return nullptr;
  if (rule_translate::holds_combine(rule) || !reads_stored_tables_only(program, rule, 0)) {
    return nullptr;
  }
  for (const Json& field :
       rule.at(keys::kHead).at(keys::kRecord).at(keys::kFieldValue).as_array()) {
    const std::string column = parser::field_name(field.at(keys::kField));
    if (column == "*" || parser::is_value_column(field.at(keys::kField))) return nullptr;
  }
  return &rule;
}

// The head fields of a rule by column: the expression of a plain column, null for an aggregated
// one.
std::map<std::string, const Json*, std::less<>> head_columns(const Json& rule) {
  std::map<std::string, const Json*, std::less<>> columns;
  for (const Json& field :
       rule.at(keys::kHead).at(keys::kRecord).at(keys::kFieldValue).as_array()) {
    const Json& value = field.at(keys::kValue);
    columns.emplace(parser::field_name(field.at(keys::kField)), value.find(keys::kExpression));
  }
  return columns;
}

// The variable of `variables` that one side of an equality condition is, and the other side, when
// that side mentions none of `variables` and no subquery.
std::optional<std::pair<std::string, const Json*>> binding_equation(
    const Json& condition, const std::map<std::string, std::string, std::less<>>& variables) {
  auto equation = rule_translate::equality_sides(condition);
  if (!equation) return std::nullopt;
  const Json* sides[] = {equation->first, equation->second};
  // An element of a list the rule unnests stays out too: an engine may not let a subquery read
  // the unnesting around it.
  auto free_of_table = [&variables](const Json& expression) {
    return !parser::any_object(expression, [&variables](const Json& node) {
      if (node.contains(keys::kCombine) || node.contains(keys::kSemiJoin)) return true;
      if (const Json* call = node.find(keys::kCall); call != nullptr && call->is_object()) {
        const Json* name = call->find(keys::kPredicateName);
        if (name != nullptr && name->is_str() && name->as_str() == "ValueOfUnnested") return true;
      }
      auto name = rule_translate::extract_var_name(node);
      return name && variables.contains(*name);
    });
  };
  for (int i = 0; i < 2; ++i) {
    auto name = rule_translate::extract_var_name(*sides[i]);
    if (name && variables.contains(*name) && free_of_table(*sides[1 - i])) {
      return std::pair{std::move(*name), sides[1 - i]};
    }
  }
  return std::nullopt;
}

// How many times the rule mentions `variable` outside the conditions numbered in `skipped`.
std::size_t uses_outside(const rule_translate::RuleStructure& structure,
                         const std::string& variable, const std::vector<std::size_t>& skipped) {
  std::size_t uses = 0;
  for (const auto& [_, expression] : structure.select) {
    uses += rule_translate::count_variable(expression, variable);
  }
  for (const auto& [_, list] : structure.unnestings) {
    uses += rule_translate::count_variable(list, variable);
  }
  for (std::size_t i = 0; i < structure.constraints.size(); ++i) {
    if (std::ranges::find(skipped, i) != skipped.end()) continue;
    uses += rule_translate::count_variable(structure.constraints[i], variable);
  }
  return uses;
}

// The rule tested for rows in place of a table of `source`'s predicate: `source` with every
// variable renamed apart from the reading rule's, selecting a constant, its body joined by the
// equations of its columns with what the reading rule gives them.
Json semi_join_rule(const Json& source, const std::vector<std::pair<std::string, Json>>& bound,
                    rule_translate::NamesAllocator& names) {
  Json rule = source.clone();
  NameSet mentioned;
  rule_translate::all_mentioned_variables_full(rule, mentioned, true, false);
  std::map<std::string, std::string, std::less<>> renamed;
  for (const std::string& name : mentioned) renamed.emplace(name, names.alloc_variable());
  parser::walk(rule, [&renamed](Json& node) {
    Json* variable = node.is_object() ? node.find_mut(keys::kVariable) : nullptr;
    if (variable == nullptr || !variable->is_object()) return;
    const Json* name = variable->find(keys::kVarName);
    if (name == nullptr) return;
    if (auto found = renamed.find(name->as_var_name()); found != renamed.end()) {
      variable->set(keys::kVarName, Json(found->second));
    }
  });
  const auto columns = head_columns(rule);
  Json::Array conjuncts;
  if (const Json* body = rule.find(keys::kBody)) {
    for (const Json& conjunct : body->at(keys::kConjunction).at(keys::kConjunct).as_array()) {
      conjuncts.push_back(conjunct.clone());
    }
  }
  for (const auto& [column, given] : bound) {
    Json::Object unification;
    unification.emplace(keys::kLeftHandSide, columns.at(column)->clone());
    unification.emplace(keys::kRightHandSide, given.clone());
    Json::Object conjunct;
    conjunct.emplace(keys::kUnification, Json(std::move(unification)));
    conjuncts.push_back(Json(std::move(conjunct)));
  }
  Json::Object conjunction;
  conjunction.emplace(keys::kConjunct, Json(std::move(conjuncts)));
  Json::Object body;
  body.emplace(keys::kConjunction, Json(std::move(conjunction)));
  Json::Object number;
  number.emplace(keys::kNumber, Json(std::string("1")));
  Json::Object literal;
  literal.emplace(keys::kTheNumber, Json(std::move(number)));
  Json::Object constant;
  constant.emplace(keys::kLiteral, Json(std::move(literal)));
  Json::Array fields;
  fields.push_back(
      parser::make_record_field(std::string(parser::kValueColumn), Json(std::move(constant))));
  Json::Object record;
  record.emplace(keys::kFieldValue, Json(std::move(fields)));
  Json::Object head;
  head.emplace(keys::kPredicateName, Json(std::string("Combine")));
  head.emplace(keys::kRecord, Json(std::move(record)));
  Json::Object result;
  result.emplace(keys::kHead, Json(std::move(head)));
  result.emplace(keys::kBody, Json(std::move(body)));
  if (const Json* text = rule.find(keys::kFullText)) result.emplace(keys::kFullText, text->clone());
  return Json(std::move(result));
}

// A table of a distinct predicate that only filters the rule's rows is a semi-join: each of its
// columns the rule reads is equal to something the rest of the rule gives (a column of another
// table is read from there instead), and nothing else reads it. Its table becomes the condition
// EXISTS over its predicate's body, which the engines plan as a semi-join, where the join reads
// every row of the predicate grouped. The predicate's rows are distinct, so the join matches a
// row of the rule at most once when the rule binds every column it groups by; otherwise the rule
// must itself keep one of each row and aggregate nothing.
void write_semi_joins(rule_translate::RuleStructure& structure, const PemoraProgram& program) {
  for (std::size_t position = 0; position < structure.tables.size();) {
    const std::string alias = structure.tables.key_at(position);
    const std::string predicate = structure.tables.value_at(position);
    ++position;
    const Json* source = semi_join_source(program, predicate);
    if (source == nullptr || std::ranges::any_of(structure.except_columns, [&](const auto& entry) {
          return entry.second.first == alias;
        })) {
      continue;
    }
    // The table's variables, by name, with their columns.
    std::map<std::string, std::string, std::less<>> variables;
    bool whole_row = false;
    for (const auto& [variable, bound] : structure.inv_vars_map) {
      if (bound.first != alias) continue;
      whole_row = whole_row || bound.second == "*";
      variables.emplace(variable, bound.second);
    }
    const auto columns = head_columns(*source);
    if (whole_row || std::ranges::any_of(variables, [&columns](const auto& entry) {
          auto column = columns.find(entry.second);
          return column == columns.end() || column->second == nullptr;
        })) {
      continue;
    }
    // Each variable's equations with what the rest of the rule gives it, the first one binding.
    std::map<std::string, std::vector<std::size_t>, std::less<>> equations;
    for (std::size_t i = 0; i < structure.constraints.size(); ++i) {
      if (auto binding = binding_equation(structure.constraints[i], variables)) {
        equations[binding->first].push_back(i);
      }
    }
    // A variable read elsewhere is read from the column of another table it equals.
    std::vector<std::pair<std::string, Json>> replaced;
    for (const auto& [variable, found] : equations) {
      const Json& given =
          *binding_equation(structure.constraints[found.front()], variables)->second;
      if (uses_outside(structure, variable, found) > 0 && rule_translate::extract_var_name(given)) {
        replaced.emplace_back(variable, given.clone());
      }
    }
    std::vector<std::size_t> moved;
    for (const auto& [_, found] : equations) moved.push_back(found.front());
    // Uses outside the binding equations once replaced: the others stay with the rule.
    bool only_filters = true;
    for (const auto& [variable, _] : variables) {
      auto found = equations.find(variable);
      if (found == equations.end()) {
        only_filters = only_filters && uses_outside(structure, variable, {}) == 0;
        continue;
      }
      const bool replaceable = std::ranges::any_of(
          replaced, [&variable](const auto& entry) { return entry.first == variable; });
      only_filters =
          only_filters && (replaceable || uses_outside(structure, variable, found->second) == 0);
    }
    if (!only_filters) continue;
    // Grouped columns left free would let the join match a row of the rule more than once.
    std::set<std::string, std::less<>> bound_columns;
    for (const auto& [variable, _] : equations) bound_columns.insert(variables.at(variable));
    const bool all_grouped_bound = std::ranges::all_of(columns, [&](const auto& column) {
      return column.second == nullptr || bound_columns.contains(column.first);
    });
    if (!all_grouped_bound && !(structure.distinct_denoted && structure.aggregated_vars.empty())) {
      continue;
    }
    for (const auto& [variable, given] : replaced) {
      for (std::size_t i = 0; i < structure.select.size(); ++i) {
        rule_translate::replace_variable(variable, given, structure.select.value_at(i));
      }
      for (auto& [_, list] : structure.unnestings) {
        rule_translate::replace_variable(variable, given, list);
      }
      for (std::size_t i = 0; i < structure.constraints.size(); ++i) {
        if (std::ranges::find(moved, i) != moved.end()) continue;
        rule_translate::replace_variable(variable, given, structure.constraints[i]);
      }
    }
    // A variable's other equations stay with the rule, where it no longer has a value: they
    // equate what the first gives it instead (y == g1, y == g2 holds where g1 == g2 does).
    for (const auto& [variable, found] : equations) {
      if (std::ranges::any_of(replaced, [&](const auto& entry) { return entry.first == variable; }))
        continue;
      const Json given =
          binding_equation(structure.constraints[found.front()], variables)->second->clone();
      for (std::size_t at = 1; at < found.size(); ++at) {
        rule_translate::replace_variable(variable, given, structure.constraints[found[at]]);
      }
    }
    std::vector<std::pair<std::string, Json>> bound;
    for (const auto& [variable, found] : equations) {
      bound.emplace_back(
          variables.at(variable),
          binding_equation(structure.constraints[found.front()], variables)->second->clone());
    }
    Json rule = semi_join_rule(*source, bound, structure.names_allocator);
    std::ranges::sort(moved);
    for (auto i = moved.rbegin(); i != moved.rend(); ++i) {
      structure.constraints.erase(structure.constraints.begin() + static_cast<std::ptrdiff_t>(*i));
    }
    for (const auto& [variable, column] : variables) {
      structure.inv_vars_map.erase(variable);
      structure.vars_map.erase(rule_translate::TableColumn{alias, column});
    }
    structure.tables.erase(alias);
    --position;
    Json::Object condition;
    condition.emplace(keys::kSemiJoin, std::move(rule));
    // Before the conditions that aggregate a subquery: an engine that tests the conditions in
    // the order written (SQLite does) then computes the aggregate only for the rows the
    // semi-join keeps, as it would after the join.
    auto first_combine = std::ranges::find_if(structure.constraints, rule_translate::holds_combine);
    structure.constraints.insert(first_combine, Json(std::move(condition)));
  }
}

// A table of a stored predicate in a subquery that only tests for rows, each column of which
// it reads equated with a variable of the rule around, adds nothing when the rule around joins a
// table of the same predicate whose columns those variables equal: that table's row is a row the
// subquery's table could take. The subquery reads the rule's variables in place of its columns.
// The rule around has rows only where its equations hold, and a subquery that tests for rows
// counts none, so the test says the same with the table or without it.
void drop_witnessed_tables(rule_translate::RuleStructure& structure, const PemoraProgram& program,
                           const expr_translate::JoinedColumns& outer) {
  // One table stays: a subquery without FROM is written differently by every engine.
  for (std::size_t position = 0;
       position < structure.tables.size() && structure.tables.size() > 1;) {
    const std::string alias = structure.tables.key_at(position);
    const std::string predicate = structure.tables.value_at(position);
    ++position;
    if ((program.rules_by_predicate().contains(predicate) &&
         !program.annotations().ground(predicate)) ||
        std::ranges::any_of(structure.except_columns,
                            [&](const auto& entry) { return entry.second.first == alias; })) {
      continue;
    }
    // Each variable of the table with the variable of the rule around it is equated with, and
    // the condition that equates them.
    std::vector<std::pair<std::string, std::string>> given;
    std::vector<std::size_t> equations;
    std::optional<std::set<std::string>> witnesses;
    bool witnessed = true;
    for (const auto& [variable, bound] : structure.inv_vars_map) {
      if (bound.first != alias) continue;
      // A combine inside the subquery that read the column would read the rule two queries
      // out, which not every engine resolves.
      auto read_by_combine = [&variable](const Json& tree) {
        return parser::any_object(tree, [&variable](const Json& node) {
          return node.contains(keys::kCombine) &&
                 rule_translate::count_variable(node, variable) > 0;
        });
      };
      if (bound.second == "*" || std::ranges::any_of(structure.constraints, read_by_combine) ||
          std::ranges::any_of(structure.select,
                              [&](const auto& column) { return read_by_combine(column.second); })) {
        witnessed = false;
        break;
      }
      std::optional<std::size_t> equation;
      std::set<std::string> aliases;
      for (std::size_t i = 0; i < structure.constraints.size() && !equation; ++i) {
        auto equated = rule_translate::equated_variables(structure.constraints[i]);
        if (!equated || (equated->first != variable && equated->second != variable)) continue;
        const std::string& other = equated->first == variable ? equated->second : equated->first;
        auto columns = outer.find(other);
        if (other == variable || structure.inv_vars_map.contains(other) || columns == outer.end()) {
          continue;
        }
        for (const auto& [outer_predicate, outer_alias, column] : *columns->second) {
          if (outer_predicate == predicate && column == bound.second) aliases.insert(outer_alias);
        }
        if (aliases.empty()) continue;
        equation = i;
        given.emplace_back(variable, other);
      }
      if (!equation) {
        witnessed = false;
        break;
      }
      equations.push_back(*equation);
      if (witnesses) {
        std::erase_if(*witnesses, [&](const std::string& name) { return !aliases.contains(name); });
      } else {
        witnesses = std::move(aliases);
      }
    }
    if (!witnessed || !witnesses || witnesses->empty()) continue;
    std::ranges::sort(equations);
    equations.erase(std::ranges::unique(equations).begin(), equations.end());
    for (auto i = equations.rbegin(); i != equations.rend(); ++i) {
      structure.constraints.erase(structure.constraints.begin() + static_cast<std::ptrdiff_t>(*i));
    }
    for (const auto& [variable, other] : given) {
      const Json replacement = make_var_expr(other);
      for (std::size_t i = 0; i < structure.select.size(); ++i) {
        rule_translate::replace_variable(variable, replacement, structure.select.value_at(i));
      }
      for (auto& [_, list] : structure.unnestings) {
        rule_translate::replace_variable(variable, replacement, list);
      }
      for (Json& condition : structure.constraints) {
        rule_translate::replace_variable(variable, replacement, condition);
      }
      structure.vars_map.erase(*structure.inv_vars_map.find(variable));
      structure.inv_vars_map.erase(variable);
    }
    structure.tables.erase(alias);
    --position;
  }
}

// How the variables of `tree` stand to the rule around, whose vocabulary is `outer`: whether it
// reads one of that rule's (a name of its vocabulary the rule binds no column or element of its
// own to), and whether it reads one of its own.
struct VariablesRead {
  bool outer = false;
  bool own = false;
};

VariablesRead variables_read(const Json& tree, const rule_translate::RuleStructure& structure,
                             const expr_translate::Vocabulary& outer) {
  VariablesRead read;
  rule_translate::for_each_mentioned_variable(tree, true, false, [&](std::string_view name) {
    const bool around = outer.contains(name) && !structure.inv_vars_map.contains(std::string(name));
    (around ? read.outer : read.own) = true;
  });
  return read;
}

// A rule tested for rows (a semi-join's, or a negation's with its aggregate kept) that reads the
// rule around by one condition alone, `value == key` with `key` reading only the variables of
// the rule around and `value` none of them, becomes the list of `value`s: `key IN (...)` (NOT IN
// for a negation) tests the same, and the engine computes the list once, where a correlated test
// probes the body for every row, on SQLite with no index of its own. Taken where the list is
// likely short: the body filters by a literal (the engine then reads the rows of the key's table
// through its index of the key, where there is one, as for TPC-H Q20's parts named "forest%");
// or, for a negation, the body is one table read whole, whose index of the column the engine
// reads as the list. A body that filters by its own columns alone (Q4's lines received after
// their commit date) gives a list of most of a large table: probing it by its index for the rows
// the rule keeps costs less there. Answers whether the structure was rewritten; its
// `membership_key` is then the key.
bool as_membership_test(rule_translate::RuleStructure& structure,
                        const expr_translate::Vocabulary& outer, bool negation) {
  if (structure.tables.empty()) return false;
  std::optional<std::size_t> equation;
  const Json* key = nullptr;
  const Json* value = nullptr;
  for (std::size_t i = 0; i < structure.constraints.size(); ++i) {
    const Json& condition = structure.constraints[i];
    if (!variables_read(condition, structure, outer).outer) continue;
    auto sides = rule_translate::equality_sides(condition);
    if (equation || !sides || rule_translate::holds_subquery(condition)) return false;
    equation = i;
    for (const Json* side : {sides->first, sides->second}) {
      const VariablesRead read = variables_read(*side, structure, outer);
      if (read.outer && !read.own) key = side;
      if (!read.outer) value = side;
    }
    if (key == nullptr || value == nullptr) return false;
  }
  if (!equation) return false;
  // A whole row is compared as the engine writes it, which a list need not keep.
  bool whole_row = false;
  rule_translate::for_each_mentioned_variable(*value, true, false, [&](std::string_view name) {
    const auto* bound = structure.inv_vars_map.find(std::string(name));
    whole_row = whole_row || (bound != nullptr && bound->second == "*");
  });
  if (whole_row) return false;
  // The lists that only the select list reads (the decoration of a kept aggregate) go with it.
  NameSet selected;
  for (const auto& [_, expression] : structure.select) {
    if (variables_read(expression, structure, outer).outer) return false;
    rule_translate::all_mentioned_variables_full(expression, selected, true, false);
  }
  std::vector<std::size_t> decoration;
  for (std::size_t i = 0; i < structure.unnestings.size(); ++i) {
    const auto& [variable, list] = structure.unnestings[i];
    if (variables_read(list, structure, outer).outer) return false;
    if (!selected.contains(variable)) continue;
    std::size_t read = 0;
    for (const Json& condition : structure.constraints) {
      read += rule_translate::count_variable(condition, variable);
    }
    for (const auto& [other, other_list] : structure.unnestings) {
      read += rule_translate::count_variable(other_list, variable);
    }
    if (read > 0) return false;
    decoration.push_back(i);
  }
  bool filters_by_literal = false;
  for (std::size_t i = 0; i < structure.constraints.size(); ++i) {
    filters_by_literal =
        filters_by_literal ||
        (i != *equation && parser::any_object(structure.constraints[i], [](const Json& node) {
           return node.contains(keys::kLiteral);
         }));
  }
  const bool whole_table = negation && structure.tables.size() == 1 &&
                           structure.constraints.size() == 1 &&
                           structure.unnestings.size() == decoration.size();
  if (!filters_by_literal && !whole_table) return false;

  structure.membership_key = key->clone();
  Json values = value->clone();
  structure.constraints.erase(structure.constraints.begin() +
                              static_cast<std::ptrdiff_t>(*equation));
  for (auto i = decoration.rbegin(); i != decoration.rend(); ++i) {
    structure.inv_vars_map.erase(structure.unnestings[*i].first);
    structure.unnestings.erase(structure.unnestings.begin() + static_cast<std::ptrdiff_t>(*i));
  }
  std::string column =
      structure.select.empty() ? std::string(parser::kValueColumn) : structure.select.key_at(0);
  structure.select = {};
  structure.select.insert_or_assign(std::move(column), std::move(values));
  structure.aggregated_vars.clear();
  structure.distinct_vars.clear();
  structure.distinct_denoted = false;
  return true;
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
  if (!options.is_combine && options.outer_vocabulary == nullptr && nesting.rules.size() > 1 &&
      !free_inputs(structure).empty()) {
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

// The rule as extraction reads it, where it differs from the rule written: a combine's rule
// decorated for the engine (with a variable drawn from `names`), or a rule whose reads of keyed
// aggregating predicates became combines.
// `decoration`, when given, takes the decoration's variable.
std::optional<Json> rewritten_rule(const Json& rule, const RuleSqlOptions& options,
                                   const PemoraProgram& program,
                                   rule_translate::NamesAllocator& names,
                                   std::optional<std::string>* decoration = nullptr) {
  std::optional<Json> rewritten;
  if (options.is_combine && !options.semi_join &&
      (!options.tests_existence || options.keeps_aggregate) &&
      program.dialect().decorate_combine_rule()) {
    std::string variable = names.alloc_variable();
    rewritten = rule_translate::decorate_combine_rule(rule, variable);
    if (decoration != nullptr) *decoration = std::move(variable);
  }
  if (!options.is_combine && program.dialect().forms().keyed_aggregates) {
    rewritten = keyed_aggregates_as_combines(rule, program);
  }
  return rewritten;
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
  structure.tests_existence = options.tests_existence;
  if (options.inferred_types != nullptr) {
    structure.note_inferred_element_types(*options.inferred_types);
  }
  BuiltRule built{.structure = std::move(structure),
                  .injections = {},
                  .read = {},
                  .extracted_at_var_count = std::nullopt};
  if (options.is_combine) return built;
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

// Whether each key of the grouped combine and the outer variable it equals have one scalar type
// by the program's own types: only then is the join's equality the grouping's, so that a row of
// the rule around meets at most one group. Apart, it meets several (a text key holding '1' and
// '01' beside a number one, on SQLite or DuckDB); lists of numbers of two SQL types do not compare
// on PostgreSQL. A database table's column types are not known: its key declines.
bool keys_of_one_type(const rule_translate::KeyedCombine& keyed,
                      const rule_translate::RuleStructure& structure,
                      const expr_translate::ExprTranslator& outer, const PemoraProgram& program) {
  const type_inference::Type scalars[] = {type_inference::Type::number(),
                                          type_inference::Type::string(),
                                          type_inference::Type::boolean()};
  for (std::size_t at = 0; at < keyed.outer_variables.size(); ++at) {
    const Json* own = keyed.grouped.select.find(rule_translate::key_column(at));
    // A number or text literal is one value: it splits no group (a list literal may still not
    // compare with the outer list, on PostgreSQL).
    if (own != nullptr && rule_translate::literal_key(*own)) continue;
    std::optional<std::string> variable =
        own != nullptr ? rule_translate::extract_var_name(*own) : std::nullopt;
    const rule_translate::TableColumn* bound =
        variable ? structure.inv_vars_map.find(*variable) : nullptr;
    const std::string* predicate = bound != nullptr ? structure.tables.find(bound->first) : nullptr;
    if (predicate == nullptr) return false;
    std::optional<type_inference::Type> inner = program.column_type(*predicate, bound->second);
    auto around = outer.variable_types.find(keyed.outer_variables[at]);
    if (!inner || around == outer.variable_types.end() || !(*inner == around->second) ||
        std::ranges::none_of(scalars, [&](const auto& scalar) { return *inner == scalar; })) {
      return false;
    }
  }
  return true;
}

// The grouped form of a combine's rule and the table of the rule around it that its join hangs
// on: the one table every key of it equals a column of. None where the combine has no grouped
// form, its keys read no single such table, or a key's type is not proven the same on both sides.
std::optional<std::pair<rule_translate::KeyedCombine, std::string>> keyed_join(
    const rule_translate::RuleStructure& structure, const expr_translate::ExprTranslator& outer,
    const PemoraProgram& program) {
  if (outer.keyed_joins == nullptr) return std::nullopt;
  std::optional<rule_translate::KeyedCombine> keyed = rule_translate::keyed_combine(structure);
  if (!keyed || !keys_of_one_type(*keyed, structure, outer, program)) return std::nullopt;
  std::optional<std::string> anchor;
  for (const std::string& variable : keyed->outer_variables) {
    auto read = outer.vocabulary.find(variable);
    if (read == outer.vocabulary.end()) return std::nullopt;
    const std::string& text = read->second;
    auto table = std::ranges::find_if(outer.keyed_joins->anchors, [&](const std::string& alias) {
      return text.size() > alias.size() + 1 && text.starts_with(alias) && text[alias.size()] == '.';
    });
    if (table == outer.keyed_joins->anchors.end()) return std::nullopt;
    // A column, not a whole row or an expression over one.
    if (text.find_first_of(".()* ,", table->size() + 1) != std::string::npos) return std::nullopt;
    if (anchor && *anchor != *table) return std::nullopt;
    anchor = *table;
  }
  return std::pair{std::move(*keyed), std::move(*anchor)};
}

// The value a combine joined grouped by key gives the rule around it, the join itself handed to
// that rule through `request`: the grouped rule LEFT JOINed on its keys under an alias drawn from
// `names` once the grouped rule is written, and its column `value_column` (with the value of a
// key without rows, where the join's null is not it).
std::expected<std::string, CompileError> joined_combine_value(
    const std::pair<rule_translate::KeyedCombine, std::string>& keyed,
    std::string_view value_column, KeyedCombineRequest& request, const PemoraProgram& program,
    UniverseSubqueryTranslator& subqueries, rule_translate::NamesAllocator& names) {
  const auto& [combine, anchor] = keyed;
  const dialects::Dialect& dialect = program.dialect();
  QUORVEL_TRY(std::string grouped,
              combine.grouped.as_sql(subqueries, dialect, program.flag_values()));
  const std::string alias = names.alloc_table(std::nullopt);
  std::string on;
  for (std::size_t at = 0; at < combine.outer_variables.size(); ++at) {
    if (at > 0) on += " AND ";
    on += alias + "." + dialects::sql_column(rule_translate::key_column(at), dialect) + " = " +
          request.outer->vocabulary.find(combine.outer_variables[at])->second;
  }
  request.join = std::pair{
      anchor, "LEFT JOIN (\n" + dialects::indent2(grouped, dialect, dialects::LineCut::Trimmed) +
                  "\n) AS " + alias + " ON " + on};
  std::string value = alias + "." + dialects::sql_column(value_column, dialect);
  if (request.empty_value) value = "COALESCE(" + value + ", " + *request.empty_value + ")";
  return value;
}

}  // namespace

std::expected<std::string, CompileError> Request::single_rule_sql(const Json& rule,
                                                                  const RuleSqlOptions& options) {
  const support::StackLevel stack_level;
  NestingLevel level(nesting_, rule,
                     options.is_combine ? nullptr : parser::find_head_predicate_name(rule));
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
  if (!options.is_combine) {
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
    expand_rest_fields(built.structure, program_, used);
    rule_translate::finalize_rule_structure(
        built.structure,
        {.in_lists = forms.in_lists,
         .read_list_elements = forms.literal_list_elements,
         .program_text = [this](std::string_view predicate, std::string_view column) {
           return holds_program_texts(program_, predicate, column);
         }});
    if (forms.semi_joins && !options.is_combine && options.outer_vocabulary == nullptr) {
      write_semi_joins(built.structure, program_);
    }
    if (forms.semi_joins && (options.semi_join || options.tests_existence) &&
        options.outer_table_columns != nullptr) {
      drop_witnessed_tables(built.structure, program_, *options.outer_table_columns);
    }
    return built;
  };
  QUORVEL_TRY(BuiltRule built, limit_search_.build_within_limits(build, names_allocator_,
                                                                 context_ ? &*context_ : nullptr));
  rule_translate::RuleStructure& structure = built.structure;
  if (options.membership_key != nullptr && options.outer_vocabulary != nullptr &&
      (options.semi_join || options.tests_existence)) {
    as_membership_test(structure, *options.outer_vocabulary, options.tests_existence);
  }
  if (auto error = unreadable_rule_error(structure, options, nesting_)) {
    return std::unexpected(*error);
  }
  if (!options.is_combine) {
    expand_passed_record(structure, program_);
    order_as_first_rule(structure, program_);
  }
  QUORVEL_RETURN_IF_ERROR(structure.sort_unnestings());
  if (decoration) rule_translate::drop_needless_entanglement(structure);

  // A table of a predicate empty by intent has none of its columns (a combine still reads it).
  bool nil = is_nil_rule(structure, program_.nil_by_intent());
  if (!nil) unequal_to_nil_as_not_null(structure);
  // The allocator is back before as_sql, whose combines come back here and borrow it in turn.
  names_allocator_ = std::exchange(structure.names_allocator, rule_translate::NamesAllocator());
  if (!nil && options.keyed != nullptr) {
    if (auto keyed = keyed_join(structure, *options.keyed->outer, program_)) {
      UniverseSubqueryTranslator subqueries(*this);
      return joined_combine_value(*keyed, structure.select.key_at(0), *options.keyed, program_,
                                  subqueries, names_allocator_);
    }
  }
  if (!nil) {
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
        auto fact_sql = single_rule_sql(*fact, RuleSqlOptions{});
        if (!fact_sql) return fact_sql;
      }
    }
    if (!sql) return sql;
    // A fact that states a variable is refused as itself, also where this rule gives the
    // variable a value (`x == 4` binds the column it inlines): whether it does hangs on the form
    // the rule takes (alternatives as rules or merged into one condition), the program's check
    // refuses it, and so does every engine.
    if (!program_.facts_stating_variables().empty() && !built.read.empty()) {
      for (const Json* fact : inlined_facts_with_variables(program_, std::move(built.read))) {
        const std::string* name = parser::find_head_predicate_name(*fact);
        if (fact->contains(keys::kBody) || name == nullptr ||
            !program_.facts_stating_variables().contains(*name)) {
          continue;
        }
        auto fact_sql = single_rule_sql(*fact, RuleSqlOptions{});
        if (!fact_sql) return fact_sql;
      }
    }
    if (options.membership_key != nullptr) *options.membership_key = structure.membership_key_sql;
    // A combine's SELECT is part of its rule's, which is measured whole.
    if (!options.is_combine) {
      if (std::optional<std::string> refusal = program_.dialect().statement_refusal(*sql)) {
        return std::unexpected(CompileError(*refusal, structure.full_rule_text));
      }
    }
    return sql;
  }
  if (options.nil_is_error && !structure.this_predicate_name.empty() &&
      structure.this_predicate_name.find('_') == std::string::npos && equates_with_nil(structure) &&
      !reads_nil_otherwise(structure, program_.nil_by_intent())) {
    return std::unexpected(CompileError(
        functors::nil_comparison_message(structure.this_predicate_name), parser::full_text(rule)));
  }
  if (options.nil_is_error) {
    return std::unexpected(CompileError("Single rule is nil for predicate '" +
                                            structure.this_predicate_name +
                                            "'. Recursion unfolding failed.",
                                        parser::full_text(rule)));
  }
  return std::string(kNilStatement);
}

}  // namespace quorvel::compiler::universe
