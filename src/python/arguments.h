// Argument matching and conversion for the module's fast-call functions. The texts of the
// TypeErrors are part of the module's interface, so matching is ours rather than a library's.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quorvel::python {

enum class ParamKind { Text, OptionalText, OptionalCount, OptionalTextList };

struct Param {
  const char* name;
  ParamKind kind;
};

struct FunctionSpec {
  const char* name;
  std::span<const Param> params;
  std::size_t required;
};

// The converted arguments of one call, by parameter position. Absent parameters hold monostate.
class Arguments {
 public:
  using Value = std::variant<std::monostate, std::string, std::uint64_t, std::vector<std::string>>;

  const std::string& text(std::size_t index) const { return std::get<std::string>(values_[index]); }
  std::optional<std::string> optional_text(std::size_t index) const;
  std::optional<std::uint64_t> count(std::size_t index) const;
  std::optional<std::vector<std::string>> text_list(std::size_t index) const;

  std::vector<Value>& values() { return values_; }

 private:
  std::vector<Value> values_;
};

// Matches and converts the arguments of one call. On failure a host exception is set and the
// result is false.
[[nodiscard]] bool match_arguments(const FunctionSpec& spec, PyObject* const* args,
                                   Py_ssize_t nargs, PyObject* kwnames, Arguments& out);

}  // namespace quorvel::python
