// A map from names to values for tables looked up once per variable of a rule: a rule of
// thousands of atoms keeps tens of thousands of names, and a node-based hash map then costs a
// bucket, the node before and the node itself, each a cache miss in a heap far larger than the
// cache. Here a lookup reads one slot (a piece of the name's hash and the entry's position) and
// one entry. Entries stay where they are made and are never erased.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

  struct Slot {
    std::uint32_t tag;
    std::uint32_t entry;  // the entry's position plus one; 0 for an empty slot
  };

  [[nodiscard]] static std::uint32_t tag_of(std::size_t hash) noexcept {
    return static_cast<std::uint32_t>(hash >> 32);
  }
  [[nodiscard]] std::size_t mask() const noexcept { return slots_.size() - 1; }

  Entry* find_entry(std::string_view name) {
    if (slots_.empty()) return nullptr;
    const std::size_t hash = std::hash<std::string_view>()(name);
    for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
      const Slot& slot = slots_[at];
      if (slot.entry == 0) return nullptr;
      Entry& entry = entries_[slot.entry - 1];
      if (slot.tag == tag_of(hash) && entry.first == name) return &entry;
    }
  }

  Entry& entry(std::string_view name) {
    if (Entry* found = find_entry(name)) return *found;
    // At most half the slots are taken, so that probes stay short.
    if (2 * (entries_.size() + 1) > slots_.size()) grow();
    entries_.emplace_back(std::string(name), Value());
    place(std::hash<std::string_view>()(name), entries_.size());
    return entries_.back();
  }

  void place(std::size_t hash, std::size_t entry) {
    std::size_t at = hash & mask();
    while (slots_[at].entry != 0) at = (at + 1) & mask();
    slots_[at] = {tag_of(hash), static_cast<std::uint32_t>(entry)};
  }

  void grow() {
    slots_.assign(slots_.empty() ? 16 : 2 * slots_.size(), Slot{0, 0});
    for (std::size_t k = 0; k < entries_.size(); ++k) {
      place(std::hash<std::string_view>()(entries_[k].first), k + 1);
    }
  }

  std::vector<Slot> slots_;
  std::deque<Entry> entries_;
};

}  // namespace quorvel::support
