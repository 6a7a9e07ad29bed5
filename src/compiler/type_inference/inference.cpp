// The fixpoint over all edges: type variables shared by node keys, passes of meets until nothing
// changes, and the per-column merge of the solved types.
#include "compiler/type_inference/inference.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "parser/keys.h"
#include "parser/readers.h"
#include "support/fault.h"
#include "support/name_set.h"
#include "support/stack_guard.h"
#include "support/try.h"

namespace quorvel::compiler::type_inference {
namespace {

using parser::Json;
using parser::kValueColumn;

// How a pass treats an edge.
enum class Solve : std::uint8_t { Equality, ListElement, Field, Comparable, Nothing };

struct Shape {
  std::size_t nodes = 0;
  std::size_t depth = 0;
};

Shape shape_of(const Type& type) { return Shape{type.node_count(), type.depth()}; }

bool is_fixed_literal(const Expression& node) {
  return node.as<Expression::StringLiteral>() != nullptr ||
         node.as<Expression::NumberLiteral>() != nullptr ||
         node.as<Expression::BooleanLiteral>() != nullptr ||
         node.as<Expression::NullLiteral>() != nullptr;
}

class Solver {
 public:
  Solver(std::vector<std::pair<std::string, Edge>>& edges,
         std::unordered_set<std::string_view> relational, const Growth& beside, Growth& growth)
      : edges_(edges), relational_(std::move(relational)), beside_(beside), growth_(growth) {}

  std::expected<void, TypeInferenceError> run() {
    if (auto ready = set_up(); !ready) return ready;
    set_limits();
    for (std::size_t pass = 0; pass < TypeInference::kMaxPasses; ++pass) {
      changed_ = false;
      for (std::size_t i = next_unsettled(0); i < edges_.size() && !stopped_;
           i = next_unsettled(i + 1)) {
        rewrote_ = false;
        if (auto solved = solve(i); !solved) return placed(std::move(solved.error()), i);
        if (!rewrote_) settle(i, true);
      }
      if (!changed_ || stopped_) break;
    }
    write_back();
    return {};
  }

 private:
  struct Slots {
    std::optional<std::size_t> left;
    std::optional<std::size_t> right;
  };
  struct Step {
    Solve solve = Solve::Nothing;
    std::string field;
  };

  Edge& edge(std::size_t i) { return edges_[i].second; }

  // The mismatch met at edge i, naming the rule and the expression it was written at: the builder
  // notes them only where the bounds tell no place.
  std::unexpected<TypeInferenceError> placed(TypeInferenceError error, std::size_t i) {
    const Edge& at = edge(i);
    if (at.site != nullptr) error.expression = site_text(*at.site);
    if (!error.expression.empty() && at.rule != nullptr && at.rule->is_object()) {
      if (const Json* text = at.rule->find(parser::keys::kFullText); text && text->is_str()) {
        error.rule = text->as_str();
      }
    }
    return std::unexpected(std::move(error));
  }
  Expression& node(std::size_t i, bool left) { return left ? edge(i).left : edge(i).right; }
  std::optional<std::size_t>& slot(std::size_t i, bool left) {
    return left ? slots_[i].left : slots_[i].right;
  }

  // The interned key of the node's type variable, or none for nodes typed in place. The key's
  // text is written in one buffer for all nodes: most keys are met before, and keep no copy.
  std::optional<std::size_t> key(const Expression& node) {
    const support::StackLevel stack_level;
    std::string& text = key_text_;
    if (const auto* column = node.as<Expression::PredicateAddressing>()) {
      // Columns of relational predicates are shared by all calls; others are one per call.
      text.clear();
      node.append_text(text);
      if (!relational_.contains(column->predicate)) {
        text += '#';
        text += std::to_string(column->instance);
      }
    } else if (node.as<Expression::Variable>() != nullptr) {
      text.clear();
      node.append_text(text);
    } else if (const auto* subscript = node.as<Expression::SubscriptAddressing>()) {
      // The record's key and the field name determine the subscript's text; keying by them
      // keeps long field chains from rebuilding every inner text at each level.
      std::optional<std::size_t> record = key(*subscript->record);
      if (!record) return std::nullopt;
      text.assign(1, '\x01');
      text += std::to_string(*record);
      text += '\x02';
      text += subscript->field;
    } else {
      return std::nullopt;
    }
    if (auto found = keys_.find(std::string_view(text)); found != keys_.end()) {
      return found->second;
    }
    return keys_.emplace(text, keys_.size()).first->second;
  }

