// Construction, text and equality of types.
#include "compiler/type_inference/types.h"

#include <algorithm>

#include "support/fault.h"

namespace quorvel::type_inference {
namespace {

// The first field whose name is not less than `name`.
template <typename Fields>
auto first_not_below(Fields& fields, std::string_view name) {
  auto below = [](const auto& field, std::string_view key) { return field.first < key; };
  return std::lower_bound(fields.begin(), fields.end(), name, below);
}

// Every field of `open` is in `closed` with an equal type.
bool open_within_closed(const Type& open, const Type& closed) {
  for (const auto& [name, type] : open.fields()) {
    const Type* other = closed.field(name);
    if (other == nullptr || !(type == *other)) return false;
  }
  return true;
}

bool records_equal(const Type& a, const Type& b) {
  if (a.is_open() && b.is_open()) {
    for (const auto& [name, type] : a.fields()) {
      const Type* other = b.field(name);
      if (other != nullptr && !(type == *other)) return false;
    }
    return true;
  }
  if (a.is_open()) return open_within_closed(a, b);
  if (b.is_open()) return open_within_closed(b, a);
  if (a.fields().size() != b.fields().size()) return false;
  for (std::size_t i = 0; i < a.fields().size(); ++i) {
    if (a.fields()[i].first != b.fields()[i].first) return false;
    if (!(a.fields()[i].second == b.fields()[i].second)) return false;
  }
  return true;
}

}  // namespace

Type Type::list(Type element) {
  Type type(Kind::List);
  type.element_.push_back(std::move(element));
  return type;
}

Type Type::record(RecordFields fields, bool open) {
  sort_fields_keeping_last(fields);
  Type type(Kind::Record);
  type.fields_ = std::move(fields);
  type.open_ = open;
  return type;
}

const Type& Type::element() const {
  if (kind_ != Kind::List) fault("expected a list type, got " + text());
  return element_.front();
}

const Type* Type::field(std::string_view name) const {
  auto at = first_not_below(fields_, name);
  if (at == fields_.end() || at->first != name) return nullptr;
  return &at->second;
}

void Type::set_field(std::string name, Type type) {
  if (kind_ != Kind::Record) fault("expected a record type, got " + text());
  auto at = first_not_below(fields_, name);
  if (at != fields_.end() && at->first == name) {
    at->second = std::move(type);
  } else {
    fields_.emplace(at, std::move(name), std::move(type));
  }
}

std::size_t Type::depth() const {
  std::size_t deepest = 0;
  for (const Type& element : element_) deepest = std::max(deepest, element.depth() + 1);
  for (const auto& field : fields_) deepest = std::max(deepest, field.second.depth() + 1);
  return deepest;
}

std::string Type::text() const {
  std::string out;
  append_text(out);
  return out;
}

void Type::append_text(std::string& out) const {
  switch (kind_) {
    case Kind::Any: out += "any"; return;
    case Kind::Atomic: out += "atomic"; return;
    case Kind::Number: out += "number"; return;
    case Kind::String: out += "string"; return;
    case Kind::Bool: out += "bool"; return;
    case Kind::List:
      out += '[';
      element_.front().append_text(out);
      out += ']';
      return;
    case Kind::Record: {
      out += '{';
      bool first = true;
      for (const auto& [name, type] : fields_) {
        if (!first) out += ", ";
        first = false;
        out += name;
        out += ": ";
        type.append_text(out);
      }
      out += '}';
      return;
    }
  }
}

bool operator==(const Type& a, const Type& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Type::Kind::List: return a.element() == b.element();
    case Type::Kind::Record: return records_equal(a, b);
    default: return true;
  }
}

}  // namespace quorvel::type_inference
