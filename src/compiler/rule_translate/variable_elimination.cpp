// Variable elimination over a rule structure.
#include "compiler/rule_translate/variable_elimination.h"

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler/expr_translate/task_machine.h"
#include "compiler/rule_translate/logical_variable.h"
#include "compiler/rule_translate/rule_structure.h"
#include "parser/expression_builders.h"
#include "parser/keys.h"
#include "parser/parse.h"
#include "support/name_table.h"

namespace quorvel::compiler::rule_translate {

using parser::Json;
using parser::make_subscript;
using parser::value_of_unnested;

namespace {

// An expression this large is substituted directly only when it would be copied at most once;
// otherwise it is computed once, as a one-element unnesting.
constexpr std::size_t kLargestCopiedExpression = 60;

bool is_trivial(const Unification& unification) {
  return unification.first == unification.second && !holds_null_literal(unification.first);
}

// The field values of a record literal's side, to be taken out of it: names in written order,
// the last value of a name wins.
struct RecordFieldSlots {
  std::vector<std::string> order;
  std::map<std::string, Json*, std::less<>> values;
};

std::optional<RecordFieldSlots> record_field_slots(Json& side) {
  if (!side.is_object()) return std::nullopt;
  Json* record = side.find_mut(keys::kRecord);
  if (record == nullptr) return std::nullopt;
  Json* field_values = record->find_mut(keys::kFieldValue);
  if (field_values == nullptr) return std::nullopt;
  RecordFieldSlots fields;
  for (Json& entry : field_values->as_array_mut()) {
    std::string name = parser::field_name(entry.at(keys::kField));
    Json* value = &entry.at_mut(keys::kValue).at_mut(keys::kExpression);
    if (!fields.values.contains(name)) fields.order.push_back(name);
    fields.values.insert_or_assign(std::move(name), value);
  }
  return fields;
}

// Splits each equation between two record literals of the same fields into one equation per
// field, pass after pass until no equation splits: the equations no pass splits, those of the
// first pass first, each pass's in order. An equation a pass leaves is left by every later one,
// so each pass reads only what the pass before split, and a split takes its fields' values out
// of the equation it ends rather than copying them: equal literals d deep would otherwise copy
// and read again d * d / 2 levels.
void split_record_unifications(std::vector<Unification>& unifications) {
  std::vector<Unification> kept;
  std::vector<Unification> pass = std::move(unifications);
  while (!pass.empty()) {
    std::vector<Unification> split;
    for (Unification& unification : pass) {
      auto left = record_field_slots(unification.first);
      auto right = left ? record_field_slots(unification.second) : std::nullopt;
      bool same_fields = left && right && left->values.size() == right->values.size() &&
                         std::ranges::all_of(left->order, [&](const std::string& name) {
                           return right->values.contains(name);
                         });
      if (!same_fields) {
        kept.push_back(std::move(unification));
        continue;
      }
      for (const std::string& name : left->order) {
        split.emplace_back(std::move(*left->values.at(name)), std::move(*right->values.at(name)));
      }
    }
    pass = std::move(split);
  }
  unifications = std::move(kept);
}

bool both_variables(const Unification& unification) {
  return extract_var_name(unification.first) && extract_var_name(unification.second);
}

Json single_element_list(Json element) {
  Json elements = Json::empty_array();
  elements.push_back(std::move(element));
  Json holder = Json::empty_object();
  holder.set(keys::kElement, std::move(elements));
  Json the_list = Json::empty_object();
  the_list.set(keys::kTheList, std::move(holder));
  Json literal = Json::empty_object();
  literal.set(keys::kLiteral, std::move(the_list));
  return literal;
}

// Unification positions waiting for a try: taken smallest first, each held at most once.
class PositionQueue {
 public:
  explicit PositionQueue(std::size_t count) : held_(count, false) {}

  [[nodiscard]] bool empty() const noexcept { return heap_.empty(); }

  void push(std::size_t position) {
    if (held_[position]) return;
    held_[position] = true;
    heap_.push_back(position);
    std::ranges::push_heap(heap_, std::greater<>());
  }

