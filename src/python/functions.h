// The bodies of the module's functions, called with their arguments already converted. Those that
// compile answer with what to give the host, so that their work may run on another thread.
#pragma once

#include "python/arguments.h"
#include "python/errors.h"

namespace quorvel::python {

Answer parse(const Arguments& args);
Answer compile(const Arguments& args);
Answer search(const Arguments& args);
Answer compile_all(const Arguments& args);
Answer check(const Arguments& args);
Answer assertions(const Arguments& args);
Answer counterexamples(const Arguments& args);
Answer plan(const Arguments& args);
PyObject* quote_value(const Arguments& args);
PyObject* statement_text(const Arguments& args);
PyObject* front_matter(const Arguments& args);
PyObject* reserved_predicates();
PyObject* builtin_functions();

}  // namespace quorvel::python
