// The SELECT statement of one finalised rule: its output columns, the tables and unnested lists
// it reads, its conditions and its grouping, every expression written by one translator.
#include "compiler/rule_translate/select_statement.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler/dialects/dialects.h"
#include "compiler/dialects/indent.h"
#include "compiler/expr_translate/apply_template.h"
#include "compiler/expr_translate/task_machine.h"
#include "compiler/expr_translate/type_hints.h"
#include "compiler/rule_translate/expression_readers.h"
#include "compiler/rule_translate/rule_structure.h"
#include "parser/expression_builders.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/walk.h"
#include "support/text.h"
#include "support/try.h"

namespace quorvel::compiler::rule_translate {

using parser::Json;
using type_inference::Type;

namespace {

// An argument's expression: the value's "expression", else the value itself.
const Json& argument_expression(const Json& argument) {
  const Json& value = argument.at(keys::kValue);
  const Json* expression = value.find(keys::kExpression);
  return expression != nullptr ? *expression : value;
}

namespace equated_with_detail {

// Whether `expression` is the variable `name` itself.
bool is_variable(const Json& expression, std::string_view name) {
  if (!expression.is_object()) return false;
  const Json* variable = expression.find(keys::kVariable);
  if (variable == nullptr) return false;
  const Json* var_name = variable->find(keys::kVarName);
  return var_name != nullptr && var_name->as_var_name() == name;
}

// The variable itself, or the element it takes from its list: ValueOfUnnested(name).
bool stands_for(const Json& expression, std::string_view name) {
  if (is_variable(expression, name)) return true;
  if (!expression.is_object()) return false;
  const Json* call = expression.find(keys::kCall);
  if (call == nullptr || !call->is_object()) return false;
  const Json* predicate = call->find(keys::kPredicateName);
  if (predicate == nullptr || !predicate->is_str() || predicate->as_str() != "ValueOfUnnested") {
    return false;
  }
  const Json* record = call->find(keys::kRecord);
  if (record == nullptr) return false;
  const Json* fields = record->find(keys::kFieldValue);
  if (fields == nullptr || fields->as_array().empty()) return false;
  return is_variable(argument_expression(fields->as_array().front()), name);
}

// The type of what the first condition of one of `operators` that settles it sets against
// `variable`.
std::optional<Type> typed_by_condition(std::string_view variable, std::span<const Json> constraints,
                                       const expr_translate::ExprTranslator& translator,
                                       std::span<const std::string_view> operators) {
  for (const Json& condition : constraints) {
    const Json* call = condition.find(keys::kCall);
    if (call == nullptr || !call->is_object() || call->as_object().empty()) continue;
    const Json* predicate = call->find(keys::kPredicateName);
    if (predicate == nullptr || !predicate->is_str() ||
        std::ranges::find(operators, predicate->as_str()) == operators.end()) {
      continue;
    }
    const Json* record = call->find(keys::kRecord);
    if (record == nullptr) continue;
    const Json* fields = record->find(keys::kFieldValue);
    if (fields == nullptr) continue;
    const Json::Array& arguments = fields->as_array();
    if (arguments.size() != 2) continue;
    const Json& first = argument_expression(arguments[0]);
    const Json& second = argument_expression(arguments[1]);
    const Json* other = nullptr;
    if (stands_for(first, variable)) {
      other = &second;
    } else if (stands_for(second, variable)) {
      other = &first;
    } else {
      continue;
    }
    Type type = translator.value_type(*other);
    if (type == Type::any()) continue;
    return type;
  }
  return std::nullopt;
}

}  // namespace equated_with_detail

constexpr std::string_view kEquality[] = {"=="};
// The conditions that need their two sides of one type on PostgreSQL.
constexpr std::string_view kComparisons[] = {"==", "<", ">", "<=", ">=", "!="};

// The two sides of `condition` when it is a call of one of `operators` with two arguments.
std::optional<std::pair<const Json*, const Json*>> compared_sides(
    const Json& condition, std::span<const std::string_view> operators) {
  const Json* call = condition.find(keys::kCall);
  if (call == nullptr || !call->is_object()) return std::nullopt;
  const Json* predicate = call->find(keys::kPredicateName);
  if (predicate == nullptr || !predicate->is_str() ||
      std::ranges::find(operators, predicate->as_str()) == operators.end()) {
    return std::nullopt;
  }
  const Json* record = call->find(keys::kRecord);
  const Json* fields = record != nullptr ? record->find(keys::kFieldValue) : nullptr;
  if (fields == nullptr || fields->as_array().size() != 2) return std::nullopt;
  return std::pair{&argument_expression(fields->as_array()[0]),
                   &argument_expression(fields->as_array()[1])};
}

// The number or text a comparison sets against `variable`: an empty list of elements known
// only to be numbers or texts still needs one of the two on PostgreSQL.
std::optional<Type> compared_with(std::string_view variable, std::span<const Json> constraints,
                                  const expr_translate::ExprTranslator& translator) {
  static constexpr std::string_view kComparisons[] = {"<", ">", "<=", ">=", "!="};
  std::optional<Type> type =
      equated_with_detail::typed_by_condition(variable, constraints, translator, kComparisons);
  if (type && (type->kind() == Type::Kind::Number || type->kind() == Type::Kind::String)) {
    return type;
  }
  return std::nullopt;
}

// The argument of each Sum and Avg of the select list, an entangled one unwrapped.
std::vector<const Json*> summed_arguments(const RuleStructure& rule) {
  std::vector<const Json*> found;
  auto first_argument = [](const Json& expression, std::string_view name) -> const Json* {
    if (!expression.is_object()) return nullptr;
    const Json* call = expression.find(keys::kCall);
    if (call == nullptr || !call->is_object()) return nullptr;
    const Json* predicate = call->find(keys::kPredicateName);
    if (predicate == nullptr || !predicate->is_str() || predicate->as_str() != name) return nullptr;
    const Json* record = call->find(keys::kRecord);
    const Json* fields = record != nullptr ? record->find(keys::kFieldValue) : nullptr;
    if (fields == nullptr || fields->as_array().empty()) return nullptr;
    return &argument_expression(fields->as_array().front());
  };
  for (const auto& [_, expression] : rule.select) {
    for (std::string_view aggregate : {"Sum", "Avg"}) {
      const Json* argument = first_argument(expression, aggregate);
      if (argument == nullptr) continue;
      if (const Json* entangled = first_argument(*argument, "MagicalEntangle")) {
        argument = entangled;
      }
      found.push_back(argument);
    }
  }
  return found;
}

// A number where the rule sums or averages the element itself: an empty list of elements of
// no other known type still needs one on PostgreSQL.
std::optional<Type> summed_as_number(std::string_view variable, const RuleStructure& rule) {
  for (const Json* argument : summed_arguments(rule)) {
    if (equated_with_detail::stands_for(*argument, variable)) return Type::number();
  }
  return std::nullopt;
}

// The fields of a record element that the rule sums or averages, and whose type is not known
// otherwise, are numbers.
void note_summed_fields(std::string_view variable, const RuleStructure& rule, Type& element) {
  for (const Json* argument : summed_arguments(rule)) {
    const Json* subscript = argument->is_object() ? argument->find(keys::kSubscript) : nullptr;
    if (subscript == nullptr || !subscript->is_object()) continue;
    const Json* base = subscript->find(keys::kRecord);
    const Json* field = subscript->find(keys::kSubscript);
    if (base == nullptr || field == nullptr || !equated_with_detail::stands_for(*base, variable)) {
      continue;
    }
    // The field a subscript names: r.a is the symbol a.
    const Json* literal = field->is_object() ? field->find(keys::kLiteral) : nullptr;
    const Json* symbol =
        literal != nullptr && literal->is_object() ? literal->find(keys::kTheSymbol) : nullptr;
    const Json* text =
        symbol != nullptr && symbol->is_object() ? symbol->find(keys::kSymbol) : nullptr;
    if (text == nullptr || !text->is_str()) continue;
    const std::string* name = &text->as_str();
    const Type* known = element.field(*name);
    if (known == nullptr || known->is_any()) element.set_field(*name, Type::number());
  }
}

// The element type the rule itself tells for the list `variable` is unnested from; none when
// nothing does.
std::optional<Type> own_element_type(std::string_view variable, const RuleStructure& rule,
                                     const expr_translate::ExprTranslator& translator) {
  auto known = translator.variable_types.find(variable);
  if (known != translator.variable_types.end() && known->second != Type::any()) {
    return known->second;
  }
  if (auto equated = equated_with_detail::typed_by_condition(variable, rule.constraints, translator,
                                                             kEquality)) {
    return equated;
  }
  if (auto inferred = rule.inferred_element_types.find(variable);
      inferred != rule.inferred_element_types.end()) {
    // An empty list tells no type of its own, yet PostgreSQL needs one to unnest it.
    return inferred->second;
  }
  if (auto compared = compared_with(variable, rule.constraints, translator)) return compared;
  return summed_as_number(variable, rule);
}

// Whether a comparison among `constraints` sets the element of `one` against the element of
// `other`.
bool elements_compared(std::string_view one, std::string_view other,
                       std::span<const Json> constraints) {
  using equated_with_detail::stands_for;
  for (const Json& condition : constraints) {
    auto sides = compared_sides(condition, kComparisons);
    if (!sides) continue;
    const auto [first, second] = *sides;
    if ((stands_for(*first, one) && stands_for(*second, other)) ||
        (stands_for(*first, other) && stands_for(*second, one))) {
      return true;
    }
  }
  return false;
}

// The element type of each of the rule's unnested lists, in their order; none where nothing
// tells it. An element compared with another list's element and told no type of its own takes
// that one's: PostgreSQL compares only values of one type, and an inlined rule brings its lists,
// and their types, along.
std::vector<std::optional<Type>> unnested_element_types(
    const RuleStructure& rule, const expr_translate::ExprTranslator& translator) {
  std::vector<std::optional<Type>> told;
  told.reserve(rule.unnestings.size());
  for (const auto& [variable, _] : rule.unnestings) {
    told.push_back(own_element_type(variable, rule, translator));
  }
  // Each pass settles at least one more list or ends, so the passes are bounded by the count.
  for (bool settled_more = true; settled_more;) {
    settled_more = false;
    for (std::size_t one = 0; one < told.size(); ++one) {
      if (told[one]) continue;
      for (std::size_t other = 0; other < told.size(); ++other) {
        if (!told[other] || !elements_compared(rule.unnestings[one].first,
                                               rule.unnestings[other].first, rule.constraints)) {
          continue;
        }
        told[one] = told[other];
        settled_more = true;
        break;
      }
    }
  }
  return told;
}

// What a comparison sets against the element of `variable`, when it reads only columns of the
// rule's tables: those stand before every unnested list in FROM.
const Json* compared_table_value(std::string_view variable, const RuleStructure& rule) {
  using equated_with_detail::stands_for;
  for (const Json& condition : rule.constraints) {
    auto sides = compared_sides(condition, kComparisons);
    if (!sides) continue;
    const auto [first, second] = *sides;
    const Json* other = stands_for(*first, variable)    ? second
                        : stands_for(*second, variable) ? first
                                                        : nullptr;
    if (other == nullptr) continue;
    const bool of_tables = !parser::any_object(*other, [&](const Json& node) {
      if (node.contains(keys::kCombine)) return true;
      if (const Json* call_node = node.find(keys::kCall); call_node != nullptr) {
        const Json* name = call_node->is_object() ? call_node->find(keys::kPredicateName) : nullptr;
        if (name != nullptr && name->is_str() && name->as_str() == "ValueOfUnnested") return true;
      }
      const Json* used = node.find(keys::kVariable);
      const Json* used_name = used != nullptr ? used->find(keys::kVarName) : nullptr;
      return used_name != nullptr &&
             !rule.inv_vars_map.contains(std::string(used_name->as_var_name()));
    });
    if (of_tables) return other;
  }
  return nullptr;
}

// Whether `list` is written out as an empty list: `[]`, or the field of a record written out
// that holds `[]`.
bool written_empty(const Json& list) {
  const Json* at = &list;
  if (const Json* subscript = list.is_object() ? list.find(keys::kSubscript) : nullptr;
      subscript != nullptr && subscript->is_object()) {
    const Json* base = subscript->find(keys::kRecord);
    const Json* field = subscript->find(keys::kSubscript);
    if (base == nullptr || field == nullptr) return false;
    auto name = expr_translate::translation::constant_field_name(*field);
    if (!name) return false;
    at = expr_translate::translation::record_field_argument(*base, *name);
    if (at == nullptr) return false;
  }
  const Json* literal = at->is_object() ? at->find(keys::kLiteral) : nullptr;
  const Json* the_list =
      literal != nullptr && literal->is_object() ? literal->find(keys::kTheList) : nullptr;
  if (the_list == nullptr || !the_list->is_object()) return false;
  const Json* elements = the_list->find(keys::kElement);
  return elements == nullptr || elements->as_array().empty();
}

// Whether the elements of the list that `variable` takes its values from are unnested again.
bool unnested_again(std::string_view variable, const RuleStructure& rule) {
  for (const auto& [_, list] : rule.unnestings) {
    if (equated_with_detail::stands_for(list, variable)) return true;
  }
  return false;
}

// The SQL of the rule's `at`-th unnested list, whose elements are of the type `told` where
// something tells it, and whether they are records. A list of lists is refused where the engine
// holds none.
struct UnnestedList {
  std::string sql;
  bool of_records = false;
};
// Not inlined: `from_clause` stands on the path by which rules nest, whose frames it would grow.
[[gnu::noinline]] std::expected<UnnestedList, CompileError> unnested_list(
    const RuleStructure& rule, std::size_t at, std::optional<Type> told_element,
    expr_translate::ExprTranslator& translator, const dialects::Dialect& dialect) {
  const auto& [variable, list] = rule.unnestings[at];
  const bool told = told_element.has_value();
  Type element = std::move(told_element).value_or(Type::string());
  // Records and lists written in the list take the form of the table value the element is
  // compared with, part by part.
  if (const Json* other = compared_table_value(variable, rule)) {
    if (Type compared = translator.value_type(*other);
        compared.is_record() && (element.is_record() || !told)) {
      element = expr_translate::settled(told ? element : compared, compared);
    }
  }
  if (element.is_record()) note_summed_fields(variable, rule, element);
  const Type written = translator.value_type(list);
  if (!dialect.holds_lists_of_lists() && (element.is_list() || unnested_again(variable, rule) ||
                                          (written.is_list() && written.element().is_list()))) {
    return std::unexpected(CompileError(
        "Engine '" + std::string(dialect.name()) +
            "' cannot unnest a list of lists: its arrays of arrays are one array of more "
            "dimensions, whose elements are not lists. Hold each inner list in a record field "
            "instead.",
        rule.full_rule_text));
  }
  UnnestedList unnested{.sql = {}, .of_records = element.is_record()};
  QUORVEL_TRY(unnested.sql,
              translator.convert_to_sql_expecting(list, Type::list(std::move(element))));
  // An empty list of elements whose type is told by nothing, or by nothing a cast can name,
  // takes the type of the table value its element is compared with.
  if (const Json* other =
          dialect.empty_array_like("").has_value() ? compared_table_value(variable, rule) : nullptr;
      other != nullptr &&
      (unnested.sql == dialect.empty_array_literal() || (!told && written_empty(list)))) {
    if (auto other_sql = translator.convert_to_sql_expecting(*other, Type::any())) {
      if (auto typed = dialect.empty_array_like(*other_sql)) unnested.sql = std::move(*typed);
    }
  }
  return unnested;
}

// How many times `tree` reads `variable`, inside its combines too.
std::size_t reads_of(const Json& tree, std::string_view variable) {
  std::size_t reads = 0;
  for_each_mentioned_variable(tree, true, false, [&](std::string_view name) {
    if (name == variable) ++reads;
  });
  return reads;
}

// Whether `tree` calls SqlExpr: a user's own SQL, which may unnest a list of its own.
bool writes_own_sql(const Json& tree) {
  return parser::any_object(tree, [](const Json& node) {
    const Json* call = node.find(keys::kCall);
    const Json* name =
        call != nullptr && call->is_object() ? call->find(keys::kPredicateName) : nullptr;
    return name != nullptr && name->is_str() && name->as_str() == "SqlExpr";
  });
}

// Where the forms say `selected_unnest` (duckdb), the rule's list whose element the select list
// unnests (`Dialect::selected_unnest_phrase`, `unnest(list) AS column`) instead of a join in FROM.
// Each row of the FROM then gives a row per element of its list and none for a null or empty list,
// as the join with the list does, duplicate and null elements each a row; the list is read per
// row, as the join reads it. Only for a table's rule that reads a table (a rule of lists alone
// keeps its FROM) and one list alone (two unnested in one select list would pair their elements),
// whose element is read by one column alone, as it stands: a condition, another column, another
// list or a combine reading it needs the join's column. Not where the rule groups, aggregates or
// keeps one of each row (the select list is computed before GROUP BY and DISTINCT), orders its
// rows for lookups, is written as a membership test, a test for rows or a restricted table; not
// where another column is a user's own SQL (which may unnest in the select list too), nor where
// the list holds a combine, whose names the select list would draw before the FROM's tables. The
// element's column must read as the element itself, and records stay joined: both are checked
// where the column is written (`select_list`).
// Not inlined: `as_sql` calls it on the path by which rules nest.
[[gnu::noinline]] std::optional<std::size_t> selected_unnesting(const RuleStructure& rule,
                                                                const dialects::Dialect& dialect) {
  using equated_with_detail::is_variable;
  using equated_with_detail::stands_for;
  if (!dialect.forms().selected_unnest || !dialect.selected_unnest_phrase() ||
      rule.unnestings.size() != 1 || rule.tables.empty() || !rule.distinct_vars.empty() ||
      rule.distinct_denoted || !rule.aggregated_vars.empty() || rule.tests_existence ||
      rule.membership_key || rule.keys_from || !rule.restricted_tables.empty() ||
      !rule.lookup_order.empty() || !rule.filtered_unnestings.empty() ||
      !rule.vars_unification.empty() ||
      (rule.external_vocabulary && !rule.external_vocabulary->empty())) {
    return std::nullopt;
  }
  const auto& [variable, list] = rule.unnestings.front();
  if (parser::any_object(list, [](const Json& node) { return node.contains(keys::kCombine); })) {
    return std::nullopt;
  }
  std::size_t reads = reads_of(list, variable);
  std::size_t columns = 0;
  for (const auto& [column, expression] : rule.select) {
    if (column == "*") return std::nullopt;
    if (stands_for(expression, variable) && !is_variable(expression, variable)) {
      ++columns;
      continue;
    }
    if (writes_own_sql(expression)) return std::nullopt;
    reads += reads_of(expression, variable);
  }
  for (const Json& condition : rule.constraints) reads += reads_of(condition, variable);
  if (columns != 1 || reads != 0) return std::nullopt;
  return 0;
}

}  // namespace

std::optional<Type> equated_with(std::string_view variable, std::span<const Json> constraints,
                                 const expr_translate::ExprTranslator& translator) {
  return equated_with_detail::typed_by_condition(variable, constraints, translator, kEquality);
}

namespace {

// The columns of the tables the rule joins that each variable equals: its own column, and those
// of every variable that a chain of equations of the WHERE clause equates it with. The variables
// so equated share one set: a rule of k atoms equated pairwise would otherwise hold k sets of k.
void note_joined_columns(const RuleStructure& rule, expr_translate::JoinedColumns& columns) {
  std::map<std::string, std::set<expr_translate::JoinedColumn>, std::less<>> own;
  for (const auto& [variable, bound] : rule.inv_vars_map) {
    const auto& [alias, column] = bound;
    const std::string* predicate = rule.tables.find(alias);
    if (alias.empty() || column == "*" || predicate == nullptr) continue;
    own[variable].emplace(*predicate, alias, column);
  }
  // Each variable's representative among those equated with it (a union of disjoint sets).
  std::map<std::string, std::string, std::less<>> parent;
  auto find = [&](const std::string& variable) {
    std::string root = variable;
    for (auto up = parent.find(root); up != parent.end() && up->second != root;
         up = parent.find(root)) {
      root = up->second;
    }
    for (std::string at = variable; at != root;) {
      std::string& next = parent.find(at)->second;
      at = std::exchange(next, root);
    }
    return root;
  };
  for (const Json& condition : rule.constraints) {
    auto equated = equated_variables(condition);
    if (!equated) continue;
    parent.try_emplace(equated->first, equated->first);
    parent.try_emplace(equated->second, equated->second);
    const std::string left = find(equated->first);
    const std::string right = find(equated->second);
    if (left != right) parent.find(right)->second = left;
  }
  std::map<std::string, std::shared_ptr<std::set<expr_translate::JoinedColumn>>, std::less<>>
      shared;
  for (const auto& [variable, _] : parent) {
    auto& set = shared[find(variable)];
    if (set == nullptr) set = std::make_shared<std::set<expr_translate::JoinedColumn>>();
    if (auto found = own.find(variable); found != own.end()) {
      set->insert(found->second.begin(), found->second.end());
    }
    columns[variable] = set;
  }
  for (auto& [variable, set] : own) {
    if (!parent.contains(variable)) {
      columns[variable] = std::make_shared<std::set<expr_translate::JoinedColumn>>(std::move(set));
    }
  }
}

// How each variable bound to a column reads in SQL: the column of its table, or a whole row.
std::expected<expr_translate::Vocabulary, CompileError> column_vocabulary(
    const RuleStructure& rule, const dialects::Dialect& dialect) {
  expr_translate::Vocabulary vocabulary =
      rule.external_vocabulary.value_or(expr_translate::Vocabulary());
  for (const auto& [variable, bound] : rule.inv_vars_map) {
    const auto& [alias, column] = bound;
    std::string sql;
    if (alias.empty()) {
      sql = dialects::sql_column(column, dialect);
    } else if (column == "*") {
      auto except = rule.except_columns.find(variable);
      if (except != rule.except_columns.end()) {
        // The left-out columns are names from the program: quoted like any other column.
        std::string left_out;
        for (const std::string& name : except->second.second) {
          if (!left_out.empty()) left_out += ',';
          left_out += dialects::sql_column(name, dialect);
        }
        auto row = dialect.row_without_columns(alias, left_out);
        if (!row) {
          const std::string* predicate = rule.tables.find(alias);
          const std::string name = predicate != nullptr ? *predicate : alias;
          return std::unexpected(CompileError(
              "The rest of a row of '" + name + "' cannot leave out columns on " +
                  std::string(dialect.name()) + ": the columns of '" + name +
                  "' are not known to the program. Name the columns this rule reads instead.",
              rule.full_rule_text));
        }
        sql = std::move(*row);
      } else {
        sql = dialect.subscript(alias, "*", true);
      }
    } else {
      sql = alias + "." + dialects::sql_column(column, dialect);
    }
    vocabulary.insert_or_assign(variable, std::move(sql));
  }
  return vocabulary;
}

// The types the translator knows: the rule's own, the columns' the driver knows, and the
// elements' of lists whose type is known.
void note_variable_types(const RuleStructure& rule, expr_translate::SubqueryTranslator& subqueries,
                         expr_translate::ExprTranslator& translator) {
  translator.variable_types = rule.var_types;
  translator.unsettled_field_columns = rule.outer_unsettled_fields;
  for (const auto& [variable, bound] : rule.inv_vars_map) {
    const std::string* predicate = rule.tables.find(bound.first);
    if (predicate == nullptr) continue;
    if (auto type = subqueries.column_type(*predicate, bound.second)) {
      translator.variable_types.insert_or_assign(variable, std::move(*type));
    }
    if (subqueries.holds_unsettled_field(*predicate, bound.second)) {
      translator.unsettled_field_columns.insert(variable);
    }
  }
  for (const auto& [variable, list] : rule.unnestings) {
    Type type = translator.value_type(list);
    if (type.is_list() && type.element() != Type::any()) {
      translator.variable_types.insert_or_assign(variable, type.element());
    }
  }
}

// Whether group_by_clause writes a GROUP BY for the rule: a distinct rule with a column to group
// by (every distinct column where the engine groups by name). Each group then holds a row.
bool groups_rows(const RuleStructure& rule, const dialects::Dialect& dialect) {
  if (rule.distinct_vars.empty()) return false;
  if (dialect.group_by_spec_by() == dialects::GroupByMode::Names) return true;
  return std::ranges::any_of(
      rule.distinct_vars, [&rule](const std::string& name) { return rule.select.contains(name); });
}

// Whether `expression` is the sum of 1 (`+= 1`, `Sum= 1`), the count of a rule's rows.
bool sums_ones(const Json& expression) {
  const std::vector<Json>* fields = call_fields(expression, "Agg+", 1);
  if (fields == nullptr) fields = call_fields(expression, "Sum", 1);
  if (fields == nullptr) return false;
  const Json& argument = argument_expression(fields->front());
  const Json* literal = argument.is_object() ? argument.find(keys::kLiteral) : nullptr;
  const Json* number =
      literal != nullptr && literal->is_object() ? literal->find(keys::kTheNumber) : nullptr;
  const Json* text =
      number != nullptr && number->is_object() ? number->find(keys::kNumber) : nullptr;
  return text != nullptr && text->is_str() && text->as_str() == "1";
}

// The column `text` that returns the element of the list `selected` (`expression`) becomes the
// list unnested, where it reads as the element itself and the element is no record; else
// `selected` is cleared, and FROM joins the list. Not inlined: the select list is written on the
// path by which rules nest, whose frames it would grow.
[[gnu::noinline]] std::expected<void, CompileError> unnested_in_place(
    const RuleStructure& rule, const Json& expression, std::string& text,
    std::optional<std::size_t>& selected, expr_translate::ExprTranslator& translator,
    const dialects::Dialect& dialect) {
  QUORVEL_TRY(std::string element, translator.convert_to_sql_expecting(expression, Type::any()));
  std::optional<Type> told = std::move(unnested_element_types(rule, translator)[*selected]);
  if (text != element || (told && told->is_record())) {
    selected.reset();
    return {};
  }
  QUORVEL_TRY(UnnestedList list,
              unnested_list(rule, *selected, std::move(told), translator, dialect));
  if (list.of_records) {
    selected.reset();
    return {};
  }
  const std::string arguments[] = {std::move(list.sql)};
  text = expr_translate::apply_template(*dialect.selected_unnest_phrase(), arguments);
  return {};
}

// A record an aggregate or a combine makes has the field types its own rule knows; the column
// is of the types the whole program gives it, which its readers read it as: where the engine
// declares record types, the record is made again as the column's.
std::string as_column_record(const RuleStructure& rule, std::string_view column,
                             const Json& expression, const Type& type, std::string text,
                             expr_translate::SubqueryTranslator& subqueries,
                             const expr_translate::ExprTranslator& translator,
                             const dialects::Dialect& dialect) {
  // A list is left as it is: an aggregate's list could only be made again in a FROM clause,
  // where an aggregate cannot stand.
  if (!dialect.declares_record_types() || !type.is_record() || type.fields().empty() ||
      text == "null") {
    return text;
  }
  if (expression.contains(keys::kRecord) || expression.contains(keys::kLiteral)) return text;
  if (translator.value_type(expression).is_same_value(type)) return text;
  // Declares the column's record type.
  if (!subqueries.column_psql_type(rule.this_predicate_name, column)) return text;
  return dialect.unsettled_value(text, type).value_or(std::move(text));
}

// "SELECT" and one item per output column; the element of the list `selected` unnested in place
// where its column reads as the element itself and the element is no record (else `selected` is
// cleared, and FROM joins the list). Not inlined, nor is `from_clause`: rules nest through the
// FROM's tables, and each level of that nesting would carry both frames in the caller's.
[[gnu::noinline]] std::expected<std::string, CompileError> select_list(
    const RuleStructure& rule, expr_translate::SubqueryTranslator& subqueries,
    expr_translate::ExprTranslator& translator, const dialects::Dialect& dialect,
    std::optional<std::size_t>& selected) {
  std::vector<std::string> select_items;
  // A group holds a row, so its Sum(1) is COUNT(*) (the form counted_rows), which the engines
  // count without adding up (DuckDB's SUM over a group takes twice its time); over no rows at all
  // SUM(1) is null where COUNT(*) is 0, so a rule without GROUP BY keeps SUM. Both are whole
  // numbers.
  const bool grouped = dialect.forms().counted_rows && groups_rows(rule, dialect);
  for (const auto& [column, expression] : rule.select) {
    if (grouped && sums_ones(expression)) {
      select_items.push_back("COUNT(*) AS " + dialects::sql_column(column, dialect));
      continue;
    }
    Type expected = subqueries.column_type(rule.this_predicate_name, column).value_or(Type::any());
    QUORVEL_TRY(std::string text, translator.convert_column_value(expression, expected));
    text = as_column_record(rule, column, expression, expected, std::move(text), subqueries,
                            translator, dialect);
    if (selected && equated_with_detail::stands_for(expression, rule.unnestings[*selected].first)) {
      QUORVEL_RETURN_IF_ERROR(
          unnested_in_place(rule, expression, text, selected, translator, dialect));
    }
    // A null or an empty list alone says nothing of its type: the column's is written out, so
    // that the rows of every rule of the predicate have one.
    if (text == "null" || text == dialect.empty_array_literal()) {
      if (auto psql_type = subqueries.column_psql_type(rule.this_predicate_name, column);
          psql_type && (text == "null" || psql_type->ends_with("[]"))) {
        text = "CAST(" + text + " AS " + *psql_type + ")";
      }
    }
    if (column == "*" || (text.size() >= 2 && text.ends_with(".*"))) {
      select_items.push_back(std::move(text));
    } else {
      select_items.push_back(text + " AS " + dialects::sql_column(column, dialect));
    }
  }
  std::string sql = "SELECT\n";
  for (std::size_t i = 0; i < select_items.size(); ++i) {
    if (i > 0) sql += ",\n";
    sql += "  " + select_items[i];
  }
  return sql;
}

// "\nFROM\n" and the tables, then the unnested lists, each list after the tables its elements
// may read, but for the one the select list unnests (`selected`); a rule that reads neither reads
// one row.
// A grouped combine's join hangs on the table its keys are columns of: it may read that table's
// columns on every engine, where a join after the whole list could not read the list's tables.
[[gnu::noinline]] std::expected<std::string, CompileError> from_clause(
    const RuleStructure& rule, expr_translate::SubqueryTranslator& subqueries,
    expr_translate::ExprTranslator& translator, const dialects::Dialect& dialect,
    const expr_translate::KeyedJoins& joins, std::optional<std::size_t> selected) {
  std::vector<std::string> from_items;
  for (const auto& [alias, predicate] : rule.tables) {
    auto restriction = rule.restricted_tables.find(alias);
    QUORVEL_TRY(std::string table,
                restriction == rule.restricted_tables.end()
                    ? subqueries.translate_table(predicate)
                    : subqueries.translate_restricted_table(predicate, restriction->second));
    std::string item = table == alias ? alias : table + " AS " + alias;
    for (const auto& [anchor, join] : joins.joins) {
      if (anchor == alias) item += "\n" + join;
    }
    from_items.push_back(std::move(item));
  }
  if (rule.keys_from) from_items.push_back(*rule.keys_from);
  // The filtered lists at the end stay there, joined so that the engine keeps them inside the
  // tables (`QueryForms::innermost_lists`); one that a later list reads keeps its place.
  std::size_t innermost_from = rule.unnestings.size();
  const std::optional<std::string_view> innermost_phrase = dialect.innermost_unnest_phrase();
  if (dialect.forms().innermost_lists && innermost_phrase && !from_items.empty()) {
    while (innermost_from > 0 &&
           std::ranges::find(rule.filtered_unnestings, rule.unnestings[innermost_from - 1].first) !=
               rule.filtered_unnestings.end()) {
      --innermost_from;
    }
  }
  std::vector<std::string> innermost_items;
  std::vector<std::optional<Type>> elements = unnested_element_types(rule, translator);
  for (std::size_t at = 0; at < rule.unnestings.size(); ++at) {
    if (at == selected) continue;
    QUORVEL_TRY(UnnestedList list,
                unnested_list(rule, at, std::move(elements[at]), translator, dialect));
    std::string_view phrase = at >= innermost_from ? *innermost_phrase
                              : list.of_records    ? dialect.unnest_records_phrase()
                                                   : dialect.unnest_phrase();
    // The alias must read as the vocabulary writes the variable. One scan: a list holding
    // the text "{1}" keeps it.
    const std::string arguments[] = {std::move(list.sql),
                                     dialects::sql_column(rule.unnestings[at].first, dialect)};
    (at < innermost_from ? from_items : innermost_items)
        .push_back(expr_translate::apply_template(phrase, arguments));
  }
  if (from_items.empty()) from_items.emplace_back("(SELECT 'singleton' as s) as unused_singleton");
  std::string items = support::join(from_items, ", ");
  for (const std::string& item : innermost_items) items += " " + item;
  return "\nFROM\n" + dialects::indent2(items, dialect, dialects::LineCut::Trimmed);
}

// The SQL of the rule's conditions, a "~" call left out.
std::expected<std::vector<std::string>, CompileError> where_conditions(
    const RuleStructure& rule, expr_translate::ExprTranslator& translator) {
  std::vector<std::string> conditions;
  for (const Json& condition : rule.constraints) {
    if (const Json* call = condition.find(keys::kCall);
        call != nullptr && call->at(keys::kPredicateName).as_str() == "~") {
      continue;
    }
    QUORVEL_TRY(std::string text, translator.convert_to_sql_expecting(condition, Type::any()));
    conditions.push_back(std::move(text));
  }
  return conditions;
}

// The most conditions joined by AND in a row where the engine builds them into a tree as deep as
// their count (SQLite, whose trees are at most 1,000 deep): more are written in parenthesised
// groups of this many, and groups of groups, a tree as deep as a group's size and their count,
// whose parentheses hold three symbols of SQLite's parser stack for each level of groups.
constexpr std::size_t kConditionsInARow = 100;

// "\nWHERE\n" and the conditions joined by AND; empty when there are none.
std::string where_clause(std::span<const std::string> conditions,
                         const dialects::Dialect& dialect) {
  if (conditions.empty()) return std::string();
  std::vector<std::string> indented;
  for (const std::string& condition : conditions) {
    indented.push_back(dialects::indent2(condition, dialect));
  }
  if (dialect.limits().expression_depth != 0) {
    while (indented.size() > kConditionsInARow) {
      std::vector<std::string> groups;
      for (std::size_t at = 0; at < indented.size(); at += kConditionsInARow) {
        const std::size_t end = std::min(indented.size(), at + kConditionsInARow);
        groups.push_back("(" + support::join(std::span(indented).subspan(at, end - at), " AND\n") +
                         ")");
      }
      indented = std::move(groups);
    }
  }
  return "\nWHERE\n" + support::join(indented, " AND\n");
}

// The table column a grouped output column reads as it is; none for any other expression.
const TableColumn* grouped_column(const RuleStructure& rule, std::string_view name) {
  const Json* expression = rule.select.find(std::string(name));
  const std::optional<std::string> variable =
      expression != nullptr ? extract_var_name(*expression) : std::nullopt;
  const TableColumn* bound = variable ? rule.inv_vars_map.find(*variable) : nullptr;
  return bound != nullptr && !bound->first.empty() && bound->second != "*" &&
                 rule.tables.contains(bound->first)
             ? bound
             : nullptr;
}

// Where the forms say `sorted_groups` (SQLite), the first grouped column of a table that a
// condition of its own filters by a column it does not group by. An index of the grouped columns
// would give the table's rows in group order, each read from the table to be tested, most to be
// dropped; a scan reads each page once and sorts only the rows kept. At TPC-H scale 0.1 the sort
// took a tenth of the index's time where the index's order is not the table's, and 0.8 where it
// is (lines by order key). Without such a filter every row is read and kept either way, and the
// index wins where the table is stored in its order (1.5x): the engine's choice stands there.
// `+column` is no column to an index, so the grouping sorts. It groups as the column does (its
// value and collation; grouping applies no affinity), and SQLite gives the select item, the
// column, from the row it gives any column of the group from: the first, or that of a lone
// MAX()/MIN().
std::optional<std::string> unordered_group_column(const RuleStructure& rule,
                                                  const dialects::Dialect& dialect) {
  if (!dialect.forms().sorted_groups) return std::nullopt;
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> grouped;
  std::vector<std::pair<std::string, std::string>> order;  // grouped name, alias
  for (const std::string& name : rule.distinct_vars) {
    if (const TableColumn* bound = grouped_column(rule, name)) {
      grouped[bound->first].insert(bound->second);
      order.emplace_back(name, bound->first);
    }
  }
  if (grouped.empty()) return std::nullopt;
  std::set<std::string, std::less<>> filtered;
  for (const Json& condition : rule.constraints) {
    const std::string* alias = nullptr;
    bool other = false;
    bool beyond = false;
    for_each_mentioned_variable(condition, true, false, [&](std::string_view name) {
      const TableColumn* column = rule.inv_vars_map.find(std::string(name));
      if (column == nullptr || (alias != nullptr && *alias != column->first)) {
        other = true;
        return;
      }
      alias = &column->first;
      auto columns = grouped.find(column->first);
      beyond = beyond || (columns != grouped.end() && !columns->second.contains(column->second));
    });
    if (alias != nullptr && !other && beyond) filtered.insert(*alias);
  }
  for (const auto& [name, alias] : order) {
    if (filtered.contains(alias)) return name;
  }
  return std::nullopt;
}

// "\nGROUP BY " and the distinct columns, by name, by position or by expression as the engine
// wants; empty for a rule that is not distinct.
std::expected<std::string, CompileError> group_by_clause(const RuleStructure& rule,
                                                         expr_translate::ExprTranslator& translator,
                                                         const dialects::Dialect& dialect) {
  if (rule.distinct_vars.empty()) return std::string();
  std::vector<std::string> grouped;
  const dialects::GroupByMode mode = dialect.group_by_spec_by();
  const std::optional<std::string> sorted = mode == dialects::GroupByMode::Expressions
                                                ? unordered_group_column(rule, dialect)
                                                : std::nullopt;
  for (const std::string& name : rule.distinct_vars) {
    // A rest whose columns the program does not know is a whole row, which only some engines
    // group by: elsewhere the grouping would miss its columns or be refused.
    if (const Json* expression = rule.select.find(name);
        expression != nullptr && !dialect.groups_by_whole_row()) {
      if (auto variable = extract_var_name(*expression)) {
        const TableColumn* bound = rule.inv_vars_map.find(*variable);
        if (bound != nullptr && bound->second == "*") {
          const std::string* predicate = rule.tables.find(bound->first);
          const std::string table = predicate != nullptr ? *predicate : bound->first;
          return std::unexpected(CompileError(
              "A distinct rule groups by the rest of a row of '" + table + "' on " +
                  std::string(dialect.name()) + ", and the columns of '" + table +
                  "' are not known to the program. Name the columns this rule reads instead.",
              rule.full_rule_text));
        }
      }
    }
    if (mode == dialects::GroupByMode::Names) {
      grouped.push_back(dialects::sql_column(name, dialect));
      continue;
    }
    std::size_t position = 0;
    while (position < rule.select.size() && rule.select.key_at(position) != name) ++position;
    if (position == rule.select.size()) continue;  // no output column: nothing to group by
    // A combine written again would get fresh aliases, and an engine then sees another
    // expression than the select item's: a combine is grouped by its position.
    const bool holds_combine =
        parser::any_object(rule.select.value_at(position),
                           [](const Json& node) { return node.contains(keys::kCombine); });
    if (mode == dialects::GroupByMode::Positions || holds_combine) {
      grouped.push_back(std::to_string(position + 1));
    } else if (auto text = translator.convert_to_sql_for_group_by(rule.select.value_at(position))) {
      if (sorted == name) {
        *text = text->find(' ') == std::string::npos ? "+" + *text : "+(" + *text + ")";
      }
      grouped.push_back(std::move(*text));
    }
  }
  if (grouped.empty()) return std::string();
  return "\nGROUP BY " + support::join(grouped, ", ");
}

// The name of a variable expression; nullptr for any other.
const std::string* variable_name_of(const Json& expression) {
  if (!expression.is_object()) return nullptr;
  const Json* variable = expression.find(keys::kVariable);
  if (variable == nullptr || !variable->is_object()) return nullptr;
  const Json* name = variable->find(keys::kVarName);
  return name != nullptr && name->is_str() ? &name->as_str() : nullptr;
}

// The fields or elements of a record or list literal; nullptr for any other expression.
const Json::Array* parts_of(const Json& expression, bool& is_list) {
  if (!expression.is_object()) return nullptr;
  const Json* record = expression.find(keys::kRecord);
  const Json* literal = expression.find(keys::kLiteral);
  if (literal != nullptr && literal->is_object()) {
    if (const Json* list = literal->find(keys::kTheList); list != nullptr && list->is_object()) {
      const Json* elements = list->find(keys::kElement);
      is_list = true;
      return elements != nullptr && elements->is_array() ? &elements->as_array() : nullptr;
    }
    if (record == nullptr) record = literal->find(keys::kTheRecord);
  }
  if (record == nullptr || !record->is_object()) return nullptr;
  const Json* fields = record->find(keys::kFieldValue);
  is_list = false;
  return fields != nullptr && fields->is_array() ? &fields->as_array() : nullptr;
}

// Adds to `found` the variables that stand inside a list literal of a pattern: a side of an
// equation of the rule, taken apart through record and list literals only. Then adds every
// variable equated with one of those (an inlined rule's variable equals its reader's).
void note_list_pattern_variables(const RuleStructure& rule, expr_translate::NameSet& found) {
  std::vector<std::pair<const Json*, const Json*>> equations;
  for (const auto& [left, right] : rule.vars_unification) equations.emplace_back(&left, &right);
  for (const Json& constraint : rule.constraints) {
    const Json* call = constraint.is_object() ? constraint.find(keys::kCall) : nullptr;
    if (call == nullptr || !call->is_object()) continue;
    const Json* name = call->find(keys::kPredicateName);
    if (name == nullptr || !name->is_str() || name->as_str() != "==") continue;
    std::vector<const Json*> sides;
    for (const Json& entry : call->at(keys::kRecord).at(keys::kFieldValue).as_array()) {
      sides.push_back(&expr_translate::translation::argument_of(entry));
    }
    if (sides.size() == 2) equations.emplace_back(sides[0], sides[1]);
  }
  std::vector<std::pair<std::string, std::string>> equal;
  std::vector<std::pair<const Json*, bool>> work;
  for (const auto& [left, right] : equations) {
    const std::string* a = variable_name_of(*left);
    const std::string* b = variable_name_of(*right);
    if (a != nullptr && b != nullptr) equal.emplace_back(*a, *b);
    work.emplace_back(left, false);
    work.emplace_back(right, false);
  }
  while (!work.empty()) {
    auto [expression, in_list] = work.back();
    work.pop_back();
    if (const std::string* name = variable_name_of(*expression)) {
      if (in_list) found.emplace(*name);
      continue;
    }
    bool is_list = false;
    const Json::Array* parts = parts_of(*expression, is_list);
    if (parts == nullptr) continue;
    for (const Json& part : *parts) {
      const Json* value = &part;
      if (!is_list) {
        if (!part.is_object() || !part.contains(keys::kValue)) continue;
        value = &expr_translate::translation::argument_of(part);
      }
      work.emplace_back(value, in_list || is_list);
    }
  }
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [a, b] : equal) {
      if (found.contains(a) != found.contains(b)) {
        found.emplace(found.contains(a) ? b : a);
        grew = true;
      }
    }
  }
}

