// Error conversion at the module boundary.
#include "python/errors.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include "compiler/dialects/query_forms.h"
#include "compiler/engines.h"
#include "parser/program.h"
#include "support/text.h"
#include "support/utf8.h"

namespace quorvel::python {
namespace {

// Created once and never freed: the type outlives every module object.
std::atomic<PyObject*> fault_exception_type{nullptr};

}  // namespace

PyObject* raise_value_error(std::string_view text) {
  // If the str cannot be made, for instance from text that is not UTF-8, the host's error from
  // that attempt stays set instead of the ValueError; nullptr is returned either way.
  PyObject* message =
      PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  if (message == nullptr) return nullptr;
  PyErr_SetObject(PyExc_ValueError, message);
  Py_DECREF(message);
  return nullptr;
}

Answer value_error(std::string text) {
  // The text is moved into the answer, and the host's exception is only made when the answer is
  // called on the calling thread.
  return [text = std::move(text)] { return raise_value_error(text); };
}

std::optional<std::string> engine_error(const std::optional<std::string>& engine) {
  // A misspelt switch would pass the speed forms for the plain ones in a comparison.
  if (auto unknown = compiler::dialects::unknown_plain_form()) {
    std::string names;
    for (std::string_view name : compiler::dialects::query_form_names()) {
      names += std::string(names.empty() ? "" : ", ") + std::string(name);
    }
    return "QUORVEL_PLAIN_FORMS names no query form '" + *unknown + "'. Forms: all, " + names + ".";
  }
  if (!engine || compiler::is_supported_engine(*engine)) return std::nullopt;
  return "Unsupported engine '" + *engine +
         "'. Supported engines: " + compiler::supported_engines_text() + ".";
}

std::expected<parser::Json, std::string> parse_source(
    const std::string& source, const std::optional<std::string>& file_name,
    const std::optional<std::vector<std::string>>& import_roots,
    std::vector<parser::JoinedFile>* joined_files) {
  // The empty list for absent import roots is static, so `roots` never refers to a temporary.
  static const std::vector<std::string> no_roots;
  std::optional<std::string_view> name;
  if (file_name) name = *file_name;
  const std::vector<std::string>& roots = import_roots ? *import_roots : no_roots;
  auto tree = joined_files != nullptr ? parser::parse_file(source, name, roots, *joined_files)
                                      : parser::parse_file(source, name, roots);
  if (!tree) return std::unexpected(tree.error().show_message());
  return std::move(*tree);
}

std::expected<parser::Json, std::string> parse_source_for_build(
    const std::string& source, const std::optional<std::vector<std::string>>& import_roots) {
  static const std::vector<std::string> no_roots;
  auto tree =
      parser::parse_file_for_text(source, std::nullopt, import_roots ? *import_roots : no_roots);
  if (!tree) return std::unexpected(tree.error().show_message());
  return std::move(*tree);
}

Answer map_err(const compiler::CompileError& error) {
  return value_error(compiler::user_text(error));
}

Answer written_err(const parser::PredicateNames& names, const compiler::CompileError& error) {
  // The rule text is translated too: it may name imported predicates.
  return value_error(names.written(compiler::user_text(error)));
}

Answer written_err(const parser::PredicateNames& names, std::string_view message) {
  return value_error(names.written(message));
}

PyObject* to_str(std::string_view text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

namespace {

// Writes the code points of well-formed `text` into `out`, units of the str's kind.
template <class Unit>
Unit* decode_into(std::string_view text, Unit* out) {
  // Assumes well-formed text, as str_of_pieces has checked. ASCII bytes are copied one to one; any
  // other sequence becomes one code point.
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      *out++ = static_cast<Unit>(lead);
      ++at;
      continue;
    }
    const support::utf8::Decoded decoded = support::utf8::decode(text, at);
    *out++ = static_cast<Unit>(decoded.code_point);
    at += decoded.length;
  }
  return out;
}

}  // namespace

