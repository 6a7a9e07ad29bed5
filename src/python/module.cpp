// The `_quorvel` module: its definition, its function table and the execution function that
// fills a new module object with SUPPORTED_ENGINES and the thirteen functions.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <span>
#include <string_view>

#include "compiler/dialects/query_forms.h"
#include "compiler/engines.h"
#include "python/arguments.h"
#include "python/errors.h"
#include "python/functions.h"
#include "python/parameters.h"
#include "support/stack_guard.h"

namespace quorvel::python {
namespace {

using Body = PyObject* (*)(const Arguments&);
using Compiling = Answer (*)(const Arguments&);

// One fast-call entry point per function: match, convert, then run the body behind the trap.
template <const FunctionSpec& spec, Body body>
PyObject* fast_call(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // guarded takes the whole call, matching included, so a failure in converting the arguments is
  // handled by the same path as one in the body; whatever the lambda returns, a new object or
  // nullptr, goes back to the interpreter unchanged.
  return guarded([&]() -> PyObject* {
    Arguments arguments;
    // match_arguments fills `arguments` from the positional vector and the keyword names against
    // `spec`; a false return means the call did not fit, and nullptr goes back without the body
    // ever running.
    if (!match_arguments(spec, args, nargs, kwnames, arguments)) return nullptr;
    // A plain body builds and returns the host's object itself on this thread, so it gets no
    // Answer and needs no extra stack.
    return body(arguments);
  });
}

// The same for a function that compiles: its work runs where the stack suffices for the deepest
// program the caps allow (on a thread of its own when the caller's is small), and the answer is
// made into the host's value here, on the calling thread.
template <const FunctionSpec& spec, Compiling body>
PyObject* compiling_call(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // The same guard wraps the matching, the stack switch and the conversion of the answer, so a
  // failure in any of the three leaves by one path.
  return guarded([&]() -> PyObject* {
    Arguments arguments;
    if (!match_arguments(spec, args, nargs, kwnames, arguments)) return nullptr;
    // The lambda captures `arguments` by reference; that holds because it lives in this frame,
    // which run_with_stack returns to before the answer is used. An error of run_with_stack
    // itself, rather than of the body, is the only one raised here as a ValueError.
    auto answer = support::run_with_stack([&arguments] { return body(arguments); });
    if (!answer) return raise_value_error(answer.error());
    // The Answer is only a callable until this point; calling it is where strs, lists and dicts
    // are made, so no host object is created by the body wherever it ran.
    return (*answer)();
  });
}

// Both PyObject parameters are ignored: a METH_NOARGS function is called with its module and a
// null second argument.
template <PyObject* (*body)()>
PyObject* no_arguments(PyObject*, PyObject*) {
  // The body takes nothing, so there is nothing to match before it runs.
  return guarded([]() -> PyObject* { return body(); });
}

// Each spec pairs the name the host sees with a parameter table; the last number matches the count
// of leading parameters the doc strings list without a default, e.g. search has source, predicate
// and pattern, so 3.
constexpr FunctionSpec kParseSpec{"parse", kParseParams, 1};
constexpr FunctionSpec kCompileSpec{"compile", kCompileParams, 2};
constexpr FunctionSpec kSearchSpec{"search", kSearchParams, 3};
// compile_all, check and assertions share kSourceParams, which is why their bodies read the engine
// and the roots at the same kSource positions.
constexpr FunctionSpec kCompileAllSpec{"compile_all", kSourceParams, 1};
constexpr FunctionSpec kCheckSpec{"check", kSourceParams, 1};
constexpr FunctionSpec kAssertionsSpec{"assertions", kSourceParams, 1};
constexpr FunctionSpec kCounterexamplesSpec{"counterexamples", kCounterexamplesParams, 3};
constexpr FunctionSpec kPlanSpec{"plan", kPlanParams, 2};
// quote_value and statement_text share kTextParams and read their one argument at kText.
constexpr FunctionSpec kQuoteValueSpec{"quote_value", kTextParams, 1};
constexpr FunctionSpec kStatementTextSpec{"statement_text", kTextParams, 1};
constexpr FunctionSpec kFrontMatterSpec{"front_matter", kFrontMatterParams, 1};

// The entry point is cast through void(*)() because its vector signature differs from
// PyCFunction's; METH_FASTCALL | METH_KEYWORDS tells the interpreter to call it with (self, args,
// nargs, kwnames) anyway.
template <const FunctionSpec& spec, Body body>
PyMethodDef fast_method(const char* doc) {
  return {spec.name,
          reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fast_call<spec, body>)),
          METH_FASTCALL | METH_KEYWORDS, doc};
}

// Identical to fast_method except for the wrapper, so each table entry chooses by its body's type
// whether the work runs through run_with_stack.
template <const FunctionSpec& spec, Compiling body>
PyMethodDef compiling_method(const char* doc) {
  return {spec.name,
          reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&compiling_call<spec, body>)),
          METH_FASTCALL | METH_KEYWORDS, doc};
}

