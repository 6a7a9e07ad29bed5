// The function bodies: engine check, parse, then the stage each function asks for.
#include "python/functions.h"

#include <cstddef>
#include <cstdint>

#include "parser/keys.h"
#include "python/errors.h"
#include "python/parameters.h"
#include "python/program_cache.h"

#include "assertion/report.h"
#include "compiler/functors/generated_names.h"
#include "compiler/universe/universe.h"
#include "parser/front_matter.h"
#include "parser/program.h"
#include "verifier/fact_shapes.h"
#include "verifier/verifier.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quorvel::python {
namespace {

// Asks the kernel to back the whole pages of a large buffer about to be written with huge pages:
// a parse's text is tens of times its source, and faulting it in 4 KB at a time cost a fifth of
// the call. Only advice: where it is not taken, the buffer is written as before.
void advise_huge_pages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

// Argument positions, read from the parameter table.
constexpr std::size_t kSourceArgument = position_of(kSourceParams, "source");
constexpr std::size_t kPredicateArgument = position_of(kCompileParams, "predicate");
// The source and the predicate stand at one position in every function that reads them.
static_assert(kPredicateArgument == position_of(kSearchParams, "predicate") &&
              kPredicateArgument == position_of(kCounterexamplesParams, "predicate") &&
              kPredicateArgument == position_of(kPlanParams, "predicate"));
static_assert(position_of(kParseParams, "source") == kSourceArgument &&
              position_of(kCompileParams, "source") == kSourceArgument &&
              position_of(kSearchParams, "source") == kSourceArgument &&
              position_of(kCounterexamplesParams, "source") == kSourceArgument &&
              position_of(kPlanParams, "source") == kSourceArgument &&
              position_of(kFrontMatterParams, "source") == kSourceArgument);
constexpr std::size_t kParseFileName = position_of(kParseParams, "file_name");
constexpr std::size_t kParseEngine = position_of(kParseParams, "engine");
constexpr std::size_t kParseRoots = position_of(kParseParams, "import_root");
constexpr std::size_t kSourceEngine = position_of(kSourceParams, "engine");
constexpr std::size_t kSourceRoots = position_of(kSourceParams, "import_root");
constexpr std::size_t kSearchPattern = position_of(kSearchParams, "pattern");
constexpr std::size_t kCounterexamplesName = position_of(kCounterexamplesParams, "name");
constexpr std::size_t kCounterexamplesLimit = position_of(kCounterexamplesParams, "limit");
constexpr std::size_t kCounterexamplesOffset = position_of(kCounterexamplesParams, "offset");
constexpr std::size_t kCounterexamplesEngine = position_of(kCounterexamplesParams, "engine");
constexpr std::size_t kCounterexamplesRoots = position_of(kCounterexamplesParams, "import_root");
constexpr std::size_t kPlanLimit = position_of(kPlanParams, "limit");
constexpr std::size_t kPlanOffset = position_of(kPlanParams, "offset");
constexpr std::size_t kPlanEngine = position_of(kPlanParams, "engine");
constexpr std::size_t kPlanRoots = position_of(kPlanParams, "import_root");
constexpr std::size_t kPlanPattern = position_of(kPlanParams, "pattern");
constexpr std::size_t kPlanAssertion = position_of(kPlanParams, "assertion");
constexpr std::size_t kText = position_of(kTextParams, "text");

// Where a function that writes one predicate's script reads its pagination, engine and roots.
struct ScriptPositions {
  std::size_t limit, offset, engine, roots;
};
template <std::size_t N>
consteval ScriptPositions script_positions(const std::array<Param, N>& params) {
  return {position_of(params, "limit"), position_of(params, "offset"),
          position_of(params, "engine"), position_of(params, "import_root")};
}
constexpr ScriptPositions kCompilePositions = script_positions(kCompileParams);
constexpr ScriptPositions kSearchPositions = script_positions(kSearchParams);

// The program of a parsed source for the engine asked for; a failure is the ValueError's text
// with internal names as they are.
std::expected<compiler::universe::PemoraProgram, std::string> build_program(
    parser::Json tree, const std::optional<std::string>& engine, bool loops = false) {
  auto program = compiler::universe::PemoraProgram::new_with_engine(
      std::move(tree), {}, {},
      engine ? std::optional<std::string_view>(*engine) : std::optional<std::string_view>(), loops);
  if (!program) return std::unexpected(compiler::user_text(program.error()));
  return std::move(*program);
}

// The program of the source argument for the engine at `engine` (the import roots follow it):
// one kept from an earlier call with the same arguments, or built now; a failure is the
// ValueError's text. `loops`: for a plan, whose recursions of a fixed depth may be loops.
std::expected<std::shared_ptr<const BuiltProgram>, std::string> kept_or_built_program(
    const std::string& source, const std::optional<std::string>& engine_name,
    const std::optional<std::vector<std::string>>& roots, bool loops = false) {
  if (auto kept = cached_program(source, engine_name, roots, loops)) return kept;
  auto tree = parse_source_for_build(source, roots);
  if (!tree) return std::unexpected(std::move(tree.error()));
  parser::PredicateNames names = parser::PredicateNames::of(*tree);
  const bool imports = reads_files(*tree);
  auto program = build_program(std::move(*tree), engine_name, loops);
  // The build's errors too name the predicates as the user writes them.
  if (!program) return std::unexpected(names.written(program.error()));
  auto built =
      std::make_shared<const BuiltProgram>(BuiltProgram{std::move(names), std::move(*program)});
  keep_program(source, engine_name, roots, loops, imports, built);
  return built;
}

// The answer of one text.
Answer text_answer(std::string text) {
  return [text = std::move(text)] { return to_str(text); };
}

// The script of one predicate, named as the user writes it; errors read with written names.
Answer predicate_script(const Arguments& args, const ScriptPositions& at,
                        std::optional<std::string> pattern) {
  auto kept = kept_or_built_program(args.text(kSourceArgument), args.optional_text(at.engine),
                                    args.text_list(at.roots));
  if (!kept) return value_error(std::move(kept.error()));
  const std::shared_ptr<const BuiltProgram>& built = *kept;
  const parser::PredicateNames& names = built->names;
  const std::string predicate = names.internal(args.text(kPredicateArgument));
  compiler::universe::Pagination pagination{args.count(at.limit), args.count(at.offset)};
  compiler::universe::Request request(built->program);
  auto script = request.formatted_predicate_sql_impl(predicate, pagination, pattern);
  if (!script) return written_err(names, script.error());
  return text_answer(std::move(*script));
}

// A new list of new strs, in the order of `texts`.
template <class Texts>
PyObject* str_list(const Texts& texts) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(texts.size()));
  if (list == nullptr) return nullptr;
  Py_ssize_t at = 0;
  for (const std::string& text : texts) {
    PyObject* item = to_str(text);
    if (item == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, at++, item);
  }
  return list;
}