  std::size_t pop() {
    std::ranges::pop_heap(heap_, std::greater<>());
    const std::size_t position = heap_.back();
    heap_.pop_back();
    held_[position] = false;
    return position;
  }

 private:
  std::vector<std::size_t> heap_;
  std::vector<bool> held_;
};

// A set of names kept by the table that owns them, in byte order, each once: an expression
// mentions one name or none most often, held here without an allocation or a copy of the name.
class NameRefs {
 public:
  using Ref = const std::string*;

  [[nodiscard]] const Ref* begin() const noexcept { return more_.empty() ? &one_ : more_.data(); }
  [[nodiscard]] const Ref* end() const noexcept {
    return more_.empty() ? &one_ + (one_ != nullptr ? 1 : 0) : more_.data() + more_.size();
  }

  [[nodiscard]] bool contains(std::string_view name) const {
    const Ref* at = lower_bound(name);
    return at != end() && **at == name;
  }

  void insert(Ref name) {
    const Ref* at = lower_bound(*name);
    if (at != end() && **at == *name) return;
    if (more_.empty() && one_ == nullptr) {
      one_ = name;
      return;
    }
    if (more_.empty()) {
      more_.reserve(2);
      more_.push_back(one_);
      at = more_.data() + (at == &one_ ? 0 : 1);
    }
    more_.insert(more_.begin() + (at - more_.data()), name);
  }

  template <class Names>
  void insert_all(const Names& names) {
    for (Ref name : names) insert(name);
  }

  // Answers whether `name` was there.
  bool erase(std::string_view name) {
    const Ref* at = lower_bound(name);
    if (at == end() || **at != name) return false;
    if (more_.empty()) {
      one_ = nullptr;
    } else {
      more_.erase(more_.begin() + (at - more_.data()));
      if (more_.size() == 1) {
        one_ = more_.front();
        more_ = {};
      }
    }
    return true;
  }

 private:
  [[nodiscard]] const Ref* lower_bound(std::string_view name) const {
    return std::ranges::lower_bound(begin(), end(), name, std::less<>(),
                                    [](Ref ref) { return std::string_view(*ref); });
  }

  Ref one_ = nullptr;      // the name, when there is one only
  std::vector<Ref> more_;  // every name, when there are two or more
};

// `collect_record_assignments` with the variables it defines those `defines` answers true for.
std::vector<std::pair<std::string, Json>> record_assignments(
    const Json& record, const Json& other, const std::function<bool(std::string_view)>& defines);

// A value for some of the places of a rule's expressions, by kind and position: a row for each
// kind, so that finding a place's value reads one entry rather than a tree of all of them. A row
// holds pointers, as most places never get a value: the values are made in a pool of their own,
// a block for many rather than an allocation each, and stay where they are while others are added.
// A value dropped is emptied; its room in the pool is not used again.
template <class Value, class Place>
class SlotTable {
 public:
  using Slot = std::pair<Place, std::size_t>;

  [[nodiscard]] Value* find(const Slot& slot) {
    auto& values = by_place_[static_cast<std::size_t>(slot.first)];
    return slot.second < values.size() ? values[slot.second] : nullptr;
  }

  // The value at `slot`, made empty when there is none.
  Value& operator[](const Slot& slot) {
    auto& values = by_place_[static_cast<std::size_t>(slot.first)];
    if (slot.second >= values.size()) values.resize(slot.second + 1, nullptr);
    if (values[slot.second] == nullptr) values[slot.second] = &pool_.emplace_back();
    return *values[slot.second];
  }

  Value& emplace(const Slot& slot, Value value) { return (*this)[slot] = std::move(value); }

  // The value at `slot`, which is then empty; none when there was none.
  std::optional<Value> extract(const Slot& slot) {
    auto& values = by_place_[static_cast<std::size_t>(slot.first)];
    if (slot.second >= values.size() || values[slot.second] == nullptr) return std::nullopt;
    Value* taken = std::exchange(values[slot.second], nullptr);
    return std::exchange(*taken, Value());
  }

  void erase(const Slot& slot) {
    auto& values = by_place_[static_cast<std::size_t>(slot.first)];
    if (slot.second < values.size() && values[slot.second] != nullptr) {
      *std::exchange(values[slot.second], nullptr) = Value();
    }
  }

