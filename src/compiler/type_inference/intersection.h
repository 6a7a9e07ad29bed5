// The meet of two types (the most specific type that satisfies both) and its failure,
// `TypeInferenceError`.
#pragma once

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

}  // namespace quorvel::compiler::type_inference