  void settle(std::size_t i, bool settled) {
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    if (settled) {
      unsettled_[i / 64] &= ~bit;
    } else {
      unsettled_[i / 64] |= bit;
    }
  }

  // The first edge at or after `from` that is not settled, or the number of edges.
  std::size_t next_unsettled(std::size_t from) const {
    for (std::size_t word = from / 64; word < unsettled_.size(); ++word) {
      std::uint64_t bits = unsettled_[word];
      if (word == from / 64) bits &= ~std::uint64_t{0} << (from % 64);
      if (bits != 0) return word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
    }
    return edges_.size();
  }

  std::expected<void, TypeInferenceError> set_up() {
    slots_.resize(edges_.size());
    steps_.resize(edges_.size());
    unsettled_.assign((edges_.size() + 63) / 64, 0);
    for (std::size_t i = 0; i < edges_.size(); ++i) settle(i, false);
    // Two keys an edge, more only where subscripts key their records: one table size serves.
    keys_.reserve(2 * edges_.size());
    for (std::size_t i = 0; i < edges_.size(); ++i) {
      for (bool left : {true, false}) {
        std::optional<std::size_t> id = key(node(i, left));
        if (!id) continue;
        if (*id >= table_index_.size()) table_index_.resize(keys_.size(), kNoType);
        std::size_t& index = table_index_[*id];
        if (index == kNoType) {
          index = table_.size();
          table_.push_back(node(i, left).type());
        } else {
          auto met = intersect(table_[index], node(i, left).type(), 0, 0);
          if (!met) return placed(std::move(met.error()), i);
          table_[index] = std::move(*met);
        }
        slot(i, left) = index;
        if (index >= readers_.size()) readers_.resize(index + 1);
        readers_[index].push_back(i);
      }
      steps_[i] = step_of(edge(i));
    }
    for (std::size_t i = 0; i < edges_.size(); ++i) {
      for (bool left : {true, false}) {
        if (!slot(i, left) && note_parts(node(i, left), i)) live_.insert(&node(i, left));
      }
    }
    return {};
  }

  // A record or list literal is typed from its parts when it is built, before their type
  // variables are solved. The parts of a literal that is an edge's side and that hold variables
  // are noted, with the edge as a reader of their types, so that the literal is typed from what
  // they have become, and so that what the edge makes of the literal reaches them. A variable
  // that the rule names only inside literals gets its type variable here. True when `node` has
  // such a part; nested literals that have one are live too.
  bool note_parts(Expression& node, std::size_t reader) {
    const support::StackLevel stack_level;
    bool found = false;
    auto note = [&](Expression& part) {
      if (std::optional<std::size_t> id = key(part)) {
        if (*id >= table_index_.size()) table_index_.resize(keys_.size(), kNoType);
        std::size_t& index = table_index_[*id];
        if (index == kNoType) {
          index = table_.size();
          table_.push_back(part.type());
        }
        if (index >= readers_.size()) readers_.resize(index + 1);
        part_index_.insert_or_assign(&part, index);
        parts_.emplace_back(&part, index);
        readers_[index].push_back(reader);
        found = true;
        return;
      }
      if (note_parts(part, reader)) {
        live_.insert(&part);
        found = true;
      }
    };
    if (auto* record = node.as_mutable<Expression::RecordLiteral>()) {
      for (auto& [_, part] : record->fields) note(part);
    } else if (auto* list = node.as_mutable<Expression::ListLiteral>()) {
      for (Expression& element : list->elements) note(element);
    }
    return found;
  }

  // What a live literal is now known to be, its parts are too: {p: x} equated with a record
  // whose p is a number makes x a number, [x] equated with a list of records makes x a record.
  void flow_into_parts(const Expression& node, const Type& type) {
    const support::StackLevel stack_level;
    if (const auto* record = node.as<Expression::RecordLiteral>()) {
      if (!type.is_record()) return;
      for (const auto& [name, part] : record->fields) {
        if (const Type* field = type.field(name)) flow_into(part, *field);
      }
    } else if (const auto* list = node.as<Expression::ListLiteral>()) {
      if (!type.is_list()) return;
      for (const Expression& element : list->elements) flow_into(element, type.element());
    }
  }