  // Rows of `count` places of the kind `place`, so that they need not grow one at a time.
  void resize(Place place, std::size_t count) {
    by_place_[static_cast<std::size_t>(place)].resize(count, nullptr);
  }

 private:
  std::array<std::vector<Value*>, 5> by_place_;
  std::deque<Value> pool_;
};

class Eliminator {
 public:
  Eliminator(RuleStructure& structure, bool unfold_records)
      : structure_(structure), unfold_records_(unfold_records) {}

  // Passes over the unifications until one changes nothing; the trivial ones go before each
  // pass. A unification that did not change since it was last tried stays as it was when tried
  // again (its variables are free or bound as they were, and names elimination adds are new),
  // so each pass tries only those that changed since, in the same order as a full pass would.
  void run() {
    // Only equations substitute anything: without one, the rule stays as it is.
    if (structure_.vars_unification.empty()) return;
    if (unfold_records_) split_record_unifications(structure_.vars_unification);
    collect_free_variables();
    const std::size_t count = structure_.vars_unification.size();
    gone_.assign(count, false);
    index_occurrences();
    for (Place place : {Place::kLeft, Place::kRight}) {
      names_.resize(place, count);
      places_.resize(place, count);
    }
    this_pass_ = PositionQueue(count);
    retry_ = PositionQueue(count);
    std::vector<std::size_t> changed_since_start;
    for (std::size_t i = 0; i < count; ++i) {
      changed_since_start.push_back(i);
      retry_.push(i);
    }
    for (;;) {
      for (std::size_t i : changed_since_start) {
        if (is_trivial(structure_.vars_unification[i])) gone_[i] = true;
      }
      std::swap(this_pass_, retry_);
      bool changed = false;
      while (!this_pass_.empty()) {
        current_ = this_pass_.pop();
        if (gone_[current_]) continue;
        if (substitute(current_, true) || substitute(current_, false)) {
          changed = true;
          touched_.push_back(current_);
        } else if (unfold_records_ && read_record_fields(current_)) {
          changed = true;
        }
      }
      changed_since_start = std::move(touched_);
      touched_.clear();
      if (!changed) break;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (gone_[i]) continue;
      if (kept != i) {
        structure_.vars_unification[kept] = std::move(structure_.vars_unification[i]);
      }
      ++kept;
    }
    structure_.vars_unification.resize(kept);
  }

 private:
  // A place that holds an expression: a select item, a side of a unification, a condition or
  // an unnesting's list, by kind and position.
  enum class Place { kSelect, kLeft, kRight, kConstraint, kUnnesting };
  using Slot = std::pair<Place, std::size_t>;
  // The places of the variables of each name in one expression, and the subtrees of it not
  // read yet.
  // What elimination knows of a variable, in one entry so that a name is looked up once.
  struct Variable {
    // Mentioned outside combines and not bound when elimination starts; not updated later.
    bool free = false;
    bool read = false;  // `free` was settled
    // The places whose expressions may mention it (a place may be listed twice); emptied when
    // they are taken by a substitution.
    std::vector<Slot> occurrences;
  };

  struct VariablePlaces {
    std::unordered_map<std::string, std::vector<Json*>, NameHash, std::equal_to<>> by_name;
    std::vector<Json*> unread;
    // The places are kept from the second substitution into the expression on: most
    // expressions take one, walked as it would be without keeping anything.
    bool walked_once = false;
    bool kept = false;
  };

  // The variables an expression mentions: `deep` as `mentions_deep` reads them, `outside`
  // those outside its combines, as `all_bound` reads them.
  struct MentionedNames {
    NameRefs deep;
    NameRefs outside;
  };

  // The names `expression` mentions, as its variables' entries.
  MentionedNames mentioned_names(const Json& expression) {
    MentionedNames names;
    for_each_mentioned_variable(expression, true, false, [&](std::string_view name) {
      names.deep.insert(&variables_.intern(name));
    });
    for_each_mentioned_variable(expression, false, false, [&](std::string_view name) {
      names.outside.insert(&variables_.intern(name));
    });
    return names;
  }

