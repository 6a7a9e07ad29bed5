// A map that iterates in the order its keys were first inserted: the rule structure's tables,
// column bindings and select list keep the order of the rule's text, never a hash order.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::compiler::rule_translate {

template <class Key, class Value>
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

  [[nodiscard]] bool contains(const Key& key) const { return index_.contains(key); }
  // A text key looked up by a view of its text, without a copy.
  [[nodiscard]] bool contains(std::string_view key) const
    requires std::same_as<Key, std::string>
  {
    return index_.find(key) != index_.end();
  }
  // The place of the key in insertion order.
  [[nodiscard]] std::optional<std::size_t> position_of(const Key& key) const {
    auto found = index_.find(key);
    if (found == index_.end()) return std::nullopt;
    return found->second;
  }
  [[nodiscard]] const Value* find(const Key& key) const {
    auto found = index_.find(key);
    return found == index_.end() ? nullptr : &entries_[found->second].second;
  }
  [[nodiscard]] Value* find(const Key& key) {
    auto found = index_.find(key);
    return found == index_.end() ? nullptr : &entries_[found->second].second;
  }

  // Stores `value` under `key`: a new key goes last, an existing key keeps its place.
  Value& insert_or_assign(Key key, Value value) {
    auto found = index_.find(key);
    if (found != index_.end()) {
      Value& stored = entries_[found->second].second;
      stored = std::move(value);
      return stored;
    }
    index_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
    return entries_.back().second;
  }

  // Removes the entry of `key`; the others keep their order. Answers whether there was one.
  bool erase(const Key& key) {
    auto found = index_.find(key);
    if (found == index_.end()) return false;
    std::size_t position = found->second;
    index_.erase(found);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    for (auto& [_, at] : index_) {
      if (at > position) --at;
    }
    return true;
  }

  // Removes the entries from `position` on.
  void truncate(std::size_t position) {
    for (std::size_t at = position; at < entries_.size(); ++at) index_.erase(entries_[at].first);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(std::min(position, size())),
                   entries_.end());
  }

  void clear() noexcept {
    entries_.clear();
    index_.clear();
  }

  friend bool operator==(const InsertionOrderedMap& left, const InsertionOrderedMap& right) {
    return left.entries_ == right.entries_;
  }

 private:
  std::vector<Entry> entries_;
  std::map<Key, std::size_t, std::less<>> index_;
};

}  // namespace quorvel::compiler::rule_translate
