// The fixed types of some columns of built-in operators and functions: the result of "+" is a
// number, the operands of "<" are atomic. Type inference starts those columns from these types.
#pragma once

#include <optional>
#include <string_view>

#include "compiler/type_inference/types.h"

namespace quorvel::compiler::type_inference {

// The fixed type of `column` ("left", "right", "col0", "pemora_value") of the built-in `name`, or
// nothing. Both names match exactly, case included.
[[nodiscard]] std::optional<Type> built_in_restrictions(std::string_view name,
                                                        std::string_view column);

// Whether any column of the built-in `name` has a fixed type.
[[nodiscard]] bool has_built_in_restrictions(std::string_view name);

}  // namespace quorvel::compiler::type_inference
