// Forwarding an error value to the caller in one line, so that a function reads as its stages
// and not as its error checks. Works with any `std::expected`; the error converts implicitly to
// the caller's error type, or through a function given to the `_MAPPING_ERROR` form.
#pragma once

#include <expected>
#include <utility>

// Returns the error of `expr` (a `std::expected`) from the enclosing function; else goes on.
#define QUORVEL_RETURN_IF_ERROR(...)                                \
  do {                                                              \
    if (auto quorvel_checked_ = (__VA_ARGS__); !quorvel_checked_) { \
      return std::unexpected(std::move(quorvel_checked_).error());  \
    }                                                               \
  } while (false)

// `QUORVEL_TRY(auto name, expr);` returns the error of `expr` from the enclosing function, else
// declares `name` holding its value (moved out). `name` may also be an existing variable.
#define QUORVEL_TRY(declaration, ...) \
  QUORVEL_TRY_IMPL_(QUORVEL_TRY_NAME_(__LINE__), declaration, , __VA_ARGS__)

// The same, returning `convert(error)` instead of the error itself.
#define QUORVEL_TRY_MAPPING_ERROR(declaration, convert, ...) \
  QUORVEL_TRY_IMPL_(QUORVEL_TRY_NAME_(__LINE__), declaration, convert, __VA_ARGS__)

#define QUORVEL_TRY_NAME_(line) QUORVEL_TRY_CONCAT_(quorvel_tried_, line)
#define QUORVEL_TRY_CONCAT_(a, b) a##b
#define QUORVEL_TRY_IMPL_(tried, declaration, convert, ...)              \
  auto tried = (__VA_ARGS__);                                            \
  if (!tried) return std::unexpected(convert(std::move(tried).error())); \
  declaration = *std::move(tried)