  Json& expression_at(const Slot& slot) {
    switch (slot.first) {
      case Place::kSelect: return structure_.select.value_at(slot.second);
      case Place::kLeft: return structure_.vars_unification[slot.second].first;
      case Place::kRight: return structure_.vars_unification[slot.second].second;
      case Place::kConstraint: return structure_.constraints[slot.second];
      case Place::kUnnesting: return structure_.unnestings[slot.second].second;
    }
    std::unreachable();
  }

  // The names of the expression at `slot`, walked once and then kept up to date by each
  // substitution into it: along a chain, the expression substituted grows at every step, and
  // walking it again at each would cost the square of the chain.
  const MentionedNames& names_at(const Slot& slot) {
    if (const MentionedNames* found = names_.find(slot)) return *found;
    return names_.emplace(slot, mentioned_names(expression_at(slot)));
  }

  void index_slot(const Slot& slot) {
    for_each_mentioned_variable(expression_at(slot), true, false,
                                [&](std::string_view name) { index_name(name, slot); });
  }

  void index_name(std::string_view name, const Slot& slot) {
    std::vector<Slot>& occurrences = variable(name).occurrences;
    // A variable stands at two places most often: room for both at once, not one at a time.
    if (occurrences.capacity() == 0) occurrences.reserve(2);
    occurrences.push_back(slot);
  }

  Variable& variable(std::string_view name) { return variables_[name]; }

  // The places listed for `name`, none when it has no entry.
  std::vector<Slot>* occurrences(std::string_view name) {
    Variable* found = variables_.find(name);
    return found == nullptr ? nullptr : &found->occurrences;
  }

  bool is_free(std::string_view name) const {
    const Variable* found = variables_.find(name);
    return found != nullptr && found->free;
  }

  // Where each variable may stand, so that a substitution rewrites only the expressions that
  // mention it: along a chain of n equations, elimination then costs n steps, not n^2.
  void index_occurrences() {
    for (std::size_t i = 0; i < structure_.select.size(); ++i) index_slot({Place::kSelect, i});
    for (std::size_t i = 0; i < structure_.vars_unification.size(); ++i) {
      index_slot({Place::kLeft, i});
      index_slot({Place::kRight, i});
    }
    for (std::size_t i = 0; i < structure_.constraints.size(); ++i) {
      index_slot({Place::kConstraint, i});
    }
    for (std::size_t i = 0; i < structure_.unnestings.size(); ++i) {
      index_slot({Place::kUnnesting, i});
    }
  }

  // `RuleStructure::replace_variable_everywhere`, through the index, leaving alone unification
  // `dropped` (when given), which the caller drops next.
  // `replacement_names`, when given, are the names of `replacement`, which is then not walked.
  void replace_everywhere(const std::string& name, Json replacement,
                          std::optional<std::size_t> dropped = std::nullopt,
                          const MentionedNames* replacement_names = nullptr) {
    structure_.log_synonym(name, replacement);
    std::vector<Slot>* listed = occurrences(name);
    if (listed == nullptr) return;
    std::vector<Slot> slots = std::exchange(*listed, {});
    std::ranges::sort(slots);
    slots.erase(std::ranges::unique(slots).begin(), slots.end());
    MentionedNames walked;
    if (replacement_names == nullptr) {
      walked = mentioned_names(replacement);
      replacement_names = &walked;
    }
    // Every place is found first, so that the last one can take the replacement itself; each
    // with the kept places of its slot, which then learn the replacement's variables.
    std::vector<Json*> places;
    std::vector<VariablePlaces*> kept;
    for (const Slot& slot : slots) {
      const bool in_unification = slot.first == Place::kLeft || slot.first == Place::kRight;
      if (in_unification && slot.second == dropped) continue;
      const std::size_t before = places.size();
      VariablePlaces* at_slot = take_places(name, slot, places);
      kept.resize(places.size(), at_slot);
      for (NameRefs::Ref other : replacement_names->deep) index_name(*other, slot);
      if (places.size() > before) note_replaced(slot, name, *replacement_names);
      if (in_unification) {
        touched_.push_back(slot.second);
        (slot.second > current_ ? this_pass_ : retry_).push(slot.second);
      }
    }
    if (places.empty()) return;
    for (std::size_t k = 0; k + 1 < places.size(); ++k) *places[k] = replacement.clone();
    *places.back() = std::move(replacement);
    for (std::size_t k = 0; k < places.size(); ++k) {
      if (kept[k] != nullptr) kept[k]->unread.push_back(places[k]);
    }
  }

