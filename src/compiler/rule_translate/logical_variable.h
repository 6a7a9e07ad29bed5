// `LogicalVariable`: a variable that elimination replaced by another one, kept in the rule's
// synonym log together with the predicate of the rule it stood in.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::compiler {

// Internal variables are the "x_" names the allocator makes; users may not write such names.
[[nodiscard]] inline bool is_internal_variable(std::string_view name) {
  return name.size() >= 2 && name.starts_with("x_");
}

struct LogicalVariable {
  std::string var_name;
  std::string predicate_name;
  bool is_user_variable = true;

  [[nodiscard]] static LogicalVariable of(std::string_view var_name,
                                          std::string_view predicate_name) {
    return {std::string(var_name), std::string(predicate_name), !is_internal_variable(var_name)};
  }

  friend bool operator==(const LogicalVariable&, const LogicalVariable&) = default;
};

}  // namespace quorvel::compiler