// What an assertion's counterexample search compiles: the source with the generated rules after
// it, and the generated predicate.
struct CounterexampleSearch {
  std::string source;
  std::string predicate;
};

// The search for the assertion `name` of `predicate` (named as the user writes it); a failure is
// the ValueError's text with written names. The rules follow an empty statement, so that a last
// statement of the source without its ";" still ends before them.
std::expected<CounterexampleSearch, std::string> counterexample_search(
    const std::string& source, const std::string& predicate, const std::string& name,
    const std::optional<std::vector<std::string>>& import_roots) {
  auto tree = parse_source(source, std::nullopt, import_roots);
  if (!tree) return std::unexpected(std::move(tree.error()));
  const parser::PredicateNames names = parser::PredicateNames::of(*tree);
  verifier::assertions::StatementList statements;
  for (const parser::Json& statement : tree->at(keys::kRule).as_array()) {
    statements.push_back(&statement);
  }
  auto translation =
      verifier::assertions::assertion_check(statements, names.internal(predicate), name);
  if (!translation) return std::unexpected(names.written(std::string_view(translation.error())));
  return CounterexampleSearch{source + "\n;\n" + translation->rules + "\n",
                              std::move(translation->predicate)};
}

// The check of a source and the names it writes its messages with; a failure is the parse
// error's text. The main file's plain facts are read as rows, each shape of them a tree
// (verifier::validate_fact_rows); where the rows cannot answer for the whole tree, it is parsed
// and checked whole.
struct Checked {
  parser::PredicateNames names;
  verifier::CheckResult result;
};

std::expected<Checked, std::string> checked_source(
    const std::string& source, const std::optional<std::vector<std::string>>& import_roots,
    const std::optional<std::string>& engine) {
  static const std::vector<std::string> no_roots;
  std::vector<parser::JoinedFile> files;
  std::optional<std::string_view> engine_name;
  if (engine) engine_name = *engine;
  auto rows = parser::parse_file_for_text(source, std::nullopt,
                                          import_roots ? *import_roots : no_roots, files);
  if (!rows) return std::unexpected(rows.error().show_message());
  parser::PredicateNames names = parser::PredicateNames::of(*rows);
  if (auto result = verifier::validate_fact_rows(*rows, files, engine_name)) {
    return Checked{std::move(names), std::move(*result)};
  }
  *rows = parser::Json();
  auto tree = parse_source(source, std::nullopt, import_roots, &files);
  if (!tree) return std::unexpected(std::move(tree.error()));
  return Checked{std::move(names), verifier::validate(*tree, files, engine_name)};
}