// Whether `condition` keeps the rows of the values it names: an expression equal to a literal or
// in a list of literals. A comparison or a pattern may keep most of a table's rows (TPC-H Q20's
// lines of one year of seven).
bool keeps_named_values(const Json& condition) {
  if (const auto sides = equality_sides(condition)) {
    return !has_variable_deep(*sides->first) || !has_variable_deep(*sides->second);
  }
  const std::vector<Json>* fields = call_fields(condition, "in", 2);
  return fields != nullptr && !has_variable_deep((*fields)[1]);
}

// The tables that a condition of the rule reads with nothing else but literals: filters of their
// rows (a literal column, a test of rows of its own), which likely keep few of their keys. One
// walk of each condition, not one for each table: a rule may join a thousand. `named_values`
// counts only the conditions that keep the values they name (`keeps_named_values`), and no test
// of rows: a test's own form asks about the others.
std::set<std::string, std::less<>> filtered_alone(const RuleStructure& rule,
                                                  bool named_values = false) {
  std::set<std::string, std::less<>> filtered;
  for (const Json& condition : rule.constraints) {
    if (named_values && (holds_subquery(condition) || !keeps_named_values(condition))) continue;
    const std::string* read = nullptr;
    bool other = false;
    for_each_mentioned_variable(condition, true, false, [&](std::string_view name) {
      const TableColumn* column = rule.inv_vars_map.find(std::string(name));
      if (column == nullptr || (read != nullptr && *read != column->first)) {
        other = true;
      } else {
        read = &column->first;
      }
    });
    if (read != nullptr && !other) filtered.insert(*read);
  }
  return filtered;
}

