// The array form of a combine: on engines with lambdas over arrays, a combine that only ranges
// over lists and filters with built-in conditions becomes array functions instead of a subquery.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/expr_translate/expr_translator.h"
#include "compiler/expr_translate/task_machine.h"
#include "parser/expression_builders.h"
#include "parser/keys.h"
#include "support/fault.h"
#include "support/text.h"
#include "support/try.h"

namespace quorvel::compiler::expr_translate {

using parser::Json;
using support::join;
using type_inference::Type;

namespace {

constexpr std::string_view kLambdaPrefix = "quorvel_u";

// The object under `key` when it is present and not empty; a present value of another kind is an
// internal fault.
const Json* nonempty_object(const Json& node, std::string_view key) {
  const Json* value = node.find(key);
  if (value == nullptr || value->as_object().empty()) return nullptr;
  return value;
}

bool is_arrow_form(std::string_view aggregation) {
  return aggregation == "ArgMax" || aggregation == "ArgMin" || aggregation == "Array";
}

bool is_plain_form(std::string_view aggregation) {
  for (std::string_view name : {"Count", "Avg", "Max", "Min", "Set", "Agg+", "List"}) {
    if (aggregation == name) return true;
  }
  return false;
}

// The first lambda number free in `vocabulary`. A combine nested in the array form of another
// sees the outer lambda names as the SQL of the outer variables; numbering on from them keeps
// its own lambdas from capturing those names.
std::size_t first_free_lambda(const Vocabulary& vocabulary) {
  std::size_t first = 0;
  for (const auto& [name, sql] : vocabulary) {
    std::string_view text = sql;
    if (!text.starts_with(kLambdaPrefix) || text.size() == kLambdaPrefix.size()) continue;
    std::size_t number = 0;
    bool digits = true;
    for (char c : text.substr(kLambdaPrefix.size())) {
      if (c < '0' || c > '9' || number > 1'000'000) {
        digits = false;
        break;
      }
      number = number * 10 + static_cast<std::size_t>(c - '0');
    }
    if (digits && number + 1 > first) first = number + 1;
  }
  return first;
}

// What the array form needs of a combine, read from its tree.
struct ListCombine {
  // (variable, copy of the list expression), one per inclusion, in body order.
  std::vector<std::pair<std::string, Json>> unnestings;
  // {"call": copy of the predicate}, one per condition, in body order.
  std::vector<Json> conditions;
  std::string aggregation;
  // The aggregated expressions: the argument, or an arrow's left and right operands.
  std::vector<const Json*> aggregated;
};

// Reads the body and the head; none when the combine does not have the array form's shape.
std::optional<ListCombine> read_list_combine(const Json& combine, const Vocabulary& vocabulary,
                                             const NameSet& basis) {
  static_cast<void>(combine.as_object());
  const Json* body = nonempty_object(combine, keys::kBody);
  if (body == nullptr) return std::nullopt;
  const Json* conjunction = nonempty_object(*body, keys::kConjunction);
  if (conjunction == nullptr) return std::nullopt;
  const Json* conjuncts = conjunction->find(keys::kConjunct);
  if (conjuncts == nullptr || conjuncts->as_array().empty()) return std::nullopt;

  ListCombine out;
  for (const Json& conjunct : conjuncts->as_array()) {
    if (conjunct.as_object().empty()) return std::nullopt;
    if (const Json* inclusion = conjunct.find(keys::kInclusion)) {
      if (inclusion->as_object().empty()) return std::nullopt;
      const Json* element = nonempty_object(*inclusion, keys::kElement);
      if (element == nullptr) return std::nullopt;
      const Json* variable = element->find(keys::kVariable);
      if (variable == nullptr) return std::nullopt;
      static_cast<void>(variable->as_object());
      const std::string& name = variable->at(keys::kVarName).as_str();
      // A variable of the enclosing rule is a condition on it, not an unnesting.
      if (vocabulary.contains(name)) return std::nullopt;
      for (const auto& [unnested, list] : out.unnestings) {
        if (unnested == name) return std::nullopt;
      }
      out.unnestings.emplace_back(name, inclusion->at(keys::kList).clone());
    } else if (const Json* predicate = conjunct.find(keys::kPredicate)) {
      static_cast<void>(predicate->as_object());
      if (!basis.contains(predicate->at(keys::kPredicateName).as_str())) return std::nullopt;
      Json condition = Json::empty_object();
      condition.set(keys::kCall, predicate->clone());
      out.conditions.push_back(std::move(condition));
    } else {
      return std::nullopt;
    }
  }
  if (out.unnestings.empty()) return std::nullopt;

  const Json::Array& fields =
      combine.at(keys::kHead).at(keys::kRecord).at(keys::kFieldValue).as_array();
  if (fields.size() != 1) return std::nullopt;
  const Json& value = fields.front().at(keys::kValue);
  const Json* aggregation = value.find(keys::kAggregation);
  if (aggregation == nullptr) return std::nullopt;
  const Json* expression = aggregation->find(keys::kExpression);
  if (expression == nullptr) return std::nullopt;
  const Json* call = expression->find(keys::kCall);
  if (call == nullptr) return std::nullopt;
  out.aggregation = call->at(keys::kPredicateName).as_str();
  const Json::Array& arguments = call->at(keys::kRecord).at(keys::kFieldValue).as_array();
  if (arguments.size() != 1) return std::nullopt;
  const Json& argument = arguments.front().at(keys::kValue).at(keys::kExpression);

  if (is_arrow_form(out.aggregation)) {
    const Json* arrow = argument.find(keys::kCall);
    if (arrow == nullptr || arrow->at(keys::kPredicateName).as_str() != "->") return std::nullopt;
    const Json::Array& operands = arrow->at(keys::kRecord).at(keys::kFieldValue).as_array();
    if (operands.size() < 2) support::fault("arrow call with fewer than two operands");
    for (std::size_t i = 0; i < 2; ++i) {
      out.aggregated.push_back(&operands[i].at(keys::kValue).at(keys::kExpression));
    }
  } else if (is_plain_form(out.aggregation)) {
    out.aggregated.push_back(&argument);
  } else {
    return std::nullopt;
  }
  return out;
}

// ELEMENT_AT(TRANSFORM(ARRAY[value], name -> body), 1): `body` with `name` bound to `value`.
std::string let(std::string_view array_open, std::string_view array_close, std::string_view name,
                const std::string& value, const std::string& body) {
  return "ELEMENT_AT(TRANSFORM(" + std::string(array_open) + value + std::string(array_close) +
         ", " + std::string(name) + " -> " + body + "), 1)";
}

std::string non_nulls(const std::string& values) {
  return "FILTER(" + values + ", quorvel_v -> quorvel_v IS NOT NULL)";
}

// The aggregation computed with array functions over the values arrays; `distinct` is the Set of
// the values quorvel_a, in order.
std::string array_function_form(std::string_view open, std::string_view close,
                                std::string_view aggregation,
                                const std::vector<std::string>& values,
                                const std::string& distinct) {
  const std::string empty_is_null = "IF(CARDINALITY(quorvel_a) = 0, NULL, ";
  if (aggregation == "Set") {
    return let(open, close, "quorvel_a", values[0], empty_is_null + distinct + ")");
  }
  if (aggregation == "List") {
    return let(open, close, "quorvel_a", values[0], empty_is_null + "quorvel_a)");
  }
  if (aggregation == "Avg") {
    return let(open, close, "quorvel_a", non_nulls(values[0]),
               empty_is_null + "ARRAY_AVERAGE(quorvel_a))");
  }
  if (aggregation == "Agg+") {
    return let(open, close, "quorvel_a", non_nulls(values[0]),
               empty_is_null + "ARRAY_SUM(quorvel_a))");
  }
  if (aggregation == "Count") return "CARDINALITY(ARRAY_DISTINCT(" + non_nulls(values[0]) + "))";
  if (aggregation == "Max") return "ARRAY_MAX(" + non_nulls(values[0]) + ")";
  if (aggregation == "Min") return "ARRAY_MIN(" + non_nulls(values[0]) + ")";

  // Arrow forms: quorvel_a holds the args, quorvel_b the values. The positions of the key are
  // sorted by its elements, nulls last in either direction.
  const bool by_value = aggregation != "Array";
  const std::string key = by_value ? "quorvel_b" : "quorvel_a";
  const std::string first = aggregation == "ArgMax" ? ">" : "<";
  const std::string second = aggregation == "ArgMax" ? "<" : ">";
  const std::string at_i = "ELEMENT_AT(" + key + ", quorvel_i)";
  const std::string at_j = "ELEMENT_AT(" + key + ", quorvel_j)";
  const std::string sorted = "ARRAY_SORT(SEQUENCE(1, CARDINALITY(" + key +
                             ")), (quorvel_i, quorvel_j) -> IF(" + at_i + " IS NULL AND " + at_j +
                             " IS NULL, 0, IF(" + at_i + " IS NULL, 1, IF(" + at_j +
                             " IS NULL, -1, IF(" + at_i + " " + first + " " + at_j + ", -1, IF(" +
                             at_i + " " + second + " " + at_j + ", 1, 0))))))";
  const std::string pick =
      by_value ? "ELEMENT_AT(quorvel_a, ELEMENT_AT(" + sorted + ", 1))"
               : "TRANSFORM(" + sorted + ", quorvel_i -> ELEMENT_AT(quorvel_b, quorvel_i))";
  return let(open, close, "quorvel_a", values[0],
             let(open, close, "quorvel_b", values[1], empty_is_null + pick + ")"));
}

}  // namespace

std::expected<std::optional<std::string>, CompileError> ExprTranslator::combine_of_lists(
    const Json& combine) const {
  const dialects::ListCombineForm form = dialect().list_combine_form();
  if (form == dialects::ListCombineForm::Subquery) return std::nullopt;
  const std::shared_ptr<const NameSet> basis = basis_functions(dialect());
  std::optional<ListCombine> shape = read_list_combine(combine, vocabulary, *basis);
  if (!shape) return std::nullopt;

  // Each unnested variable is a lambda parameter.
  const std::size_t first_lambda = first_free_lambda(vocabulary);
  std::vector<std::string> lambdas;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 0; i < shape->unnestings.size(); ++i) {
    lambdas.push_back(std::string(kLambdaPrefix) + std::to_string(first_lambda + i));
    pairs.emplace_back(shape->unnestings[i].first, lambdas.back());
  }
  const ExprTranslator inner = scoped(pairs);