// Functions without arguments have no FunctionSpec, so their entry takes the name as a separate
// argument.
template <PyObject* (*body)()>
PyMethodDef no_argument_method(const char* name, const char* doc) {
  return {name, &no_arguments<body>, METH_NOARGS, doc};
}

// Each doc string opens with the signature, then "--" and a blank line; CPython reads that first
// part as __text_signature__ and leaves the rest as __doc__.
constexpr const char kParseDoc[] =
    "parse(source, file_name=None, engine=None, import_root=None)\n--\n\n"
    "Parse a Quorvel program and return its AST as a JSON string.\n\n"
    "`file_name` is used in error messages. `engine` overrides the program's\n"
    "`@Engine` annotation (default: duckdb). `import_root` lists directories\n"
    "where `import` statements look up `.p` files (default: the current\n"
    "directory). Raises ValueError on syntax errors.";

constexpr const char kCompileDoc[] =
    "compile(source, predicate, limit=None, offset=None, engine=None, import_root=None)\n--\n\n"
    "Compile one predicate of a Quorvel program to SQL.\n\n"
    "`limit`/`offset` paginate the final result; `limit` is combined with the\n"
    "program's `@Limit` annotation as min(limit, @Limit). `engine` overrides\n"
    "the program's `@Engine` annotation (default: duckdb). `import_root` lists\n"
    "directories where `import` statements look up `.p` files (default: the\n"
    "current directory). Raises ValueError on syntax or compilation errors.";

constexpr const char kSearchDoc[] =
    "search(source, predicate, pattern, limit=None, offset=None, engine=None, import_root=None)"
    "\n--\n\n"
    "Compile a predicate to SQL that keeps only rows where some column matches\n"
    "the regular expression `pattern` (the conditions are OR-ed across every\n"
    "column, each cast to text).\n\n"
    "`limit`/`offset` paginate exactly as in `compile`.\n\n"
    "The regular expression is evaluated by the target engine's own operator\n"
    "(`~` on PostgreSQL, `REGEXP` on SQLite, `regexp_matches` on DuckDB,\n"
    "`REGEXP_LIKE` on the other engines); it is not a SQL LIKE pattern.\n\n"
    "`engine` overrides the program's `@Engine` annotation (default: duckdb).\n"
    "`import_root` lists directories where `import` statements look up `.p`\n"
    "files. Raises ValueError on syntax or compilation errors.";

// The rule stated here is the one compile_all keeps by skipping every predicate for which
// function_without_table holds.
constexpr const char kCompileAllDoc[] =
    "compile_all(source, engine=None, import_root=None)\n--\n\n"
    "Compile every defined predicate to SQL; returns {predicate_name: sql}.\n"
    "A function of its arguments (`Inc(x) = x + 1`) has no table of its own and\n"
    "is left out: it is written where a rule calls it.\n\n"
    "`engine` overrides the program's `@Engine` annotation (default: duckdb).\n"
    "Raises ValueError on syntax or compilation errors.";

constexpr const char kCheckDoc[] =
    "check(source, engine=None, import_root=None)\n--\n\n"
    "Validate a Quorvel program; returns `(errors, warnings)`, two lists of\n"
    "messages.\n\n"
    "The program is valid when `errors` is empty. Warnings do not make it\n"
    "invalid: they report assertions that are well-formed but cannot be checked\n"
    "against a database.\n\n"
    "`engine` overrides the program's `@Engine` annotation (default: duckdb).\n"
    "Raises ValueError on syntax errors.";

// The five keys named here are the ones the assertions body writes for every report, in that
// order.
constexpr const char kAssertionsDoc[] =
    "assertions(source, engine=None, import_root=None)\n--\n\n"
    "Every `@Assert` of a program and where it stands.\n\n"
    "Returns one dict per assertion, in source order, with the keys\n"
    "\"predicate\", \"name\", \"statement\", \"status\" and \"detail\". The status is\n"
    "one of:\n\n"
    "- \"pending\": a predicate the assertion is about is not defined yet; the\n"
    "  detail names what it waits for.\n"
    "- \"unchecked\": the statement can be checked against a database; see\n"
    "  `counterexamples`.\n"
    "- \"unsupported\": the statement is well-formed but cannot be checked\n"
    "  against a database; the detail says why.\n\n"
    "A statement of a name already stated is listed once, a malformed `@Assert`\n"
    "not at all. An invalid statement (one that does not parse, or that applies\n"
    "a predicate wrongly) is listed as \"unsupported\" without a detail: `check`\n"
    "reports why. Raises ValueError on syntax errors.";