// Whether `expression`, outside its combines, reads a variable of the enclosing rule that the
// rule does not bind itself.
bool reads_outer_variable(const RuleStructure& rule, const Json& expression) {
  if (!rule.external_vocabulary) return false;
  bool found = false;
  for_each_mentioned_variable(expression, false, false, [&](std::string_view name) {
    found = found || (rule.external_vocabulary->contains(name) &&
                      !rule.inv_vars_map.contains(std::string(name)));
  });
  return found;
}

// The arguments of an aggregation call that read variables: each argument, or each field of an
// argument that is a record written out (ArgMax{a -> v} takes {arg: a, value: v}) or an arrow,
// which the aggregation takes apart.
std::vector<Json*> aggregated_arguments(Json& aggregation) {
  std::vector<Json*> found;
  auto fields_of = [](Json* record) -> Json::Array* {
    Json* fields = record != nullptr ? record->find_mut(keys::kFieldValue) : nullptr;
    return fields != nullptr && fields->is_array() ? &fields->as_array_mut() : nullptr;
  };
  auto arguments_of = [&fields_of](Json& expression) -> Json::Array* {
    Json* call = expression.is_object() ? expression.find_mut(keys::kCall) : nullptr;
    return fields_of(call != nullptr && call->is_object() ? call->find_mut(keys::kRecord)
                                                          : nullptr);
  };
  auto expression_of = [](Json& argument) -> Json& {
    Json& value = argument.at_mut(keys::kValue);
    Json* expression = value.find_mut(keys::kExpression);
    return expression != nullptr ? *expression : value;
  };
  Json::Array* arguments = arguments_of(aggregation);
  if (arguments == nullptr) return found;
  for (Json& argument : *arguments) {
    Json& expression = expression_of(argument);
    const Json* call = expression.find(keys::kCall);
    const Json* name =
        call != nullptr && call->is_object() ? call->find(keys::kPredicateName) : nullptr;
    Json::Array* operands = nullptr;
    if (name != nullptr && name->is_str() && name->as_str() == "->") {
      operands = arguments_of(expression);
    } else if (expression.is_object()) {
      operands = fields_of(expression.find_mut(keys::kRecord));
    }
    if (operands == nullptr) {
      if (has_variable_deep(expression)) found.push_back(&expression);
      continue;
    }
    for (Json& operand : *operands) {
      Json& operand_expression = expression_of(operand);
      if (has_variable_deep(operand_expression)) found.push_back(&operand_expression);
    }
  }
  return found;
}