  std::vector<std::string> lists;
  for (const auto& [name, list] : shape->unnestings) {
    QUORVEL_TRY(auto text, inner.convert_to_sql_expecting(list, Type::any()));
    lists.push_back(std::move(text));
  }
  std::vector<std::string> conditions;
  for (const Json& condition : shape->conditions) {
    QUORVEL_TRY(auto text, inner.convert_to_sql_expecting(condition, Type::any()));
    conditions.push_back(std::move(text));
  }

  // Each unnested variable has its list's element type where the program leaves it unknown, so
  // that the aggregated values' types decide how they are compared.
  ExprTranslator typed = inner;
  for (const auto& [name, list] : shape->unnestings) {
    const Type type = typed.value_type(list);
    auto known = typed.variable_types.find(name);
    if (type.is_list() && (known == typed.variable_types.end() || known->second.is_any())) {
      typed.variable_types.insert_or_assign(name, type.element());
    }
  }

  const std::string empty = dialect().empty_array_literal();
  const std::size_t last = lists.size() - 1;
  std::vector<std::string> values;
  for (const Json* expression : shape->aggregated) {
    QUORVEL_TRY(auto element, inner.convert_to_sql_expecting(*expression, Type::any()));
    std::string array = "COALESCE(" + lists[last] + ", " + empty + ")";
    if (!conditions.empty()) {
      array = "FILTER(" + array + ", " + lambdas[last] + " -> " + join(conditions, " AND ") + ")";
    }
    std::string v = "TRANSFORM(" + array + ", " + lambdas[last] + " -> " + element + ")";
    for (std::size_t i = last; i-- > 0;) {
      v = "FLATTEN(TRANSFORM(COALESCE(" + lists[i] + ", " + empty + "), " + lambdas[i] + " -> " +
          v + "))";
    }
    values.push_back(std::move(v));
  }

