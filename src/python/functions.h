// The bodies of the module's functions, called with their arguments already converted.
#pragma once

#include "python/arguments.h"

namespace quorvel::python {

PyObject* parse(const Arguments& args);
PyObject* compile(const Arguments& args);
PyObject* search(const Arguments& args);
PyObject* compile_all(const Arguments& args);
PyObject* check(const Arguments& args);
PyObject* assertions(const Arguments& args);
PyObject* counterexamples(const Arguments& args);
PyObject* plan(const Arguments& args);
PyObject* quote_value(const Arguments& args);
PyObject* statement_text(const Arguments& args);
PyObject* front_matter(const Arguments& args);
PyObject* reserved_predicates();
PyObject* builtin_functions();

}  // namespace quorvel::python
