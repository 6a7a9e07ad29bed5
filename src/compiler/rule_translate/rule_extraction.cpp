// Extraction of a rule's head and body into a rule structure.
#include "compiler/rule_translate/rule_extraction.h"

#include "compiler/rule_translate/built_in_function_names.h"
#include "compiler/rule_translate/combine_rewrites.h"
#include "compiler/rule_translate/conjunct_extraction.h"
#include "compiler/rule_translate/expression_readers.h"
#include "compiler/rule_translate/predicate_value_inlining.h"
#include "parser/expression_builders.h"
#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/readers.h"
#include "parser/rewrite.h"
#include "parser/walk.h"
#include "support/try.h"

namespace quorvel::compiler::rule_translate {

using parser::Json;
using parser::make_var_expr;

namespace {

// The field expressions of an assignment call "="(left:, right:), when it is one.
std::optional<std::pair<const Json*, const Json*>> assignment_sides(const Json& node) {
  // The walk visits every node, so any mismatch in shape means "not an assignment" rather than an
  // error.
  if (!node.is_object()) return std::nullopt;
  const Json* call = node.find(keys::kCall);
  if (call == nullptr || !call->is_object()) return std::nullopt;
  const Json* predicate = call->find(keys::kPredicateName);
  if (predicate == nullptr || !predicate->is_str() || predicate->as_str() != "=") {
    return std::nullopt;
  }
  const Json* record = call->find(keys::kRecord);
  const Json* fields =
      record != nullptr && record->is_object() ? record->find(keys::kFieldValue) : nullptr;
  if (fields == nullptr || !fields->is_array()) return std::nullopt;
  const Json* left = nullptr;
  const Json* right = nullptr;
  for (const Json& field : fields->as_array()) {
    if (!field.is_object()) continue;
    const Json* name = field.find(keys::kField);
    const Json* value = field.find(keys::kValue);
    if (name == nullptr || !name->is_str() || value == nullptr) continue;
    // A field's value may wrap its expression under an expression key; the side is then the inner
    // expression, else the value itself.
    const Json* expression = value->is_object() ? value->find(keys::kExpression) : nullptr;
    const Json* side = expression != nullptr ? expression : value;
    if (name->as_str() == "left") left = side;
    if (name->as_str() == "right") right = side;
  }
  // Both sides must be present; a repeated left or right field keeps the last one.
  if (left == nullptr || right == nullptr) return std::nullopt;
  return std::pair{left, right};
}

}  // namespace

void rewrite_inline_assignments(Json& expression, std::vector<Unification>& found) {
  // Bottom-up: an assignment is rewritten once the ones inside it are.
  parser::walk(
      expression, [](Json&) {},
      [&found](Json& node) {
        // Nodes are rewritten after their children, so `right` already holds inner assignments'
        // replacements.
        auto sides = assignment_sides(node);
        if (!sides) return;
        Json right = sides->second->clone();
        // `found` takes copies, keeping `right` to move into the node.
        found.emplace_back(sides->first->clone(), right.clone());
        // A non-object right side, such as a scalar, replaces the node whole.
        if (!right.is_object()) {
          node = std::move(right);
          return;
        }
        Json replacement = Json::empty_object();
        // The node's own entries other than the call are kept, then the right side's entries are
        // written over them. For example, {call: =(...), k: v} with right {variable: x} becomes
        // {k: v, variable: x}.
        for (auto& [key, value] : extract_inline_assignments(node)) {
          replacement.set(key, std::move(value));
        }
        for (auto& [key, value] : right.as_object_mut()) replacement.set(key, std::move(value));
        node = std::move(replacement);
      });
}

namespace {

// Builds {literal: {the_string: {the_string: text}}}.
Json string_literal(std::string_view text) {
  Json inner = Json::empty_object();
  inner.set(keys::kTheString, Json::from(text));
  Json the_string = Json::empty_object();
  the_string.set(keys::kTheString, std::move(inner));
  Json literal = Json::empty_object();
  literal.set(keys::kLiteral, std::move(the_string));
  return literal;
}

void extract_head_field(const Json& field, RuleStructure& structure) {
  std::string column = parser::field_name(field.at(keys::kField));
  const Json& value = field.at(keys::kValue);
  // An aggregated column is recorded in `aggregated_vars` even when its aggregation holds no
  // expression to select.
  if (const Json* aggregation = value.find(keys::kAggregation)) {
    if (const Json* found = aggregation->find(keys::kExpression)) {
      Json expression = found->clone();
      rewrite_inline_assignments(expression, structure.vars_unification);
      Json selected = Json::empty_object();
      // When the rewritten expression holds a call, only the call is selected and the node's other
      // entries are dropped.
      if (const Json* call = expression.find(keys::kCall)) {
        selected.set(keys::kCall, call->clone());
      } else {
        selected = std::move(expression);
      }
      structure.select.insert_or_assign(column, std::move(selected));
    }
    structure.aggregated_vars.push_back(std::move(column));
  } else if (const Json* expression = value.find(keys::kExpression)) {
    structure.select.insert_or_assign(column, expression->clone());
    // A head field that is a bare variable is also equated with a fresh internal variable through
    // `vars_unification`.
    if (expression->is_object() && expression->contains(keys::kVariable)) {
      std::string variable = structure.names_allocator.alloc_variable();
      structure.vars_unification.emplace_back(expression->clone(), make_var_expr(variable));
    }
  }
}

}  // namespace

std::vector<std::pair<std::string, Json>> extract_inline_assignments(const Json& object) {
  std::vector<std::pair<std::string, Json>> entries;
  for (const auto& [key, value] : object.as_object()) {
    if (key != keys::kCall) entries.emplace_back(key, value.clone());
  }
  return entries;
}

std::expected<RuleStructure, CompileError> extract_rule_structure_with_vocabulary(
    const Json& rule, std::optional<NamesAllocator> names,
    std::optional<expr_translate::Vocabulary> external_vocabulary) {
  RuleStructure structure(std::move(names), std::move(external_vocabulary));
  // The built-in names must be ready before predicate inlining reads them below.
  build_built_in_function_names();
  // Only combines and calls are rewritten; a rule with neither (a fact, mostly) is read in place
  // rather than copied, as a plan reads thousands of facts.
  const bool rewritten = parser::any_object(rule, [](const Json& node) {
    return node.contains(keys::kCombine) || node.contains(keys::kCall);
  });
  Json copy;
  if (rewritten) {
    copy = rule.clone();
    // Outside a rule headed "Combine", every variable the rule mentions is collected first, so
    // each combine's local variables can be renamed apart from them.
    if (parser::head_predicate_name(copy) != "Combine") {
      NameSet outer;
      all_mentioned_variables_full(copy, outer, false, false);
      disambiguate_combines_recursive(copy, outer, structure.names_allocator);
    }

    std::vector<Json> extra_conjuncts;
    inline_predicate_values_recursive(copy, extra_conjuncts, structure.names_allocator);
    // Each inlined call adds one conjunct to the body, after the body's own conjuncts.
    if (!extra_conjuncts.empty()) {
      Json& conjuncts = parser::body_conjuncts(copy);
      for (Json& conjunct : extra_conjuncts) conjuncts.push_back(std::move(conjunct));
    }
  }
  // From here on, only `read` is used: the rewritten copy, or the rule itself when nothing needed
  // rewriting.
  const Json& read = rewritten ? copy : rule;

  const Json& head = read.at(keys::kHead);
  structure.this_predicate_name = head.at(keys::kPredicateName).as_str();
  if (const Json* text = read.find(keys::kFullText); text != nullptr && text->is_str()) {
    structure.full_rule_text = text->as_str();
  }
  if (const Json* distinct = read.find(keys::kDistinctDenoted);
      distinct != nullptr && distinct->is_bool()) {
    structure.distinct_denoted = distinct->as_bool();
  }

  // Head fields are read in order, so `select` keeps the head's column order.
  for (const Json& field : head.at(keys::kRecord).at(keys::kFieldValue).as_array()) {
    // A second value of a column would replace the first without a word.
    if (const Json& name = field.at(keys::kField);
        name.is_str() && structure.select.contains(name.as_str())) {
      return std::unexpected(CompileError(
          "Column '" + name.as_str() + "' appears twice in the head of '" +
              std::string(parser::split_predicate_name(structure.this_predicate_name)) + "'",
          structure.full_rule_text));
    }
    extract_head_field(field, structure);
  }
  // A head with no columns, such as that of a bare fact, selects one column "atom" holding the
  // string literal "yes".
  if (structure.select.empty()) structure.select.insert_or_assign("atom", string_literal("yes"));

  if (const Json* body = read.find(keys::kBody)) {
    if (const Json* conjunction = body->find(keys::kConjunction)) {
      // Each conjunct fills the structure's tables, bindings and conditions; the first error stops
      // extraction and is returned.
      for (const Json& conjunct : conjunction->at(keys::kConjunct).as_array()) {
        QUORVEL_RETURN_IF_ERROR(extract_conjunct(conjunct, structure));
      }
    }
  }

  // Aggregating rules must be distinct denoted; this is checked only after the whole body is read.
  if (!structure.aggregated_vars.empty() && !structure.distinct_denoted) {
    return std::unexpected(
        CompileError("Aggregating predicate must be distinct denoted.", structure.full_rule_text));
  }
  return structure;
}

}  // namespace quorvel::compiler::rule_translate