// One plan step as the host's dictionary: its kind first, then its texts.
PyObject* step_dictionary(const compiler::universe::PlanStep& step) {
  PyObject* dictionary = PyDict_New();
  if (dictionary == nullptr) return nullptr;
  auto put = [&](const char* key, PyObject* value) {
    if (value == nullptr) return false;
    int failed = PyDict_SetItemString(dictionary, key, value);
    Py_DECREF(value);
    return failed == 0;
  };
  bool ok = true;
  if (const auto* setup = std::get_if<compiler::universe::PlanSetup>(&step)) {
    ok = put("kind", to_str("setup")) && put("sql", to_str(setup->text));
  } else if (const auto* sql = std::get_if<compiler::universe::PlanSql>(&step)) {
    ok = put("kind", to_str("sql")) && put("sql", to_str(sql->statement));
  } else {
    const auto& loop = std::get<compiler::universe::PlanLoop>(step);
    PyObject* body = PyList_New(0);
    ok = put("kind", to_str("loop"));
    for (std::size_t i = 0; ok && body != nullptr && i < loop.body.size(); ++i) {
      PyObject* statement = to_str(loop.body[i]);
      ok = statement != nullptr && PyList_Append(body, statement) == 0;
      Py_XDECREF(statement);
    }
    if (!ok) Py_XDECREF(body);
    ok = ok && put("body", body) && put("repetitions", PyLong_FromLongLong(loop.repetitions)) &&
         put("changed", to_str(loop.changed));
  }
  if (!ok) {
    Py_DECREF(dictionary);
    return nullptr;
  }
  return dictionary;
}

}  // namespace

Answer parse(const Arguments& args) {
  if (auto error = engine_error(args.optional_text(kParseEngine))) return value_error(*error);
  static const std::vector<std::string> no_roots;
  const std::optional<std::string> file_name = args.optional_text(kParseFileName);
  const std::optional<std::vector<std::string>> roots = args.text_list(kParseRoots);
  auto tree = parser::parse_file_for_text(
      args.text(kSourceArgument),
      file_name ? std::optional<std::string_view>(*file_name) : std::nullopt,
      roots ? *roots : no_roots);
  if (!tree) return value_error(tree.error().show_message());
  // The text is measured first (each rule's tree freed as it goes) and written once, straight
  // into the host's string (a text past ASCII is read once more first, for its characters'
  // count and width); the allocator is asked to hand the tree's pages back, which it keeps for
  // itself otherwise.
  auto text = std::make_unique<parser::ProgramText>(std::move(*tree));
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
  return [text = std::move(text)]() -> PyObject* {
    if (!text->ascii()) {
      const parser::ProgramText& pieces = *text;
      std::optional<PyObject*> str =
          str_of_pieces([&pieces](const TextSink& put) { pieces.read(put); });
      if (str) return *str;
      std::string whole(text->size(), '\0');  // decoded whole: the host says what is wrong
      text->write(whole.data());
      return to_str(whole);
    }
    PyObject* result = PyUnicode_New(static_cast<Py_ssize_t>(text->size()), 127);
    if (result == nullptr) return nullptr;
    advise_huge_pages(PyUnicode_DATA(result), text->size());
    text->write(static_cast<char*>(PyUnicode_DATA(result)));
    return result;
  };
}

Answer compile(const Arguments& args) {
  if (auto error = engine_error(args.optional_text(kCompilePositions.engine))) {
    return value_error(*error);
  }
  return predicate_script(args, kCompilePositions, std::nullopt);
}

Answer search(const Arguments& args) {
  if (auto error = engine_error(args.optional_text(kSearchPositions.engine))) {
    return value_error(*error);
  }
  return predicate_script(args, kSearchPositions, args.text(kSearchPattern));
}

