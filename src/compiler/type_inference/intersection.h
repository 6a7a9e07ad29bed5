// The meet of two types (the most specific type that satisfies both) and its failure,
// `TypeInferenceError`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "compiler/type_inference/types.h"

namespace quorvel::compiler::type_inference {

// Two types without a meet and the source bounds of the constraint that tried to meet them.
struct TypeInferenceError {
  Type first;
  Type second;
  std::int64_t start = 0;
  std::int64_t stop = 0;
  // Where the constraint was written, when its bounds tell no place: the expression's text and the
  // rule's; empty otherwise.
  std::string expression;
  std::string rule;

  // "Type mismatch: cannot match {first} with {second} at ({start}, {stop})", or "... in
  // `{expression}`" when the expression is known.
  [[nodiscard]] std::string text() const;
};

// The meet of `a` and `b`. On a mismatch the error names the lower-ranked type first (any, bool,
// number, string, atomic, list, open record, closed record; on equal ranks `a`) and carries the
// bounds; a failing list or record meet reports the failing elements or fields, not the whole.
[[nodiscard]] std::expected<Type, TypeInferenceError> intersect(Type a, Type b, std::int64_t start,
                                                                std::int64_t stop);

// The meet of the element type of `list` with `element`; an error naming `list` first when it is
// not a list (Type::Any included: the caller settles that case).
[[nodiscard]] std::expected<Type, TypeInferenceError> intersect_list_element(const Type& list,
                                                                             Type element,
                                                                             std::int64_t start,
                                                                             std::int64_t stop);

// `type` with what it leaves unknown told by `other`, part by part: an unknown part takes the
// other's, a list or record the filled parts of the other's; a known part that does not fit the
// other's stays as it is.
[[nodiscard]] Type filled_in(const Type& type, const Type& other);

// Whether any part of `type` is unknown.
[[nodiscard]] bool holds_unknown(const Type& type);

// The type of a list literal's elements, `type_of(i)` the type of the i-th of `count`: the first
// element's, its unknown parts filled by those of the elements after it (an empty list in the
// first record, numbers in the same field of the next). An element of unknown type leaves the
// others untied to it, as a first element decides. Elements after the type is whole are not read.
template <class TypeOf>
[[nodiscard]] Type list_literal_element(std::size_t count, const TypeOf& type_of) {
  if (count == 0) return Type::any();
  Type element = type_of(0);
  if (element.is_any()) return element;
  for (std::size_t i = 1; i < count && holds_unknown(element); ++i) {
    element = filled_in(element, type_of(i));
  }
  return element;
}

}  // namespace quorvel::compiler::type_inference