  // Appends to `places` those of `name` at `slot`, which no longer holds them once the caller
  // replaces them, and answers the places kept for the slot, if any. A side of an equation, a
  // condition or a select item substituted into again is read once more, and its places are
  // kept from then on: a substitution only overwrites the variables it replaces, so the other
  // places stay where they are, and the caller notes what it writes as unread, read only when a
  // name is next looked for there (along a chain, an expression moved on is never read). An
  // expression of n variables that each are replaced in turn then costs n steps, not n^2. An
  // unnesting's list is walked each time: the list of unnestings may grow, and move its
  // expressions.
  VariablePlaces* take_places(const std::string& name, const Slot& slot,
                              std::vector<Json*>& places) {
    if (slot.first == Place::kUnnesting) {
      variable_places(name, expression_at(slot), places);
      return nullptr;
    }
    VariablePlaces& kept = places_[slot];
    if (!kept.kept) {
      if (!kept.walked_once) {
        kept.walked_once = true;
        variable_places(name, expression_at(slot), places);
        return nullptr;
      }
      kept.kept = true;
      kept.unread.push_back(&expression_at(slot));
    }
    for (Json* subtree : kept.unread) {
      for_each_variable_place(*subtree, [&](std::string_view other, Json& place) {
        auto found = kept.by_name.find(other);
        if (found == kept.by_name.end()) {
          found = kept.by_name.emplace(std::string(other), std::vector<Json*>()).first;
        }
        found->second.push_back(&place);
      });
    }
    kept.unread.clear();
    if (auto found = kept.by_name.find(name); found != kept.by_name.end()) {
      places.insert(places.end(), found->second.begin(), found->second.end());
      kept.by_name.erase(found);
    }
    return &kept;
  }

  // The names at `slot` once `name` there is replaced by an expression of `replacement` names:
  // those outside combines stay outside only where `name` stood outside them.
  void note_replaced(const Slot& slot, const std::string& name, const MentionedNames& replacement) {
    MentionedNames* found = names_.find(slot);
    if (found == nullptr) return;
    MentionedNames& names = *found;
    names.deep.erase(name);
    names.deep.insert_all(replacement.deep);
    if (names.outside.erase(name)) names.outside.insert_all(replacement.outside);
  }

  bool is_bound(std::string_view name) const {
    if (structure_.inv_vars_map.contains(name)) return true;
    return structure_.external_vocabulary && structure_.external_vocabulary->contains(name);
  }

  // Whether every variable of `expression` outside its combines is bound.
  bool all_bound(const Json& expression) const {
    bool all = true;
    for_each_mentioned_variable(expression, false, false,
                                [&](std::string_view name) { all = all && is_bound(name); });
    return all;
  }

  void collect_free_variables() {
    auto add = [&](std::string_view name) {
      Variable& entry = variable(name);
      if (!entry.read) entry.free = !is_bound(name);
      entry.read = true;
    };
    for (const auto& [_, expression] : structure_.select) {
      for_each_mentioned_variable(expression, false, true, add);
    }
    for (const auto& [left, right] : structure_.vars_unification) {
      for_each_mentioned_variable(left, false, false, add);
      for_each_mentioned_variable(right, false, false, add);
    }
    for (const Json& constraint : structure_.constraints) {
      for_each_mentioned_variable(constraint, false, false, add);
    }
    for (const auto& [_, list] : structure_.unnestings) {
      for_each_mentioned_variable(list, false, false, add);
    }
  }

