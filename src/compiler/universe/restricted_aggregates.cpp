#include "compiler/universe/restricted_aggregates.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "compiler/forms/equality.h"
#include "compiler/rule_translate/conjunct_extraction.h"
#include "compiler/rule_translate/expression_readers.h"
#include "compiler/universe/universe.h"
#include "parser/expression_builders.h"
#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/readers.h"
#include "parser/walk.h"

namespace quorvel::compiler::universe {

using expr_translate::RowRestriction;
using parser::Json;
using rule_translate::RuleStructure;

namespace {

// The name a variable of the rule takes in the test: apart from every name of the rule the test
// is written in.
std::string renamed(std::string_view variable) { return std::string(variable) + " # restricted"; }

// A key column of an aggregating predicate's rule, and the column of a database table that it
// reads as it is, where one does: the variable of the head's field, read by that one column.
using Keys = std::map<std::string, std::optional<rule_translate::TableColumn>, std::less<>>;

// The column of a database table that the variable `variable` of `rule`'s body takes, where one
// call, of such a table, binds it and no other does.
std::optional<rule_translate::TableColumn> read_column(const PemoraProgram& program,
                                                       const Json& rule,
                                                       std::string_view variable) {
  std::optional<rule_translate::TableColumn> found;
  int binders = 0;
  for (const Json& conjunct : parser::body_conjuncts(rule.at(keys::kBody))) {
    const Json* call = conjunct.find(keys::kPredicate);
    if (call == nullptr || !call->is_object()) continue;
    const Json* name = call->find(keys::kPredicateName);
    if (name == nullptr || !name->is_str() ||
        rule_translate::is_constraint_predicate(name->as_str())) {
      continue;
    }
    for (const Json& field : parser::field_entries(*call)) {
      const Json* value = field.find(keys::kValue);
      const Json* expression = value != nullptr ? value->find(keys::kExpression) : nullptr;
      if (expression == nullptr || rule_translate::extract_var_name(*expression) != variable) {
        continue;
      }
      ++binders;
      if (!program.rules_by_predicate().contains(name->as_str())) {
        found.emplace(name->as_str(), parser::field_name(field.at(keys::kField)));
      }
    }
  }
  if (binders != 1) return std::nullopt;
  return found;
}

// The key columns of `predicate`'s rule where a table of it may be restricted: its one rule is
// distinct and aggregates, and nothing (an ordering, a limit, a ground table, a replacement)
// makes which rows it has depend on more than its body. None otherwise.
std::optional<Keys> aggregate_keys(const PemoraProgram& program, const std::string& predicate) {
  auto positions = program.rules_by_predicate().find(predicate);
  if (positions == program.rules_by_predicate().end() || positions->second.size() != 1 ||
      !program.annotations().ok_injection(predicate) ||
      program.table_replacements().contains(predicate)) {
    return std::nullopt;
  }
  const Json& rule = *program.rules()[positions->second.front()].second;
  const Json* distinct = rule.find(keys::kDistinctDenoted);
  if (distinct == nullptr || !distinct->is_bool() || !distinct->as_bool() ||
      !rule.contains(keys::kBody)) {
    return std::nullopt;
  }
  Keys keys;
  bool aggregates = false;
  for (const Json& field : parser::field_entries(rule.at(keys::kHead))) {
    const Json& value = field.at(keys::kValue);
    if (value.contains(keys::kAggregation)) {
      aggregates = true;
      continue;
    }
    const Json* expression = value.find(keys::kExpression);
    std::optional<std::string> variable =
        expression != nullptr ? rule_translate::extract_var_name(*expression) : std::nullopt;
    keys.emplace(parser::field_name(field.at(keys::kField)),
                 variable ? read_column(program, rule, *variable) : std::nullopt);
  }
  if (!aggregates || keys.empty()) return std::nullopt;
  return keys;
}

// Whether the rule reads the whole row of the table under `alias`.
bool read_whole(const RuleStructure& structure, const std::string& alias) {
  return std::ranges::any_of(structure.except_columns,
                             [&alias](const auto& entry) { return entry.second.first == alias; });
}

// Renames the variables of `tree` that `columns` holds.
void rename_variables(Json& tree, const std::map<std::string, std::string, std::less<>>& columns) {
  parser::walk(tree, [&columns](Json& node) {
    Json* variable = node.is_object() ? node.find_mut(keys::kVariable) : nullptr;
    const Json* name =
        variable != nullptr && variable->is_object() ? variable->find(keys::kVarName) : nullptr;
    if (name != nullptr && columns.contains(name->as_var_name())) {
      variable->set(keys::kVarName, Json::from(renamed(name->as_var_name())));
    }
  });
}

// The conjuncts that a condition of the rule reading the caller's columns alone gives the test:
// a condition itself, or the body of a semi-join (a test for rows inside a test for rows is one
// test of both bodies). None for a condition that reads another table, or none, or holds a
// combine or a negation.
std::optional<Json::Array> caller_conjuncts(
    const Json& condition, const RuleStructure& structure,
    const std::map<std::string, std::string, std::less<>>& columns) {
  bool reads_caller = false;
  bool reads_other = false;
  parser::walk_objects(condition, [&](const Json& node) {
    const Json* variable = node.find(keys::kVariable);
    const Json* name =
        variable != nullptr && variable->is_object() ? variable->find(keys::kVarName) : nullptr;
    if (name != nullptr && structure.inv_vars_map.contains(name->as_var_name())) {
      (columns.contains(name->as_var_name()) ? reads_caller : reads_other) = true;
    }
    return parser::Walk::Descend;
  });
  if (!reads_caller || reads_other || rule_translate::holds_combine(condition)) return std::nullopt;
  Json::Array conjuncts;
  if (const Json* call = condition.find(keys::kCall)) {
    const Json* name = call->find(keys::kPredicateName);
    if (name == nullptr || !name->is_str() || name->as_str() == "~" ||
        !rule_translate::is_constraint_predicate(name->as_str())) {
      return std::nullopt;
    }
    Json conjunct = Json::empty_object();
    conjunct.set(keys::kPredicate, call->clone());
    conjuncts.push_back(std::move(conjunct));
  } else if (const Json* rule = condition.find(keys::kSemiJoin)) {
    for (const Json& conjunct : parser::body_conjuncts(rule->at(keys::kBody))) {
      conjuncts.push_back(conjunct.clone());
    }
  } else {
    return std::nullopt;
  }
  for (Json& conjunct : conjuncts) rename_variables(conjunct, columns);
  return conjuncts;
}

// How a key column of an aggregating predicate reaches a column of a caller's table: the
// caller's variable equated with it, and, where the equation compares by the caller's column
// (SQLite's left side) a column of the aggregate's own table that the key reads, that column's
// variable (`via`), which the test then reads with the equation as written.
struct Reach {
  std::string column;
  std::string caller_variable;
  std::optional<std::string> via;
};

// The restriction of a table to the keys `keys` reach in the table under
// `caller`: that table's columns the rule reads, and the conditions of the rule that read them
// alone. None where no condition does, but of a `filtered_table`: the test would keep every key.
// With `one_key`, for an engine that probes a correlated test for every row without an index of its
// own, the test reads one key, whose values it lists once (`key IN (...)`; fewer keys keep more
// rows, never fewer), and none where its conditions filter by no literal, which the list needs.
std::optional<RowRestriction> caller_restriction(const RuleStructure& structure,
                                                 const std::string& caller,
                                                 const std::string& caller_predicate,
                                                 std::vector<Reach> keys, bool one_key,
                                                 bool filtered_table) {
  // The caller's variables, with their columns.
  std::map<std::string, std::string, std::less<>> columns;
  for (const auto& [variable, bound] : structure.inv_vars_map) {
    if (bound.first == caller) columns.emplace(variable, bound.second);
  }
  Json::Array conjuncts;
  for (const Json& condition : structure.constraints) {
    if (auto found = caller_conjuncts(condition, structure, columns)) {
      std::ranges::move(*found, std::back_inserter(conjuncts));
    }
  }
  if (conjuncts.empty() && !filtered_table) return std::nullopt;
  // Listed only where its conditions filter by a literal (`as_membership_test`), the test would
  // probe the caller's table for every row, unindexed.
  if (one_key && !filtered_table && std::ranges::none_of(conjuncts, [](const Json& conjunct) {
        return parser::any_object(conjunct,
                                  [](const Json& node) { return node.contains(keys::kLiteral); });
      })) {
    return std::nullopt;
  }
  if (one_key && keys.size() > 1) {
    // The key the conditions read most: the one they filter.
    auto mentions = [&conjuncts](const Reach& key) {
      std::size_t count = 0;
      for (const Json& conjunct : conjuncts) {
        count += rule_translate::count_variable(conjunct, renamed(key.caller_variable));
      }
      return count;
    };
    auto most = std::ranges::max_element(keys, std::less<>(), mentions);
    keys = {std::move(*most)};
  }
  Json::Array fields;
  for (const auto& [variable, column] : columns) {
    fields.push_back(
        parser::make_record_field(Json::from(column), parser::make_var_expr(renamed(variable))));
  }
  conjuncts.insert(conjuncts.begin(), parser::make_atom(caller_predicate, std::move(fields)));
  std::vector<RowRestriction::Key> tested;
  for (const Reach& key : keys) {
    if (key.via) {
      // The row of the aggregate's own table first, so that the equation stands as the rule
      // writes it: the caller's column on the left, compared by its collation.
      const rule_translate::TableColumn& at = *structure.inv_vars_map.find(*key.via);
      Json::Array via_fields;
      via_fields.push_back(parser::make_record_field(Json::from(at.second),
                                                     parser::make_var_expr(renamed(*key.via))));
      conjuncts.insert(conjuncts.begin(),
                       parser::make_atom(*structure.tables.find(at.first), std::move(via_fields)));
      conjuncts.push_back(
          parser::make_unification(parser::make_var_expr(renamed(key.caller_variable)),
                                   parser::make_var_expr(renamed(*key.via))));
    }
    tested.push_back(
        {.column = key.column, .variable = renamed(key.via.value_or(key.caller_variable))});
  }
  return RowRestriction{.conjuncts = Json(std::move(conjuncts)), .keys = std::move(tested)};
}

// Whether the program computes `predicate` in rules each of which filters its rows by a literal
// (`Like(p_name, "forest%")`): a table whose rows are then some of its tables' keys, as a table
// filtered by a condition of the rule is, which may restrict an aggregate even where the rule
// itself has no condition on it. Its rows are those its readers see: no ordering, limit, ground
// table or other annotation that keeps its rule apart (`Annotations::ok_injection`).
bool filtered_by_its_rules(const PemoraProgram& program, const std::string& predicate) {
  auto positions = program.rules_by_predicate().find(predicate);
  if (positions == program.rules_by_predicate().end() ||
      !program.annotations().ok_injection(predicate)) {
    return false;
  }
  return std::ranges::all_of(positions->second, [&program](std::size_t position) {
    const Json* body = program.rules()[position].second->find(keys::kBody);
    return body != nullptr &&
           std::ranges::any_of(parser::body_conjuncts(*body), [](const Json& conjunct) {
             const std::string* name = parser::called_predicate_name(conjunct);
             if (name == nullptr) return false;
             const Json& call = conjunct.at(keys::kPredicate);
             if (rule_translate::is_constraint_predicate(*name)) {
               return *name != "~" && parser::any_object(call, [](const Json& node) {
                 return node.contains(keys::kLiteral);
               });
             }
             // A table's column given a literal (`part(p_brand: "Brand#23")`).
             return std::ranges::any_of(parser::field_entries(call), [](const Json& field) {
               const Json* value = field.find(keys::kValue);
               const Json* expression = value != nullptr ? value->find(keys::kExpression) : nullptr;
               return expression != nullptr && expression->contains(keys::kLiteral);
             });
           });
  });
}

// Whether an expression of the rule reads columns of its own tables alone: no unnested element,
// which a subquery may not read on every engine, and no subquery.
bool reads_own_columns(const Json& expression, const RuleStructure& structure) {
  if (rule_translate::holds_subquery(expression)) return false;
  bool own = true;
  rule_translate::for_each_mentioned_variable(expression, true, false, [&](std::string_view name) {
    const rule_translate::TableColumn* bound = structure.inv_vars_map.find(std::string(name));
    own = own && bound != nullptr && !bound->first.empty() && bound->second != "*";
  });
  return own;
}

// An equation of two columns of the rule's tables, its sides as written.
using Equation = std::pair<std::string, std::string>;

std::vector<Equation> column_equations(const RuleStructure& structure) {
  std::vector<Equation> equations;
  auto column = [&structure](const std::string& variable) {
    const rule_translate::TableColumn* bound = structure.inv_vars_map.find(variable);
    return bound != nullptr && !bound->first.empty() && bound->second != "*";
  };
  for (const Json& condition : structure.constraints) {
    auto equated = rule_translate::equated_variables(condition);
    if (equated && column(equated->first) && column(equated->second)) {
      equations.push_back(std::move(*equated));
    }
  }
  return equations;
}

// The columns of other tables that the rule equates with the keys of the table under `alias`,
// by table: key column to the variable of the column equated with it. A key equals a column of
// another table when an equation says so, or when an equation says so of a column of the
// database table's column that the key reads as it is (`Keys`): two values of one column equal
// under its `=` compare alike with any third, so the key meets the other column as that column
// does, whichever of the two the rule's equations name. On SQLite an equation reading the other
// table's column first compares by that column's collation, which may hold equal two rows that
// the key's GROUP BY keeps apart, or the other way round: no test of the key's rows alone keeps
// the groups the join keeps, whole. Where the key's side is a column of the aggregate's own
// table read in the rule, the test reads that table too, with the equation as written: the key
// then meets a row of its own column, under its own collation, as in the join. Of two columns of
// one table equated with one key, the test reads the one first by name, one met directly first.
std::map<std::string, std::map<std::string, Reach, std::less<>>, std::less<>> key_equations(
    const RuleStructure& structure, const std::string& alias, const Keys& keys,
    const std::vector<Equation>& equations, const forms::EngineEquality& engine) {
  std::map<std::string, std::string, std::less<>> key_of;  // variable to key column
  for (const auto& [variable, bound] : structure.inv_vars_map) {
    if (bound.first == alias && keys.contains(bound.second)) key_of.emplace(variable, bound.second);
  }
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [first, second] : equations) {
      for (const auto& [own, other] : {std::pair{&first, &second}, std::pair{&second, &first}}) {
        auto key = key_of.find(*own);
        const rule_translate::TableColumn& at = *structure.inv_vars_map.find(*other);
        if (key == key_of.end() || at.first == alias) continue;
        const std::optional<rule_translate::TableColumn>& source = keys.at(key->second);
        const std::string* there = structure.tables.find(at.first);
        if (source && there != nullptr && *there == source->first && at.second == source->second) {
          grew = key_of.emplace(*other, key->second).second || grew;
        }
      }
    }
  }
  const bool left_collates = engine.left_side_collates;
  std::map<std::string, std::map<std::string, Reach, std::less<>>, std::less<>> by_caller;
  for (const auto& [first, second] : equations) {
    for (const auto& [own, other] : {std::pair{&first, &second}, std::pair{&second, &first}}) {
      auto key = key_of.find(*own);
      if (key == key_of.end() || key_of.contains(*other)) continue;
      const bool via = left_collates && own == &second;
      if (via && structure.inv_vars_map.find(*own)->first == alias) continue;
      const rule_translate::TableColumn& there = *structure.inv_vars_map.find(*other);
      Reach reach{.column = key->second,
                  .caller_variable = *other,
                  .via = via ? std::optional(*own) : std::nullopt};
      auto rank = [&structure](const Reach& candidate) {
        return std::pair(candidate.via.has_value(),
                         structure.inv_vars_map.find(candidate.caller_variable)->second);
      };
      auto [slot, added] = by_caller[there.first].emplace(key->second, reach);
      if (!added && rank(reach) < rank(slot->second)) slot->second = std::move(reach);
    }
  }
  return by_caller;
}

}  // namespace

