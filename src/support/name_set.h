// The ordered set of names that every folder passes around: byte order, so iterating it never
// depends on how it was filled, and lookups by std::string_view without a copy.
#pragma once

#include <functional>
#include <set>
#include <string>

namespace quorvel::support {

using NameSet = std::set<std::string, std::less<>>;

}  // namespace quorvel::support