std::optional<PyObject*> str_of_pieces(const TextReader& read) {
  // The host's decoder widens its string as it meets wider characters, holding a narrower copy
  // the while: a str is made here at its width at once.
  Py_ssize_t count = 0;
  Py_UCS4 widest = 0;
  bool well_formed = true;
  read([&](std::string_view text) {
    // Pass one counts code points and finds the widest; `++count` also runs after `continue`, so
    // each ASCII byte counts once. A malformed sequence ends this piece and, through
    // `well_formed`, every later one.
    for (std::size_t at = 0; well_formed && at < text.size(); ++count) {
      const auto lead = static_cast<unsigned char>(text[at]);
      if (lead < 0x80) {
        ++at;
        continue;
      }
      const support::utf8::Decoded decoded = support::utf8::decode(text, at);
      well_formed = decoded.valid;
      widest = std::max<Py_UCS4>(widest, decoded.code_point);
      at += decoded.length;
    }
  });
  // Malformed text gives nothing, with no host error set; the caller decides what to raise.
  if (!well_formed) return std::nullopt;
  // A floor of 127 keeps an all-ASCII text in the compact ASCII form. Example: "aé" counts 2 with
  // widest 0xE9, giving one-byte units; a character above 0xFFFF gives four-byte units.
  PyObject* result = PyUnicode_New(count, std::max<Py_UCS4>(widest, 127));
  if (result == nullptr) return result;
  auto fill = [&read](auto* out) {
    // Pass two calls `read` again, writing each piece after the last, so `read` must hand over the
    // same pieces both times.
    read([&out](std::string_view text) { out = decode_into(text, out); });
  };
  switch (PyUnicode_KIND(result)) {
    case PyUnicode_1BYTE_KIND: fill(PyUnicode_1BYTE_DATA(result)); break;
    case PyUnicode_2BYTE_KIND: fill(PyUnicode_2BYTE_DATA(result)); break;
    default: fill(PyUnicode_4BYTE_DATA(result)); break;
  }
  return result;
}

PyObject* to_str_at_width(std::string& text) {
  std::optional<PyObject*> result = str_of_pieces([&text](const TextSink& put) { put(text); });
  // On malformed text the host's own decoder runs to raise its UnicodeDecodeError, and `text` is
  // kept.
  if (!result) return to_str(text);  // the host's decoder says what is wrong
  // Swapping with an empty string releases the buffer, which clear() would keep.
  std::string().swap(text);
  return *result;
}

PyObject* to_str(std::vector<std::string>& pieces) {
  if (pieces.size() == 1) return to_str(pieces.front());
  std::size_t total = 0;
  bool ascii = true;
  for (const std::string& piece : pieces) {
    total += piece.size();
    ascii = ascii && support::is_ascii(piece);
  }
  if (!ascii) {  // decoded whole: a piece may end inside a character
    std::string whole;
    whole.reserve(total);
    for (std::string& piece : pieces) {
      whole += piece;
      std::string().swap(piece);
    }
    return to_str_at_width(whole);
  }
  // With every piece ASCII, a maximum of 127 gives a compact ASCII str whose data is exactly those
  // bytes, so each piece is copied in as it is and freed straight after.
  PyObject* text = PyUnicode_New(static_cast<Py_ssize_t>(total), 127);
  if (text == nullptr) return nullptr;
  char* data = static_cast<char*>(PyUnicode_DATA(text));
  for (std::string& piece : pieces) {
    std::memcpy(data, piece.data(), piece.size());
    data += piece.size();
    std::string().swap(piece);
  }
  return text;
}

bool init_fault_type() {
  static std::once_flag once;
  // call_once makes the type once across threads and repeated module execution; if creation fails
  // the flag is still spent, so every later call returns false too.
  std::call_once(once, [] {
    PyObject* type = PyErr_NewExceptionWithDoc(
        "_quorvel.InternalFault",
        "An internal fault of the compiler: a state no input should produce. Please report it.",
        PyExc_BaseException, nullptr);
    fault_exception_type.store(type);
  });
  if (fault_exception_type.load() != nullptr) return true;
  // A failed creation normally leaves the host's error set; RuntimeError covers the case where
  // none is.
  if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "cannot create the fault type");
  return false;
}

void raise_fault(const support::Fault& fault) {
  std::string report = fault.report();
  // The full report goes to standard error, flushed at once; the exception carries only the
  // message, or "internal fault" when it is empty.
  std::fprintf(stderr, "%s\n", report.c_str());
  std::fflush(stderr);
  raise_fault_text(fault.message().empty() ? "internal fault" : fault.message().c_str());
}

void raise_fault_text(const char* message) {
  PyObject* type = fault_exception_type.load();
  // Until the type exists, a fault is raised as SystemError.
  PyErr_SetString(type != nullptr ? type : PyExc_SystemError, message);
}

}  // namespace quorvel::python
