// SipHash-1-3: one compression round per message word, three finalisation rounds.
#include "support/siphash.h"

#include <bit>

namespace quorvel::support {
namespace {

struct State {
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  // One round per message word: the word is xored into v3 before the round and into v0 after it.
  void absorb(std::uint64_t word) {
    v3 ^= word;
    round();
    v0 ^= word;
  }
};

// Builds the word little-endian whatever the host's byte order, with missing high bytes left zero:
// bytes 01 02 03 with count 3 give 0x030201.
std::uint64_t load_le(const unsigned char* bytes, std::size_t count) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
  return word;
}

}  // namespace

std::uint64_t siphash13(std::string_view bytes) {
  // With both keys 0 the key mixing leaves the initial constants as they are.
  State state;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  // `whole` is the size rounded down to a multiple of 8: for 13 bytes, one full word at 0, then 5
  // tail bytes.
  const std::size_t whole = size - size % 8;
  for (std::size_t at = 0; at < whole; at += 8) state.absorb(load_le(data + at, 8));
  // The last word holds the 0 to 7 tail bytes and the length modulo 256 in its top byte (0x0D for
  // 13 bytes); with no tail, load_le reads nothing past the end.
  std::uint64_t last = load_le(data + whole, size - whole) | (std::uint64_t{size & 0xFF} << 56);
  state.absorb(last);
  // This marks the start of finalisation, before the three closing rounds.
  state.v2 ^= 0xFF;
  for (int i = 0; i < 3; ++i) state.round();
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

}  // namespace quorvel::support
