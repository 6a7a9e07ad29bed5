// Column and record types for SQL: the driver's subquery translator, PostgreSQL type names of
// columns and combine values, and the psql declarations of the record types a query names.
#include "compiler/universe/sql_types.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "compiler/dialects/record_types.h"
#include "compiler/expr_translate/type_hints.h"
#include "compiler/rule_translate/aggregate_calls.h"
#include "compiler/universe/program_construction.h"
#include "compiler/universe/universe.h"
#include "compiler/universe/universe_subquery_translator.h"
#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/rewrite.h"
#include "parser/walk.h"
#include "support/try.h"

namespace quorvel::compiler::universe {

using parser::Json;
using type_inference::Type;

namespace {

const Json* object_entry(const Json* node, std::string_view key) {
  if (node == nullptr || !node->is_object()) return nullptr;
  const Json* found = node->find(key);
  return found != nullptr && found->is_object() ? found : nullptr;
}

const Json::Array* array_entry(const Json* node, std::string_view key) {
  if (node == nullptr || !node->is_object()) return nullptr;
  const Json* found = node->find(key);
  return found != nullptr && found->is_array() ? &found->as_array() : nullptr;
}

const std::string* string_entry(const Json* node, std::string_view key) {
  if (node == nullptr || !node->is_object()) return nullptr;
  const Json* found = node->find(key);
  return found != nullptr && found->is_str() ? &found->as_str() : nullptr;
}

bool is_one_of(std::string_view name, std::span<const std::string_view> names) {
  for (std::string_view candidate : names) {
    if (candidate == name) return true;
  }
  return false;
}

constexpr std::array<std::string_view, 16> kNumberFunctions = {
    "%",   "*",   "+",   "-",   "/",    "^",     "Abs",   "Exp",
    "Log", "Sin", "Cos", "Pow", "Sqrt", "Round", "Floor", "Ceiling"};
constexpr std::array<std::string_view, 13> kBoolFunctions = {
    "!", "<", ">", "==", "!=", "<=", ">=", "&&", "||", "in", "Like", "ILike", "IsNull"};

const Type& strip_lists(const Type& type) {
  const Type* element = &type;
  while (element->is_list()) element = &element->element();
  return *element;
}

// The field's column name: a string as is, a position as "col{}"; none for anything else.
std::optional<std::string> field_column(const Json& field) {
  if (!field.is_str() && !field.is_int()) return std::nullopt;
  return parser::field_name(field);
}

// Registers the type of a record literal whose fields all have names. The records nested in it
// that its type took in are added to `typed`: their types are registered with it, and typing
// each of them again would type a deeply nested literal once per level.
void register_if_named_record(const Json& record, RecordTypes& types,
                              std::vector<const Json*>& typed) {
  const Json* fields = record.find(keys::kFieldValue);
  if (fields == nullptr) return;
  const Json::Array& elements = fields->as_array();
  if (elements.empty()) return;
  for (const Json& element : elements) {
    const Json* key =
        element.as_object().contains(keys::kField) ? &element.at(keys::kField) : nullptr;
    if (key == nullptr || !key->is_str()) return;
  }
  register_record_type(expr_translate::record_literal_type(record, &typed), types);
}

}  // namespace

std::optional<std::string> type_to_psql(const Type& type) {
  switch (type.kind()) {
    case Type::Kind::Number: return "numeric";
    case Type::Kind::String: return "text";
    case Type::Kind::Bool: return "bool";
    case Type::Kind::List: {
      // A list that holds nothing but empty lists is a list of text, as in a record's field; so
      // is one whose elements are only known to be compared (with a text, or with a number,
      // where they are cast to one).
      const Type& innermost = strip_lists(type);
      auto element = innermost.is_any() || innermost.kind() == Type::Kind::Atomic
                         ? std::optional<std::string>("text")
                         : type_to_psql(innermost);
      if (!element) return std::nullopt;
      std::string text = *element;
      for (const Type* at = &type; at->is_list(); at = &at->element()) text += "[]";
      return text;
    }
    default: return std::nullopt;
  }
}

std::optional<Type> PemoraProgram::column_type(std::string_view predicate,
                                               std::string_view column) const {
  if (predicate_types().empty()) return std::nullopt;
  // The columns of a record a head passes on (P(..r) :- T(..r)) are typed where they are read.
  for (std::size_t step = 0; step < kMaxRuleNesting; ++step) {
    auto found = predicate_types().find(predicate);
    if (found == predicate_types().end()) {
      found = predicate_types().find(predicate.substr(0, predicate.find(parser::kAuxiliarySuffix)));
    }
    if (found != predicate_types().end()) {
      auto typed = found->second.find(column);
      if (typed != found->second.end()) return typed->second;
    }
    auto source = passed_column_source(predicate, column);
    if (!source) return std::nullopt;
    auto source_types = predicate_types().find(source->first);
    if (source_types == predicate_types().end()) return std::nullopt;
    auto typed = source_types->second.find(source->second);
    if (typed != source_types->second.end()) return typed->second;
    predicate = source_types->first;
  }
  return std::nullopt;
}

namespace {

// The type of an expression a combine aggregates: literals, records and arrows written out, the
// calls whose value has a fixed type, and variables, typed by the first conjunct of the body
// that binds them (a column of a predicate, or an element of a list); the lists the body
// unnests from the rule around it are typed by `outer`.
class AggregatedTyper {
 public:
  AggregatedTyper(const PemoraProgram& program, const Json* body,
                  const expr_translate::ExprTranslator* outer)
      : program_(program), outer_(outer) {
    conjuncts_ = array_entry(object_entry(body, keys::kConjunction), keys::kConjunct);
  }

