// The ordered set of names that every folder passes around: byte order, so iterating it never
// depends on how it was filled, and lookups by std::string_view without a copy; and the hash of
// names for the hash maps that look them up by a view.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace quorvel::support {

using NameSet = std::set<std::string, std::less<>>;

// Hashes a name given as any kind of text, so that a hash map's lookups take a std::string_view.
// Not noexcept on purpose: libstdc++ then keeps each node's hash, so a lookup compares stored
// hashes rather than hashing (and reading) every name its bucket walk passes.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    return std::hash<std::string_view>()(name);
  }
};

}  // namespace quorvel::support
