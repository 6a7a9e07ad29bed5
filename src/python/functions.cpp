// The function bodies: engine check, parse, then the stage each function asks for.
#include "python/functions.h"

#include "python/errors.h"

#include "parser/front_matter.h"
#include "verifier/reserved.h"
#include "verifier/undefined.h"

namespace quorvel::python {
namespace {

PyObject* not_implemented(const char* function) {
  PyErr_Format(PyExc_NotImplementedError, "_quorvel.%s is not implemented yet", function);
  return nullptr;
}

// Argument positions, as the function table lists the parameters.
constexpr std::size_t kParseEngine = 2;
constexpr std::size_t kCompileEngine = 4;
constexpr std::size_t kSearchEngine = 5;
constexpr std::size_t kSourceEngine = 1;  // compile_all, check, assertions
constexpr std::size_t kCounterexamplesEngine = 5;
constexpr std::size_t kPlanEngine = 4;

}  // namespace

PyObject* parse(const Arguments& args) {
  if (!check_engine(args.optional_text(kParseEngine))) return nullptr;
  auto tree = parse_source(args.text(0), args.optional_text(1), args.text_list(3));
  if (!tree) return nullptr;
  return to_str(tree->to_string_fmt(/*pretty=*/true));
}

PyObject* compile(const Arguments& args) {
  if (!check_engine(args.optional_text(kCompileEngine))) return nullptr;
  return not_implemented("compile");
}

PyObject* search(const Arguments& args) {
  if (!check_engine(args.optional_text(kSearchEngine))) return nullptr;
  return not_implemented("search");
}

PyObject* compile_all(const Arguments& args) {
  if (!check_engine(args.optional_text(kSourceEngine))) return nullptr;
  return not_implemented("compile_all");
}

PyObject* check(const Arguments& args) {
  if (!check_engine(args.optional_text(kSourceEngine))) return nullptr;
  return not_implemented("check");
}

PyObject* assertions(const Arguments& args) {
  if (!check_engine(args.optional_text(kSourceEngine))) return nullptr;
  return not_implemented("assertions");
}

PyObject* counterexamples(const Arguments& args) {
  if (!check_engine(args.optional_text(kCounterexamplesEngine))) return nullptr;
  return not_implemented("counterexamples");
}

PyObject* plan(const Arguments& args) {
  if (!check_engine(args.optional_text(kPlanEngine))) return nullptr;
  return not_implemented("plan");
}

PyObject* quote_value(const Arguments&) { return not_implemented("quote_value"); }

PyObject* statement_text(const Arguments&) { return not_implemented("statement_text"); }

// The block's text, or None; no engine, no parse and no YAML check, so it never raises a
// ValueError.
PyObject* front_matter(const Arguments& args) {
  std::optional<parser::FrontMatter> block = parser::front_matter(args.text(0));
  if (!block) Py_RETURN_NONE;
  return PyUnicode_FromStringAndSize(block->text.data(), static_cast<Py_ssize_t>(block->text.size()));
}

namespace {

// A new list of the names in byte order (the sets keep that order), each a new str.
PyObject* sorted_name_list(const verifier::NameSet& names) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(names.size()));
  if (list == nullptr) return nullptr;
  Py_ssize_t at = 0;
  for (const std::string& name : names) {
    PyObject* text = to_str(name);
    if (text == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, at++, text);
  }
  return list;
}

}  // namespace

PyObject* reserved_predicates() {
  return sorted_name_list(verifier::reserved::reserved_predicate_names());
}

PyObject* builtin_functions() {
  return sorted_name_list(verifier::undefined::builtin_function_names());
}

}  // namespace quorvel::python
