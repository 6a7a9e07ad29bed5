// `Type`, the type of a predicate column or of an expression, with its text and its equality.
// Type inference produces it; translation reads it to choose literals, casts and record types.
#pragma once

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::compiler::type_inference {

class Type;

// A record's fields sorted by name in byte order, each name once.
using RecordFields = std::vector<std::pair<std::string, Type>>;

// Sorts named fields by name and keeps the last of each run of equal names: a later field
// replaces an earlier one.
template <class Value>
void sort_fields_keeping_last(std::vector<std::pair<std::string, Value>>& fields) {
  std::stable_sort(fields.begin(), fields.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (kept > 0 && fields[kept - 1].first == fields[i].first) {
      fields[kept - 1].second = std::move(fields[i].second);
    } else {
      if (kept != i) fields[kept] = std::move(fields[i]);
      ++kept;
    }
  }
  fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(kept), fields.end());
}

class Type {
 public:
  // In tag order.
  enum class Kind : std::uint8_t { Any, Atomic, Number, String, Bool, List, Record };

  // Type::Any.
  Type() = default;

  [[nodiscard]] static Type any() { return Type(Kind::Any); }
  [[nodiscard]] static Type atomic() { return Type(Kind::Atomic); }
  [[nodiscard]] static Type number() { return Type(Kind::Number); }
  [[nodiscard]] static Type string() { return Type(Kind::String); }
  [[nodiscard]] static Type boolean() { return Type(Kind::Bool); }
  [[nodiscard]] static Type list(Type element);
  // Fields in any order; of two fields with one name the later wins. An open record has at least
  // these fields, a closed one exactly these.
  [[nodiscard]] static Type record(RecordFields fields, bool open);

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] bool is_any() const { return kind_ == Kind::Any; }
  [[nodiscard]] bool is_list() const { return kind_ == Kind::List; }
  [[nodiscard]] bool is_record() const { return kind_ == Kind::Record; }

  // The element of a list; an internal fault on any other type.
  [[nodiscard]] const Type& element() const;
  // The fields of a record, sorted by name (empty for any other type).
  [[nodiscard]] const RecordFields& fields() const;
  // Whether a record is open; false for any other type.
  [[nodiscard]] bool is_open() const { return open_; }
  // The type of a record's field, or nullptr when it has no such field.
  [[nodiscard]] const Type* field(std::string_view name) const;
  // Adds the field or replaces its type, keeping the open flag; an internal fault on a non-record.
  void set_field(std::string name, Type type);

  // How deeply lists and records nest: 0 for a scalar, 1 for [number] or {a: number}.
  // Every operation on types recurses this deep, so callers that grow types bound it.
  [[nodiscard]] std::size_t depth() const;
  // The size of the type written out as a tree: 1 for a scalar, 3 for {a: number, b: string}.
  [[nodiscard]] std::size_t node_count() const;
  // Whether Any stands anywhere in the type, the type itself included.
  [[nodiscard]] bool holds_any() const;
  // Whether an atomic type (a value only known to be compared) stands anywhere in the type.
  [[nodiscard]] bool holds_atomic() const;
  // Whether `other` is this very value: a copy of it, or the same scalar. Cheaper than equality
  // and implies it.
  [[nodiscard]] bool is_same_value(const Type& other) const;
  // What a list or record shares with its copies (null for the other types): the same for two
  // values that are the same value, while one of them lives.
  [[nodiscard]] const void* identity() const { return parts_.get(); }
  // Whether `other` is built exactly like this type: the same kind and open flag, element and
  // fields. Unlike equality it tells apart open records that merely agree on their common fields.
  [[nodiscard]] bool is_identical(const Type& other) const;

  // "any", "atomic", "number", "string", "bool", "[element]", "{a: number, b: string}".
  // The open flag is not shown.
  [[nodiscard]] std::string text() const;
  void append_text(std::string& out) const;

  // Not structural: open records compare only their common fields, so this is symmetric but not
  // transitive (open {a: number} equals open {b: string}, which do not share a field).
  friend bool operator==(const Type& a, const Type& b);

 private:
  struct Parts;

  explicit Type(Kind kind) : kind_(kind) {}
  Type(Kind kind, bool open, Parts parts);

  Kind kind_ = Kind::Any;
  bool open_ = false;
  // The element of a list or the fields of a record, null for the other types. Copies share
  // them and nothing changes them while shared, so a copy costs the same however large the type:
  // solving copies types into every node that mentions them.
  std::shared_ptr<const Parts> parts_;
};

}  // namespace quorvel::compiler::type_inference