constexpr const char kCounterexamplesDoc[] =
    "counterexamples(source, predicate, name, limit=None, offset=None, engine=None, "
    "import_root=None)\n--\n\n"
    "Compile the search for the counterexamples of an assertion to SQL.\n\n"
    "The assertion `name` of `predicate` holds on a database when the query\n"
    "returns no row there; each row it returns is a counterexample, with one\n"
    "column per universally quantified variable of the statement.\n"
    "`limit`/`offset` paginate as in `compile`. Raises ValueError if there is no\n"
    "such assertion, if it is pending or cannot be checked, and on syntax or\n"
    "compilation errors.";

constexpr const char kPlanDoc[] =
    "plan(source, predicate, limit=None, offset=None, engine=None, import_root=None, "
    "pattern=None, assertion=None)\n--\n\n"
    "The steps that compute a predicate, for a runner that executes them.\n\n"
    "Each step is a dict of one of three shapes:\n\n"
    "- {\"kind\": \"setup\", \"sql\": ...}: the engine's set-up, a script.\n"
    "- {\"kind\": \"sql\", \"sql\": ...}: one statement; the last step's rows are\n"
    "  the predicate's.\n"
    "- {\"kind\": \"loop\", \"body\": [...], \"repetitions\": n, \"changed\": ...}: a\n"
    "  deep recursion's iteration, whose body statements run again, at most\n"
    "  `repetitions` times, until the `changed` query returns 0.\n\n"
    "The host runs the steps with a runner of its own (the README shows one\n"
    "of a dozen lines); `compile` writes the loops out in one script instead.\n"
    "With `assertion` the plan computes the counterexamples of the assertion of\n"
    "that name of `predicate`; with `pattern`, the predicate's rows that match\n"
    "it, as `search` does. `limit`/`offset` paginate as in `compile`.";

constexpr const char kQuoteValueDoc[] =
    "quote_value(text)\n--\n\n"
    "A database value as a report shows it: a double-quoted literal, its line\n"
    "breaks, control, invisible and reordering characters escaped, at most 200\n"
    "characters of it. Reports of assertions show counterexample values so:\n"
    "text in the data reads as one value, never as part of the report.";

constexpr const char kStatementTextDoc[] =
    "statement_text(text)\n--\n\n"
    "An assertion's statement as a report shows it: on one line, the\n"
    "characters `quote_value` escapes escaped.";

constexpr const char kReservedPredicatesDoc[] =
    "reserved_predicates()\n--\n\n"
    "Predicate names Quorvel defines itself, sorted.\n\n"
    "The built-in temporal concepts (`Today`, `Now`) plus every head of every\n"
    "dialect's library program (`Num`, `Str`, `Epoch`, `ArgMax`, ...). A program\n"
    "may reference these but must not define them. The list is exposed because\n"
    "embedders resolve references against their own catalogue of predicates: a\n"
    "host that stores rules in a database rather than in `.p` files cannot use\n"
    "`check` alone to spot a typo, and needs to know which names are already\n"
    "spoken for.";

constexpr const char kBuiltinFunctionsDoc[] =
    "builtin_functions()\n--\n\n"
    "Function and operator names Quorvel compiles to SQL, sorted.\n\n"
    "Every dialect's built-ins (`Substr`, `ToString`, `Like`, `IsNull`, ...).\n"
    "These occupy a different namespace from predicates: they appear in call\n"
    "position, and an unknown call name is compiled as a SQL passthrough rather\n"
    "than treated as a relation. An embedder checking references must skip them,\n"
    "or `Substr(s, 1, 7)` reads as a reference to a missing table.";

constexpr const char kFrontMatterDoc[] =
    "front_matter(source)\n--\n\n"
    "The YAML front matter opening a program file, verbatim, or None.\n\n"
    "A file may start with a line `---`, YAML, and a closing line `---`, as\n"
    "Markdown documents do. Quorvel ignores the block when it parses; a host\n"
    "reads its metadata (a description, keywords and the like) through this\n"
    "function, so that both agree on where the block ends. The YAML itself is\n"
    "not parsed.";

// Static and never written: the interpreter keeps pointers into these entries.
PyMethodDef kMethods[] = {
    compiling_method<kParseSpec, &parse>(kParseDoc),
    compiling_method<kCompileSpec, &compile>(kCompileDoc),
    compiling_method<kSearchSpec, &search>(kSearchDoc),
    compiling_method<kCompileAllSpec, &compile_all>(kCompileAllDoc),
    compiling_method<kCheckSpec, &check>(kCheckDoc),
    compiling_method<kAssertionsSpec, &assertions>(kAssertionsDoc),
    compiling_method<kCounterexamplesSpec, &counterexamples>(kCounterexamplesDoc),
    compiling_method<kPlanSpec, &plan>(kPlanDoc),
    fast_method<kQuoteValueSpec, &quote_value>(kQuoteValueDoc),
    fast_method<kStatementTextSpec, &statement_text>(kStatementTextDoc),
    no_argument_method<&reserved_predicates>("reserved_predicates", kReservedPredicatesDoc),
    no_argument_method<&builtin_functions>("builtin_functions", kBuiltinFunctionsDoc),
    fast_method<kFrontMatterSpec, &front_matter>(kFrontMatterDoc),
};

