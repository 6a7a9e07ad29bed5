// Combines (nested aggregating rules used as values): the array form where the engine and the
// combine allow it, otherwise a scalar subquery that the driver writes as a rule of its own.
#include "compiler/dialects/dialects.h"
#include "compiler/expr_translate/apply_template.h"
#include "compiler/expr_translate/expr_translator.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "support/stack_guard.h"
#include "support/text.h"
#include "support/try.h"

namespace quorvel::compiler::expr_translate {

namespace {

using parser::Json;

const Json* object_at(const Json* node, std::string_view key) {
  if (node == nullptr || !node->is_object()) return nullptr;
  const Json* found = node->find(key);
  return found != nullptr && found->is_object() ? found : nullptr;
}

// The one entry of a "field_value" list, or nullptr.
const Json* only_field(const Json* record) {
  const Json* fields = record != nullptr ? record->find(keys::kFieldValue) : nullptr;
  if (fields == nullptr || !fields->is_array() || fields->as_array().size() != 1) return nullptr;
  return &fields->as_array().front();
}

}  // namespace

bool is_absence_combine(const Json& combine) {
  if (object_at(&combine, keys::kBody) == nullptr) return false;
  const Json* field = only_field(object_at(object_at(&combine, keys::kHead), keys::kRecord));
  const Json* aggregation = object_at(object_at(field, keys::kValue), keys::kAggregation);
  const Json* call = object_at(object_at(aggregation, keys::kExpression), keys::kCall);
  const Json* name = call != nullptr ? call->find(keys::kPredicateName) : nullptr;
  if (name == nullptr || !name->is_str() || name->as_str() != "Min") return false;
  const Json* argument = object_at(
      object_at(only_field(object_at(call, keys::kRecord)), keys::kValue), keys::kExpression);
  return object_at(object_at(argument, keys::kLiteral), keys::kTheNumber) != nullptr;
}

std::expected<std::string, CompileError> ExprTranslator::convert_combine(
    const parser::Json& combine) const {
  const support::StackLevel stack_level;
  if (subquery_translator == nullptr) {
    return std::unexpected(CompileError("Combine expressions require a subquery translator"));
  }
  QUORVEL_TRY(auto array_form, combine_of_lists(combine));
  if (array_form) return std::move(*array_form);
  std::string sql;
  if (keyed_joins != nullptr && dialect().forms().keyed_combines &&
      keyed_joins->joins.size() < keyed_joins->room) {
    QUORVEL_TRY(CombineSql written,
                subquery_translator->translate_joined_combine(combine, *this, variable_types));
    sql = std::move(written.sql);
    if (written.join) keyed_joins->joins.push_back(std::move(*written.join));
  } else {
    QUORVEL_TRY(sql, subquery_translator->translate_rule(combine, *this, variable_types, true));
  }
  if (dialect().declares_record_types()) {
    if (auto type = subquery_translator->combine_psql_type(combine)) {
      return "CAST((" + sql + ") AS " + *type + ")";
    }
  }
  return "(" + sql + ")";
}

std::expected<std::string, CompileError> ExprTranslator::convert_semi_join(
    const parser::Json& rule) const {
  const support::StackLevel stack_level;
  if (subquery_translator == nullptr) {
    return std::unexpected(CompileError("Combine expressions require a subquery translator"));
  }
  QUORVEL_TRY(auto test, subquery_translator->translate_semi_join(rule, *this, variable_types));
  // A condition of a WHERE clause, where a null (a null key, a null among the values) drops the
  // row as EXISTS's false does.
  if (test.key) return "(" + *test.key + " IN (" + test.statement + "))";
  // A body that reads no table has its one row exactly where its condition is true: the
  // condition itself, whose null drops the row here as EXISTS's false does.
  if (test.condition) return "(" + *test.condition + ")";
  return "EXISTS (" + test.statement + ")";
}

std::expected<std::string, CompileError> ExprTranslator::convert_semi_join_matches(
    const parser::Json& rule, const parser::Json* test, const parser::Json* values) const {
  const support::StackLevel stack_level;
  const std::optional<std::string_view> phrase = dialect().rows_as_list();
  if (subquery_translator == nullptr || !phrase) {
    return std::unexpected(
        CompileError("A semi-join's rows as a list need a subquery translator "
                     "and an engine that writes the list"));
  }
  QUORVEL_TRY(std::string statement,
              subquery_translator->translate_semi_join_rows(rule, *this, variable_types));
  const std::string arguments[] = {std::move(statement)};
  std::string list = apply_template(*phrase, arguments);
  if (test == nullptr || values == nullptr) return list;
  QUORVEL_TRY(std::string exists, convert_semi_join(*test));
  QUORVEL_TRY(std::string all_rows,
              subquery_translator->translate_semi_join_rows(*values, *this, variable_types));
  const std::size_t columns = parser::field_entries(values->at(keys::kHead)).size();
  std::optional<std::string> guarded =
      dialect().rows_as_list_where_numbers(list, exists, all_rows, columns);
  if (!guarded) {
    return std::unexpected(
        CompileError("A semi-join's rows tested where they are numbers need "
                     "an engine that writes the test"));
  }
  return std::move(*guarded);
}

std::expected<std::string, CompileError> ExprTranslator::convert_gated_semi_join_rows(
    const parser::Json& rule, const parser::Json& gate) const {
  const support::StackLevel stack_level;
  const std::optional<std::string_view> phrase = dialect().gated_rows_phrase();
  const std::optional<std::string_view> kept = dialect().kept_equality_test();
  if (subquery_translator == nullptr || !phrase || !kept || !gate.is_array() ||
      gate.as_array().empty()) {
    return std::unexpected(
        CompileError("A semi-join's gated rows need a subquery translator "
                     "and an engine that writes them"));
  }
  // The numbers of distinct rows each semi-join meets: their product is the rows the joins
  // meet together.
  std::vector<std::string> met;
  if (!rule.is_array()) {
    return std::unexpected(CompileError("A semi-join's gated rows need the rules they meet"));
  }
  for (const Json& each : rule.as_array()) {
    QUORVEL_TRY(std::string statement,
                subquery_translator->translate_semi_join_rows(each, *this, variable_types));
    met.push_back("(SELECT COUNT(*) FROM (SELECT DISTINCT * FROM (" + statement +
                  ") AS quorvel_rows) AS quorvel_met)");
  }
  std::string statement = support::join(met, " * ");
  std::vector<std::string> tests;
  for (const Json& given : gate.as_array()) {
    QUORVEL_TRY(std::string value, convert_to_sql_expecting(given, type_inference::Type::any()));
    const std::string arguments[] = {std::move(value)};
    tests.push_back(apply_template(*kept, arguments));
  }
  const std::string arguments[] = {std::move(statement), support::join(tests, " AND ")};
  return apply_template(*phrase, arguments);
}

std::expected<std::optional<std::string>, CompileError> ExprTranslator::convert_absence(
    const Json& combine) const {
  // Either form makes the test: NOT EXISTS over the body as it is written, or the null test of
  // its aggregate with its distinct predicates inlined (injectable_rule), or both.
  const dialects::QueryForms forms = dialect().forms();
  if (subquery_translator == nullptr || !(forms.negation_inlining || forms.not_exists) ||
      !is_absence_combine(combine)) {
    return std::nullopt;
  }
  // Where the engine indexes a subquery's table on the fly only in a join, the statement joins a
  // row to it (`QueryForms::correlated_row_joins`): NOT EXISTS stops at the first row found.
  const bool not_exists = forms.not_exists;
  auto sql = subquery_translator->translate_existence(combine, *this, variable_types, !not_exists);
  if (!sql) return std::nullopt;
  QUORVEL_TRY(auto test, std::move(*sql));
  // NOT IN is null where the key is null, or where it is among no values and a null is: the body
  // has no row equal to the key then, so the test holds unless the key is among the values.
  if (test.key) return "((" + *test.key + " NOT IN (" + test.statement + ")) IS NOT FALSE)";
  // A body that reads no table has its one row exactly where its condition is true, so it has
  // none (NOT EXISTS holds; the minimum of a constant over it is null) where the condition is
  // false or null: a test of the row alone, with no subquery for the engine to join.
  if (test.condition) return "((" + *test.condition + ") IS NOT TRUE)";
  return not_exists ? "(NOT EXISTS (" + test.statement + "))"
                    : "((" + test.statement + ") IS NULL)";
}

}  // namespace quorvel::compiler::expr_translate
