// A map from names to values for tables looked up once per variable of a rule: a rule of
// thousands of atoms keeps tens of thousands of names, and a node-based hash map then costs a
// bucket, the node before and the node itself, each a cache miss in a heap far larger than the
// cache. Here a lookup reads one slot of a flat index and one entry. Entries stay where they are
// made and are never erased.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "support/flat_positions.h"

namespace quorvel::support {

template <class Value>
class NameTable {
 public:
  [[nodiscard]] Value* find(std::string_view name) {
    Entry* found = find_entry(name);
    return found == nullptr ? nullptr : &found->second;
  }
  [[nodiscard]] const Value* find(std::string_view name) const {
    return const_cast<NameTable*>(this)->find(name);
  }

  // The value of `name`, made empty first when there is none.
  Value& operator[](std::string_view name) { return entry(name).second; }

  // The table's own copy of `name`, its entry made empty first when there is none. Entries stay
  // where they are made, so a caller may keep the address while the table lives.
  [[nodiscard]] const std::string& intern(std::string_view name) { return entry(name).first; }

  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }

 private:
  using Entry = std::pair<std::string, Value>;

  [[nodiscard]] static std::size_t hash_of(std::string_view name) noexcept {
    return std::hash<std::string_view>()(name);
  }

  Entry* find_entry(std::string_view name) {
    const std::size_t position =
        positions_.find(hash_of(name), [&](std::size_t at) { return entries_[at].first == name; });
    return position == FlatPositions::kAbsent ? nullptr : &entries_[position];
  }

  Entry& entry(std::string_view name) {
    if (Entry* found = find_entry(name)) return *found;
    entries_.emplace_back(std::string(name), Value());
    if (positions_.needs_room(entries_.size())) {
      positions_.rebuild(entries_.size(),
                         [this](std::size_t at) { return hash_of(entries_[at].first); });
    } else {
      positions_.add(hash_of(name), entries_.size() - 1);
    }
    return entries_.back();
  }

  FlatPositions positions_;
  std::deque<Entry> entries_;
};

}  // namespace quorvel::support