void restricted_aggregates_step(RuleRewrite& rewrite) {
  if (!rewrite.forms.restricted_aggregates || rewrite.options.role != RuleRole::Table ||
      rewrite.options.outer_vocabulary != nullptr) {
    return;
  }
  RuleStructure& structure = rewrite.structure;
  const std::vector<Equation> equations = column_equations(structure);
  std::map<std::string, std::size_t, std::less<>> reads;
  for (const auto& [_, predicate] : structure.tables) ++reads[predicate];
  for (const auto& [alias, predicate] : structure.tables) {
    if (reads[predicate] != 1 || predicate == structure.this_predicate_name ||
        read_whole(structure, alias)) {
      continue;
    }
    const std::optional<Keys> keys = aggregate_keys(rewrite.program, predicate);
    if (!keys) continue;
    std::optional<std::pair<std::string, RowRestriction>> chosen;
    auto rank = [&](const std::string& caller, const RowRestriction& restriction) {
      const bool literal = parser::any_object(
          restriction.conjuncts, [](const Json& node) { return node.contains(keys::kLiteral); });
      return std::tuple(!literal, -static_cast<long>(restriction.keys.size()),
                        *structure.tables.find(caller));
    };
    for (auto& [caller, columns] :
         key_equations(structure, alias, *keys, equations,
                       forms::EngineEquality::of(rewrite.program.dialect()))) {
      const std::string* caller_predicate = structure.tables.find(caller);
      if (caller_predicate == nullptr || reads[*caller_predicate] != 1 ||
          *caller_predicate == predicate || read_whole(structure, caller)) {
        continue;
      }
      std::vector<Reach> restricted;
      for (auto& [_, reach] : columns) restricted.push_back(std::move(reach));
      auto restriction =
          caller_restriction(structure, caller, *caller_predicate, std::move(restricted),
                             rewrite.forms.membership_tests,
                             filtered_by_its_rules(rewrite.program, *caller_predicate));
      if (restriction &&
          (!chosen || rank(caller, *restriction) < rank(chosen->first, chosen->second))) {
        chosen.emplace(caller, std::move(*restriction));
      }
    }
    if (chosen) structure.restricted_tables.emplace(alias, std::move(chosen->second));
  }
}

