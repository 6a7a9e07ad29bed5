// Walking rule trees into typed nodes and constraints. Missing keys skip a construct; a present
// key of the wrong kind is a tree the parser never makes and faults in the accessor.
#include "compiler/type_inference/builder.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "compiler/type_inference/built_in.h"
#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/readers.h"
#include "parser/walk.h"
#include "support/fault.h"
#include "support/stack_guard.h"

namespace quorvel::compiler::type_inference {
namespace {

using parser::Json;

using parser::kValueColumn;

// The integer "start" and "stop" keys of a node object, each 0 when absent.
Bounds bounds_of(const Json* value) {
  Bounds bounds;
  if (value == nullptr || !value->is_object()) return bounds;
  if (const Json* start = value->find(keys::kStart); start != nullptr && start->is_int()) {
    bounds.start = start->as_int();
    bounds.located = true;
  }
  if (const Json* stop = value->find(keys::kStop); stop != nullptr && stop->is_int()) {
    bounds.stop = stop->as_int();
    bounds.located = true;
  }
  return bounds;
}

// The value of `key` when `value` is an object that has it.
const Json* entry(const Json* value, std::string_view key) {
  if (value == nullptr || !value->is_object()) return nullptr;
  return value->find(key);
}

// The comparisons whose two sides must be of one type without either giving the other its type.
bool is_comparison(std::string_view name) {
  return name == "<" || name == ">" || name == "<=" || name == ">=" || name == "==" || name == "!=";
}

// `is` and `is not` compare as `==` does, but where null, true or false is written after them:
// SQL's IS NULL / IS TRUE tests any value.
bool is_identity(std::string_view name) { return name == "is" || name == "is not"; }

bool is_non_empty_object(const Json* value) {
  return value != nullptr && value->is_object() && !value->as_object().empty();
}

// "col{n}" for a positional field, the name of a named one; nothing for any other field.
std::optional<std::string> column_name(const Json& field_value) {
  const Json* field = field_value.find(keys::kField);
  if (field == nullptr) return std::nullopt;
  if (!field->is_int() && !field->is_str()) return std::nullopt;
  return parser::field_name(*field);
}

// The smallest bounds that hold both.
void widen(std::optional<Bounds>& total, Bounds bounds) {
  if (!total) {
    total = bounds;
    return;
  }
  total->start = std::min(total->start, bounds.start);
  total->stop = std::max(total->stop, bounds.stop);
  total->located = total->located || bounds.located;
}

// Bounds one wider on each side, for a literal around its parts.
Bounds around(const std::optional<Bounds>& total) {
  return total ? Bounds{total->start - 1, total->stop + 1, total->located} : Bounds{};
}

// Marks the nodes of a built-in function's call apart from a predicate of the same name.
constexpr std::string_view kBuiltInCallSuffix = "@built-in";

// The name of the variable that an argument or head field holds whole, or none.
const std::string* whole_variable(const Json& field_value) {
  const Json* variable =
      entry(entry(entry(&field_value, keys::kValue), keys::kExpression), keys::kVariable);
  const Json* name = entry(variable, keys::kVarName);
  return name != nullptr && name->is_str() ? &name->as_str() : nullptr;
}

// The function a rule wraps, `G` of `F(x, ...) = G(x, ...)` without a body, or none.
const std::string* wrapped_call(const Json& rule) {
  if (!rule.is_object() || rule.contains(keys::kBody)) return nullptr;
  const Json* head = rule.find(keys::kHead);
  if (head == nullptr || !head->is_object()) return nullptr;
  const std::string* first = nullptr;
  const Json* value = nullptr;
  for (const Json& field_value : parser::field_entries(*head)) {
    if (!field_value.is_object()) return nullptr;
    const Json* field = field_value.find(keys::kField);
    if (field == nullptr) return nullptr;
    if (field->is_int() && field->as_int() == 0) first = whole_variable(field_value);
    if (parser::is_value_column(*field)) {
      value = entry(entry(&field_value, keys::kValue), keys::kExpression);
    }
  }
  const Json* call = entry(value, keys::kCall);
  const Json* name = entry(call, keys::kPredicateName);
  if (first == nullptr || name == nullptr || !name->is_str()) return nullptr;
  for (const Json& argument : parser::field_entries(*call)) {
    const Json* field = argument.is_object() ? argument.find(keys::kField) : nullptr;
    if (field == nullptr || !field->is_int() || field->as_int() != 0) continue;
    const std::string* passed = whole_variable(argument);
    return passed != nullptr && *passed == *first ? &name->as_str() : nullptr;
  }
  return nullptr;
}

}  // namespace

std::unordered_map<std::string, std::string> aggregate_wrappers(
    std::span<const Json* const> rules) {
  // Each function of exactly one rule that wraps a call.
  std::unordered_map<std::string, const std::string*> wraps;
  std::unordered_map<std::string, std::size_t> rule_counts;
  for (const Json* rule : rules) {
    const std::string* name = parser::find_head_predicate_name(*rule);
    if (name == nullptr) continue;
    ++rule_counts[*name];
    if (const std::string* called = wrapped_call(*rule)) wraps.insert_or_assign(*name, called);
  }
  std::unordered_map<std::string, std::string> wrappers;
  for (const auto& [name, called] : wraps) {
    if (rule_counts[name] != 1) continue;
    // Followed through other wrappers, a ring of them only once round.
    const std::string* target = called;
    for (std::size_t steps = 0; steps < wraps.size(); ++steps) {
      auto next = wraps.find(*target);
      if (next == wraps.end() || rule_counts[*target] != 1) break;
      target = next->second;
    }
    wrappers.try_emplace(name, *target);
  }
  return wrappers;
}

TypesGraphs TypesGraphBuilder::run_rules(std::span<const Json> rules) {
  std::vector<const Json*> pointers;
  pointers.reserve(rules.size());
  for (const Json& rule : rules) pointers.push_back(&rule);
  return run_rules(std::span<const Json* const>(pointers));
}

TypesGraphs TypesGraphBuilder::run_rules(std::span<const Json* const> rules) {
  call_counts_.clear();
  node_cache_.clear();
  if_node_count_ = 0;
  rule_number_ = 0;
  rule_positions_.clear();
  unknown_count_ = 0;
  nesting_ = 0;
  combine_count_ = 0;
  combine_ = 0;
  rests_.clear();
  defined_.clear();
  for (const Json* rule : rules) note_head(*rule);
  wrappers_ = aggregate_wrappers(rules);
  TypesGraphs graphs;
  for (std::size_t position = 0; position < rules.size(); ++position) {
    const std::size_t numbered = rule_number_;
    read_rule(*rules[position], graphs);
    if (rule_number_ != numbered) rule_positions_.push_back(position);
  }
  link_rests(graphs);
  return graphs;
}

void TypesGraphBuilder::note_head(const Json& rule) {
  const Json* head = rule.is_object() ? rule.find(keys::kHead) : nullptr;
  const Json* name = entry(head, keys::kPredicateName);
  if (name == nullptr || !name->is_str() || !has_built_in_restrictions(name->as_str())) return;
  // Redefining a built-in function (F(x) = ...) is refused by check: it keeps the built-in's types.
  if (const Json* field_values = entry(head->find(keys::kRecord), keys::kFieldValue);
      field_values != nullptr && field_values->is_array()) {
    for (const Json& field_value : field_values->as_array()) {
      if (field_value.is_object() && column_name(field_value) == kValueColumn) return;
    }
  }
  defined_.insert(name->as_str());
}

const std::string& TypesGraphBuilder::aggregate_of(const std::string& predicate) const {
  auto wrapped = wrappers_.find(predicate);
  return wrapped == wrappers_.end() ? predicate : wrapped->second;
}

Edge TypesGraphBuilder::edge(EdgeKind kind, Bounds bounds, Expression left,
                             Expression right) const {
  Edge made{kind, bounds.start, bounds.stop, std::move(left), std::move(right), nullptr, nullptr};
  if (!bounds.located) {
    made.rule = rule_;
    made.site = site_;
  }
  return made;
}

Expression TypesGraphBuilder::address(const std::string& predicate, std::string field,
                                      std::size_t instance, bool as_value) const {
  if (!defined_.contains(predicate)) {
    return predicate_addressing(predicate, std::move(field), instance);
  }
  if (!as_value) return predicate_addressing(predicate, std::move(field), instance, false);
  // The built-in function called beside the program's predicate of its name: its nodes go under a
  // name no predicate has, apart from the predicate's columns.
  Expression node = predicate_addressing(predicate, std::move(field), instance);
  Expression::PredicateAddressing built_in = *node.as<Expression::PredicateAddressing>();
  built_in.predicate += kBuiltInCallSuffix;
  return Expression(std::move(built_in));
}

void TypesGraphBuilder::link_rests(TypesGraphs& graphs) const {
  for (const Rest& rest : rests_) {
    auto called = graphs.find(rest.predicate);
    auto owner = graphs.find(rest.owner);
    if (called == graphs.end() || owner == graphs.end()) continue;
    const support::NameSet* columns = called->second.columns(rest.predicate);
    if (columns == nullptr) continue;
    for (const std::string& column : *columns) {
      if (column == "*" || column == kValueColumn || column == "quorvel_value") continue;
      if (std::ranges::find(rest.left_out, column) != rest.left_out.end()) continue;
      Edge linked = edge(EdgeKind::Field, rest.bounds, rest.node,
                         address(rest.predicate, column, rest.instance));
      if (!rest.bounds.located) {
        linked.rule = rest.rule;
        linked.site = rest.site;
      }
      owner->second.connect(std::move(linked));
    }
  }
}

void TypesGraphBuilder::read_rule(const Json& rule, TypesGraphs& graphs) {
  if (rule.as_object().empty()) return;
  const Json* head = rule.find(keys::kHead);
  if (head == nullptr || head->as_object().empty()) return;
  const Json* name_value = head->find(keys::kPredicateName);
  if (name_value == nullptr) return;
  const std::string& name = name_value->as_str();
  if (name.starts_with('@')) return;
  reading_ = name;
  rule_ = &rule;
  site_ = nullptr;

  ++rule_number_;
  outer_variables_.clear();
  outer_variables_read_ = false;
  // The rule's constraints go straight into its predicate's graph: a graph of the rule alone,
  // merged after, would hold the same edges in the same order, each key computed twice.
  auto target = graphs.find(name);
  if (target == graphs.end()) target = graphs.try_emplace(name).first;
  TypesGraph& graph = target->second;
  read_head(name, *head, graph);
  const Json* conjuncts = entry(entry(rule.find(keys::kBody), keys::kConjunction), keys::kConjunct);
  if (conjuncts != nullptr && conjuncts->is_array()) {
    for (const Json& conjunct : conjuncts->as_array()) {
      if (is_non_empty_object(&conjunct)) read_conjunct(conjunct, graph);
    }
  }
}

void TypesGraphBuilder::read_head(std::string_view name, const Json& head, TypesGraph& graph) {
  const Json* field_values = entry(head.find(keys::kRecord), keys::kFieldValue);
  if (field_values == nullptr || !field_values->is_array()) return;
  const std::string predicate(name);
  for (const Json& field_value : field_values->as_array()) {
    if (!field_value.is_object()) continue;
    std::optional<std::string> column = column_name(field_value);
    if (!column) continue;
    // The head takes the instance the next call of its predicate would get, without counting.
    auto count = call_counts_.find(predicate);
    const std::size_t instance = count == call_counts_.end() ? 0 : count->second;
    Expression column_node = get_or_cache(address(predicate, *column, instance));

    const Json* value = field_value.find(keys::kValue);
    if (!is_non_empty_object(value)) continue;
    const Json* expression = nullptr;
    if (const Json* aggregation = value->find(keys::kAggregation)) {
      // An aggregation without its expression adds nothing; the value's own is not read.
      expression = entry(aggregation, keys::kExpression);
    } else {
      expression = value->find(keys::kExpression);
    }
    if (expression == nullptr) continue;
    site_ = &field_value;
    Converted converted = convert_expression(*expression, graph);
    graph.connect(edge(EdgeKind::Equality, converted.bounds, std::move(column_node),
                       std::move(converted.node)));
  }
  site_ = nullptr;
}

void TypesGraphBuilder::read_conjunct(const Json& conjunct, TypesGraph& graph) {
  site_ = &conjunct;
  if (const Json* unification = conjunct.find(keys::kUnification)) {
    const Json* left = entry(unification, keys::kLeftHandSide);
    const Json* right = entry(unification, keys::kRightHandSide);
    if (left == nullptr || right == nullptr) return;
    Converted left_side = convert_expression(*left, graph);
    Converted right_side = convert_expression(*right, graph);
    graph.connect(edge(EdgeKind::Equality,
                       {left_side.bounds.start, right_side.bounds.stop,
                        left_side.bounds.located || right_side.bounds.located},
                       std::move(left_side.node), std::move(right_side.node)));
    return;
  }
  if (const Json* inclusion = conjunct.find(keys::kInclusion)) {
    const Json* list = entry(inclusion, keys::kList);
    const Json* element = entry(inclusion, keys::kElement);
    if (list == nullptr || element == nullptr) return;
    Converted list_side = convert_expression(*list, graph);
    Converted element_side = convert_expression(*element, graph);
    graph.connect(edge(EdgeKind::ListElement,
                       {element_side.bounds.start, list_side.bounds.stop,
                        element_side.bounds.located || list_side.bounds.located},
                       std::move(list_side.node), std::move(element_side.node)));
    return;
  }
  if (const Json* call = conjunct.find(keys::kPredicate)) {
    const Json* name = entry(call, keys::kPredicateName);
    if (name == nullptr || !name->is_str()) return;
    const std::string& predicate = name->as_str();
    if (predicate == "is" || predicate == "is not") note_nil_compared(*call);
    const std::size_t instance = next_instance(predicate);
    // A call in a body ties its arguments to the columns; its value node is not kept.
    Expression value_node = address(predicate, std::string(kValueColumn), instance);
    (void)fill_fields(predicate, instance, *call, value_node, graph, false);
  }
}

TypesGraphBuilder::Converted TypesGraphBuilder::convert_expression(const Json& value,
                                                                   TypesGraph& graph) {
  const support::StackLevel stack_level;
  if (nesting_ >= kMaxNesting) support::fault("expression nested too deeply for type inference");
  ++nesting_;
  // The edges of an expression the program wrote name it; those of its parts, the parts.
  const Json* enclosing = site_;
  if (value.is_object() && value.contains(keys::kExpressionHeritage)) site_ = &value;
  Converted converted = convert_nested(value, graph);
  site_ = enclosing;
  --nesting_;
  return converted;
}

TypesGraphBuilder::Converted TypesGraphBuilder::convert_nested(const Json& value,
                                                               TypesGraph& graph) {
  if (!value.is_object()) return {unknown(), {}};
  if (const Json* literal = value.find(keys::kLiteral)) return convert_literal(*literal, graph);
  if (const Json* variable = value.find(keys::kVariable)) {
    (void)variable->as_object();
    const Json* var_name = variable->find(keys::kVarName);
    std::string name;
    if (var_name != nullptr && (var_name->is_int() || var_name->is_str())) {
      name = var_name->as_var_name();
    }
    return {rule_variable(name), bounds_of(var_name)};
  }
  if (const Json* call = value.find(keys::kCall)) return convert_call(*call, graph);
  if (const Json* subscript = value.find(keys::kSubscript)) {
    return convert_subscript(*subscript, graph);
  }
  if (const Json* record = value.find(keys::kRecord)) {
    // A record without fields falls through to the keys after it.
    if (const Json* field_values = record->find(keys::kFieldValue)) {
      return convert_record(*field_values, graph);
    }
  }
  if (const Json* implication = value.find(keys::kImplication)) {
    return convert_implication(*implication, graph);
  }
  if (const Json* combine = value.find(keys::kCombine)) return convert_combine(*combine, graph);
  return {unknown(), {}};
}

namespace {

// An aggregate whose value is made of the values it reads: one of them, or a list of them; the
// value itself, or the arg or the value of its arrow (`field`).
struct PickingAggregate {
  std::string_view name;
  std::string_view field;
  bool listed;
};

constexpr PickingAggregate kPickingAggregates[] = {
    {"AnyValue", "", false},  {"SomeValue", "", false}, {"Max", "", false},
    {"Min", "", false},       {"ArgMax", "arg", false}, {"ArgMin", "arg", false},
    {"ArgMaxK", "arg", true}, {"ArgMinK", "arg", true}, {"Array", "value", true}};

// The aggregates whose value has a type of its own, whatever they read: a number, or a list of
// what they read.
constexpr std::string_view kTypedAggregates[] = {"Sum", "Count", "Avg", "Agg+", "List", "Set"};

// Whether the call's first argument is an arrow written out, `a -> v`.
bool arrow_argument(const Json& call) {
  const Json* field_values = entry(call.find(keys::kRecord), keys::kFieldValue);
  if (field_values == nullptr || !field_values->is_array() || field_values->as_array().empty())
    return false;
  const Json& argument = field_values->as_array().front();
  const Json* value = argument.is_object() ? argument.find(keys::kValue) : nullptr;
  const Json* expression =
      value != nullptr && value->is_object() ? value->find(keys::kExpression) : nullptr;
  const Json* name = entry(entry(expression, keys::kCall), keys::kPredicateName);
  return name != nullptr && name->is_str() && name->as_str() == "->";
}

const PickingAggregate* picking_aggregate(std::string_view name) {
  for (const PickingAggregate& aggregate : kPickingAggregates) {
    if (aggregate.name == name) return &aggregate;
  }
  return nullptr;
}

}  // namespace

TypesGraphBuilder::Converted TypesGraphBuilder::convert_combine(const Json& combine,
                                                                TypesGraph& graph) {
  // Only what the combine asks of the columns it reads is kept: a column that holds nothing but
  // nulls, summed, is a number. Its own value stays unknown, but for an aggregate that picks the
  // values it reads (a record or list picked is one to the rule around it) or whose value has a
  // type of its own (a sum is a number, which a text is not compared with).
  const std::size_t enclosing = combine_;
  combine_ = ++combine_count_;
  const Json* conjuncts =
      entry(entry(combine.find(keys::kBody), keys::kConjunction), keys::kConjunct);
  if (conjuncts != nullptr && conjuncts->is_array()) {
    for (const Json& conjunct : conjuncts->as_array()) {
      if (is_non_empty_object(&conjunct)) read_conjunct(conjunct, graph);
    }
  }
  const Json* field_values =
      entry(entry(combine.find(keys::kHead), keys::kRecord), keys::kFieldValue);
  std::optional<Converted> picked;
  if (field_values != nullptr && field_values->is_array()) {
    for (const Json& field_value : field_values->as_array()) {
      if (!field_value.is_object()) continue;
      const Json* aggregation = entry(field_value.find(keys::kValue), keys::kAggregation);
      const Json* expression = entry(aggregation, keys::kExpression);
      if (expression == nullptr) continue;
      Converted converted = convert_expression(*expression, graph);
      const Json* name = entry(expression->find(keys::kCall), keys::kPredicateName);
      const std::string* aggregate =
          name != nullptr && name->is_str() ? &aggregate_of(name->as_str()) : nullptr;
      if (field_values->as_array().size() == 1 && aggregate != nullptr &&
          (picking_aggregate(*aggregate) != nullptr ||
           std::ranges::find(kTypedAggregates, *aggregate) != std::end(kTypedAggregates))) {
        picked = std::move(converted);
      }
    }
  }
  combine_ = enclosing;
  if (picked) return std::move(*picked);
  return {unknown(), {}};
}

TypesGraphBuilder::Converted TypesGraphBuilder::convert_literal(const Json& literal,
                                                                TypesGraph& graph) {
  (void)literal.as_object();
  if (const Json* text = literal.find(keys::kTheString)) {
    (void)text->as_object();
    return {Expression::StringLiteral{}, bounds_of(text->find(keys::kTheString))};
  }
  if (const Json* number = literal.find(keys::kTheNumber)) {
    (void)number->as_object();
    return {Expression::NumberLiteral{}, bounds_of(number->find(keys::kNumber))};
  }
  if (const Json* boolean = literal.find(keys::kTheBool)) {
    (void)boolean->as_object();
    return {Expression::BooleanLiteral{}, bounds_of(boolean->find(keys::kBool))};
  }
  if (const Json* null = literal.find(keys::kTheNull)) {
    (void)null->as_object();
    return {Expression::NullLiteral{}, bounds_of(null->find(keys::kNull))};
  }
  if (const Json* list = literal.find(keys::kTheList)) {
    (void)list->as_object();
    std::vector<Expression> elements;
    std::optional<Bounds> total;
    if (const Json* values = list->find(keys::kElement)) {
      for (const Json& element : values->as_array()) {
        Converted converted = convert_expression(element, graph);
        widen(total, converted.bounds);
        elements.push_back(std::move(converted.node));
      }
    }
    Bounds bounds = around(total);
    // A list's elements are of one type, as a choice's arguments are: records of other fields
    // are no one list on every engine.
    for (std::size_t i = 1; i < elements.size(); ++i) {
      graph.connect(edge(EdgeKind::Equality, bounds, elements.front(), elements[i]));
    }
    return {list_literal(std::move(elements)), bounds};
  }
  // A predicate named as a value is the text that names it, which no number, truth value, list or
  // record equals; the engine would refuse the comparison or fail on it while running. nil, the
  // empty predicate, stands for no value and fits any, but where `is` compares with it.
  if (const Json* predicate = literal.find(keys::kThePredicate)) {
    const Json* name = predicate->find(keys::kPredicateName);
    if (name != nullptr && name->is_str() &&
        (name->as_str() != "nil" || nil_compared_.contains(&literal))) {
      return {Expression::StringLiteral{}, {}};
    }
  }
  // Any other: no type is known.
  return {Expression::NullLiteral{}, {}};
}

void TypesGraphBuilder::note_nil_compared(const Json& call) {
  const Json* record = call.find(keys::kRecord);
  const Json* fields = record != nullptr ? record->find(keys::kFieldValue) : nullptr;
  if (fields == nullptr || !fields->is_array()) return;
  for (const Json& field : fields->as_array()) {
    const Json* value = field.is_object() ? field.find(keys::kValue) : nullptr;
    const Json* expression = value != nullptr ? value->find(keys::kExpression) : nullptr;
    const Json* literal = expression != nullptr ? expression->find(keys::kLiteral) : nullptr;
    const Json* predicate = literal != nullptr ? literal->find(keys::kThePredicate) : nullptr;
    const Json* name = predicate != nullptr ? predicate->find(keys::kPredicateName) : nullptr;
    if (name != nullptr && name->is_str() && name->as_str() == "nil") nil_compared_.insert(literal);
  }
}

TypesGraphBuilder::Converted TypesGraphBuilder::convert_call(const Json& call, TypesGraph& graph) {
  const Json* name = call.find(keys::kPredicateName);
  if (name == nullptr) return {unknown(), {}};
  const std::string& predicate = name->as_str();
  if (predicate == "is" || predicate == "is not") note_nil_compared(call);
  const std::size_t instance = next_instance(predicate);
  Expression value_node =
      get_or_cache(address(predicate, std::string(kValueColumn), instance, true));
  Bounds bounds = fill_fields(predicate, instance, call, value_node, graph, true);
  connect_call_value(predicate, instance, call, value_node, bounds, graph);
  return {std::move(value_node), bounds};
}

[[gnu::noinline]] void TypesGraphBuilder::connect_call_value(const std::string& predicate,
                                                             std::size_t instance, const Json& call,
                                                             const Expression& value_node,
                                                             const Bounds& bounds,
                                                             TypesGraph& graph) {
  // A function that wraps an aggregate (`Top2(x) = ArgMaxK(x, 2)`) makes its value as the
  // aggregate does, in every call: only the call after its rule shares that rule's nodes.
  const std::string& aggregate = aggregate_of(predicate);
  if (&aggregate != &predicate) {
    // The wrapped aggregate's own value type (a sum is a number, StringAgg's a text).
    std::optional<Type> own = built_in_restrictions(aggregate, kValueColumn);
    if (own && *own == Type::number()) {
      graph.connect(edge(EdgeKind::Equality, bounds, value_node, Expression::NumberLiteral{}));
    } else if (own && *own == Type::string()) {
      graph.connect(edge(EdgeKind::Equality, bounds, value_node, Expression::StringLiteral{}));
    }
  }
  if (aggregate == "Set" || aggregate == "List") {
    Expression element = get_or_cache(address(predicate, "col0", instance, true));
    graph.connect(edge(EdgeKind::ListElement, bounds, value_node, std::move(element)));
  }
  // The value of a choice is one of its arguments, as a written-out conditional's is one of its
  // branches: If's two branches, or every argument of the others.
  if (predicate == "If" || predicate == "Coalesce" || predicate == "Ifnull" ||
      predicate == "Least" || predicate == "Greatest") {
    const Json* field_values = entry(call.find(keys::kRecord), keys::kFieldValue);
    if (field_values != nullptr && field_values->is_array()) {
      for (const Json& field_value : field_values->as_array()) {
        std::optional<std::string> column =
            field_value.is_object() ? column_name(field_value) : std::nullopt;
        if (!column || (predicate == "If" && *column != "col1" && *column != "col2")) continue;
        graph.connect(edge(EdgeKind::Equality, bounds, value_node,
                           address(predicate, std::move(*column), instance, true)));
      }
    }
  }
  // An arrow is the record {arg: left, value: right}.
  if (predicate == "->") {
    for (auto [column, field] : {std::pair{"left", "arg"}, std::pair{"right", "value"}}) {
      Expression part = subscript_addressing(value_node, field);
      graph.connect(edge(EdgeKind::Field, bounds, value_node, part));
      graph.connect(edge(EdgeKind::Equality, bounds, std::move(part),
                         address(predicate, column, instance, true)));
    }
  }
  // An aggregate that picks its values has their type, or is a list of them.
  if (const PickingAggregate* picking = picking_aggregate(aggregate)) {
    Expression picked = address(predicate, "col0", instance, true);
    // Any other value it aggregates must be such a record too: the aggregate reads its arg and
    // its value, which a number, a text or a list does not have. Only an arrow written out gives
    // the aggregate's own value its type.
    if (!picking->field.empty() && !arrow_argument(call)) {
      for (std::string_view field : {"arg", "value"}) {
        graph.connect(edge(EdgeKind::Field, bounds, picked,
                           subscript_addressing(picked, std::string(field))));
      }
      return;
    }
    if (!picking->field.empty()) {
      Expression arrow = std::move(picked);
      picked = subscript_addressing(arrow, std::string(picking->field));
      graph.connect(edge(EdgeKind::Field, bounds, std::move(arrow), picked));
    }
    graph.connect(edge(picking->listed ? EdgeKind::ListElement : EdgeKind::Equality, bounds,
                       value_node, std::move(picked)));
  }
}

Bounds TypesGraphBuilder::fill_fields(const std::string& predicate, std::size_t instance,
                                      const Json& call, const Expression& value_node,
                                      TypesGraph& graph, bool as_value) {
  std::optional<Bounds> total;
  int ordered = 0;             // the sides of a comparison given
  bool tests_literal = false;  // null, true or false written on the right
  const Json* field_values = entry(call.find(keys::kRecord), keys::kFieldValue);
  if (field_values != nullptr && field_values->is_array()) {
    for (const Json& field_value : field_values->as_array()) {
      if (!field_value.is_object()) continue;
      std::optional<std::string> column = column_name(field_value);
      if (!column) continue;
      const Json* value = field_value.find(keys::kValue);
      if (!is_non_empty_object(value)) continue;
      const Json* expression = value->find(keys::kExpression);
      if (expression == nullptr) continue;
      Converted converted = convert_expression(*expression, graph);
      widen(total, converted.bounds);
      if (*column == "left" || *column == "right") ++ordered;
      if (*column == "right") tests_literal = parser::is_null_or_truth_literal(expression);
      Expression column_node = address(predicate, std::move(*column), instance, as_value);
      if (const Json* except = field_value.find(keys::kExcept);
          except != nullptr && except->is_array() && !except->as_array().empty()) {
        Expression::PredicateAddressing rest = *column_node.as<Expression::PredicateAddressing>();
        rest.own_rest = true;
        column_node = Expression(std::move(rest));
        std::vector<std::string> left_out;
        for (const Json& name : except->as_array()) {
          if (name.is_str()) left_out.push_back(name.as_str());
        }
        rests_.push_back(Rest{reading_, column_node, predicate, instance, std::move(left_out),
                              converted.bounds, rule_, site_});
      }
      graph.connect(
          edge(EdgeKind::Equality, converted.bounds, column_node, std::move(converted.node)));
      graph.connect(
          edge(EdgeKind::CallColumn, converted.bounds, value_node, std::move(column_node)));
    }
  }
  // The engines order or tell apart a text and a number each in its own way, or refuse to: the
  // two sides of an ordering, an equality or an inequality must be of one type.
  if ((is_comparison(predicate) || (is_identity(predicate) && !tests_literal)) && ordered == 2) {
    graph.connect(edge(EdgeKind::Comparable, *total, address(predicate, "left", instance, as_value),
                       address(predicate, "right", instance, as_value)));
  }
  return total.value_or(Bounds{});
}

TypesGraphBuilder::Converted TypesGraphBuilder::convert_subscript(const Json& subscript,
                                                                  TypesGraph& graph) {
  const Json* record = subscript.find(keys::kRecord);
  if (record == nullptr) return {unknown(), {}};
  Converted converted = convert_expression(*record, graph);

  std::string field;
  const Json* step = &subscript;
  for (std::string_view key : {keys::kSubscript, keys::kLiteral, keys::kTheSymbol}) {
    step = step->find(key);
    if (step == nullptr) break;
  }
  if (step != nullptr) {
    if (const Json* symbol = step->find(keys::kSymbol)) field = symbol->as_str();
  }

  Expression node = get_or_cache(subscript_addressing(converted.node, std::move(field)));
  const Bounds bounds{converted.bounds.start, 0, converted.bounds.located};
  graph.connect(edge(EdgeKind::Field, bounds, std::move(converted.node), node));
  return {std::move(node), bounds};
}

TypesGraphBuilder::Converted TypesGraphBuilder::convert_record(const Json& field_values,
                                                               TypesGraph& graph) {
  std::vector<std::pair<std::string, Expression>> fields;
  std::optional<Bounds> total;
  for (const Json& field_value : field_values.as_array()) {
    (void)field_value.as_object();
    std::optional<std::string> column = column_name(field_value);
    if (!column) continue;
    const Json* value = field_value.find(keys::kValue);
    if (value == nullptr) continue;
    const Json* expression = value->find(keys::kExpression);
    if (expression == nullptr) continue;
    Converted converted = convert_expression(*expression, graph);
    widen(total, converted.bounds);
    // Of two fields with one name the later wins (`record_literal` keeps the last).
    fields.emplace_back(std::move(*column), std::move(converted.node));
  }
  Bounds bounds = around(total);
  return {record_literal(std::move(fields)), bounds};
}

TypesGraphBuilder::Converted TypesGraphBuilder::convert_implication(const Json& implication,
                                                                    TypesGraph& graph) {
  (void)implication.as_object();
  // Numbered before its parts are converted, so nested implications get later numbers.
  Expression node = rule_variable("_IfNode" + std::to_string(if_node_count_));
  ++if_node_count_;

  Converted otherwise{Expression::NullLiteral{}, {}};
  if (const Json* value = implication.find(keys::kOtherwise)) {
    otherwise = convert_expression(*value, graph);
  }
  Bounds bounds = otherwise.bounds;
  graph.connect(edge(EdgeKind::Equality, otherwise.bounds, node, std::move(otherwise.node)));

  if (const Json* branches = implication.find(keys::kIfThen)) {
    for (const Json& branch : branches->as_array()) {
      (void)branch.as_object();
      if (const Json* condition = branch.find(keys::kCondition)) {
        // Only the constraints inside the condition count; its value is not tied to anything.
        (void)convert_expression(*condition, graph);
      }
      if (const Json* consequence = branch.find(keys::kConsequence)) {
        Converted converted = convert_expression(*consequence, graph);
        bounds.start = std::min(bounds.start, converted.bounds.start);
        bounds.stop = std::max(bounds.stop, converted.bounds.stop);
        graph.connect(edge(EdgeKind::Equality, converted.bounds, node, std::move(converted.node)));
      }
    }
  }
  return {std::move(node), bounds};
}

std::size_t TypesGraphBuilder::next_instance(const std::string& predicate) {
  return call_counts_[predicate]++;
}

Expression TypesGraphBuilder::get_or_cache(Expression node) {
  // Written in one buffer: most nodes are met before, and their text needs no copy of its own.
  std::string& key = cache_key_;
  key.clear();
  node.append_text(key);
  // A column of one call, or a field read from one call's value: the text does not tell calls
  // apart, the instance does.
  const Expression* base = &node;
  while (const auto* subscript = base->as<Expression::SubscriptAddressing>()) {
    base = subscript->record.get();
  }
  if (const auto* column = base->as<Expression::PredicateAddressing>()) {
    key += '#';
    key += std::to_string(column->instance);
  }
  if (auto cached = node_cache_.find(std::string_view(key)); cached != node_cache_.end()) {
    return cached->second;
  }
  node_cache_.emplace(key, node);
  return node;
}

const support::NameSet& TypesGraphBuilder::outer_variables() {
  // Read at the rule's first combine: a rule without one never asks.
  if (outer_variables_read_) return outer_variables_;
  outer_variables_read_ = true;
  parser::walk(*rule_, [this](const Json& node, std::string_view key) {
    if (key == keys::kCombine) return parser::Walk::Prune;
    if (!node.is_object()) return parser::Walk::Descend;
    const Json* name = node.find(keys::kVarName);
    if (name != nullptr && name->is_str()) outer_variables_.insert(name->as_str());
    return parser::Walk::Descend;
  });
  return outer_variables_;
}

Expression TypesGraphBuilder::rule_variable(std::string_view name) {
  std::string full(name);
  full += '@';
  full += std::to_string(rule_number_);
  // Kept apart from the rule's variables, whose types the translation reads, unless the rule
  // names it outside its combines too: then it is that variable.
  if (combine_ > 0 && !outer_variables().contains(name)) {
    full += "~combine" + std::to_string(combine_);
  }
  // Not cached: a variable's node is its name and the type any whenever it is made, so a copy
  // kept would be the node itself, its name held twice more.
  return Expression::Variable{std::move(full), Type::any()};
}

Expression TypesGraphBuilder::unknown() {
  ++unknown_count_;
  return Expression::Variable{"_unknown" + std::to_string(unknown_count_), Type::any()};
}

}  // namespace quorvel::compiler::type_inference