// Whether a combine inside `expression` reads a variable of the query around the rule that the
// rule does not bind itself.
bool reads_outer_inside_combines(const RuleStructure& rule, const Json& expression) {
  bool found = false;
  parser::walk(expression, [&](const Json& node, std::string_view key) {
    if (found) return parser::Walk::Stop;
    if (key != keys::kCombine) return parser::Walk::Descend;
    for_each_mentioned_variable(node, true, false, [&](std::string_view name) {
      found = found || (rule.external_vocabulary->contains(name) &&
                        !rule.inv_vars_map.contains(std::string(name)));
    });
    return parser::Walk::Prune;
  });
  return found;
}

// The columns of `inner` (the aggregated arguments) computed over a query of the rule's own tables
// and conditions that holds every variable the arguments read, combines inside them included.
std::expected<std::string, CompileError> carried_arguments(
    const RuleStructure& inner, const expr_translate::ExprTranslator& own,
    expr_translate::SubqueryTranslator& subqueries, const dialects::Dialect& dialect,
    const expr_translate::FlagValues& flags) {
  RuleStructure carrier = inner;
  carrier.select = {};
  expr_translate::Vocabulary columns;
  expr_translate::VariableTypes types;
  for (const auto& [name, expression] : inner.select) {
    for_each_mentioned_variable(expression, true, false, [&](std::string_view variable) {
      std::string key(variable);
      if (!own.vocabulary.contains(key) || columns.contains(key)) return;
      std::string column = "quorvel_v" + std::to_string(columns.size());
      Json read = parser::make_var_expr(key);
      types.insert_or_assign(key, own.value_type(read));
      carrier.select.insert_or_assign(column, std::move(read));
      columns.insert_or_assign(key, "quorvel_r." + column);
    });
  }
  QUORVEL_TRY(std::string carrier_sql, carrier.as_sql(subqueries, dialect, flags));
  expr_translate::ExprTranslator translator(std::move(columns), dialect, flags);
  translator.subquery_translator = &subqueries;
  translator.variable_types = std::move(types);
  std::string sql = "SELECT\n";
  bool first = true;
  for (const auto& [name, expression] : inner.select) {
    QUORVEL_TRY(std::string text, translator.convert_to_sql_expecting(expression, Type::any()));
    sql += (first ? "  " : ",\n  ") + text + " AS " + name;
    first = false;
  }
  return sql + "\nFROM\n" +
         dialects::indent2("(" + carrier_sql + ") AS quorvel_r", dialect,
                           dialects::LineCut::Trimmed);
}

