// Types that expressions have by their form, without inference: what expression translation and
// rule translation use to choose typed SQL forms. The translator's own part is in
// expr_translator.h.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/type_inference/types.h"
#include "parser/json.h"

namespace quorvel::compiler::expr_translate {

// The identity of an expression node (an Object) while its tree stays in place.
[[nodiscard]] std::uintptr_t node_identity(const parser::Json& node);

// The closed record type of a record object typed by its literals alone: nested records give
// records, numbers and booleans their types, everything else string. Fields without a name are
// left out. The nested record objects it typed are appended to `typed_nested` when given.
[[nodiscard]] type_inference::Type record_literal_type(
    const parser::Json& record, std::vector<const parser::Json*>* typed_nested = nullptr);

// Any, or a list nested at any depth whose innermost element is any.
[[nodiscard]] bool says_nothing(const type_inference::Type& type);

// `type` with each part that says nothing (any, or the element of a list of any, at any depth of
// lists and record fields) taken from `other`: the one type of two values that must have one form
// on every engine, such as the two sides of a comparison or the elements of a list.
[[nodiscard]] type_inference::Type settled(const type_inference::Type& type,
                                           const type_inference::Type& other, int depth = 0);

// A string literal, or a call of a function whose value is text.
[[nodiscard]] bool is_text_expression(const parser::Json& expression);
// A boolean literal, or a call of a comparison, a logical operator or a test.
[[nodiscard]] bool is_boolean_expression(const parser::Json& expression);

}  // namespace quorvel::compiler::expr_translate