  Type type_of(const Json* expression, int depth) const {
    if (expression == nullptr || !expression->is_object() || depth > kMaxDepth) {
      return Type::any();
    }
    if (const Json* literal = object_entry(expression, keys::kLiteral)) {
      if (literal->contains(keys::kTheString)) return Type::string();
      if (literal->contains(keys::kTheBool)) return Type::boolean();
      if (literal->contains(keys::kTheNumber)) return Type::number();
      if (const Json* record = object_entry(literal, keys::kTheRecord)) {
        return record_of(*record, depth);
      }
      return Type::any();
    }
    if (const Json* record = object_entry(expression, keys::kRecord)) {
      return record_of(*record, depth);
    }
    if (const std::string* variable =
            string_entry(object_entry(expression, keys::kVariable), keys::kVarName)) {
      return variable_type(*variable, depth);
    }
    // A record's field named by a constant (r.a): that field's type.
    if (const Json* subscript = object_entry(expression, keys::kSubscript)) {
      const std::string* field = string_entry(
          object_entry(object_entry(object_entry(subscript, keys::kSubscript), keys::kLiteral),
                       keys::kTheSymbol),
          keys::kSymbol);
      const Type record = type_of(object_entry(subscript, keys::kRecord), depth + 1);
      const Type* typed = field != nullptr && record.is_record() ? record.field(*field) : nullptr;
      return typed != nullptr ? *typed : Type::any();
    }
    const Json* call = object_entry(expression, keys::kCall);
    const std::string* called = string_entry(call, keys::kPredicateName);
    if (called == nullptr) return Type::any();
    if (is_one_of(*called, kNumberFunctions)) return Type::number();
    if (*called == "++") return Type::string();
    if (is_one_of(*called, kBoolFunctions)) return Type::boolean();
    // An arrow is the record {arg: left, value: right}.
    if (*called == "->") {
      const Json::Array* arguments =
          array_entry(object_entry(call, keys::kRecord), keys::kFieldValue);
      if (arguments == nullptr) return Type::any();
      type_inference::RecordFields fields;
      for (const Json& argument : *arguments) {
        const std::string* side = string_entry(&argument, keys::kField);
        if (side == nullptr || (*side != "left" && *side != "right")) continue;
        fields.emplace_back(*side == "left" ? "arg" : "value",
                            type_of(argument_expression(argument), depth + 1));
      }
      return Type::record(std::move(fields), false);
    }
    return Type::any();
  }