  void flow_into(const Expression& part, const Type& type) {
    if (stopped_ || type.is_any()) return;
    if (auto found = part_index_.find(&part); found != part_index_.end()) {
      // A part that does not meet it keeps its type: where the part decides the literal's type
      // the literal's own edge reports the mismatch, and a later element of a list literal,
      // which decides nothing, was never held to it.
      auto met = intersect(table_[found->second], type, 0, 0);
      if (met) write_variable(found->second, std::move(*met));
      return;
    }
    if (live_.contains(&part)) flow_into_parts(part, type);
  }

  // The literal's type met with the one its parts give now; the literal's own where they do not
  // meet (the edges that hold the parts report that).
  Type composed(const Expression& node) {
    if (auto found = part_index_.find(&node); found != part_index_.end()) {
      return table_[found->second];
    }
    if (std::optional<Type> level = composed_as_built(node)) return *std::move(level);
    Type built;
    if (const auto* record = node.as<Expression::RecordLiteral>()) {
      RecordFields fields;
      fields.reserve(record->fields.size());
      for (const auto& [name, part] : record->fields) fields.emplace_back(name, composed(part));
      built = Type::record(std::move(fields), false);
    } else if (const auto* list = node.as<Expression::ListLiteral>()) {
      built = Type::list(list_literal_element(
          list->elements.size(), [&](std::size_t i) { return composed(list->elements[i]); }));
    } else {
      return node.type();
    }
    auto met = intersect(node.type(), built, 0, 0);
    return met ? std::move(*met) : node.type();
  }

  // A part's composed type met with the part's own, which a literal's type built from its parts
  // holds: what a nested literal composes is that meet already (a meet is idempotent), so only a
  // part read from the table is met here. None where they do not meet.
  std::optional<Type> met_with_own(const Expression& part) {
    Type type = composed(part);
    if (!part_index_.contains(&part)) return type;
    auto met = intersect(part.type(), std::move(type), 0, 0);
    if (!met) return std::nullopt;
    return std::move(*met);
  }

  // `composed` of a record literal, or of a list literal of one element, whose type is still the
  // one it was built with (the closed record of its fields' own types, the list of its element's
  // own type), or nothing when that type has changed since. The meet then goes part by part
  // without walking the levels below, each of which met its own: a literal n levels deep costs n
  // meets, not n * n / 2.
  std::optional<Type> composed_as_built(const Expression& node) {
    const Type own = node.type();
    if (const auto* record = node.as<Expression::RecordLiteral>()) {
      const RecordFields& own_fields = own.fields();
      if (!own.is_record() || own.is_open() || own_fields.size() != record->fields.size()) {
        return std::nullopt;
      }
      for (std::size_t i = 0; i < own_fields.size(); ++i) {
        const auto& [name, part] = record->fields[i];
        if (own_fields[i].first != name || !own_fields[i].second.is_same_value(part.type())) {
          return std::nullopt;
        }
      }
      RecordFields fields;
      fields.reserve(own_fields.size());
      bool unchanged = true;
      for (std::size_t i = 0; i < own_fields.size(); ++i) {
        const auto& [name, part] = record->fields[i];
        std::optional<Type> type = met_with_own(part);
        if (!type) return own;  // as the whole meet fails
        unchanged = unchanged && type->is_same_value(own_fields[i].second);
        fields.emplace_back(name, *std::move(type));
      }
      if (unchanged) return own;
      return Type::record(std::move(fields), false);
    }
    if (const auto* list = node.as<Expression::ListLiteral>()) {
      if (!own.is_list() || list->elements.size() != 1 ||
          !own.element().is_same_value(list->elements.front().type())) {
        return std::nullopt;
      }
      std::optional<Type> element = met_with_own(list->elements.front());
      if (!element) return own;
      if (element->is_same_value(own.element())) return own;
      return Type::list(*std::move(element));
    }
    return std::nullopt;
  }

  static Step step_of(const Edge& edge) {
    switch (edge.kind) {
      case EdgeKind::Equality: return {Solve::Equality, {}};
      case EdgeKind::ListElement: return {Solve::ListElement, {}};
      case EdgeKind::CallColumn: return {Solve::Nothing, {}};
      case EdgeKind::Comparable: return {Solve::Comparable, {}};
      case EdgeKind::Field:
        if (const auto* subscript = edge.right.as<Expression::SubscriptAddressing>()) {
          return {Solve::Field, subscript->field};
        }
        if (const auto* column = edge.right.as<Expression::PredicateAddressing>()) {
          return {Solve::Field, column->field};
        }
        support::fault("field edge to " + edge.right.text());
    }
    support::fault("unknown edge kind");
  }

