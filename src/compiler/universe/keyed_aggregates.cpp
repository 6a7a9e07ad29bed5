#include "compiler/universe/keyed_aggregates.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/forms/equality.h"
#include "compiler/rule_translate/aggregate_calls.h"
#include "compiler/rule_translate/conjunct_extraction.h"
#include "compiler/rule_translate/expression_readers.h"
#include "compiler/type_inference/types.h"
#include "compiler/universe/program_tables.h"
#include "compiler/universe/universe.h"
#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/readers.h"
#include "parser/walk.h"

namespace quorvel::compiler::universe {

using parser::Json;

namespace {

// The comparisons a null operand makes null, so that a row whose key has no rows fails them.
bool is_comparison(std::string_view name) {
  return name == "<" || name == ">" || name == "<=" || name == ">=" || name == "==" || name == "!=";
}

// Arithmetic gives null for a null operand, so a comparison of it stays null.
bool is_arithmetic(std::string_view name) {
  return name == "+" || name == "-" || name == "*" || name == "/";
}

const Json* object_at(const Json* node, std::string_view key) {
  if (node == nullptr || !node->is_object()) return nullptr;
  const Json* found = node->find(key);
  return found != nullptr && found->is_object() ? found : nullptr;
}

// The field entries of a call or a head, or nullptr.
const Json::Array* field_entries(const Json* call) {
  const Json* record = object_at(call, keys::kRecord);
  const Json* fields = record != nullptr ? record->find(keys::kFieldValue) : nullptr;
  return fields != nullptr && fields->is_array() ? &fields->as_array() : nullptr;
}

// A conjunct that reads a table (no condition): the table's predicate and its field entries.
struct TableRead {
  std::string_view predicate;
  const Json::Array* fields;
};

std::optional<TableRead> table_read(const Json& conjunct) {
  const Json* predicate = object_at(&conjunct, keys::kPredicate);
  const Json* name = predicate != nullptr ? predicate->find(keys::kPredicateName) : nullptr;
  if (name == nullptr || !name->is_str() ||
      rule_translate::is_constraint_predicate(name->as_str())) {
    return std::nullopt;
  }
  const Json::Array* fields = field_entries(predicate);
  if (fields == nullptr) return std::nullopt;
  return TableRead{name->as_str(), fields};
}

// The expression of a field entry's value, or nullptr.
Json* entry_expression(Json& entry) {
  Json* value = entry.is_object() ? entry.find_mut(keys::kValue) : nullptr;
  Json* expression =
      value != nullptr && value->is_object() ? value->find_mut(keys::kExpression) : nullptr;
  return expression != nullptr && expression->is_object() ? expression : nullptr;
}

// The rule of `predicate` when a read of its value may be a combine: its one rule aggregates the
// value column alone, keeps every other column a variable of its own, has a body without
// combines, and may be inlined by the annotations. The keys are the other columns, in head
// order, with their variables.
struct KeyedAggregate {
  const Json* rule = nullptr;
  const Json* aggregation = nullptr;
  std::vector<std::pair<std::string, std::string>> keys;
};

std::optional<KeyedAggregate> keyed_aggregate(const PemoraProgram& program,
                                              const std::string& predicate) {
  auto positions = program.rules_by_predicate().find(predicate);
  if (positions == program.rules_by_predicate().end() || positions->second.size() != 1) {
    return std::nullopt;
  }
  const Json& rule = *program.rules()[positions->second.front()].second;
  const Json* distinct = rule.find(keys::kDistinctDenoted);
  const Json* body = object_at(&rule, keys::kBody);
  if (distinct == nullptr || !distinct->is_bool() || !distinct->as_bool() || body == nullptr ||
      rule_translate::holds_combine(rule) || !program.annotations().ok_injection(predicate) ||
      !rule_translate::rule_aggregates_outside(rule, program.aggregates()).empty()) {
    return std::nullopt;
  }
  KeyedAggregate found;
  found.rule = &rule;
  std::set<std::string, std::less<>> variables;
  const Json::Array* fields = field_entries(object_at(&rule, keys::kHead));
  if (fields == nullptr) return std::nullopt;
  for (const Json& field : *fields) {
    const Json* name = field.is_object() ? field.find(keys::kField) : nullptr;
    const Json* value = object_at(&field, keys::kValue);
    if (name == nullptr || value == nullptr) return std::nullopt;
    if (parser::is_value_column(*name)) {
      // The table drops a key without rows, which the comparison drops only where the combine
      // is null over no rows: not Count's 0 nor an empty list.
      found.aggregation = object_at(value, keys::kAggregation);
      const Json* call = object_at(object_at(found.aggregation, keys::kExpression), keys::kCall);
      const Json* called = call != nullptr ? call->find(keys::kPredicateName) : nullptr;
      if (called == nullptr || !called->is_str() ||
          !rule_translate::is_null_over_no_rows(called->as_str())) {
        return std::nullopt;
      }
      continue;
    }
    const Json* variable = object_at(object_at(value, keys::kExpression), keys::kVariable);
    const Json* var_name = variable != nullptr ? variable->find(keys::kVarName) : nullptr;
    if (var_name == nullptr || (!var_name->is_str() && !var_name->is_int())) return std::nullopt;
    std::string key = var_name->as_var_name();
    if (!variables.insert(key).second) return std::nullopt;
    found.keys.emplace_back(parser::field_name(*name), std::move(key));
  }
  if (found.aggregation == nullptr || found.keys.empty()) return std::nullopt;
  return found;
}

bool is_scalar(const type_inference::Type& type) {
  return type == type_inference::Type::number() || type == type_inference::Type::string() ||
         type == type_inference::Type::boolean();
}

// Whether the predicate's value column has a scalar type the program proves: the table's column
// of a value of no settled type (a Max of nulls alone) is cast where it is compared, which the
// combine's aggregate is not, and PostgreSQL then compares a number with text.
bool proven_value(const PemoraProgram& program, std::string_view predicate) {
  std::optional<type_inference::Type> type = program.column_type(predicate, parser::kValueColumn);
  return type && is_scalar(*type);
}

// The rule's variables renamed apart from the reading rule's: the combine's own variables are
// then given names of their own like every combine's.
void rename_apart(Json& tree) {
  parser::walk_objects(tree, [](Json& node) {
    Json* variable = node.find_mut(keys::kVariable);
    Json* name =
        variable != nullptr && variable->is_object() ? variable->find_mut(keys::kVarName) : nullptr;
    if (name != nullptr && (name->is_str() || name->is_int())) {
      *name = Json::from(name->as_var_name() + " # read by key");
    }
    return parser::Walk::Descend;
  });
}

Json variable_expression(std::string name) {
  Json variable = Json::empty_object();
  variable.set(keys::kVarName, Json::from(name));
  Json expression = Json::empty_object();
  expression.set(keys::kVariable, std::move(variable));
  return expression;
}

// The combine that a read of `found` with these arguments (field name to expression) stands for,
// in a rule of the conjuncts `outer`. Only where each argument is a variable of a table of that
// rule whose column has the one scalar type the key's columns in the predicate's body have: then
// the combine's equality is the grouping's, and a row meets the rows of one group, as it meets
// one row of the predicate's table. Apart, a row meets several groups ('1' and 1 equal on
// SQLite; 'A' and 'a' under a NOCASE column on DuckDB), or none the table would give; a
// database table's columns have no proven type.
std::optional<Json> combine_of(const KeyedAggregate& found, const Json& call,
                               const Json::Array& outer, const PemoraProgram& program) {
  const Json::Array* arguments = field_entries(&call);
  if (arguments == nullptr || arguments->size() != found.keys.size()) return std::nullopt;
  const Json* own = object_at(object_at(found.rule, keys::kBody), keys::kConjunction);
  const Json* own_list = own != nullptr ? own->find(keys::kConjunct) : nullptr;
  if (own_list == nullptr || !own_list->is_array()) return std::nullopt;
  Json::Array equations;
  for (const auto& [column, variable] : found.keys) {
    const Json* argument = nullptr;
    for (const Json& entry : *arguments) {
      const Json* field = entry.is_object() ? entry.find(keys::kField) : nullptr;
      if (field != nullptr && parser::field_name(*field) == column) {
        argument = object_at(object_at(&entry, keys::kValue), keys::kExpression);
      }
    }
    if (argument == nullptr || rule_translate::holds_combine(*argument)) return std::nullopt;
    std::optional<std::string> read = rule_translate::extract_var_name(*argument);
    std::optional<type_inference::Type> key =
        forms::proven_scalar(own_list->as_array(), variable, ProgramTablesOf(program));
    std::optional<type_inference::Type> around =
        read ? forms::proven_scalar(outer, *read, ProgramTablesOf(program)) : std::nullopt;
    if (!key || !around || !(*key == *around)) return std::nullopt;
    Json unification = Json::empty_object();
    unification.set(keys::kLeftHandSide, variable_expression(variable + " # read by key"));
    unification.set(keys::kRightHandSide, argument->clone());
    Json conjunct = Json::empty_object();
    conjunct.set(keys::kUnification, std::move(unification));
    equations.push_back(std::move(conjunct));
  }
  Json renamed = found.rule->clone();
  rename_apart(renamed);
  Json body = renamed.at(keys::kBody).clone();
  Json& conjuncts = body.at_mut(keys::kConjunction).at_mut(keys::kConjunct);
  for (Json& equation : equations) conjuncts.push_back(std::move(equation));

  Json aggregation = found.aggregation->clone();
  rename_apart(aggregation);
  Json value = Json::empty_object();
  value.set(keys::kAggregation, std::move(aggregation));
  Json field = Json::empty_object();
  field.set(keys::kField, Json::from(parser::kValueColumn));
  field.set(keys::kValue, std::move(value));
  Json fields = Json::empty_array();
  fields.push_back(std::move(field));
  Json record = Json::empty_object();
  record.set(keys::kFieldValue, std::move(fields));
  Json head = Json::empty_object();
  head.set(keys::kPredicateName, Json::from("Combine"));
  head.set(keys::kRecord, std::move(record));
  Json combine = Json::empty_object();
  combine.set(keys::kHead, std::move(head));
  combine.set(keys::kBody, std::move(body));
  combine.set(keys::kDistinctDenoted, Json(true));
  if (const Json* text = found.rule->find(keys::kFullText))
    combine.set(keys::kFullText, text->clone());
  return combine;
}

// Replaces the reads in `expression`, reached through arithmetic only; answers whether any was.
bool replace_reads(Json& expression, const Json::Array& outer, const PemoraProgram& program) {
  Json* call = expression.is_object() ? expression.find_mut(keys::kCall) : nullptr;
  if (call == nullptr || !call->is_object()) return false;
  const Json* name = call->find(keys::kPredicateName);
  if (name == nullptr || !name->is_str()) return false;
  if (is_arithmetic(name->as_str())) {
    bool replaced = false;
    Json* record = call->find_mut(keys::kRecord);
    Json* fields =
        record != nullptr && record->is_object() ? record->find_mut(keys::kFieldValue) : nullptr;
    if (fields == nullptr || !fields->is_array()) return false;
    for (Json& entry : fields->as_array_mut()) {
      if (Json* operand = entry_expression(entry))
        replaced = replace_reads(*operand, outer, program) || replaced;
    }
    return replaced;
  }
  auto found = keyed_aggregate(program, name->as_str());
  if (!found || !proven_value(program, name->as_str())) return false;
  auto combine = combine_of(*found, *call, outer, program);
  if (!combine) return false;
  expression.erase(keys::kCall);
  expression.set(keys::kCombine, std::move(*combine));
  return true;
}

// The variables that a table of the body binds: arguments of predicates that are no conditions.
std::set<std::string, std::less<>> table_variables(const Json::Array& conjuncts) {
  std::set<std::string, std::less<>> names;
  for (const Json& conjunct : conjuncts) {
    std::optional<TableRead> read = table_read(conjunct);
    if (!read) continue;
    for (const Json& entry : *read->fields) {
      const Json* variable =
          object_at(object_at(object_at(&entry, keys::kValue), keys::kExpression), keys::kVariable);
      const Json* var_name = variable != nullptr ? variable->find(keys::kVarName) : nullptr;
      if (var_name != nullptr && (var_name->is_str() || var_name->is_int())) {
        names.insert(var_name->as_var_name());
      }
    }
  }
  return names;
}

// Whether `expression` is a call, what `replace_reads` may replace.
bool is_call(const Json* expression) {
  return expression != nullptr && expression->is_object() && expression->contains(keys::kCall);
}

// Whether `replace_reads` may find a read in the conjunct: an operand of a comparison, or a side
// of an equation, that is a call. Most conjuncts are none, and their rule is then not copied.
bool may_read_by_key(const Json& conjunct) {
  if (!conjunct.is_object()) return false;
  if (const Json* predicate = object_at(&conjunct, keys::kPredicate)) {
    const Json* name = predicate->find(keys::kPredicateName);
    if (name == nullptr || !name->is_str() || !is_comparison(name->as_str())) return false;
    const Json::Array* fields = field_entries(predicate);
    return fields != nullptr && fields->size() == 2 &&
           std::ranges::any_of(*fields, [](const Json& entry) {
             const Json* value = object_at(&entry, keys::kValue);
             return is_call(value != nullptr ? value->find(keys::kExpression) : nullptr);
           });
  }
  const Json* unification = object_at(&conjunct, keys::kUnification);
  return unification != nullptr && (is_call(unification->find(keys::kLeftHandSide)) ||
                                    is_call(unification->find(keys::kRightHandSide)));
}

}  // namespace

std::optional<Json> keyed_aggregates_as_combines(const Json& rule, const PemoraProgram& program) {
  const Json* body = object_at(&rule, keys::kBody);
  const Json* conjunction = object_at(body, keys::kConjunction);
  const Json* list = conjunction != nullptr ? conjunction->find(keys::kConjunct) : nullptr;
  if (list == nullptr || !list->is_array()) return std::nullopt;
  if (std::ranges::none_of(list->as_array(), may_read_by_key)) return std::nullopt;
  const std::set<std::string, std::less<>> bound = table_variables(list->as_array());
  Json rewritten = rule.clone();
  bool replaced = false;
  for (Json& conjunct : rewritten.at_mut(keys::kBody)
                            .at_mut(keys::kConjunction)
                            .at_mut(keys::kConjunct)
                            .as_array_mut()) {
    if (!conjunct.is_object()) continue;
    if (Json* predicate = conjunct.find_mut(keys::kPredicate); predicate != nullptr) {
      const Json* name = predicate->is_object() ? predicate->find(keys::kPredicateName) : nullptr;
      if (name == nullptr || !name->is_str() || !is_comparison(name->as_str())) continue;
      Json* record = predicate->find_mut(keys::kRecord);
      Json* fields =
          record != nullptr && record->is_object() ? record->find_mut(keys::kFieldValue) : nullptr;
      if (fields == nullptr || !fields->is_array() || fields->as_array().size() != 2) continue;
      for (Json& entry : fields->as_array_mut()) {
        if (Json* operand = entry_expression(entry))
          replaced = replace_reads(*operand, list->as_array(), program) || replaced;
      }
      continue;
    }
    // x == P(k: e) with x a column of a table: a condition, as the comparison is.
    Json* unification = conjunct.find_mut(keys::kUnification);
    if (unification == nullptr || !unification->is_object()) continue;
    Json* left = unification->find_mut(keys::kLeftHandSide);
    Json* right = unification->find_mut(keys::kRightHandSide);
    if (left == nullptr || right == nullptr) continue;
    for (auto [side, other] : {std::pair{left, right}, std::pair{right, left}}) {
      auto variable = rule_translate::extract_var_name(*other);
      if (variable && bound.contains(*variable) && side->is_object()) {
        replaced = replace_reads(*side, list->as_array(), program) || replaced;
      }
    }
  }
  if (!replaced) return std::nullopt;
  return rewritten;
}

}  // namespace quorvel::compiler::universe