 private:
  static constexpr int kMaxDepth = 64;

  static const Json* argument_expression(const Json& field) {
    return object_entry(object_entry(&field, keys::kValue), keys::kExpression);
  }

  Type record_of(const Json& record, int depth) const {
    const Json::Array* fields = array_entry(&record, keys::kFieldValue);
    if (fields == nullptr) return Type::any();
    type_inference::RecordFields types;
    for (const Json& field : *fields) {
      const std::string* name = string_entry(&field, keys::kField);
      if (name == nullptr) return Type::any();
      types.emplace_back(*name, type_of(argument_expression(field), depth + 1));
    }
    return Type::record(std::move(types), false);
  }

  Type variable_type(const std::string& variable, int depth) const {
    if (conjuncts_ == nullptr) return Type::any();
    for (const Json& conjunct : *conjuncts_) {
      if (const Json* inclusion = object_entry(&conjunct, keys::kInclusion)) {
        const std::string* element = string_entry(
            object_entry(object_entry(inclusion, keys::kElement), keys::kVariable), keys::kVarName);
        if (element == nullptr || *element != variable) continue;
        // A list the body does not type is one of the rule around the combine.
        const Json* list = object_entry(inclusion, keys::kList);
        Type type = type_of(list, depth + 1);
        if (type.is_any() && outer_ != nullptr && list != nullptr) type = outer_->value_type(*list);
        return type.is_list() ? type.element() : Type::any();
      }
      const Json* predicate = object_entry(&conjunct, keys::kPredicate);
      const std::string* name = string_entry(predicate, keys::kPredicateName);
      if (name == nullptr) continue;
      const Json::Array* fields =
          array_entry(object_entry(predicate, keys::kRecord), keys::kFieldValue);
      if (fields == nullptr) continue;
      for (const Json& field : *fields) {
        if (!field.is_object()) continue;
        const std::string* bound =
            string_entry(object_entry(argument_expression(field), keys::kVariable), keys::kVarName);
        if (bound == nullptr || *bound != variable) continue;
        const Json* key = field.find(keys::kField);
        std::optional<std::string> column = key != nullptr ? field_column(*key) : std::nullopt;
        if (!column) continue;
        // Only the first conjunct that binds the variable is looked up.
        return program_.column_type(*name, *column).value_or(Type::any());
      }
    }
    if (outer_ != nullptr) {
      if (auto known = outer_->variable_types.find(variable); known != outer_->variable_types.end())
        return known->second;
    }
    return Type::any();
  }