// A combine whose aggregation reads the enclosing query's columns, on an engine whose aggregates
// cannot: the aggregation's arguments become the columns of a subquery over the rule's own tables
// and conditions, where the enclosing query's columns may stand, and the aggregation reads those
// columns. None when the rule needs no such subquery.
std::optional<std::expected<std::string, CompileError>> aggregated_over_own_columns(
    const RuleStructure& rule, expr_translate::SubqueryTranslator& subqueries,
    const dialects::Dialect& dialect, const expr_translate::FlagValues& flags) {
  if (dialect.aggregates_outer_references() || !rule.external_vocabulary ||
      rule.external_vocabulary->empty() || rule.select.empty() ||
      rule.aggregated_vars.size() != rule.select.size()) {
    return std::nullopt;
  }
  RuleStructure outer;
  outer.this_predicate_name = rule.this_predicate_name;
  RuleStructure inner = rule;
  inner.select = {};
  inner.aggregated_vars.clear();
  inner.distinct_vars.clear();
  bool reads_outer = false;
  for (const auto& [column, expression] : rule.select) {
    Json aggregation = expression;
    for (Json* argument : aggregated_arguments(aggregation)) {
      reads_outer = reads_outer || reads_outer_variable(rule, *argument) ||
                    reads_outer_inside_combines(rule, *argument);
      std::string name = "quorvel_c" + std::to_string(inner.select.size());
      inner.select.insert_or_assign(name, std::move(*argument));
      *argument = parser::make_var_expr(name);
    }
    outer.select.insert_or_assign(column, std::move(aggregation));
  }
  if (!reads_outer) return std::nullopt;

  // The columns keep the types their expressions have over the rule's own tables.
  auto vocabulary = column_vocabulary(rule, dialect);
  if (!vocabulary) return std::unexpected(std::move(vocabulary.error()));
  expr_translate::ExprTranslator own(std::move(*vocabulary), dialect, flags);
  own.subquery_translator = &subqueries;
  note_variable_types(rule, subqueries, own);
  expr_translate::Vocabulary columns;
  expr_translate::VariableTypes types;
  for (const auto& [name, expression] : inner.select) {
    columns.insert_or_assign(name, "quorvel_p." + name);
    types.insert_or_assign(name, own.value_type(expression));
  }

  // A combine inside an argument that reads the enclosing query would reach two queries out,
  // which Spark cannot resolve: the variables the arguments read become the columns of a query
  // of their own first, and the arguments are computed over its rows, one query out.
  bool carried = std::ranges::any_of(inner.select, [&](const auto& column) {
    return reads_outer_inside_combines(rule, column.second);
  });
  std::expected<std::string, CompileError> inner_sql =
      carried ? carried_arguments(inner, own, subqueries, dialect, flags)
              : inner.as_sql(subqueries, dialect, flags);
  if (!inner_sql) return std::unexpected(std::move(inner_sql.error()));
  expr_translate::ExprTranslator translator(std::move(columns), dialect, flags);
  translator.subquery_translator = &subqueries;
  translator.variable_types = std::move(types);
  std::optional<std::size_t> none;
  auto sql = select_list(outer, subqueries, translator, dialect, none);
  if (!sql) return std::unexpected(std::move(sql.error()));
  return *sql + "\nFROM\n" +
         dialects::indent2("(" + *inner_sql + ") AS quorvel_p", dialect,
                           dialects::LineCut::Trimmed);
}