Answer compile_all(const Arguments& args) {
  if (auto error = engine_error(args.optional_text(kSourceEngine))) return value_error(*error);
  auto tree = parse_source_for_build(args.text(kSourceArgument), args.text_list(kSourceRoots));
  if (!tree) return value_error(std::move(tree.error()));
  auto program = build_program(std::move(*tree), args.optional_text(kSourceEngine));
  if (!program) return value_error(std::move(program.error()));
  // Every request reads the program's iterations first; one without a predicate to write still
  // refuses an iteration that makes no loop.
  if (auto iterations = program->annotations().iterations(); !iterations) {
    return map_err(iterations.error());
  }
  std::vector<std::pair<std::string, std::string>> scripts;
  // One request for every predicate, one after another: the names and record types drawn go on.
  compiler::universe::Request request(*program);
  for (const std::string& name : program->user_defined_predicates()) {
    // A function of its arguments has no table: it has no script of its own.
    if (program->function_without_table(name)) continue;
    auto script = request.formatted_predicate_sql_impl(name, {}, std::nullopt);
    if (!script && compiler::functors::has_unfolding_suffix(name)) {
      // A predicate that unfolding wrote is none the caller named: the refusal names the user's.
      std::vector<std::string_view> heads;
      for (const auto& [head, _] : program->rules()) heads.push_back(head);
      return map_err(compiler::functors::named_as_written(std::move(script.error()), heads));
    }
    if (!script) return map_err(script.error());
    scripts.emplace_back(name, std::move(*script));
  }
  return [scripts = std::move(scripts)]() -> PyObject* {
    PyObject* dictionary = PyDict_New();
    if (dictionary == nullptr) return nullptr;
    for (const auto& [name, script] : scripts) {
      PyObject* key = to_str(name);
      PyObject* value = key != nullptr ? to_str(script) : nullptr;
      bool ok = value != nullptr && PyDict_SetItem(dictionary, key, value) == 0;
      Py_XDECREF(key);
      Py_XDECREF(value);
      if (!ok) {
        Py_DECREF(dictionary);
        return nullptr;
      }
    }
    return dictionary;
  };
}

// The verifier reads the program as written; the engine replaces the program's `@Engine` where a
// check depends on it.
Answer check(const Arguments& args) {
  const std::optional<std::string> engine = args.optional_text(kSourceEngine);
  if (auto error = engine_error(engine)) return value_error(*error);
  auto checked = checked_source(args.text(kSourceArgument), args.text_list(kSourceRoots), engine);
  if (!checked) return value_error(std::move(checked.error()));
  const parser::PredicateNames& names = checked->names;
  const verifier::CheckResult& result = checked->result;
  std::vector<std::string> errors;
  errors.reserve(result.errors.size());
  for (const verifier::CheckError& error : result.errors) {
    errors.push_back(names.written(error.text()));
  }
  std::vector<std::string> warnings;
  warnings.reserve(result.warnings.size());
  for (const std::string& warning : result.warnings) warnings.push_back(names.written(warning));

  return [errors = std::move(errors), warnings = std::move(warnings)]() -> PyObject* {
    PyObject* error_list = str_list(errors);
    PyObject* warning_list = error_list != nullptr ? str_list(warnings) : nullptr;
    if (warning_list == nullptr) {
      Py_XDECREF(error_list);
      return nullptr;
    }
    PyObject* pair = PyTuple_Pack(2, error_list, warning_list);
    Py_DECREF(error_list);
    Py_DECREF(warning_list);
    return pair;
  };
}

// One dictionary per assertion report, with the predicate and the detail in written names. The
// keys go in one fixed order.
Answer assertions(const Arguments& args) {
  if (auto error = engine_error(args.optional_text(kSourceEngine))) return value_error(*error);
  auto checked =
      checked_source(args.text(kSourceArgument), args.text_list(kSourceRoots), std::nullopt);
  if (!checked) return value_error(std::move(checked.error()));
  const parser::PredicateNames& names = checked->names;
  std::vector<verifier::assertions::AssertionReport> reports =
      std::move(checked->result.assertions);
  for (verifier::assertions::AssertionReport& report : reports) {
    report.predicate = names.written(report.predicate);
    if (report.detail) report.detail = names.written(*report.detail);
  }
  return [reports = std::move(reports)]() -> PyObject* {
    PyObject* list = PyList_New(0);
    if (list == nullptr) return nullptr;
    for (const verifier::assertions::AssertionReport& report : reports) {
      PyObject* dictionary = PyDict_New();
      auto put = [&](const char* key, PyObject* value) {
        if (value == nullptr) return false;
        const int failed = PyDict_SetItemString(dictionary, key, value);
        Py_DECREF(value);
        return failed == 0;
      };
      const bool ok = dictionary != nullptr && put("predicate", to_str(report.predicate)) &&
                      put("name", to_str(report.name)) &&
                      put("statement", to_str(report.statement)) &&
                      put("status", to_str(verifier::assertions::status_text(report.status))) &&
                      put("detail", report.detail ? to_str(*report.detail) : Py_NewRef(Py_None)) &&
                      PyList_Append(list, dictionary) == 0;
      Py_XDECREF(dictionary);
      if (!ok) {
        Py_DECREF(list);
        return nullptr;
      }
    }
    return list;
  };
}

