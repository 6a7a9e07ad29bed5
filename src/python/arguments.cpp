// The table-driven argument matcher: positional then keyword matching, then one converter per
// parameter kind, each failure carrying the note "while processing '<name>'".
#include "python/arguments.h"

#include <string_view>

namespace quorvel::python {
namespace {

std::string display_name(const FunctionSpec& spec) { return std::string(spec.name) + "()"; }

std::string type_name(PyObject* value) {
  // PyType_GetName gives a new reference to the type's name; if it fails, its error is cleared and
  // tp_name is used, so building a TypeError text never leaves a second error pending.
  PyObject* name = PyType_GetName(Py_TYPE(value));
  if (name == nullptr) {
    PyErr_Clear();
    return Py_TYPE(value)->tp_name;
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(name, &size);
  std::string text =
      utf8 != nullptr ? std::string(utf8, size) : std::string(Py_TYPE(value)->tp_name);
  // A name with no UTF-8 form also falls back to tp_name, and the encoding error is cleared.
  if (utf8 == nullptr) PyErr_Clear();
  Py_DECREF(name);
  return text;
}

void raise_not_instance(PyObject* value, const char* expected) {
  std::string text = "'" + type_name(value) + "' object is not an instance of '" + expected + "'";
  PyErr_SetString(PyExc_TypeError, text.c_str());
}

// Attaches "while processing '<name>'" to the exception being raised.
void add_note(const char* parameter) {
  std::string note = std::string("while processing '") + parameter + "'";
#if PY_VERSION_HEX >= 0x030C0000
  PyObject* exception = PyErr_GetRaisedException();
#else
  // Before 3.12 the error comes out in three parts; normalizing makes `exception` an instance,
  // which is what add_note is called on.
  PyObject *type = nullptr, *exception = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &exception, &traceback);
  PyErr_NormalizeException(&type, &exception, &traceback);
#endif
  if (exception == nullptr) return;
  PyObject* result = PyObject_CallMethod(exception, "add_note", "s", note.c_str());
  if (result == nullptr) {
    // The note is a courtesy; the original error is what matters.
    PyErr_Clear();
  }
  Py_XDECREF(result);
#if PY_VERSION_HEX >= 0x030C0000
  // PyErr_SetRaisedException takes over the reference from PyErr_GetRaisedException, so the same
  // exception is raised again, now with its note.
  PyErr_SetRaisedException(exception);
#else
  // The traceback goes back with the exception: it holds the frames of a failing __index__.
  PyErr_Restore(type, exception, traceback);
#endif
}

bool convert_text(PyObject* value, std::string& out) {
  if (value == Py_None) {
    // None is named as the value itself rather than through its type, as "'None' is not an
    // instance of 'str'".
    PyErr_SetString(PyExc_TypeError, "'None' is not an instance of 'str'");
    return false;
  }
  if (!PyUnicode_Check(value)) {
    raise_not_instance(value, "str");
    return false;
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(value, &size);
  // A str that holds a lone surrogate has no UTF-8 form; the host's encoding error is left set.
  if (utf8 == nullptr) return false;
  out.assign(utf8, static_cast<std::size_t>(size));
  return true;
}

bool convert_count(PyObject* value, std::uint64_t& out) {
  // Anything with __index__ passes (int, bool), a float does not: PyNumber_Index raises TypeError.
  PyObject* number = PyNumber_Index(value);
  if (number == nullptr) return false;
  unsigned long long converted = PyLong_AsUnsignedLongLong(number);
  Py_DECREF(number);
  // -1 is also the failure value, so only a set error tells them apart: a negative number or one
  // above 2^64-1 raises OverflowError.
  if (converted == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  out = converted;
  return true;
}

bool convert_text_list(PyObject* value, std::vector<std::string>& out) {
  // A str is itself a sequence of one-character strs, so without this check "ab" would pass as
  // ["a", "b"].
  if (PyUnicode_Check(value)) {
    PyErr_SetString(PyExc_TypeError,
                    "a str is not accepted as a list of texts: pass a list of str");
    return false;
  }
  // Only sequences pass, so a set or a generator is refused although it could be iterated.
  if (!PySequence_Check(value)) {
    raise_not_instance(value, "Sequence");
    return false;
  }
  PyObject* iterator = PyObject_GetIter(value);
  if (iterator == nullptr) return false;
  bool ok = true;
  // PyIter_Next returns nullptr both at the end and when iteration fails; the PyErr_Occurred check
  // below tells the two apart. Texts are appended to what `out` already holds.
  while (PyObject* item = PyIter_Next(iterator)) {
    std::string text;
    ok = convert_text(item, text);
    Py_DECREF(item);
    if (!ok) break;
    out.push_back(std::move(text));
  }
  Py_DECREF(iterator);
  return ok && !PyErr_Occurred();
}

bool convert(const Param& param, PyObject* value, Arguments::Value& out) {
  // An empty slot (nullptr) leaves monostate. None means absent for the optional kinds; for a Text
  // parameter it goes on to convert_text and raises.
  if (value == nullptr || (value == Py_None && param.kind != ParamKind::Text)) return true;
  switch (param.kind) {
    case ParamKind::Text:
    case ParamKind::OptionalText: {
      std::string text;
      if (!convert_text(value, text)) return false;
      out = std::move(text);
      return true;
    }
    case ParamKind::OptionalCount: {
      std::uint64_t count = 0;
      if (!convert_count(value, count)) return false;
      out = count;
      return true;
    }
    case ParamKind::OptionalTextList: {
      std::vector<std::string> list;
      if (!convert_text_list(value, list)) return false;
      out = std::move(list);
      return true;
    }
  }
  return true;
}

std::string quoted_names(const std::vector<const char*>& names) {
  std::string text;
  // Joins as English does: 'a'; 'a' and 'b'; 'a', 'b', and 'c'.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      if (names.size() == 2) {
        text += " and ";
      } else {
        text += i + 1 == names.size() ? ", and " : ", ";
      }
    }
    text += '\'';
    text += names[i];
    text += '\'';
  }
  return text;
}

}  // namespace