// Among the variables that have no value, outside combines, the first that no equation could
// give one: `z` rather than `x` in `x == y + z`. None when an equation stands beside each.
std::optional<std::string> variable_without_source(const RuleStructure& rule,
                                                   const expr_translate::Vocabulary& vocabulary) {
  NameSet given;
  for (const Json& constraint : rule.constraints) {
    const Json* call = constraint.find(keys::kCall);
    if (call == nullptr || call->at(keys::kPredicateName).as_str() != "==") continue;
    for (const Json& side : parser::field_entries(*call)) {
      const Json& value = side.at(keys::kValue);
      const Json* expression = value.find(keys::kExpression);
      if (auto name = extract_var_name(expression != nullptr ? *expression : value)) {
        given.insert(std::move(*name));
      }
    }
  }
  std::optional<std::string> found;
  auto look = [&](const Json& tree) {
    if (found) return;
    for_each_mentioned_variable(tree, false, false, [&](std::string_view name) {
      if (!found && !vocabulary.contains(name) && !given.contains(name)) found = std::string(name);
    });
  };
  for (const auto& [column, expression] : rule.select) look(expression);
  for (const auto& [variable, list] : rule.unnestings) look(list);
  for (const Json& constraint : rule.constraints) look(constraint);
  return found;
}

