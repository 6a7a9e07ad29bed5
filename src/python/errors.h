// The module boundary's error handling: the engine check, ValueErrors from error values, and the
// trap that turns every C++ exception into a host exception.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <expected>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile_error.h"
#include "parser/json.h"
#include "parser/names.h"
#include "parser/program.h"
#include "support/fault.h"

namespace quorvel::python {

// What a call answers, made into the host's value on the calling thread: the work before it may
// run on a thread the host does not know, and so uses none of the host's objects.
using Answer = std::move_only_function<PyObject*()>;

// Sets a ValueError with `text` and returns nullptr.
PyObject* raise_value_error(std::string_view text);
// The answer that raises a ValueError with `text`.
Answer value_error(std::string text);

// The error of an engine that is neither absent nor one of the supported names, or of a
// QUORVEL_PLAIN_FORMS that names no query form.
[[nodiscard]] std::optional<std::string> engine_error(const std::optional<std::string>& engine);

// Parses the source under `file_name` (absent: "main"); a parse error is its shown text. With
// `joined_files`, says where the statements of each imported file stand in the rule list.
[[nodiscard]] std::expected<parser::Json, std::string> parse_source(
    const std::string& source, const std::optional<std::string>& file_name,
    const std::optional<std::vector<std::string>>& import_roots,
    std::vector<parser::JoinedFile>* joined_files = nullptr);

// parse_source for a program about to be built: the main file's plain facts stay in their text,
// which the build keeps as rows (no tree per fact). Only the build reads the tree.
[[nodiscard]] std::expected<parser::Json, std::string> parse_source_for_build(
    const std::string& source, const std::optional<std::vector<std::string>>& import_roots);

// The ValueError of a compile error, internal predicate names left as they are.
Answer map_err(const compiler::CompileError& error);

// The ValueError of a compile error, or of a bare message, with internal predicate names turned
// into the names the user wrote.
Answer written_err(const parser::PredicateNames& names, const compiler::CompileError& error);
Answer written_err(const parser::PredicateNames& names, std::string_view message);

// A new str from UTF-8 text.
PyObject* to_str(std::string_view text);
// A new str from UTF-8 text, made at its width at once (the host's decoder holds a narrower copy
// while it widens); `text` is freed. Text that is not UTF-8 raises as the host's decoder does.
PyObject* to_str_at_width(std::string& text);
// The same from a text that `read` hands to its sink in pieces, each ending where a character
// ends; `read` is called twice. Nothing when the text is not well-formed UTF-8.
using TextSink = std::function<void(std::string_view)>;
using TextReader = std::function<void(const TextSink&)>;
std::optional<PyObject*> str_of_pieces(const TextReader& read);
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