std::optional<std::string> Arguments::optional_text(std::size_t index) const {
  // A copy of the value, or nothing when the slot holds monostate or another type; count and
  // text_list below work the same way.
  if (const auto* text = std::get_if<std::string>(&values_[index])) return *text;
  return std::nullopt;
}

std::optional<std::uint64_t> Arguments::count(std::size_t index) const {
  if (const auto* count = std::get_if<std::uint64_t>(&values_[index])) return *count;
  return std::nullopt;
}

std::optional<std::vector<std::string>> Arguments::text_list(std::size_t index) const {
  if (const auto* list = std::get_if<std::vector<std::string>>(&values_[index])) return *list;
  return std::nullopt;
}

bool match_arguments(const FunctionSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames, Arguments& out) {
  const std::size_t count = spec.params.size();
  const auto given = static_cast<std::size_t>(nargs);
  // Example: count 3, required 1, given 4 gives "f() takes from 1 to 3 positional arguments but 4
  // were given"; with required equal to count it reads "takes 3".
  if (given > count) {
    std::string text = display_name(spec) + " takes ";
    if (spec.required == count) {
      text += std::to_string(count);
    } else {
      text += "from " + std::to_string(spec.required) + " to " + std::to_string(count);
    }
    text += " positional arguments but " + std::to_string(given) + (given == 1 ? " was" : " were") +
            " given";
    PyErr_SetString(PyExc_TypeError, text.c_str());
    return false;
  }

  // One slot per parameter, nullptr meaning not given; positional arguments fill the leading slots
  // in order.
  std::vector<PyObject*> slots(count, nullptr);
  for (std::size_t i = 0; i < given; ++i) slots[i] = args[i];

  const Py_ssize_t keyword_count = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < keyword_count; ++k) {
    PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(keyword, &size);
    // A keyword without a UTF-8 form names no parameter either.
    if (utf8 == nullptr) PyErr_Clear();
    std::string_view name = utf8 != nullptr ? std::string_view(utf8, static_cast<std::size_t>(size))
                                            : std::string_view();
    std::size_t index = 0;
    while (utf8 != nullptr && index < count && name != spec.params[index].name) ++index;
    if (utf8 == nullptr || index == count) {
      // %U keeps the keyword whole: it may hold a NUL or a lone surrogate.
      PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'",
                   display_name(spec).c_str(), keyword);
      return false;
    }
    // A slot already filled, by position or by an earlier keyword, is a second value for the same
    // parameter.
    if (slots[index] != nullptr) {
      std::string text =
          display_name(spec) + " got multiple values for argument '" + std::string(name) + "'";
      PyErr_SetString(PyExc_TypeError, text.c_str());
      return false;
    }
    // Under the vectorcall convention, keyword values follow the positional ones in `args`, in the
    // order of the names in `kwnames`.
    slots[index] = args[nargs + k];
  }

  std::vector<const char*> missing;
  // Only the first `required` parameters are checked, so the required ones must lead
  // `spec.params`. All missing names are reported together, as "f() missing 2 required positional
  // arguments: 'a' and 'b'".
  for (std::size_t i = 0; i < spec.required; ++i) {
    if (slots[i] == nullptr) missing.push_back(spec.params[i].name);
  }
  if (!missing.empty()) {
    std::string text = display_name(spec) + " missing " + std::to_string(missing.size()) +
                       " required positional " + (missing.size() == 1 ? "argument" : "arguments") +
                       ": " + quoted_names(missing);
    PyErr_SetString(PyExc_TypeError, text.c_str());
    return false;
  }

  // Every value starts as monostate, so a parameter not given reads as absent. Conversion goes in
  // parameter order and stops at the first failure, whose exception gets that parameter's name as
  // a note.
  out.values().assign(count, std::monostate{});
  for (std::size_t i = 0; i < count; ++i) {
    if (!convert(spec.params[i], slots[i], out.values()[i])) {
      add_note(spec.params[i].name);
      return false;
    }
  }
  return true;
}

}  // namespace quorvel::python
