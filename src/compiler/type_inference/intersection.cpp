// The meet of two types: by rank, the lower-ranked type decides what the other must be.
#include "compiler/type_inference/intersection.h"
#include "support/stack_guard.h"
#include "support/try.h"

#include <utility>

namespace quorvel::compiler::type_inference {
namespace {

using Result = std::expected<Type, TypeInferenceError>;

int rank(const Type& type) {
  switch (type.kind()) {
    case Type::Kind::Any: return 0;
    case Type::Kind::Bool: return 1;
    case Type::Kind::Number: return 2;
    case Type::Kind::String: return 3;
    case Type::Kind::Atomic: return 4;
    case Type::Kind::List: return 5;
    case Type::Kind::Record: return type.is_open() ? 6 : 7;
  }
  return 0;
}

// The fields of `x` and `y` met pairwise; with `open`, fields only `x` has are kept too. Fields
// are visited in name order, so of several failing fields the first by name is reported. A meet
// that is one of the two, field for field, is that one itself: a nested literal typed level by
// level meets each level with what the level inside it already met, and sharing the result lets
// those meets end at the first level instead of walking every level below again.
Result intersect_friendly_records(const Type& x, const Type& y, bool open, std::int64_t start,
                                  std::int64_t stop) {
  RecordFields fields;
  bool as_x = x.is_open() == open;
  bool as_y = y.is_open() == open;
  for (const auto& [name, y_type] : y.fields()) {
    const Type* x_type = x.field(name);
    if (x_type == nullptr) {
      fields.emplace_back(name, y_type);
      as_x = false;
      continue;
    }
    QUORVEL_TRY(Type met, intersect(*x_type, y_type, start, stop));
    as_x = as_x && met.is_same_value(*x_type);
    as_y = as_y && met.is_same_value(y_type);
    fields.emplace_back(name, std::move(met));
  }
  if (open) {
    for (const auto& [name, x_type] : x.fields()) {
      if (y.field(name) == nullptr) {
        fields.emplace_back(name, x_type);
        as_y = false;
      }
    }
  }
  if (as_x && fields.size() == x.fields().size()) return x;
  if (as_y && fields.size() == y.fields().size()) return y;
  return Type::record(std::move(fields), open);
}

bool same_field_names(const Type& a, const Type& b) {
  if (a.fields().size() != b.fields().size()) return false;
  for (std::size_t i = 0; i < a.fields().size(); ++i) {
    if (a.fields()[i].first != b.fields()[i].first) return false;
  }
  return true;
}

bool field_names_within(const Type& a, const Type& b) {
  for (const auto& field : a.fields()) {
    if (b.field(field.first) == nullptr) return false;
  }
  return true;
}

}  // namespace

std::string TypeInferenceError::text() const {
  std::string text = "Type mismatch: cannot match " + first.text() + " with " + second.text();
  if (!expression.empty()) return text + " in `" + expression + "`";
  return text + " at (" + std::to_string(start) + ", " + std::to_string(stop) + ")";
}

Result intersect(Type a, Type b, std::int64_t start, std::int64_t stop) {
  const support::StackLevel stack_level;
  // The meet of a type with itself is that type; solving meets copies of one type all the time.
  if (a.is_same_value(b)) return a;
  const bool a_first = rank(a) <= rank(b);
  Type x = a_first ? std::move(a) : std::move(b);
  Type y = a_first ? std::move(b) : std::move(a);
  auto mismatch = [&] {
    return std::unexpected(TypeInferenceError{std::move(x), std::move(y), start, stop, {}, {}});
  };
  switch (x.kind()) {
    case Type::Kind::Any: return y;
    case Type::Kind::Atomic:
      if (y.kind() == Type::Kind::Atomic) return x;
      return mismatch();
    case Type::Kind::Number:
    case Type::Kind::String:
      if (y.kind() == x.kind() || y.kind() == Type::Kind::Atomic) return x;
      return mismatch();
    case Type::Kind::Bool:
      if (y.kind() == Type::Kind::Bool) return x;
      return mismatch();
    case Type::Kind::List: {
      if (!y.is_list()) return mismatch();
      QUORVEL_TRY(Type element, intersect(x.element(), y.element(), start, stop));
      return Type::list(std::move(element));
    }
    case Type::Kind::Record:
      if (!y.is_record()) return mismatch();
      if (x.is_open() && y.is_open()) return intersect_friendly_records(x, y, true, start, stop);
      if (x.is_open()) {
        if (!field_names_within(x, y)) return mismatch();
        return intersect_friendly_records(x, y, false, start, stop);
      }
      if (y.is_open() || !same_field_names(x, y)) return mismatch();
      return intersect_friendly_records(x, y, false, start, stop);
  }
  return mismatch();
}

Result intersect_list_element(const Type& list, Type element, std::int64_t start,
                              std::int64_t stop) {
  if (!list.is_list()) {
    return std::unexpected(TypeInferenceError{list, std::move(element), start, stop, {}, {}});
  }
  return intersect(list.element(), std::move(element), start, stop);
}

Type filled_in(const Type& type, const Type& other) {
  const support::StackLevel stack_level;
  if (type.is_any()) return other;
  if (type.is_list() && other.is_list())
    return Type::list(filled_in(type.element(), other.element()));
  if (type.is_record() && other.is_record()) {
    RecordFields fields;
    fields.reserve(type.fields().size());
    for (const auto& [name, field] : type.fields()) {
      const Type* told = other.field(name);
      fields.emplace_back(name, told != nullptr ? filled_in(field, *told) : field);
    }
    return Type::record(std::move(fields), type.is_open());
  }
  return type;
}

bool holds_unknown(const Type& type) {
  const support::StackLevel stack_level;
  if (type.is_any()) return true;
  if (type.is_list()) return holds_unknown(type.element());
  if (type.is_record()) {
    for (const auto& [_, field] : type.fields()) {
      if (holds_unknown(field)) return true;
    }
  }
  return false;
}

}  // namespace quorvel::compiler::type_inference
