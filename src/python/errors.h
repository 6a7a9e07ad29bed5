// The module boundary's error handling: the engine check, ValueErrors from error values, and the
// trap that turns every C++ exception into a host exception.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile_error.h"
#include "parser/json.h"
#include "parser/names.h"
#include "support/fault.h"

namespace quorvel::python {

// Sets a ValueError with `text` and returns nullptr.
PyObject* raise_value_error(std::string_view text);

// Accepts an absent engine or one of the supported names; otherwise sets the ValueError.
[[nodiscard]] bool check_engine(const std::optional<std::string>& engine);

// Parses the source under `file_name` (absent: "main"); a parse error becomes the ValueError with
// its shown text.
[[nodiscard]] std::optional<parser::Json> parse_source(
    const std::string& source, const std::optional<std::string>& file_name,
    const std::optional<std::vector<std::string>>& import_roots);

// The ValueError of a compile error, internal predicate names left as they are. Returns nullptr.
PyObject* map_err(const compiler::CompileError& error);

// The ValueError of a compile error, or of a bare message, with internal predicate names turned
// into the names the user wrote. Returns nullptr.
PyObject* written_err(const parser::PredicateNames& names, const compiler::CompileError& error);
PyObject* written_err(const parser::PredicateNames& names, std::string_view message);

// A new str from UTF-8 text.
PyObject* to_str(std::string_view text);
// A new str from UTF-8 text in pieces (as `Json::write_pieces` gives them), each piece emptied once
// copied, so that a large text is not held twice whole.
PyObject* to_str(std::vector<std::string>& pieces);

// Creates the fault exception type; called once while the module executes.
[[nodiscard]] bool init_fault_type();

// Writes the fault's report to standard error and raises the fault exception.
void raise_fault(const support::Fault& fault);
void raise_fault_text(const char* message);

// Runs `body`, turning any C++ exception into a host exception.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const support::Fault& fault) {
    raise_fault(fault);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    raise_fault(support::Fault(error.what()));
  } catch (...) {
    raise_fault(support::Fault("unknown C++ exception"));
  }
  return nullptr;
}

}  // namespace quorvel::python