  // The growth limits, from the types the program writes itself.
  void set_limits() {
    std::size_t deepest = 0;
    auto count = [&](const Type& type) {
      Shape shape = shape_of(type);
      total_nodes_ += shape.nodes;
      deepest = std::max(deepest, shape.depth);
    };
    for (const Type& type : table_) count(type);
    for (std::size_t i = 0; i < edges_.size(); ++i) {
      for (bool left : {true, false}) {
        if (!slot(i, left)) count(node(i, left).type());
      }
    }
    growth_.nodes = total_nodes_;
    growth_.deepest = deepest;
    growth_.peak_nodes = total_nodes_;
    max_depth_ = std::max(deepest, beside_.deepest) + TypeInference::kMaxDepthGrowth;
    max_nodes_ = (total_nodes_ + beside_.nodes) * TypeInference::kSizeGrowthFactor +
                 TypeInference::kMaxSizeGrowth;
    // The graphs beside might have grown to their peak while these had not grown at all.
    if (total_nodes_ + beside_.peak_nodes > max_nodes_) stop();
  }

  void stop() {
    stopped_ = true;
    growth_.stopped = true;
  }

  Type read(std::size_t i, bool left) {
    if (auto index = slot(i, left)) return table_[*index];
    if (live_.contains(&node(i, left))) return composed(node(i, left));
    return node(i, left).type();
  }

  // Whether a type may grow from `before` to `after` within the growth limits, counting it when
  // it may. At a limit solving stops.
  bool may_grow(const Type& before, const Type& after) {
    const Shape old_shape = shape_of(before);
    const Shape new_shape = shape_of(after);
    const std::size_t nodes = total_nodes_ - old_shape.nodes + new_shape.nodes;
    if (new_shape.depth > max_depth_ || nodes + beside_.peak_nodes > max_nodes_) {
      stop();
      return false;
    }
    total_nodes_ = nodes;
    growth_.peak_nodes = std::max(growth_.peak_nodes, nodes);
    return true;
  }

  // Writes `type` to one side and notes whether it changed. A type past the growth limits is not
  // written: solving stops there.
  void write(std::size_t i, bool left, Type type) {
    if (stopped_) return;
    if (std::optional<std::size_t> index = slot(i, left)) {
      write_variable(*index, std::move(type));
      return;
    }
    Expression& target = node(i, left);
    if (is_fixed_literal(target)) return;  // literals keep their type
    const Type before = target.type();
    if (!may_grow(before, type)) return;
    if (!(before == type)) changed_ = true;
    if (!before.is_identical(type)) rewrote_ = true;
    if (live_.contains(&target)) flow_into_parts(target, type);
    target.set_type(std::move(type));
  }

  void write_variable(std::size_t index, Type type) {
    if (stopped_) return;
    Type& stored = table_[index];
    if (!may_grow(stored, type)) return;
    if (!(stored == type)) changed_ = true;
    if (!stored.is_identical(type)) {
      rewrote_ = true;
      for (std::size_t reader : readers_[index]) settle(reader, false);
    }
    stored = std::move(type);
  }

  std::expected<void, TypeInferenceError> solve(std::size_t i) {
    const Edge& constraint = edge(i);
    const std::int64_t start = constraint.start;
    const std::int64_t stop = constraint.stop;
    switch (steps_[i].solve) {
      case Solve::Equality: {
        QUORVEL_TRY(auto met, intersect(read(i, true), read(i, false), start, stop));
        write(i, true, met);
        write(i, false, std::move(met));
        return {};
      }
      case Solve::ListElement: {
        Type list = read(i, true);
        if (list.is_any()) {
          write(i, true, Type::list(Type::any()));
          return {};
        }
        QUORVEL_TRY(auto met, intersect_list_element(list, read(i, false), start, stop));
        write(i, false, met);
        write(i, true, Type::list(std::move(met)));
        return {};
      }
      case Solve::Field: {
        Type record = read(i, true);
        if (record.is_any()) {
          write(i, true, Type::record({}, true));
          return {};
        }
        // A number, a text or a list has no fields: the same mismatch whichever type came first.
        if (!record.is_record()) {
          QUORVEL_TRY(auto met, intersect(std::move(record), Type::record({}, true), start, stop));
          write(i, true, std::move(met));
          return {};
        }
        const std::string& field = steps_[i].field;
        Type value = read(i, false);
        bool unchanged = false;
        if (const Type* known = record.field(field)) {
          QUORVEL_TRY(auto met, intersect(std::move(value), *known, start, stop));
          value = std::move(met);
          unchanged = value.is_same_value(*known);
        }
        // Set even on a closed record. Setting a field to the type it has would only copy the
        // record's fields, once per subscript of it and pass.
        if (!unchanged) record.set_field(field, value);
        write(i, true, std::move(record));
        write(i, false, std::move(value));
        return {};
      }
      case Solve::Comparable: {
        // Only checked: a number ordered against a column of any type does not make it one.
        QUORVEL_TRY(auto met, intersect(read(i, true), read(i, false), start, stop));
        static_cast<void>(met);
        return {};
      }
      case Solve::Nothing: return {};
    }
    return {};
  }

