// Digests of node texts and the keys of edges.
#include "compiler/type_inference/edge.h"

#include <string>
#include <utility>

#include "support/siphash.h"

namespace quorvel::compiler::type_inference {

TextDigest text_digest(const Expression& expression) {
  // One buffer serves both digests: the second one's input is the first one's behind a 0x5A byte.
  std::string salted(1, '\x5A');
  expression.append_text(salted);
  std::string_view text = std::string_view(salted).substr(1);
  return TextDigest{support::siphash13(text), support::siphash13(salted)};
}

EdgeKey edge_key(const Edge& edge) {
  TextDigest left = text_digest(edge.left);
  TextDigest right = text_digest(edge.right);
  if (right < left) std::swap(left, right);
  return EdgeKey{left, right, edge.start, edge.stop, edge.kind};
}

std::size_t EdgeKeyHash::operator()(const EdgeKey& key) const {
  // The digests are already well mixed; fold the rest in with odd multipliers.
  std::uint64_t hash = key.smaller.high ^ (key.larger.low * 0x9E3779B97F4A7C15ULL);
  hash ^= static_cast<std::uint64_t>(key.start) * 0xC2B2AE3D27D4EB4FULL;
  hash ^= static_cast<std::uint64_t>(key.stop) * 0x165667B19E3779F9ULL;
  hash ^= static_cast<std::uint64_t>(key.kind) << 61;
  return static_cast<std::size_t>(hash);
}

}  // namespace quorvel::compiler::type_inference
