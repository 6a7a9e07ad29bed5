// Digests of node texts and the keys of edges.
#include "compiler/type_inference/edge.h"

#include <cctype>
#include <string>
#include <utility>

#include "parser/keys.h"
#include "support/siphash.h"

namespace quorvel::compiler::type_inference {

namespace keys = parser::keys;
using parser::Json;

namespace {

// Returns the string stored under kExpressionHeritage, or nullptr when the expression is null, is
// not an object, or holds no string there. The pointer refers into the Json and is valid only as
// long as the Json is.
const std::string* heritage(const Json* expression) {
  if (expression == nullptr || !expression->is_object()) return nullptr;
  const Json* text = expression->find(keys::kExpressionHeritage);
  return text != nullptr && text->is_str() ? &text->as_str() : nullptr;
}

// "P(a: x, y, ..r)" from the fields' own texts; empty when one of them has none.
std::string call_text(const Json& call) {
  const Json* name = call.find(keys::kPredicateName);
  const Json* record = call.find(keys::kRecord);
  const Json* fields =
      record != nullptr && record->is_object() ? record->find(keys::kFieldValue) : nullptr;
  if (name == nullptr || !name->is_str() || fields == nullptr || !fields->is_array()) return {};
  // An operator's condition (x < 1, x is y) as it was written.
  const std::string& called = name->as_str();
  // A name is infix when it starts with a non-letter ("<", "+") or is "is" or "is not"; any other
  // name prints in call form.
  const bool infix =
      !called.empty() && (!std::isalpha(static_cast<unsigned char>(called.front())) ||
                          called == "is" || called == "is not");
  // The infix form is used only for exactly two fields whose values both have texts. Otherwise it
  // falls through to the call form below.
  if (infix && fields->as_array().size() == 2) {
    const Json& left = fields->as_array()[0];
    const Json& right = fields->as_array()[1];
    auto part = [](const Json& field) {
      const Json* value = field.is_object() ? field.find(keys::kValue) : nullptr;
      return heritage(value != nullptr && value->is_object() ? value->find(keys::kExpression)
                                                             : nullptr);
    };
    const std::string* left_text = part(left);
    const std::string* right_text = part(right);
    if (left_text != nullptr && right_text != nullptr) {
      return *left_text + " " + called + " " + *right_text;
    }
  }
  std::string text = called + "(";
  bool first = true;
  for (const Json& field : fields->as_array()) {
    // A field that is not an object, or lacks a value text or a key, empties the whole result, so
    // a partial call text is never returned.
    if (!field.is_object()) return {};
    const Json* value = field.find(keys::kValue);
    const std::string* written =
        heritage(value != nullptr && value->is_object() ? value->find(keys::kExpression) : nullptr);
    const Json* key = field.find(keys::kField);
    if (written == nullptr || key == nullptr) return {};
    if (!first) text += ", ";
    first = false;
    // A field marked kExcept is the rest and prints as "..r", whatever its key.
    if (field.contains(keys::kExcept)) {
      text += ".." + *written;
    } else if (key->is_str() && key->as_str() == *written) {
      text += *written + ":";  // written so: P(a:)
    } else if (key->is_str()) {
      text += key->as_str() + ": " + *written;
    } else {
      text += *written;
    }
  }
  return text + ")";
}

}  // namespace

std::string site_text(const Json& site) {
  if (!site.is_object()) return {};
  // A site's own text wins over every form rebuilt below.
  if (const std::string* text = heritage(&site)) return *text;
  // Builds "left infix right" from the two named parts of the conjunct. For example, a unification
  // of x and 1 gives "x == 1". The result is empty if either part lacks a text.
  auto joined = [&site](std::string_view conjunct, std::string_view left, std::string_view infix,
                        std::string_view right) -> std::string {
    const Json* parts = site.find(conjunct);
    if (parts == nullptr || !parts->is_object()) return {};
    const std::string* left_text = heritage(parts->find(left));
    const std::string* right_text = heritage(parts->find(right));
    if (left_text == nullptr || right_text == nullptr) return {};
    return *left_text + std::string(infix) + *right_text;
  };
  // The forms are tried in order: unification, inclusion, predicate call, then head value. The
  // first one present decides.
  if (site.contains(keys::kUnification)) {
    return joined(keys::kUnification, keys::kLeftHandSide, " == ", keys::kRightHandSide);
  }
  if (site.contains(keys::kInclusion)) {
    return joined(keys::kInclusion, keys::kElement, " in ", keys::kList);
  }
  if (const Json* call = site.find(keys::kPredicate); call != nullptr && call->is_object()) {
    return call_text(*call);
  }
  // A head's field: "a: 1", the value alone for a positional or aggregated one.
  if (const Json* value = site.find(keys::kValue); value != nullptr && value->is_object()) {
    // An aggregated value takes its text from the aggregation's expression and prints without its
    // field name.
    const Json* aggregation = value->find(keys::kAggregation);
    const Json* expression = aggregation != nullptr && aggregation->is_object()
                                 ? aggregation->find(keys::kExpression)
                                 : value->find(keys::kExpression);
    const std::string* written = heritage(expression);
    if (written == nullptr) return {};
    const Json* field = site.find(keys::kField);
    if (aggregation != nullptr || field == nullptr || !field->is_str()) return *written;
    return field->as_str() + ": " + *written;
  }
  return {};
}

TextDigest text_digest(const Expression& expression) {
  std::string buffer;
  return text_digest(expression, buffer);
}

TextDigest text_digest(const Expression& expression, std::string& buffer) {
  // One text serves both digests: the second one's input is the first one's behind a 0x5A byte.
  buffer.assign(1, '\x5A');
  expression.append_text(buffer);
  // The view skips the leading byte. Both digests read the buffer before any later call rewrites
  // it.
  std::string_view text = std::string_view(buffer).substr(1);
  return TextDigest{support::siphash13(text), support::siphash13(buffer)};
}

EdgeKey edge_key(const Edge& edge) {
  std::string buffer;
  return edge_key(edge, buffer);
}

EdgeKey edge_key(const Edge& edge, std::string& buffer) {
  // The left digest is complete before the right text overwrites the shared buffer.
  TextDigest left = text_digest(edge.left, buffer);
  TextDigest right = text_digest(edge.right, buffer);
  // Ordering the pair by digest (high, then low) makes the key independent of sides. x == y and y
  // == x, with the same kind and bounds, get equal keys.
  if (right < left) std::swap(left, right);
  return EdgeKey{left, right, edge.start, edge.stop, edge.kind};
}

std::size_t EdgeKeyHash::operator()(const EdgeKey& key) const {
  // The digests are already well mixed; fold the rest in with odd multipliers.
  std::uint64_t hash = key.smaller.high ^ (key.larger.low * 0x9E3779B97F4A7C15ULL);
  hash ^= static_cast<std::uint64_t>(key.start) * 0xC2B2AE3D27D4EB4FULL;
  hash ^= static_cast<std::uint64_t>(key.stop) * 0x165667B19E3779F9ULL;
  // Kinds 0 to 4 fit in the top three bits, so each kind sets a distinct pattern there.
  hash ^= static_cast<std::uint64_t>(key.kind) << 61;
  return static_cast<std::size_t>(hash);
}

}  // namespace quorvel::compiler::type_inference