  // Uses of `name` outside unification `skipped` and outside equations of two variables, counted
  // up to `enough`. Only the places the index lists for it can hold it: along a chain, counting
  // them all at every step would cost the whole rule each time.
  std::size_t uses_elsewhere(const std::string& name, std::size_t skipped, std::size_t enough) {
    std::vector<Slot>* listed = occurrences(name);
    if (listed == nullptr) return 0;
    std::vector<Slot>& slots = *listed;
    std::ranges::sort(slots);
    slots.erase(std::ranges::unique(slots).begin(), slots.end());
    const auto& unifications = structure_.vars_unification;
    std::size_t count = 0;
    for (const Slot& slot : slots) {
      if (count >= enough) break;
      if (slot.first == Place::kLeft || slot.first == Place::kRight) {
        const std::size_t j = slot.second;
        if (j == skipped || gone_[j] || both_variables(unifications[j])) continue;
      }
      count += count_variable(expression_at(slot), name);
    }
    return count;
  }

  // Substitutes the variable on one side of unification `i` by the other side, when allowed.
  bool substitute(std::size_t i, bool left_is_candidate) {
    Unification& unification = structure_.vars_unification[i];
    const Json& candidate = left_is_candidate ? unification.first : unification.second;
    Json& other = left_is_candidate ? unification.second : unification.first;
    std::optional<std::string> name = extract_var_name(candidate);
    // The cheaper tests first: along a chain most tries fail on the test of bound variables.
    if (!name || !is_free(*name)) return false;
    const Slot other_slot{left_is_candidate ? Place::kRight : Place::kLeft, i};
    const MentionedNames& other_names = names_at(other_slot);
    if (is_internal_variable(*name) &&
        !std::ranges::all_of(other_names.outside,
                             [this](NameRefs::Ref other) { return is_bound(*other); })) {
      return false;
    }
    if (candidate == other || other_names.deep.contains(*name)) return false;

    // Unification `i` is dropped right after: the other side is taken straight from it.
    if (!expression_larger_than(other, kLargestCopiedExpression) ||
        uses_elsewhere(*name, i, 2) < 2) {
      const MentionedNames moved = *names_.extract(other_slot);
      replace_everywhere(*name, std::move(other), i, &moved);
    } else {
      std::string unnested = structure_.names_allocator.alloc_variable();
      structure_.inv_vars_map.insert_or_assign(unnested, {"", unnested});
      structure_.unnestings.emplace_back(unnested, single_element_list(other.clone()));
      index_slot({Place::kUnnesting, structure_.unnestings.size() - 1});
      replace_everywhere(*name, value_of_unnested(unnested), i);
    }
    structure_.vars_unification[i] = Unification(Json(), Json());
    names_.erase({Place::kLeft, i});
    names_.erase({Place::kRight, i});
    places_.erase({Place::kLeft, i});
    places_.erase({Place::kRight, i});
    return true;
  }

  // With record unfolding: the variables standing as fields of a record literal equated with an
  // expression over bound variables become subscripts of that expression.
  bool read_record_fields(std::size_t i) {
    // Each list with the names of the expression its fields are read from.
    std::vector<std::pair<std::vector<std::pair<std::string, Json>>, MentionedNames>> lists;
    const Unification& unification = structure_.vars_unification[i];
    for (bool left_is_record : {true, false}) {
      const Json& record = left_is_record ? unification.first : unification.second;
      const Json& other = left_is_record ? unification.second : unification.first;
      if (!record.is_object() || !record.contains(keys::kRecord) || record == other) continue;
      if (!all_bound(other)) continue;
      MentionedNames names = mentioned_names(other);
      lists.emplace_back(record_assignments(record, other,
                                            [&](std::string_view name) {
                                              return is_free(name) && !names.deep.contains(name);
                                            }),
                         std::move(names));
    }
    bool changed = false;
    for (auto& [list, names] : lists) {
      changed = changed || !list.empty();
      replace_all_everywhere(std::move(list), names);
    }
    return changed;
  }