// Whether a combine inside this combine reads a variable of the query around this one, on an
// engine whose subqueries see only the query right around them (Spark cannot resolve such a
// column).
bool read_two_levels_out(const RuleStructure& rule, const dialects::Dialect& dialect) {
  if (dialect.aggregates_outer_references() || !rule.external_vocabulary ||
      rule.external_vocabulary->empty()) {
    return false;
  }
  auto reads = [&rule](const Json& tree) { return reads_outer_inside_combines(rule, tree); };
  return std::ranges::any_of(rule.select,
                             [&](const auto& column) { return reads(column.second); }) ||
         std::ranges::any_of(rule.constraints, reads);
}

// An internal variable left unbound takes, for the messages, the name of a variable the user
// wrote that its equation waits for: `ArgMax{1 -> z}` with z unbound leaves the argument of the
// library's ArgMax equal to a record of z, and the message names z.
// The names are those of passes over the equations in order until one names nothing. After the
// first, an equation is read again only where a variable it mentions was named since, at its
// place in the pass that would read it next: a chain of equations written against its order
// names one variable a pass, and a pass over every equation each time costs the chain's square.
void name_internal_variables_by_their_equations(const RuleStructure& rule,
                                                expr_translate::ExprTranslator& translator) {
  auto& names = translator.user_variable_names;
  auto user_name = [&](std::string_view variable) -> std::optional<std::string> {
    if (translator.vocabulary.contains(variable)) return std::nullopt;
    if (auto found = names.find(variable); found != names.end()) return found->second;
    if (!is_internal_variable(variable)) return std::string(variable);
    return std::nullopt;
  };
  // The internal variable without a name yet that side `one` of an equation is.
  auto unnamed = [&](const Json& one) -> std::optional<std::string> {
    std::optional<std::string> variable = extract_var_name(one);
    if (!variable || !is_internal_variable(*variable) ||
        translator.vocabulary.contains(*variable) || names.contains(*variable)) {
      return std::nullopt;
    }
    return variable;
  };
  // Reads equation `at`, calling `named` with each variable it names.
  auto read = [&](std::size_t at, auto&& named) {
    auto sides = equality_sides(rule.constraints[at]);
    if (!sides) return;
    for (auto [one, other] : {*sides, std::pair(sides->second, sides->first)}) {
      std::optional<std::string> variable = unnamed(*one);
      if (!variable) continue;
      std::optional<std::string> found;
      for_each_mentioned_variable(*other, /*enter_combines=*/false, /*skip_root_variable=*/false,
                                  [&](std::string_view name) {
                                    if (!found) found = user_name(name);
                                  });
      if (found) {
        named(*variable);
        names.emplace(std::move(*variable), std::move(*found));
      }
    }
  };
  std::vector<std::pair<std::string, std::size_t>> first_pass;  // each name given and where
  for (std::size_t at = 0; at < rule.constraints.size(); ++at) {
    read(at, [&](const std::string& variable) { first_pass.emplace_back(variable, at); });
  }
  if (first_pass.empty()) return;
  // The equations that may still name a variable, by the variables they mention.
  std::unordered_map<std::string_view, std::vector<std::size_t>> readers;
  for (std::size_t at = 0; at < rule.constraints.size(); ++at) {
    auto sides = equality_sides(rule.constraints[at]);
    if (!sides || (!unnamed(*sides->first) && !unnamed(*sides->second))) continue;
    for (const Json* side : {sides->first, sides->second}) {
      for_each_mentioned_variable(*side, /*enter_combines=*/false, /*skip_root_variable=*/false,
                                  [&](std::string_view name) {
                                    std::vector<std::size_t>& readings = readers[name];
                                    if (readings.empty() || readings.back() != at) {
                                      readings.push_back(at);
                                    }
                                  });
    }
  }
  std::set<std::size_t> due;
  std::set<std::size_t> next_pass;
  auto wake = [&](std::string_view variable, std::size_t at) {
    auto found = readers.find(variable);
    if (found == readers.end()) return;
    for (std::size_t reader : found->second) (reader > at ? due : next_pass).insert(reader);
  };
  // The first pass read the equations after each name it gave with that name: the second
  // reads those up to it.
  for (const auto& [variable, at] : first_pass) wake(variable, at);
  due = std::exchange(next_pass, {});
  while (!due.empty()) {
    const std::size_t at = *due.begin();
    due.erase(due.begin());
    read(at, [&](const std::string& variable) { wake(variable, at); });
    if (due.empty()) std::swap(due, next_pass);
  }
}

// A count written as digits alone; none for one computed or written otherwise.
std::optional<std::int64_t> written_count(const Json& count) {
  const std::string* digits = parser::number_literal_text(count);
  if (digits == nullptr) return std::nullopt;
  const std::string_view text = *digits;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// The statement of a rule without groups whose one column is the library's ArgMaxK or ArgMinK
// of a count written as a whole number, as the engine reads it from the first rows of the rule's
// own rows in order (the form top_rows, `Dialect::top_rows_statement`); none where the rule is
// no such statement (a list of keys looked up, a combine grouped by keys, rows in an order of
// their own) or the engine has no such form.
std::optional<std::expected<std::string, CompileError>> top_rows(
    const RuleStructure& rule, expr_translate::SubqueryTranslator& subqueries,
    const dialects::Dialect& dialect, const expr_translate::FlagValues& flags) {
  if (rule.select.size() != 1 || rule.aggregated_vars.size() != 1 || !rule.distinct_vars.empty() ||
      rule.membership_key || rule.keys_from || !rule.lookup_order.empty() || rule.tests_existence) {
    return std::nullopt;
  }
  const Json& expression = rule.select.value_at(0);
  const Json* call = expression.is_object() ? expression.find(keys::kCall) : nullptr;
  const Json* name =
      call != nullptr && call->is_object() ? call->find(keys::kPredicateName) : nullptr;
  if (name == nullptr || !name->is_str() || name->as_str() != "SqlExpr") return std::nullopt;
  const expr_translate::translation::CallArguments arguments =
      expr_translate::translation::call_arguments(*call);
  if (arguments.positional.size() != 2 || !arguments.named.empty()) return std::nullopt;
  const std::string* text =
      expr_translate::translation::string_literal_text(*arguments.positional[0].second);
  const Json* record = arguments.positional[1].second->find(keys::kRecord);
  const Json* entries = record != nullptr ? record->find(keys::kFieldValue) : nullptr;
  if (text == nullptr || entries == nullptr || !entries->is_array()) return std::nullopt;
  std::map<std::string, const Json*, std::less<>> fields;
  for (const Json& entry : entries->as_array()) {
    const Json& field = entry.at(keys::kField);
    if (field.is_str())
      fields.emplace(field.as_str(), &expr_translate::translation::argument_of(entry));
  }
  if (fields.size() != 3 || !fields.contains("a") || !fields.contains("v") ||
      !fields.contains("k")) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> k = written_count(*fields["k"]);
  // The engine takes the template or not whatever the arg's type.
  if (!k || !dialect.top_rows_statement(*text, "", *k, Type::any(), "")) return std::nullopt;
  RuleStructure rows = rule;
  rows.select = {};
  rows.aggregated_vars.clear();
  rows.select.insert_or_assign("quorvel_a", fields["a"]->clone());
  rows.select.insert_or_assign("quorvel_v", fields["v"]->clone());
  auto vocabulary = column_vocabulary(rule, dialect);
  if (!vocabulary) return std::unexpected(std::move(vocabulary.error()));
  expr_translate::ExprTranslator own(std::move(*vocabulary), dialect, flags);
  own.subquery_translator = &subqueries;
  note_variable_types(rule, subqueries, own);
  const Type arg = own.value_type(*fields["a"]);
  auto rows_sql = rows.as_sql(subqueries, dialect, flags);
  if (!rows_sql) return std::unexpected(std::move(rows_sql.error()));
  return *dialect.top_rows_statement(*text, *rows_sql, *k, arg, rule.select.key_at(0));
}

// Whether `text` (lower case) calls min( or max( of its own: not the host's argmin( or argmax(.
bool names_extreme(std::string_view text) {
  for (std::string_view call : {"min(", "max("}) {
    for (std::size_t at = text.find(call); at != std::string_view::npos;
         at = text.find(call, at + 1)) {
      if (at == 0 ||
          !(std::isalnum(static_cast<unsigned char>(text[at - 1])) != 0 || text[at - 1] == '_')) {
        return true;
      }
    }
  }
  return false;
}

// Whether the select list writes no extreme of the engine's (MIN, MAX: a call of Min or Max, a
// template of SqlExpr that names one) and at least one ArgMin or ArgMax, of which one may then
// read the row of its own lone extreme. Those of a nested statement (a combine) are counted too,
// which only declines more.
bool extreme_row_free(const InsertionOrderedMap<std::string, Json>& select) {
  std::size_t own = 0;
  std::size_t picked = 0;
  for (const auto& [column, expression] : select) {
    parser::walk_objects(expression, [&](const Json& node) {
      const Json* call = node.find(keys::kCall);
      const Json* name =
          call != nullptr && call->is_object() ? call->find(keys::kPredicateName) : nullptr;
      if (name == nullptr || !name->is_str()) return parser::Walk::Descend;
      const std::string& called = name->as_str();
      if (called == "Min" || called == "Max") ++own;
      if (called == "ArgMin" || called == "ArgMax") ++picked;
      if (called != "SqlExpr") return parser::Walk::Descend;
      const Json* record = call->find(keys::kRecord);
      const Json* entries = record != nullptr ? record->find(keys::kFieldValue) : nullptr;
      const std::string* text =
          entries != nullptr && entries->is_array() && !entries->as_array().empty()
              ? expr_translate::translation::string_literal_text(
                    expr_translate::translation::argument_of(entries->as_array().front()))
              : nullptr;
      if (text == nullptr || names_extreme(support::ascii_lower(*text))) ++own;
      if (text != nullptr && (*text == "ArgMin({a}, {v}, 1)" || *text == "ArgMax({a}, {v}, 1)")) {
        ++picked;
      }
      return parser::Walk::Descend;
    });
  }
  return own == 0 && picked > 0;
}

}  // namespace

