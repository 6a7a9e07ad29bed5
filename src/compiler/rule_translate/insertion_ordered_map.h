// A map that iterates in the order its keys were first inserted: the rule structure's tables,
// column bindings and select list keep the order of the rule's text, never a hash order.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/flat_positions.h"

namespace quorvel::compiler::rule_translate {

// Keys are texts or pairs of texts (a table and its column).
template <class Key>
concept OrderedMapKey =
    std::same_as<Key, std::string> || std::same_as<Key, std::pair<std::string, std::string>>;

template <OrderedMapKey Key, class Value>
class InsertionOrderedMap {
 public:
  using Entry = std::pair<Key, Value>;

  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  [[nodiscard]] auto begin() const noexcept { return entries_.cbegin(); }
  [[nodiscard]] auto end() const noexcept { return entries_.cend(); }

  // The key and value of the entry at `position`, counted in insertion order.
  [[nodiscard]] const Key& key_at(std::size_t position) const { return entries_[position].first; }
  [[nodiscard]] const Value& value_at(std::size_t position) const {
    return entries_[position].second;
  }
  [[nodiscard]] Value& value_at(std::size_t position) { return entries_[position].second; }

  [[nodiscard]] bool contains(const Key& key) const { return locate(key) != kAbsent; }
  // A text key looked up by a view of its text, without a copy.
  [[nodiscard]] bool contains(std::string_view key) const
    requires std::same_as<Key, std::string>
  {
    return locate(key) != kAbsent;
  }
  // The place of the key in insertion order.
  [[nodiscard]] std::optional<std::size_t> position_of(const Key& key) const {
    const std::size_t position = locate(key);
    if (position == kAbsent) return std::nullopt;
    return position;
  }
  [[nodiscard]] const Value* find(const Key& key) const {
    const std::size_t position = locate(key);
    return position == kAbsent ? nullptr : &entries_[position].second;
  }
  [[nodiscard]] Value* find(const Key& key) {
    const std::size_t position = locate(key);
    return position == kAbsent ? nullptr : &entries_[position].second;
  }

  // Stores `value` under `key`: a new key goes last, an existing key keeps its place.
  Value& insert_or_assign(Key key, Value value) {
    const std::size_t hash = hash_of(key);
    if (const std::size_t position = locate(key, hash); position != kAbsent) {
      Value& stored = entries_[position].second;
      stored = std::move(value);
      return stored;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    if (positions_.needs_room(entries_.size())) {
      rehash();
    } else {
      positions_.add(hash, entries_.size() - 1);
    }
    return entries_.back().second;
  }

  // Removes the entry of `key`; the others keep their order. Answers whether there was one.
  bool erase(const Key& key) {
    const std::size_t position = locate(key);
    if (position == kAbsent) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    rehash();
    return true;
  }

  // Removes the entries from `position` on.
  void truncate(std::size_t position) {
    if (position >= entries_.size()) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position), entries_.end());
    rehash();
  }

  void clear() noexcept {
    entries_.clear();
    positions_.clear();
  }

  friend bool operator==(const InsertionOrderedMap& left, const InsertionOrderedMap& right) {
    return left.entries_ == right.entries_;
  }

 private:
  // The keys live in the entries only: a map beside them would hold each key twice, a node each.
  static constexpr std::size_t kAbsent = support::FlatPositions::kAbsent;

  [[nodiscard]] static std::size_t hash_of(std::string_view key) noexcept {
    return std::hash<std::string_view>()(key);
  }
  [[nodiscard]] static std::size_t hash_of(
      const std::pair<std::string, std::string>& key) noexcept {
    return hash_of(key.first) * 0x9E3779B97F4A7C15ULL ^ hash_of(key.second);
  }

  template <class Lookup>
  [[nodiscard]] std::size_t locate(const Lookup& key) const {
    return locate(key, hash_of(key));
  }
  template <class Lookup>
  [[nodiscard]] std::size_t locate(const Lookup& key, std::size_t hash) const {
    return positions_.find(hash, [&](std::size_t at) { return entries_[at].first == key; });
  }

  void rehash() {
    positions_.rebuild(entries_.size(),
                       [this](std::size_t at) { return hash_of(entries_[at].first); });
  }

  std::vector<Entry> entries_;
  support::FlatPositions positions_;
};

}  // namespace quorvel::compiler::rule_translate