// The script of an assertion's counterexample search; errors of writing it keep internal names.
Answer counterexamples(const Arguments& args) {
  const std::optional<std::string> engine = args.optional_text(kCounterexamplesEngine);
  if (auto error = engine_error(engine)) return value_error(*error);
  const std::optional<std::vector<std::string>> roots = args.text_list(kCounterexamplesRoots);
  auto search = counterexample_search(args.text(kSourceArgument), args.text(kPredicateArgument),
                                      args.text(kCounterexamplesName), roots);
  if (!search) return value_error(std::move(search.error()));
  auto tree = parse_source_for_build(search->source, roots);
  if (!tree) return value_error(std::move(tree.error()));
  auto program = build_program(std::move(*tree), engine);
  if (!program) return value_error(std::move(program.error()));
  compiler::universe::Pagination pagination{args.count(kCounterexamplesLimit),
                                            args.count(kCounterexamplesOffset)};
  compiler::universe::Request request(*program);
  auto script = request.formatted_predicate_sql_impl(search->predicate, pagination, std::nullopt);
  if (!script) return map_err(script.error());
  return text_answer(std::move(*script));
}

// The plan of a predicate, or with `assertion` of that assertion's counterexample search.
Answer plan(const Arguments& args) {
  const std::optional<std::string> engine = args.optional_text(kPlanEngine);
  if (auto error = engine_error(engine)) return value_error(*error);
  const std::optional<std::vector<std::string>> roots = args.text_list(kPlanRoots);
  std::optional<CounterexampleSearch> search;
  if (std::optional<std::string> assertion = args.optional_text(kPlanAssertion)) {
    auto found = counterexample_search(args.text(kSourceArgument), args.text(kPredicateArgument),
                                       *assertion, roots);
    if (!found) return value_error(std::move(found.error()));
    search = std::move(*found);
  }
  auto kept =
      kept_or_built_program(search ? search->source : args.text(kSourceArgument), engine, roots,
                            /*loops=*/true);
  if (!kept) return value_error(std::move(kept.error()));
  const std::shared_ptr<const BuiltProgram>& built = *kept;
  const parser::PredicateNames& names = built->names;
  const std::string predicate =
      names.internal(search ? search->predicate : args.text(kPredicateArgument));
  compiler::universe::Pagination pagination{args.count(kPlanLimit), args.count(kPlanOffset)};
  std::optional<std::string> pattern = args.optional_text(kPlanPattern);
  compiler::universe::Request request(built->program);
  auto steps = request.formatted_predicate_plan(predicate, pagination, pattern);
  if (!steps) return written_err(names, steps.error());
  return [steps = std::move(*steps)]() -> PyObject* {
    PyObject* list = PyList_New(0);
    if (list == nullptr) return nullptr;
    for (const compiler::universe::PlanStep& step : steps) {
      PyObject* dictionary = step_dictionary(step);
      bool ok = dictionary != nullptr && PyList_Append(list, dictionary) == 0;
      Py_XDECREF(dictionary);
      if (!ok) {
        Py_DECREF(list);
        return nullptr;
      }
    }
    return list;
  };
}

PyObject* quote_value(const Arguments& args) {
  return to_str(assertion::report::quote_value(args.text(kText)));
}

PyObject* statement_text(const Arguments& args) {
  return to_str(assertion::report::statement_text(args.text(kText)));
}

// The block's text, or None; no engine, no parse and no YAML check, so it never raises a
// ValueError.
PyObject* front_matter(const Arguments& args) {
  std::optional<parser::FrontMatter> block = parser::front_matter(args.text(kSourceArgument));
  if (!block) Py_RETURN_NONE;
  return PyUnicode_FromStringAndSize(block->text.data(),
                                     static_cast<Py_ssize_t>(block->text.size()));
}

PyObject* reserved_predicates() {
  // The sets keep byte order.
  return str_list(verifier::reserved::reserved_predicate_names());
}

PyObject* builtin_functions() { return str_list(verifier::undefined::builtin_function_names()); }

}  // namespace quorvel::python
