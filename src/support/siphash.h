// SipHash-1-3 with both keys 0: a stable 64-bit digest of bytes, used to tell constraint-graph
// edges apart and to name PostgreSQL record types.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvel::support {

[[nodiscard]] std::uint64_t siphash13(std::string_view bytes);

}  // namespace quorvel::support