// Appends `name` to the module's __all__ (created when missing), then sets the attribute.
// Steals `value`.
bool add_name(PyObject* module, const char* name, PyObject* value) {
  // A null value means building it already failed and its error is set; nothing is owned yet, so
  // there is nothing to release.
  if (value == nullptr) return false;
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (all == nullptr) {
    // Only a missing __all__ is recovered from; any other failure of the lookup is passed on with
    // its exception still set.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
      Py_DECREF(value);
      return false;
    }
    PyErr_Clear();
    all = PyList_New(0);
    // On success the module holds its own reference to the new list, and the one held here is
    // released below like a looked-up __all__.
    if (all == nullptr || PyObject_SetAttrString(module, "__all__", all) < 0) {
      Py_XDECREF(all);
      Py_DECREF(value);
      return false;
    }
  }
  PyObject* key = PyUnicode_FromString(name);
  // The name is appended to __all__ before the attribute is set; the short-circuit stops at the
  // first failing step.
  bool ok = key != nullptr && PyList_Append(all, key) == 0 &&
            PyObject_SetAttrString(module, name, value) == 0;
  Py_XDECREF(key);
  Py_DECREF(all);
  // Every path that has a value releases it exactly once, which is the steal the caller relies on
  // when passing a freshly made object.
  Py_DECREF(value);
  return ok;
}

// A fresh list of `names`.
PyObject* names_list(std::span<const std::string_view> names) {
  // The list is created at full length with empty slots; PyList_SET_ITEM fills each one and takes
  // over the item's reference.
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(names.size()));
  if (list == nullptr) return nullptr;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string_view name = names[i];
    PyObject* item = PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
    if (item == nullptr) {
      // Releasing the partly filled list also releases the items already placed; the slots not
      // reached are still null, which list deallocation skips.
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

// The module body: SUPPORTED_ENGINES and QUERY_FORMS first, then the functions in table order.
bool _quorvel(PyObject* module) {
  // This runs before any name is added, so if it fails the module gets none of its attributes.
  if (!init_fault_type()) return false;
  // names_list may fail and return nullptr; add_name then returns false at once, with the error
  // already set.
  if (!add_name(module, "SUPPORTED_ENGINES", names_list(compiler::kSupportedEngines))) {
    return false;
  }
  if (!add_name(module, "QUERY_FORMS", names_list(compiler::dialects::query_form_names()))) {
    return false;
  }
  // The module's name is a new reference, passed to every function so that its __module__ names
  // this module; it is released once after the loop, on success and on failure.
  PyObject* module_name = PyModule_GetNameObject(module);
  if (module_name == nullptr) return false;
  bool ok = true;
  for (PyMethodDef& method : kMethods) {
    // PyCFunction_NewEx keeps a pointer to the table entry, which is why the loop takes each one
    // by reference and never a copy.
    ok = add_name(module, method.ml_name, PyCFunction_NewEx(&method, module, module_name));
    // The first failure ends the loop; names added before it stay on the module, and the error is
    // returned as a failure of exec.
    if (!ok) break;
  }
  Py_DECREF(module_name);
  return ok;
}

int exec_module(PyObject* module) {
  // The exec slot receives whatever object module creation produced, so a non-module is turned
  // into a TypeError before any module call is made on it.
  if (!PyModule_Check(module)) {
    PyErr_Format(PyExc_TypeError, "expected an object of type 'module', got '%s'",
                 Py_TYPE(module)->tp_name);
    return -1;
  }
  // Py_None is only a success token for guarded and never reaches the host, so no reference to it
  // is taken; success maps to 0 and failure to -1, as an exec slot must return.
  PyObject* done = guarded([&]() -> PyObject* { return _quorvel(module) ? Py_None : nullptr; });
  return done != nullptr ? 0 : -1;
}

// Py_mod_gil is listed only where the headers define it, declaring that the module does not need
// the GIL on free-threaded builds; the zero entry ends the list.
PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

// The size of 0 gives each module object no state of its own, and the slots make this multi-phase
// initialisation, with exec_module filling each new module.
PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "_quorvel", "", 0, nullptr, kSlots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace quorvel::python

// The init function's name must be PyInit_ followed by the module name "_quorvel";
// PyModuleDef_Init hands back the definition, and the interpreter then creates the module and runs
// its exec slot.
extern "C" PyMODINIT_FUNC PyInit__quorvel() { return PyModuleDef_Init(&quorvel::python::kModule); }