  // `replace_everywhere` for each name of `replacements` in turn, with each place walked once
  // for all of them: a record of n fields read as n subscripts is then walked once, not n times.
  // No replacement mentions a name replaced (the subscripts read an expression without them), so
  // the order does not matter; a name listed again finds nothing left to replace. Every
  // replacement mentions `names`, those of the expression whose fields the subscripts read.
  void replace_all_everywhere(std::vector<std::pair<std::string, Json>> replacements,
                              const MentionedNames& names) {
    std::unordered_map<std::string_view, std::size_t> positions;
    std::map<Slot, std::vector<std::size_t>> slots;
    for (std::size_t k = 0; k < replacements.size(); ++k) {
      const auto& [name, replacement] = replacements[k];
      structure_.log_synonym(name, replacement);
      std::vector<Slot>* at_name = occurrences(name);
      // A name whose places were all taken has none left to replace.
      if (at_name == nullptr || at_name->empty()) continue;
      positions.emplace(name, k);
      std::vector<Slot> listed = std::exchange(*at_name, {});
      for (const Slot& slot : listed) {
        std::vector<std::size_t>& at_slot = slots[slot];
        if (at_slot.empty() || at_slot.back() != k) at_slot.push_back(k);
      }
    }
    std::vector<std::vector<Json*>> places(replacements.size());
    std::vector<std::pair<Json*, std::size_t>> found;
    std::vector<std::size_t> replaced;
    for (const auto& [slot, listed] : slots) {
      // The places kept for the slot are not updated here: it is walked again when next needed.
      places_.erase(slot);
      found.clear();
      variable_places(positions, expression_at(slot), found);
      replaced.clear();
      for (const auto& [place, k] : found) {
        places[k].push_back(place);
        replaced.push_back(k);
      }
      std::ranges::sort(replaced);
      for (NameRefs::Ref other : names.deep) index_name(*other, slot);
      for (std::size_t k : listed) {
        if (std::ranges::binary_search(replaced, k)) {
          note_replaced(slot, replacements[k].first, names);
        }
      }
      if (slot.first == Place::kLeft || slot.first == Place::kRight) {
        touched_.push_back(slot.second);
        (slot.second > current_ ? this_pass_ : retry_).push(slot.second);
      }
    }
    for (std::size_t k = 0; k < replacements.size(); ++k) {
      if (places[k].empty()) continue;
      for (std::size_t i = 0; i + 1 < places[k].size(); ++i) {
        *places[k][i] = replacements[k].second.clone();
      }
      *places[k].back() = std::move(replacements[k].second);
    }
  }

