// Construction, text and equality of types.
#include "compiler/type_inference/types.h"

#include <algorithm>
#include <cstdint>

#include "support/fault.h"
#include "support/stack_guard.h"

namespace quorvel::compiler::type_inference {
namespace {

// The first field whose name is not less than `name`.
template <typename Fields>
auto first_not_below(Fields& fields, std::string_view name) {
  // Fields are sorted by name, so a binary search finds the name's place. With fields a and c,
  // looking up b lands on c, which field() treats as a miss and set_field() uses as the insertion
  // point.
  auto below = [](const auto& field, std::string_view key) { return field.first < key; };
  return std::lower_bound(fields.begin(), fields.end(), name, below);
}

// Whether the fields that `a` and `b` share have equal types, and, with `a_within_b`, whether
// every field of `a` is one of `b`. One walk over both sorted lists.
bool shared_fields_equal(const RecordFields& a, const RecordFields& b, bool a_within_b) {
  // Both lists are sorted, so the cursor into `b` only moves forward. For a = {a, c} and b = {b,
  // c}: at a the cursor stops on b, so a is skipped (or fails with `a_within_b`); at c it steps to
  // c and the types are compared.
  auto other = b.begin();
  for (const auto& [name, type] : a) {
    while (other != b.end() && other->first < name) ++other;
    if (other == b.end() || other->first != name) {
      if (a_within_b) return false;
      continue;
    }
    if (!(type == other->second)) return false;
  }
  return true;
}

// Two open records need agree only on their shared fields. An open record against a closed one
// must have each of its fields in the closed one with equal types, and the closed one's extra
// fields are allowed. Two closed records are compared index by index, which works because fields
// are sorted with each name once.
bool records_equal(const Type& a, const Type& b) {
  if (a.is_open() && b.is_open()) return shared_fields_equal(a.fields(), b.fields(), false);
  if (a.is_open()) return shared_fields_equal(a.fields(), b.fields(), true);
  if (b.is_open()) return shared_fields_equal(b.fields(), a.fields(), true);
  if (a.fields().size() != b.fields().size()) return false;
  for (std::size_t i = 0; i < a.fields().size(); ++i) {
    if (a.fields()[i].first != b.fields()[i].first) return false;
    if (!(a.fields()[i].second == b.fields()[i].second)) return false;
  }
  return true;
}

}  // namespace

struct Type::Parts {
  std::vector<Type> element;  // exactly one entry for a list
  RecordFields fields;
  std::size_t depth = 0;
  std::size_t node_count = 1;
  bool holds_any = false;
  bool holds_atomic = false;
};

// Depth, tree size and both holds flags are summed from the direct parts once, here, so the
// accessors below answer without walking the tree.
Type::Type(Kind kind, bool open, Parts parts) : kind_(kind), open_(open) {
  auto add = [&parts](const Type& part) {
    parts.depth = std::max(parts.depth, part.depth() + 1);
    // Shared parts may make the tree far larger than the memory it takes: saturate.
    parts.node_count += std::min(part.node_count(), SIZE_MAX - parts.node_count);
    parts.holds_any = parts.holds_any || part.holds_any();
    parts.holds_atomic = parts.holds_atomic || part.holds_atomic();
  };
  for (const Type& element : parts.element) add(element);
  for (const auto& field : parts.fields) add(field.second);
  // Stored as const and shared, so each later copy of this type points at these same parts.
  parts_ = std::make_shared<const Parts>(std::move(parts));
}

Type Type::list(Type element) {
  Parts parts;
  parts.element.push_back(std::move(element));
  return Type(Kind::List, false, std::move(parts));
}

Type Type::record(RecordFields fields, bool open) {
  // Sorting here keeps the sorted, one-name-each rule that field(), records_equal and the sorted
  // walks above rely on.
  sort_fields_keeping_last(fields);
  Parts parts;
  parts.fields = std::move(fields);
  return Type(Kind::Record, open, std::move(parts));
}

const Type& Type::element() const {
  if (kind_ != Kind::List) support::fault("expected a list type, got " + text());
  // front() is valid because list() always stores exactly one element.
  return parts_->element.front();
}

const RecordFields& Type::fields() const {
  // A static empty list lets a non-record return a reference that stays valid.
  static const RecordFields none;
  return kind_ == Kind::Record ? parts_->fields : none;
}

const Type* Type::field(std::string_view name) const {
  const RecordFields& all = fields();
  auto at = first_not_below(all, name);
  if (at == all.end() || at->first != name) return nullptr;
  return &at->second;
}

void Type::set_field(std::string name, Type type) {
  if (kind_ != Kind::Record) support::fault("expected a record type, got " + text());
  // The parts may be shared with copies: change a copy of them.
  RecordFields fields = parts_->fields;
  auto at = first_not_below(fields, name);
  if (at != fields.end() && at->first == name) {
    at->second = std::move(type);
  } else {
    fields.emplace(at, std::move(name), std::move(type));
  }
  // Rebuilding through the constructor recomputes depth, node count and the holds flags for the
  // changed fields.
  Parts parts;
  parts.fields = std::move(fields);
  *this = Type(Kind::Record, open_, std::move(parts));
}

std::size_t Type::depth() const { return parts_ ? parts_->depth : 0; }

std::size_t Type::node_count() const { return parts_ ? parts_->node_count : 1; }

bool Type::holds_any() const { return is_any() || (parts_ && parts_->holds_any); }

bool Type::holds_atomic() const {
  return kind_ == Kind::Atomic || (parts_ && parts_->holds_atomic);
}

bool Type::is_same_value(const Type& other) const {
  // Compares the parts pointer, not contents. Two numbers are the same value because both have
  // null parts, while two lists built apart from equal elements are not, though == holds for them.
  return kind_ == other.kind_ && open_ == other.open_ && parts_ == other.parts_;
}

bool Type::is_identical(const Type& other) const {
  const support::StackLevel stack_level;
  if (is_same_value(other)) return true;
  if (kind_ != other.kind_ || open_ != other.open_ || !parts_ || !other.parts_) return false;
  auto same = [](const Type& a, const Type& b) { return a.is_identical(b); };
  // Compares structure recursively, field names included, so open records with different field
  // sets are not identical even where == holds.
  return std::ranges::equal(parts_->element, other.parts_->element, same) &&
         std::ranges::equal(parts_->fields, other.parts_->fields,
                            [&same](const auto& a, const auto& b) {
                              return a.first == b.first && same(a.second, b.second);
                            });
}

std::string Type::text() const {
  std::string out;
  append_text(out);
  return out;
}

void Type::append_text(std::string& out) const {
  const support::StackLevel stack_level;
  switch (kind_) {
    case Kind::Any: out += "any"; return;
    case Kind::Atomic: out += "atomic"; return;
    case Kind::Number: out += "number"; return;
    case Kind::String: out += "string"; return;
    case Kind::Bool: out += "bool"; return;
    case Kind::List:
      out += '[';
      element().append_text(out);
      out += ']';
      return;
    case Kind::Record: {
      out += '{';
      bool first = true;
      for (const auto& [name, type] : fields()) {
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
  const support::StackLevel stack_level;
  if (a.kind() != b.kind()) return false;
  if (a.is_same_value(b)) return true;  // equality is reflexive
  switch (a.kind()) {
    case Type::Kind::List: return a.element() == b.element();
    case Type::Kind::Record: return records_equal(a, b);
    // The remaining kinds are scalars without parts, so equal kinds suffice.
    default: return true;
  }
}

}  // namespace quorvel::compiler::type_inference