void restricted_rows_step(RuleRewrite& rewrite) {
  const RowRestriction* restriction = rewrite.options.restriction;
  if (restriction == nullptr) return;
  RuleStructure& structure = rewrite.structure;
  Json::Array conjuncts;
  for (const Json& conjunct : restriction->conjuncts.as_array()) {
    conjuncts.push_back(conjunct.clone());
  }
  bool keyed = false;
  for (const RowRestriction::Key& key : restriction->keys) {
    const Json* column = structure.select.find(key.column);
    if (column == nullptr || !reads_own_columns(*column, structure)) continue;
    // The key column first: SQLite compares by its collation, the one its GROUP BY groups by,
    // so that a group is kept or dropped whole.
    conjuncts.push_back(
        parser::make_unification(column->clone(), parser::make_var_expr(key.variable)));
    keyed = true;
  }
  if (!keyed) return;
  Json test = parser::make_existence_rule(std::move(conjuncts));
  test.set(keys::kFullText, Json::from(structure.full_rule_text));
  Json condition = Json::empty_object();
  condition.set(keys::kSemiJoin, std::move(test));
  // Before the conditions that aggregate a subquery, as a semi-join's test stands.
  auto first_combine = std::ranges::find_if(structure.constraints, rule_translate::holds_combine);
  structure.constraints.insert(first_combine, std::move(condition));
}

}  // namespace quorvel::compiler::universe