std::expected<std::string, CompileError> RuleStructure::as_sql(
    expr_translate::SubqueryTranslator& subqueries, const dialects::Dialect& dialect,
    const expr_translate::FlagValues& flags) const {
  if (!tables.empty() && select.empty()) {
    return std::unexpected(CompileError("Rule produces no columns", full_rule_text));
  }
  if (auto split = aggregated_over_own_columns(*this, subqueries, dialect, flags)) {
    return std::move(*split);
  }
  if (auto first = top_rows(*this, subqueries, dialect, flags)) return std::move(*first);
  if (read_two_levels_out(*this, dialect)) {
    return std::unexpected(CompileError(
        "A combine inside a combine reads a variable of the rule around them both; Spark SQL "
        "(databricks) resolves a column only in the query right around a subquery. Move the inner "
        "combine to a predicate of its own.",
        full_rule_text));
  }
  QUORVEL_TRY(expr_translate::Vocabulary vocabulary, column_vocabulary(*this, dialect));
  expr_translate::ExprTranslator translator(std::move(vocabulary), dialect, flags);
  translator.subquery_translator = &subqueries;
  translator.rule_text = full_rule_text;
  for (const auto& [kept, log] : synonym_log) {
    if (!is_internal_variable(kept)) continue;
    if (const LogicalVariable* replaced = log.first_user_variable()) {
      translator.user_variable_names.emplace(kept, replaced->var_name);
    }
  }
  name_internal_variables_by_their_equations(*this, translator);
  note_list_pattern_variables(*this, translator.list_pattern_variables);
  note_variable_types(*this, subqueries, translator);
  note_joined_columns(*this, translator.table_columns);
  translator.filtered_tables = filtered_alone(*this, /*named_values=*/true);
  translator.correlated = std::ranges::any_of(
      constraints, [&](const Json& condition) { return reads_outer_variable(*this, condition); });
  translator.extreme_row_free = extreme_rows && extreme_row_free(select);
  if (membership_key) {
    QUORVEL_TRY(std::string key, translator.convert_to_sql_expecting(*membership_key, Type::any()));
    membership_key_sql = membership_key_apart   ? "(SELECT " + key + ")"
                         : membership_key_bytes ? "(" + key + ") COLLATE BINARY"
                                                : std::move(key);
  }

  // The clauses are written in the order they read, and that order is fixed: combines in the
  // select list come back to the driver and draw aliases and variable names from the allocator
  // before the tables of FROM do, so writing FROM first would change every name.
  // A rule of a table may join the combines of its select list grouped by key; one inside a
  // combine or a test of rows keeps them subqueries.
  expr_translate::KeyedJoins joins;
  if (dialect.forms().keyed_combines && !tables.empty() && !tests_existence &&
      (!external_vocabulary || external_vocabulary->empty())) {
    // A table whose rows a condition of its own filters likely keeps few keys: a combine tied
    // to it stays a subquery, which reads the rows of those keys alone, where the grouped join
    // reads every key's.
    const std::set<std::string, std::less<>> filtered = filtered_alone(*this);
    for (const auto& [alias, predicate] : tables) {
      if (filtered.contains(alias)) {
        joins.filtered = true;
        continue;
      }
      joins.anchors.push_back(alias);
      joins.predicates.push_back(predicate);
    }
    // The engine's limit of tables in one join counts the joined groups beside the rule's own
    // tables (and the one table a separated combine adds). The engine-limit search measured
    // those combines as subqueries, which they stay past the room.
    const std::size_t limit = dialect.limits().join_tables;
    const std::size_t own =
        tables.size() + unnestings.size() + (dialect.separates_combines_from_unions() ? 1 : 0);
    if (limit != 0) joins.room = limit > own ? limit - own : 0;
  }
  std::vector<std::string> conditions;
  auto clauses = [&]() -> std::expected<std::string, CompileError> {
    if (!joins.anchors.empty()) translator.keyed_joins = &joins;
    std::optional<std::size_t> unnested_in_select = selected_unnesting(*this, dialect);
    auto selected = select_list(*this, subqueries, translator, dialect, unnested_in_select);
    translator.keyed_joins = nullptr;
    QUORVEL_TRY(std::string sql, std::move(selected));
    if (!tables.empty() || !unnestings.empty() || !constraints.empty() || distinct_denoted) {
      QUORVEL_TRY(std::string from,
                  from_clause(*this, subqueries, translator, dialect, joins, unnested_in_select));
      QUORVEL_TRY(conditions, where_conditions(*this, translator));
      std::string where = where_clause(conditions, dialect);
      if (!tables.empty() && dialect.separates_combines_from_unions() &&
          std::ranges::any_of(select, [](const auto& column) {
            return parser::any_object(
                column.second, [](const Json& node) { return node.contains(keys::kCombine); });
          })) {
        from += ", (SELECT 1 AS quorvel_one) AS quorvel_one";
      }
      if (dialect.forms().correlated_row_joins && tables.size() == 1 && unnestings.empty() &&
          !membership_key && std::ranges::any_of(constraints, [this](const Json& condition) {
            return reads_outer_variable(*this, condition);
          })) {
        from += ", (SELECT 0 AS quorvel_probe) AS quorvel_probe";
      }
      sql += from + where;
    }
    QUORVEL_TRY(std::string group_by, group_by_clause(*this, translator, dialect));
    sql += group_by;
    // A combine joined grouped by key reads the table through its join, not per row.
    if (!lookup_order.empty() && joins.joins.empty()) {
      std::vector<std::string> keys;
      for (const std::string& variable : lookup_order) {
        QUORVEL_TRY(std::string key, translator.convert_to_sql_expecting(
                                         parser::make_var_expr(variable), Type::any()));
        keys.push_back(std::move(key));
      }
      sql += "\nORDER BY " + support::join(keys, ", ");
    }
    return sql;
  };
  auto sql = clauses();
  // A statement over the singleton alone (or over no FROM), without groups, has one row where
  // its conditions all hold and none elsewhere: the test for rows that reads it may test them
  // instead.
  if (sql && tables.empty() && unnestings.empty() && !membership_key && distinct_vars.empty()) {
    std::vector<std::string> parenthesised;
    for (const std::string& condition : conditions) parenthesised.push_back("(" + condition + ")");
    subqueries.note_statement_condition(*sql, conditions.empty() ? std::string("TRUE")
                                              : conditions.size() == 1
                                                  ? conditions.front()
                                                  : support::join(parenthesised, " AND "));
  }
  if (sql || !translator.unbound_variable_met) return sql;
  unbound_variable = translator.unbound_variable_met;
  // The variable met first may be one that an equation would give a value from another: the
  // error names the variable that nothing gives a value.
  std::optional<std::string> source = variable_without_source(*this, translator.vocabulary);
  if (!source || *source == *translator.unbound_variable_met) return sql;
  auto blamed = translator.convert_to_sql_expecting(parser::make_var_expr(*source), Type::any());
  if (blamed) return sql;
  unbound_variable = std::move(source);
  return std::unexpected(std::move(blamed.error()));
}

}  // namespace quorvel::compiler::rule_translate