  // A Set's distinct values go in the order of the values, records written out by their fields
  // in the order they are written.
  std::vector<std::string> set_keys;
  Type set_element = Type::any();
  if (shape->aggregation == "Set") {
    set_keys = translation::written_set_keys(typed, *shape->aggregated[0]);
    set_element = typed.value_type(*shape->aggregated[0]);
  }
  if (form == dialects::ListCombineForm::ArrayFunctions || is_arrow_form(shape->aggregation)) {
    // The arrow forms compare the values (Array the args) by their keys where the engine orders
    // them otherwise than the language.
    if (is_arrow_form(shape->aggregation) && values.size() == 2) {
      const std::size_t compared = shape->aggregation == "Array" ? 0 : 1;
      if (const std::optional<std::string> key =
              dialect().ordering_key("quorvel_o", typed.value_type(*shape->aggregated[compared]))) {
        values[compared] = "TRANSFORM(" + values[compared] + ", quorvel_o -> " + *key + ")";
      }
    }
    // The array's brackets around "%s".
    const std::string_view phrase = dialect().array_phrase();
    const std::size_t elements = phrase.find("%s");
    return array_function_form(
        phrase.substr(0, elements), phrase.substr(elements + 2), shape->aggregation, values,
        dialect().distinct_list("ARRAY_DISTINCT(quorvel_a)", set_element, set_keys));
  }

  // The engine's own aggregate function over the one values array, unnested as a table.
  const std::string column = "quorvel_c0";
  const std::string column_variable = column + " # array";
  Json::Array arguments;
  arguments.push_back(parser::make_record_field(Json(0), parser::make_var_expr(column_variable)));
  const Json call = parser::make_call(shape->aggregation, std::move(arguments));

  const std::pair<std::string, std::string> column_pair[] = {
      {column_variable, "quorvel_p." + column}};
  // A column of lists or records has their type, which decides how the aggregate compares them.
  ExprTranslator outer = scoped(column_pair);
  if (Type type = typed.value_type(*shape->aggregated[0]); type.is_list() || type.is_record()) {
    outer.variable_types.insert_or_assign(column_variable, std::move(type));
  }
  QUORVEL_TRY(auto aggregate, outer.convert_to_sql_expecting(call, Type::any()));
  // The aggregate orders the column's records as the engine keeps their fields: again by the
  // fields in the order they are written.
  if (!set_keys.empty()) aggregate = dialect().distinct_list(aggregate, set_element, set_keys);
  if (form == dialects::ListCombineForm::ExplodeValues) {
    return "(SELECT " + aggregate + " FROM LATERAL (SELECT explode(" + values[0] + ") AS " +
           column + ") AS quorvel_p)";
  }
  return "(SELECT " + aggregate + " FROM UNNEST(" + join(values, ", ") + ") AS quorvel_p(" +
         column + "))";
}

}  // namespace quorvel::compiler::expr_translate
