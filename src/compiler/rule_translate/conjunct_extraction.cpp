// Extraction of body conjuncts into a rule structure.
#include "compiler/rule_translate/conjunct_extraction.h"

#include <array>
#include <utility>
#include <vector>

#include "compiler/rule_translate/expression_readers.h"
#include "parser/expression_builders.h"
#include "parser/parse.h"
#include "support/fault.h"

namespace quorvel::compiler::rule_translate {

using parser::Json;
using parser::make_call;
using parser::make_equality;
using parser::make_record_field;
using parser::make_var_expr;
using parser::value_of_unnested;
using type_inference::Type;

namespace {

constexpr std::array<std::string_view, 20> kConstraintPredicates = {
    "!",      "<",        ">",          "~",          "==",
    "!=",     "<=",       ">=",         "&&",         "||",
    "in",     "is",       "Like",       "ILike",      "is not",
    "IsNull", "EndsWith", "Constraint", "StartsWith", "RegexpContains"};

const Json& side(const Json& unification, std::string_view key, std::string_view short_key,
                 const char* missing) {
  if (const Json* found = unification.find(key)) return *found;
  if (const Json* found = unification.find(short_key)) return *found;
  support::fault(missing);
}

// Equations with a variable on either side, or a record literal at the top of either side, go to
// vars_unification to be solved. A ground equation becomes an "==" condition, unless both sides
// are the same tree. For example, 1 == 2 adds the condition 1 == 2, while 1 == 1 adds nothing.
void extract_unification(const Json& unification, RuleStructure& structure) {
  const Json& left = side(unification, "left_hand_side", "left", "unification missing left side");
  const Json& right =
      side(unification, "right_hand_side", "right", "unification missing right side");
  // Only the top level of each side is checked, so a record literal is sent to unification even
  // when no variable appears in it.
  bool holds_record = (left.is_object() && left.contains("record")) ||
                      (right.is_object() && right.contains("record"));
  if (has_variable_deep(left) || has_variable_deep(right) || holds_record) {
    structure.vars_unification.emplace_back(left.clone(), right.clone());
  } else if (left != right) {
    structure.constraints.push_back(make_equality(left, right));
  }
}

// Builds the call In(left: element, right: list) from copies, so the caller's trees stay
// untouched.
Json in_condition(const Json& element, const Json& list) {
  Json::Array arguments;
  arguments.push_back(make_record_field("left", element.clone()));
  arguments.push_back(make_record_field("right", list.clone()));
  return make_call("In", std::move(arguments));
}

// A list that is a Container call stays a membership condition. Any other list is unnested under a
// fresh variable, and the element is unified with that variable's ValueOfUnnested.
void extract_inclusion(const Json& inclusion, RuleStructure& structure) {
  const Json& element = inclusion.at("element");
  const Json& list = inclusion.at("list");
  if (list.is_object() && list.contains("call") &&
      list.at("call").at("predicate_name").as_str() == "Container") {
    structure.constraints.push_back(in_condition(element, list));
    return;
  }
  std::string variable = structure.names_allocator.alloc_variable();
  // The empty table alias records that this variable is bound by an unnesting, not by a table
  // column.
  structure.inv_vars_map.insert_or_assign(variable, {"", variable});
  structure.unnestings.emplace_back(variable, list.clone());
  // The pair is stored as (element, ValueOfUnnested(variable)), and note_inferred_element_types
  // matches on this exact order and shape.
  structure.vars_unification.emplace_back(element.clone(), value_of_unnested(variable));
}

}  // namespace

// For each unnesting, looks for the first unification whose second side is the tree
// value_of_unnested builds for it. Only that first pair is read: if its first side is no variable,
// the search stops with no type recorded.
void RuleStructure::note_inferred_element_types(const expr_translate::VariableTypes& rule_types) {
  for (const auto& [variable, _] : unnestings) {
    // Extraction binds the element of `x in l` as the pair (x, ValueOfUnnested(variable)).
    const Json element = value_of_unnested(variable);
    for (const auto& [bound, unnested] : vars_unification) {
      if (unnested != element) continue;
      std::optional<std::string> name = extract_var_name(bound);
      if (!name) break;
      // Any and atomic (a number or a text) tell no SQL type.
      auto type = rule_types.find(*name);
      if (type != rule_types.end() && !type->second.is_any() &&
          type->second.kind() != Type::Kind::Atomic) {
        inferred_element_types.insert_or_assign(variable, type->second);
      }
      break;
    }
  }
}

// Exact, case-sensitive match against the twenty names, so "like" is not "Like".
bool is_constraint_predicate(std::string_view name) {
  for (std::string_view constraint : kConstraintPredicates) {
    if (name == constraint) return true;
  }
  return false;
}

// A built-in condition is kept whole as {"call": predicate}. Any other name gets a fresh table
// alias, and each of its fields binds a fresh variable to a column of that alias.
void extract_predicate(const Json& predicate, RuleStructure& structure) {
  const std::string& name = predicate.at("predicate_name").as_str();
  if (is_constraint_predicate(name)) {
    Json condition = Json::empty_object();
    condition.set("call", predicate.clone());
    structure.constraints.push_back(std::move(condition));
    return;
  }
  std::string alias = structure.names_allocator.alloc_table(name);
  structure.tables.insert_or_assign(alias, name);
  for (const Json& entry : predicate.at("record").at("field_value").as_array()) {
    std::string column = parser::field_name(entry.at("field"));
    const Json& value = entry.at("value");
    // A field with an "except" list binds the whole row, as the pseudo-column "*", to one
    // variable. Such a field with no expression is skipped entirely and binds nothing.
    const Json* except = entry.find("except");
    if (except != nullptr && except->is_array()) {
      const Json* expression = value.find("expression");
      if (expression == nullptr) continue;
      std::vector<std::string> left_out;
      for (const Json& name_in_list : except->as_array()) {
        // Only text entries of the list count as columns to leave out; other kinds are dropped
        // here but stay in the copy set on the row.
        if (name_in_list.is_str()) left_out.push_back(name_in_list.as_str());
      }
      Json row = expression->clone();
      // The marks let later steps find which table's row this is and which columns it omits.
      if (row.is_object()) {
        row.set("__except_fields", except->clone());
        row.set("__except_table", Json(alias));
      }
      std::string variable = structure.names_allocator.alloc_variable();
      structure.vars_map.insert_or_assign({alias, "*"}, variable);
      structure.inv_vars_map.insert_or_assign(variable, {alias, "*"});
      structure.except_columns.insert_or_assign(variable,
                                                ExceptColumns{alias, std::move(left_out)});
      structure.vars_unification.emplace_back(std::move(row), make_var_expr(variable));
      continue;
    }
    std::string variable = structure.names_allocator.alloc_variable();
    structure.vars_map.insert_or_assign({alias, column}, variable);
    structure.inv_vars_map.insert_or_assign(variable, {alias, column});
    // A field with no expression still binds its column to a variable, but adds nothing to solve.
    if (const Json* expression = value.find("expression")) {
      structure.vars_unification.emplace_back(make_var_expr(variable), expression->clone());
    }
  }
}

// Checks the keys in this order, so a conjunct holding several is read by the first. A conjunct
// holding none of the four keys adds nothing and still succeeds.
std::expected<void, CompileError> extract_conjunct(const Json& conjunct, RuleStructure& structure) {
  if (const Json* predicate = conjunct.find("predicate")) {
    extract_predicate(*predicate, structure);
  } else if (const Json* unification = conjunct.find("unification")) {
    extract_unification(*unification, structure);
  } else if (const Json* inclusion = conjunct.find("inclusion")) {
    extract_inclusion(*inclusion, structure);
  } else if (conjunct.contains("disjunction")) {
    return std::unexpected(CompileError(
        "Disjunction is disallowed inside of aggregation and negation, please refactor.",
        structure.full_rule_text));
  }
  return {};
}

}  // namespace quorvel::compiler::rule_translate