  RuleStructure& structure_;
  bool unfold_records_;
  support::NameTable<Variable> variables_;
  // The names of the places read so far, kept as substitutions change them.
  SlotTable<MentionedNames, Place> names_;
  // The variables' places in the expressions substituted into so far (see `take_places`).
  SlotTable<VariablePlaces, Place> places_;
  // The unifications that were trivial at the start of a pass: they count no longer.
  std::vector<bool> gone_;
  // The unification being tried, those still to try in this pass and those to try in the next.
  std::size_t current_ = 0;
  PositionQueue this_pass_{0};
  PositionQueue retry_{0};
  // The unifications changed in this pass, whose triviality the next pass checks.
  std::vector<std::size_t> touched_;
};

// Whether `expression` is a number, string or bool written out, one that equals itself on every
// engine (not null, not a number word such as nan or inf).
bool is_plain_constant(const Json& expression) {
  if (!expression.is_object()) return false;
  const Json* literal = expression.find(keys::kLiteral);
  if (literal == nullptr || !literal->is_object()) return false;
  if (literal->contains(keys::kTheString) || literal->contains(keys::kTheBool)) return true;
  const Json* number = literal->find(keys::kTheNumber);
  if (number == nullptr) return false;
  if (number->is_int()) return true;
  const Json* text = number->is_object() ? number->find(keys::kNumber) : nullptr;
  if (text == nullptr || !text->is_str()) return false;
  const std::string& digits = text->as_str();
  return std::ranges::any_of(digits, [](char c) { return c >= '0' && c <= '9'; }) &&
         std::ranges::all_of(digits, [](char c) {
           return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' ||
                  c == 'E';
         });
}

// Field `field` of `subject`. A constant field of a record written out is read as the constant
// itself, as the SQL writer reads it: a subscript would hold a copy of the whole record, and a
// pattern of n fields read from a record of n fields n such copies. Other fields stay
// subscripts, so that no equation that held a subscript becomes one of two equal sides, which
// would drop a condition that a null value fails.
Json field_of(const Json& subject, std::string_view field) {
  const Json* value = expr_translate::translation::record_field_argument(subject, field);
  if (value != nullptr && is_plain_constant(*value)) return value->clone();
  return make_subscript(subject, field);
}

std::vector<std::pair<std::string, Json>> record_assignments(
    const Json& record, const Json& other, const std::function<bool(std::string_view)>& defines) {
  std::vector<std::pair<std::string, Json>> assignments;
  // A record's fields still to read, and the field of the record above it that holds it (empty
  // for the outermost record). The subject a field is read from is built only for a variable
  // found: built at every level, a pattern d deep built and freed d subjects of up to d levels.
  struct Frame {
    const Json::Array* fields;
    std::size_t next;
    std::string field;
  };
  auto fields_of = [](const Json& expression) -> const Json::Array* {
    const Json* inner = expression.find(keys::kRecord);
    if (inner == nullptr) return nullptr;
    const Json* field_values = inner->find(keys::kFieldValue);
    return field_values == nullptr ? nullptr : &field_values->as_array();
  };
  std::vector<Frame> frames;
  if (const Json::Array* fields = fields_of(record)) frames.push_back({fields, 0, {}});
  while (!frames.empty()) {
    Frame& frame = frames.back();
    if (frame.next == frame.fields->size()) {
      frames.pop_back();
      continue;
    }
    const Json& entry = (*frame.fields)[frame.next++];
    std::string field = parser::field_name(entry.at(keys::kField));
    const Json& expression = entry.at(keys::kValue).at(keys::kExpression);
    std::optional<std::string> name = extract_var_name(expression);
    if (name && defines(*name)) {
      if (frames.size() == 1) {
        assignments.emplace_back(std::move(*name), field_of(other, field));
      } else {
        // Below the outermost record the subject is a subscript, never a record written out.
        Json subject = other.clone();
        for (std::size_t k = 1; k < frames.size(); ++k) {
          subject = make_subscript(std::move(subject), frames[k].field);
        }
        assignments.emplace_back(std::move(*name), make_subscript(std::move(subject), field));
      }
    }
    if (expression.is_object() && expression.contains(keys::kRecord)) {
      if (const Json::Array* fields = fields_of(expression)) {
        frames.push_back({fields, 0, std::move(field)});
      }
    }
  }
  return assignments;
}

}  // namespace

std::vector<std::pair<std::string, Json>> collect_record_assignments(const Json& record,
                                                                     const Json& other,
                                                                     const NameSet& free,
                                                                     const NameSet& avoid) {
  return record_assignments(record, other, [&](std::string_view name) {
    return free.contains(name) && !avoid.contains(name);
  });
}

void RuleStructure::eliminate_internal_variables_impl(bool unfold_records) {
  Eliminator(*this, unfold_records).run();
}

void RuleStructure::log_synonym(std::string_view name, const Json& replacement) {
  static_cast<void>(replacement.as_object());
  const Json* variable = replacement.find(keys::kVariable);
  const Json* new_name =
      variable != nullptr && variable->is_object() ? variable->find(keys::kVarName) : nullptr;
  if (new_name != nullptr && new_name->is_str()) {
    SynonymLog earlier;
    if (auto found = synonym_log.find(name); found != synonym_log.end()) earlier = found->second;
    synonym_log[new_name->as_str()].add(LogicalVariable::of(name, this_predicate_name), earlier);
  }
}

void RuleStructure::replace_variable_everywhere(std::string_view name, const Json& replacement) {
  log_synonym(name, replacement);
  for (std::size_t i = 0; i < select.size(); ++i)
    replace_variable(name, replacement, select.value_at(i));
  for (auto& [left, right] : vars_unification) {
    replace_variable(name, replacement, left);
    replace_variable(name, replacement, right);
  }
  for (Json& constraint : constraints) replace_variable(name, replacement, constraint);
  for (auto& [_, list] : unnestings) replace_variable(name, replacement, list);
}

}  // namespace quorvel::compiler::rule_translate