  void write_back() {
    for (std::size_t i = 0; i < edges_.size(); ++i) {
      for (bool left : {true, false}) {
        if (auto index = slot(i, left)) node(i, left).set_type(table_[*index]);
      }
    }
    for (const auto& [part, index] : parts_) part->set_type(table_[index]);
  }

  std::vector<std::pair<std::string, Edge>>& edges_;
  // Names of the graphs the solver's caller keeps.
  const std::unordered_set<std::string_view> relational_;
  const Growth& beside_;
  Growth& growth_;
  std::unordered_map<std::string, std::size_t, support::NameHash, std::equal_to<>> keys_;
  std::string key_text_;  // where `key` writes
  // Key to its type in `table_`; keys are numbered from 0, and a record's key may have none.
  static constexpr std::size_t kNoType = static_cast<std::size_t>(-1);
  std::vector<std::size_t> table_index_;
  std::vector<Type> table_;
  std::vector<Slots> slots_;
  std::vector<Step> steps_;
  // The record and list literals whose parts hold variables, and the type of each such part.
  std::unordered_set<const Expression*> live_;
  std::unordered_map<const Expression*, std::size_t> part_index_;
  std::vector<std::pair<Expression*, std::size_t>> parts_;  // the same, to write back
  // The edges that read each type of `table_`.
  std::vector<std::vector<std::size_t>> readers_;
  // An edge whose last solving wrote back exactly the types it read, and none of whose types has
  // been rewritten since, would write them back again: it is settled, and passes skip it.
  // (Equality is no test of that: open records that agree on their common fields are equal.)
  // One bit per edge that is not settled, so that a pass steps over settled ones by the word.
  std::vector<std::uint64_t> unsettled_;
  bool rewrote_ = false;  // whether the edge being solved rewrote a type
  bool changed_ = false;
  bool stopped_ = false;
  std::size_t total_nodes_ = 0;  // over the table and the types held in place
  std::size_t max_depth_ = 0;
  std::size_t max_nodes_ = 0;
};

// How specific a column type is when two calls disagree: any, atomic, then everything else.
int specificity(const Type& type) {
  if (type.is_any()) return 0;
  if (type.kind() == Type::Kind::Atomic) return 1;
  return 2;
}

}  // namespace

bool is_relational(std::string_view predicate, const TypesGraph& graph) {
  return !predicate.starts_with('@') && !graph.has_column(predicate, kValueColumn);
}

void merge_column(ColumnTypes& columns, const std::string& column, Type type) {
  auto stored = columns.find(column);
  if (stored == columns.end()) {
    columns.emplace(column, std::move(type));
    return;
  }
  auto met = intersect(stored->second, type, 0, 0);
  if (met) {
    stored->second = std::move(*met);
    return;
  }
  const int old_rank = specificity(stored->second);
  const int new_rank = specificity(type);
  if (new_rank > old_rank || (new_rank == old_rank && type.text() < stored->second.text())) {
    stored->second = std::move(type);
  }
}

TypeInference::TypeInference(TypesGraphs graphs, Growth beside)
    : graphs_(std::move(graphs)), beside_(beside) {
  // The edges are moved out; the graphs keep the columns they mention, which `infer` reads.
  for (auto& [predicate, graph] : graphs_) {
    for (Edge& edge : std::move(graph).take_edges()) {
      edges_.emplace_back(predicate, std::move(edge));
    }
  }
}

std::expected<void, TypeInferenceError> TypeInference::infer() {
  // A predicate whose rules define a value, or that its own rules call with arguments, is not
  // relational; nor is a name without rules.
  std::unordered_set<std::string_view> relational;
  for (const auto& [predicate, graph] : graphs_) {
    if (is_relational(predicate, graph)) relational.insert(predicate);
  }
  growth_ = Growth{};
  return Solver(edges_, std::move(relational), beside_, growth_).run();
}

PredicateTypes TypeInference::all_predicate_types() const {
  PredicateTypes types;
  for (const auto& entry : edges_) {
    for (const Expression* node : {&entry.second.left, &entry.second.right}) {
      const auto* column = node->as<Expression::PredicateAddressing>();
      if (column == nullptr) continue;
      auto columns = types.find(column->predicate);
      if (columns == types.end()) columns = types.try_emplace(column->predicate).first;
      merge_column(columns->second, column->field, column->type);
    }
  }
  return types;
}

namespace {

// Adds the variables of `node`, and of the record and list literals it is, to their rules.
void add_variables(const Expression& node, std::vector<VariableTypes>& types) {
  const support::StackLevel stack_level;
  if (const auto* record = node.as<Expression::RecordLiteral>()) {
    for (const auto& [_, part] : record->fields) add_variables(part, types);
    return;
  }
  if (const auto* list = node.as<Expression::ListLiteral>()) {
    for (const Expression& element : list->elements) add_variables(element, types);
    return;
  }
  const auto* variable = node.as<Expression::Variable>();
  if (variable == nullptr) return;
  // "{name}@{rule number}"; the solver's own "_unknown{n}" carry no rule.
  const std::string& full = variable->name;
  const std::size_t at = full.rfind('@');
  if (at == std::string::npos) return;
  std::size_t number = 0;
  const char* digits = full.data() + at + 1;
  auto [end, error] = std::from_chars(digits, full.data() + full.size(), number);
  if (error != std::errc() || end != full.data() + full.size()) return;
  if (number == 0 || number > types.size()) return;
  // Every node of one variable was given the same type.
  VariableTypes& rule_types = types[number - 1];
  const std::string_view bare(full.data(), at);
  if (!rule_types.contains(bare)) rule_types.emplace(std::string(bare), variable->type);
}

}  // namespace

std::vector<VariableTypes> TypeInference::rule_variable_types(std::size_t rule_count) const {
  std::vector<VariableTypes> types(rule_count);
  for (const auto& entry : edges_) {
    add_variables(entry.second.left, types);
    add_variables(entry.second.right, types);
  }
  return types;
}

std::expected<PredicateTypes, TypeInferenceError> infer_predicate_types(
    std::span<const parser::Json> rules) {
  std::vector<const parser::Json*> pointers;
  pointers.reserve(rules.size());
  for (const parser::Json& rule : rules) pointers.push_back(&rule);
  return infer_predicate_types(std::span<const parser::Json* const>(pointers));
}

PredicateTypes defined_predicate_types(std::span<const parser::Json* const> rules,
                                       const PredicateTypes& inferred) {
  // Keep the predicates that have rules; annotations and built-ins are dropped.
  PredicateTypes result;
  for (const parser::Json* rule : rules) {
    const std::string* name = parser::find_head_predicate_name(*rule);
    if (name == nullptr || name->starts_with('@')) continue;
    auto found = inferred.find(*name);
    if (found == inferred.end() || found->second.empty()) continue;
    result.try_emplace(found->first, found->second);
  }
  return result;
}

std::expected<PredicateTypes, TypeInferenceError> infer_predicate_types(
    std::span<const parser::Json* const> rules) {
  QUORVEL_TRY(auto types, infer_program_types(rules));
  return std::move(types.predicates);
}

std::expected<void, TypeInferenceError> check_program_types(
    std::span<const parser::Json* const> rules) {
  TypesGraphBuilder builder;
  TypeInference inference(builder.run_rules(rules));
  return inference.infer();
}

std::expected<ProgramTypes, TypeInferenceError> infer_program_types(
    std::span<const parser::Json* const> rules) {
  TypesGraphBuilder builder;
  TypeInference inference(builder.run_rules(rules));
  QUORVEL_RETURN_IF_ERROR(inference.infer());
  ProgramTypes types;
  types.predicates = defined_predicate_types(rules, inference.all_predicate_types());
  const std::vector<std::size_t>& positions = builder.rule_positions();
  std::vector<VariableTypes> numbered = inference.rule_variable_types(positions.size());
  types.rule_variables.resize(rules.size());
  for (std::size_t n = 0; n < positions.size(); ++n) {
    types.rule_variables[positions[n]] = std::move(numbered[n]);
  }
  return types;
}

}  // namespace quorvel::compiler::type_inference
