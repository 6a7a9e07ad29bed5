// An index by hash of entries its owner keeps in a sequence of its own: a slot holds a piece of an
// entry's hash and its position, so a lookup reads one slot and the entry it points at, where a
// node-based map would read a bucket, the node before and the node itself, and hold each key
// again beside the entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::support {

class FlatPositions {
 public:
  static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

  // The position of the entry of `hash` that `matches` (called with a position) accepts, or
  // kAbsent.
  template <class Matches>
  [[nodiscard]] std::size_t find(std::size_t hash, Matches&& matches) const {
    if (slots_.empty()) return kAbsent;
    for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
      const Slot& slot = slots_[at];
      if (slot.entry == 0) return kAbsent;
      if (slot.tag == tag_of(hash) && matches(std::size_t{slot.entry - 1})) return slot.entry - 1;
    }
  }

  // Whether `count` entries need more slots than there are: at most half of them are taken, so
  // that probes stay short.
  [[nodiscard]] bool needs_room(std::size_t count) const noexcept {
    return 2 * count > slots_.size();
  }

  // Indexes the entry at `position`, of `hash`; there must be room for it.
  void add(std::size_t hash, std::size_t position) {
    std::size_t at = hash & mask();
    while (slots_[at].entry != 0) at = (at + 1) & mask();
    slots_[at] = {tag_of(hash), static_cast<std::uint32_t>(position + 1)};
  }

  // Indexes the `count` entries anew, `hash_of(position)` giving each one's hash, with room for
  // them (none for none).
  template <class HashOf>
  void rebuild(std::size_t count, HashOf&& hash_of) {
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.assign(count == 0 ? 0 : size, Slot{});
    for (std::size_t position = 0; position < count; ++position) add(hash_of(position), position);
  }

  void clear() noexcept { slots_.clear(); }

 private:
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t entry = 0;  // the entry's position plus one; 0 for an empty slot
  };

  [[nodiscard]] static std::uint32_t tag_of(std::size_t hash) noexcept {
    return static_cast<std::uint32_t>(hash >> 32);
  }
  [[nodiscard]] std::size_t mask() const noexcept { return slots_.size() - 1; }

  std::vector<Slot> slots_;
};

}  // namespace quorvel::support