  const PemoraProgram& program_;
  const expr_translate::ExprTranslator* outer_;
  const Json::Array* conjuncts_ = nullptr;
};

}  // namespace

Type PemoraProgram::aggregation_result_type(std::string_view function, const Json* argument,
                                            const Json* body,
                                            const expr_translate::ExprTranslator* outer) const {
  // A function that wraps an aggregate gives what the aggregate gives.
  if (auto wrapped = parts_.aggregate_wrappers.find(std::string(function));
      wrapped != parts_.aggregate_wrappers.end()) {
    function = wrapped->second;
  }
  // Counts and medians are numbers whatever they count; the other aggregations keep the type
  // of what they aggregate, or of the part of the arrow they pick.
  if (function == "Avg" || function == "Agg+" || function == "Sum" || function == "Count" ||
      function == "ExactCount" || function == "Median") {
    return Type::number();
  }
  if (function == "StringAgg") return Type::string();
  const Type type = AggregatedTyper(*this, body, outer).type_of(argument, 0);
  auto arrow_part = [&type](std::string_view field) {
    const Type* part = type.is_record() ? type.field(field) : nullptr;
    return part != nullptr ? *part : Type::any();
  };
  if (function == "Set" || function == "List") return Type::list(type);
  if (function == "Array") return Type::list(arrow_part("value"));
  if (function == "ArgMin" || function == "ArgMax") return arrow_part("arg");
  if (function == "ArgMinK" || function == "ArgMaxK") return Type::list(arrow_part("arg"));
  return type;
}

namespace {

// Registers `record` after the records nested in it and returns its name. Each level is named
// once, from the names of the levels inside it: naming every level afresh would walk a deeply
// nested record once per level. A record registered already had the records in it registered
// before it.
std::string register_named_record(const Type& record, RecordTypes& types) {
  if (std::string name = dialects::record_type_name(record); types.contains(name)) return name;
  std::vector<std::string> column_types;
  column_types.reserve(record.fields().size());
  // Nested records first, so that a declaration never names a type declared after it.
  for (const auto& [_, field] : record.fields()) {
    const Type& inner = strip_lists(field);
    if (!inner.is_record()) {
      column_types.push_back(dialects::column_type(field));
      continue;
    }
    std::string column = register_named_record(inner, types);
    for (const Type* at = &field; at->is_list(); at = &at->element()) column += "[]";
    column_types.push_back(std::move(column));
  }
  std::string name = dialects::record_type_name(record, column_types);
  if (!types.contains(name)) types.insert_or_assign(name, record);
  return name;
}

}  // namespace

void register_record_type(const Type& type, RecordTypes& types) {
  const Type& record = strip_lists(type);
  if (record.is_record()) register_named_record(record, types);
}

void collect_record_types(const Json& tree, RecordTypes& types) {
  std::vector<const Json*> typed;
  std::unordered_set<const Json*> already_typed;
  parser::walk_objects(tree, [&](const Json& node) {
    for (std::string_view key : {keys::kRecord, keys::kTheRecord}) {
      const Json* record = node.find(key);
      if (record == nullptr || !record->is_object() || already_typed.contains(record)) continue;
      register_if_named_record(*record, types, typed);
      already_typed.insert(typed.begin(), typed.end());
      typed.clear();
    }
  });
}

void emit_record_type(const std::string& name, const RecordTypes& known, NameSet& written,
                      std::string& out) {
  if (!written.insert(name).second) return;
  const Type* record = known.find(name);
  if (record == nullptr || !record->is_record()) return;
  for (const auto& [_, field] : record->fields()) {
    const Type& inner = strip_lists(field);
    if (inner.is_record()) emit_record_type(dialects::record_type_name(inner), known, written, out);
  }
  out += "DO $$ BEGIN if not exists (select 1 from pg_type where typname = '";
  out += name;
  out += "') then create type ";
  out += name;
  out += " as (";
  out += dialects::psql_record_columns(*record);
  out += "); end if; END $$;\n";
}

std::string Request::record_type_definitions(std::string_view query) const {
  const RecordTypes* known = &program_.rule_record_types();
  RecordTypes merged;
  for (const auto& [name, type] : record_types_) {
    if (known->contains(name)) continue;
    if (known != &merged) {
      merged = program_.rule_record_types();
      known = &merged;
    }
    merged.insert_or_assign(name, type);
  }
  // A type is used where its name stands whole, in a cast or an array type (a longer name that
  // begins with it is another type). The names are read from the query in one scan and declared
  // in the order the types were found.
  static constexpr std::string_view kPrefix = "pemorarecord";
  std::vector<std::size_t> named;
  for (std::size_t at = query.find(kPrefix); at != std::string_view::npos;
       at = query.find(kPrefix, at + 1)) {
    std::size_t end = at + kPrefix.size();
    while (end < query.size() && query[end] >= '0' && query[end] <= '9') ++end;
    if (auto position = known->position_of(std::string(query.substr(at, end - at)))) {
      named.push_back(*position);
    }
  }
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
  NameSet written;
  std::string text;
  for (std::size_t position : named) {
    emit_record_type(known->key_at(position), *known, written, text);
  }
  return text;
}

std::expected<std::string, CompileError> UniverseSubqueryTranslator::translate_table(
    std::string_view predicate) {
  return request_.translate_table_in_context(predicate, /*record_read=*/true);
}

std::expected<std::string, CompileError> UniverseSubqueryTranslator::translate_restricted_table(
    std::string_view predicate, const expr_translate::RowRestriction& restriction) {
  return request_.restricted_table_sql(predicate, restriction);
}

std::expected<std::string, CompileError> UniverseSubqueryTranslator::translate_rule(
    const Json& rule, const expr_translate::ExprTranslator& outer,
    const expr_translate::VariableTypes& outer_types, bool is_combine) {
  QUORVEL_TRY(RuleSql written, nested_rule_sql(rule, outer, outer_types, is_combine, nullptr));
  return std::move(written.sql);
}

std::expected<RuleSql, CompileError> UniverseSubqueryTranslator::nested_rule_sql(
    const Json& rule, const expr_translate::ExprTranslator& outer,
    const expr_translate::VariableTypes& outer_types, bool is_combine,
    const KeyedCombineRequest* keyed) {
  // The program's inference does not reach the rules inside combines: a combine's rule is typed
  // on its own, for what only it tells (the elements of the lists it unnests).
  std::optional<type_inference::ProgramTypes> own;
  if (is_combine) {
    const Json* statements[] = {&rule};
    if (auto typed =
            type_inference::infer_program_types(std::span<const Json* const>(statements),
                                                *typed_library(request_.program_.dialect()))) {
      own = std::move(*typed);
    }
  }
  const expr_translate::VariableTypes* inferred =
      own && !own->rule_variables.empty() ? &own->rule_variables.front() : nullptr;
  return request_.single_rule_sql(rule, {.outer_vocabulary = &outer.vocabulary,
                                         .outer_types = &outer_types,
                                         .outer_unsettled_fields = &outer.unsettled_field_columns,
                                         .inferred_types = inferred,
                                         .role = is_combine ? RuleRole::Combine : RuleRole::Table,
                                         .keyed = keyed});
}

std::expected<expr_translate::CombineSql, CompileError>
UniverseSubqueryTranslator::translate_joined_combine(
    const Json& combine, const expr_translate::ExprTranslator& outer,
    const expr_translate::VariableTypes& outer_types) {
  // Only aggregates whose value over no rows is known: the join's null, or Count's 0.
  const Json* fields = combine.find(keys::kHead);
  fields = fields != nullptr ? fields->find(keys::kRecord) : nullptr;
  fields = fields != nullptr ? fields->find(keys::kFieldValue) : nullptr;
  std::optional<std::string_view> name;
  if (fields != nullptr && fields->is_array() && fields->as_array().size() == 1) {
    const Json* value = fields->as_array().front().find(keys::kValue);
    const Json* aggregation = value != nullptr ? value->find(keys::kAggregation) : nullptr;
    const Json* expression =
        aggregation != nullptr ? aggregation->find(keys::kExpression) : nullptr;
    const Json* call = expression != nullptr ? expression->find(keys::kCall) : nullptr;
    const Json* called = call != nullptr ? call->find(keys::kPredicateName) : nullptr;
    if (called != nullptr && called->is_str()) name = called->as_str();
  }
  KeyedCombineRequest keyed{.outer = &outer, .empty_value = std::nullopt};
  if (name == "Count") {
    keyed.empty_value = "0";
  } else if (!name || !rule_translate::is_null_over_no_rows(*name)) {
    QUORVEL_TRY(std::string sql, translate_rule(combine, outer, outer_types, true));
    return expr_translate::CombineSql{.sql = std::move(sql), .join = std::nullopt};
  }
  QUORVEL_TRY(RuleSql written, nested_rule_sql(combine, outer, outer_types, true, &keyed));
  return expr_translate::CombineSql{.sql = std::move(written.sql), .join = std::move(written.join)};
}

std::expected<RuleSql, CompileError> UniverseSubqueryTranslator::typed_rule_sql(
    const Json& typed, const Json& rule, const expr_translate::ExprTranslator& outer,
    const expr_translate::VariableTypes& outer_types, RuleSqlOptions options) {
  // Typed on its own, as a combine's rule is: the lists its body unnests.
  std::optional<type_inference::ProgramTypes> own;
  const Json* statements[] = {&typed};
  if (auto typed_program = type_inference::infer_program_types(
          std::span<const Json* const>(statements), *typed_library(request_.program_.dialect()))) {
    own = std::move(*typed_program);
  }
  options.outer_vocabulary = &outer.vocabulary;
  options.outer_types = &outer_types;
  options.outer_unsettled_fields = &outer.unsettled_field_columns;
  options.outer_table_columns = &outer.table_columns;
  options.outer_filtered_tables = &outer.filtered_tables;
  options.outer_correlated = outer.correlated;
  options.inferred_types =
      own && !own->rule_variables.empty() ? &own->rule_variables.front() : nullptr;
  return request_.single_rule_sql(rule, options);
}

std::expected<expr_translate::RowsTest, CompileError>
UniverseSubqueryTranslator::translate_semi_join(const Json& rule,
                                                const expr_translate::ExprTranslator& outer,
                                                const expr_translate::VariableTypes& outer_types) {
  return rows_test(
      [&] { return typed_rule_sql(rule, rule, outer, outer_types, {.role = RuleRole::SemiJoin}); });
}

std::expected<std::string, CompileError> UniverseSubqueryTranslator::translate_semi_join_rows(
    const Json& rule, const expr_translate::ExprTranslator& outer,
    const expr_translate::VariableTypes& outer_types) {
  QUORVEL_TRY(RuleSql written,
              typed_rule_sql(rule, rule, outer, outer_types, {.role = RuleRole::SemiJoinRows}));
  return std::move(written.sql);
}

template <class Write>
std::expected<expr_translate::RowsTest, CompileError> UniverseSubqueryTranslator::rows_test(
    Write write) {
  request_.statement_condition_.reset();
  auto written = write();
  auto noted = std::exchange(request_.statement_condition_, std::nullopt);
  if (!written) return std::unexpected(std::move(written.error()));
  expr_translate::RowsTest test{.statement = std::move(written->sql),
                                .key = std::move(written->membership_key),
                                .condition = std::nullopt};
  // The note is the last statement written, the rule's own (those of its conditions' combines
  // come before): it is taken only when it is the very statement returned, and without a key
  // (whose statement has left the key's equation out of its conditions).
  if (noted && !test.key && noted->first == test.statement)
    test.condition = std::move(noted->second);
  return test;
}

void UniverseSubqueryTranslator::note_statement_condition(const std::string& statement,
                                                          std::string condition) {
  request_.statement_condition_.emplace(statement, std::move(condition));
}

std::optional<std::expected<expr_translate::RowsTest, CompileError>>
UniverseSubqueryTranslator::translate_existence(const Json& combine,
                                                const expr_translate::ExprTranslator& outer,
                                                const expr_translate::VariableTypes& outer_types,
                                                bool keep_aggregate) {
  // The combine's rule with its aggregate's argument, a constant, selected as it is: a row of the
  // body is all the test asks for. Typed as the combine is.
  Json rule = combine.clone();
  if (!keep_aggregate) {
    Json& field = rule.at_mut(keys::kHead)
                      .at_mut(keys::kRecord)
                      .at_mut(keys::kFieldValue)
                      .as_array_mut()
                      .front();
    Json constant = field.at(keys::kValue)
                        .at(keys::kAggregation)
                        .at(keys::kExpression)
                        .at(keys::kCall)
                        .at(keys::kRecord)
                        .at(keys::kFieldValue)
                        .as_array()
                        .front()
                        .at(keys::kValue)
                        .clone();
    field.set(keys::kValue, std::move(constant));
    rule.erase(keys::kDistinctDenoted);
  }
  return rows_test([&] {
    return typed_rule_sql(combine, rule, outer, outer_types,
                          {.role = keep_aggregate ? RuleRole::ExistenceTestKeepingAggregate
                                                  : RuleRole::ExistenceTest});
  });
}

namespace {

// The aggregating call of a combine's first head field that holds an aggregation, and that
// call's first argument; none when that field's aggregation is of another shape.
struct CombineAggregation {
  const std::string* function = nullptr;
  const Json* argument = nullptr;
};

std::optional<CombineAggregation> combine_aggregation(const Json& combine) {
  const Json* head = object_entry(&combine, keys::kHead);
  const Json::Array* fields = array_entry(object_entry(head, keys::kRecord), keys::kFieldValue);
  if (fields == nullptr) return std::nullopt;
  for (const Json& field : *fields) {
    const Json* aggregation = object_entry(object_entry(&field, keys::kValue), keys::kAggregation);
    if (aggregation == nullptr) {
      // An aggregation of another kind than an object still decides, and gives nothing.
      const Json* value = object_entry(&field, keys::kValue);
      if (value != nullptr && value->contains(keys::kAggregation)) return std::nullopt;
      continue;
    }
    const Json* call = object_entry(object_entry(aggregation, keys::kExpression), keys::kCall);
    const std::string* function = string_entry(call, keys::kPredicateName);
    if (function == nullptr) return std::nullopt;
    CombineAggregation found{.function = function};
    const Json::Array* arguments =
        array_entry(object_entry(call, keys::kRecord), keys::kFieldValue);
    if (arguments != nullptr && !arguments->empty()) {
      found.argument =
          object_entry(object_entry(&arguments->front(), keys::kValue), keys::kExpression);
    }
    return found;
  }
  return std::nullopt;
}

// Whether every part of `type` is known, and none is a record.
bool settled_scalars(const Type& type) {
  const Type& innermost = strip_lists(type);
  return innermost.kind() == Type::Kind::Number || innermost.kind() == Type::Kind::String ||
         innermost.kind() == Type::Kind::Bool;
}

}  // namespace

std::optional<std::string> UniverseSubqueryTranslator::combine_psql_type(const Json& combine) {
  auto aggregation = combine_aggregation(combine);
  if (!aggregation) return std::nullopt;
  // A count is PostgreSQL's COUNT, a bigint, as DuckDB's and SQLite's counts are integers: cast
  // to numeric it would come back as a decimal.
  if (*aggregation->function == "Count" || *aggregation->function == "ExactCount") {
    return "bigint";
  }
  const Json* body = combine.is_object() ? combine.find(keys::kBody) : nullptr;
  const Type type = request_.program_.aggregation_result_type(*aggregation->function,
                                                              aggregation->argument, body);
  // A value is cast only to its own type: a list of unknown elements, or a record, is written
  // as its rows are (a record's composite type is named where it is made).
  if (!settled_scalars(type)) return std::nullopt;
  return type_to_psql(type);
}

Type UniverseSubqueryTranslator::combine_type(const Json& combine,
                                              const expr_translate::ExprTranslator& outer) {
  auto aggregation = combine_aggregation(combine);
  if (!aggregation) return Type::any();
  const Json* body = combine.is_object() ? combine.find(keys::kBody) : nullptr;
  return request_.program_.aggregation_result_type(*aggregation->function, aggregation->argument,
                                                   body, &outer);
}

std::optional<std::string> UniverseSubqueryTranslator::column_psql_type(std::string_view predicate,
                                                                        std::string_view column) {
  if (!request_.program_.dialect().declares_record_types()) return std::nullopt;
  auto type = request_.program_.column_type(predicate, column);
  if (!type) return std::nullopt;
  // A record, or a list of records, is of the composite type its rows' records are written as.
  if (const Type& innermost = strip_lists(*type); innermost.is_record() && !innermost.is_open()) {
    compiler::universe::register_record_type(innermost, request_.record_types_);
    std::string text = dialects::record_type_name(innermost);
    for (const Type* at = &*type; at->is_list(); at = &at->element()) text += "[]";
    return text;
  }
  return type_to_psql(*type);
}

std::optional<Type> UniverseSubqueryTranslator::column_type(std::string_view predicate,
                                                            std::string_view column) {
  return request_.program_.column_type(predicate, column);
}

bool UniverseSubqueryTranslator::holds_unsettled_field(std::string_view predicate,
                                                       std::string_view column) {
  return request_.program_.holds_unsettled_field(predicate, column);
}

void UniverseSubqueryTranslator::register_record_type(const Type& record) {
  // Only an engine that declares its record types reads them back.
  if (!request_.program_.dialect().declares_record_types()) return;
  compiler::universe::register_record_type(record, request_.record_types_);
}

}  // namespace quorvel::compiler::universe
