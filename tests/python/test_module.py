"""The module's shape and its argument handling, as the host sees them."""

import concurrent.futures
import inspect
import re

import pytest

import _quorvel
import quorvel

ENGINE_ERROR = (
    "Unsupported engine '{}'. Supported engines: "
    "bigquery, sqlite, psql, trino, presto, databricks, duckdb."
)

NAMES = [
    "SUPPORTED_ENGINES", "QUERY_FORMS", "parse", "compile", "search", "compile_all", "check", "assertions",
    "counterexamples", "plan", "quote_value", "statement_text", "reserved_predicates",
    "builtin_functions", "front_matter",
]


def test_module_attributes():
    assert _quorvel.__all__ == NAMES
    assert _quorvel.__doc__ == ""
    assert _quorvel.SUPPORTED_ENGINES == [
        "bigquery", "sqlite", "psql", "trino", "presto", "databricks", "duckdb"]
    for name in NAMES[2:]:
        assert getattr(_quorvel, name).__module__ == "_quorvel"
        assert getattr(quorvel, name) is getattr(_quorvel, name)
    assert quorvel.__all__ == NAMES


def test_supported_engines_is_a_fresh_list():
    _quorvel.SUPPORTED_ENGINES.append("mysql")
    try:
        with pytest.raises(ValueError, match="Unsupported engine 'mysql'"):
            _quorvel.parse("", engine="mysql")
    finally:
        _quorvel.SUPPORTED_ENGINES.pop()


@pytest.mark.parametrize("name, signature", [
    ("parse", "(source, file_name=None, engine=None, import_root=None)"),
    ("compile", "(source, predicate, limit=None, offset=None, engine=None, import_root=None)"),
    ("search", "(source, predicate, pattern, limit=None, offset=None, engine=None, import_root=None)"),
    ("compile_all", "(source, engine=None, import_root=None)"),
    ("check", "(source, engine=None, import_root=None)"),
    ("assertions", "(source, engine=None, import_root=None)"),
    ("counterexamples",
     "(source, predicate, name, limit=None, offset=None, engine=None, import_root=None)"),
    ("plan", "(source, predicate, limit=None, offset=None, engine=None, import_root=None, "
             "pattern=None, assertion=None)"),
    ("quote_value", "(text)"),
    ("statement_text", "(text)"),
    ("reserved_predicates", "()"),
    ("builtin_functions", "()"),
    ("front_matter", "(source)"),
])
def test_signatures(name, signature):
    function = getattr(_quorvel, name)
    assert str(inspect.signature(function)) == signature
    assert function.__text_signature__ == signature


@pytest.mark.parametrize("name, opening", [
    ("parse", "Parse a Quorvel program and return its AST as a JSON string.\n\n`file_name`"),
    ("compile", "Compile one predicate of a Quorvel program to SQL.\n\n"),
    ("search", "Compile a predicate to SQL that keeps only rows where some column matches\n"),
    ("compile_all", "Compile every defined predicate to SQL; returns {predicate_name: sql}."),
    ("check", "Validate a Quorvel program; returns `(errors, warnings)`, two lists of\n"),
    ("assertions", "Every `@Assert` of a program and where it stands."),
    ("counterexamples", "Compile the search for the counterexamples of an assertion to SQL."),
    ("plan", "The steps that compute a predicate, for a runner that executes them."),
    ("quote_value", "A database value as a report shows it: a double-quoted literal, its line\n"),
    ("statement_text", "An assertion's statement as a report shows it: on one line, the\n"
                       "characters `quote_value` escapes escaped."),
    ("reserved_predicates", "Predicate names Quorvel defines itself, sorted."),
    ("builtin_functions", "Function and operator names Quorvel compiles to SQL, sorted.\n\n"),
    ("front_matter", "The YAML front matter opening a program file, verbatim, or None."),
])
def test_docs(name, opening):
    assert getattr(_quorvel, name).__doc__.startswith(opening)


def _deep_recursion_error():
    with pytest.raises(ValueError) as error:
        _quorvel.compile("E(1, 2); P(x, y) :- E(x, y); P(x, z) :- P(x, y), E(y, z);"
                         "@Recursive(P, -1);", "P")
    return str(error.value)


@pytest.mark.parametrize("name", NAMES[1:] + ["deep recursion error"])
def test_texts_name_only_what_the_package_has(name):
    text = _deep_recursion_error() if name == "deep recursion error" else getattr(
        _quorvel, name).__doc__
    for mentioned in re.findall(r"\b_?quorvel\.(\w+)", text):
        assert hasattr(quorvel, mentioned), mentioned
    # The package has no command line.
    assert not re.search(r"`quorvel ", text)
    if name in ("plan", "deep recursion error"):
        assert "runner" in text


@pytest.mark.parametrize("call, message", [
    (lambda: _quorvel.parse(), "parse() missing 1 required positional argument: 'source'"),
    (lambda: _quorvel.search(""),
     "search() missing 2 required positional arguments: 'predicate' and 'pattern'"),
    (lambda: _quorvel.counterexamples(),
     "counterexamples() missing 3 required positional arguments: "
     "'source', 'predicate', and 'name'"),
    (lambda: _quorvel.search(predicate="P"),
     "search() missing 2 required positional arguments: 'source' and 'pattern'"),
    (lambda: _quorvel.compile("", "P", None, None, None, None, None),
     "compile() takes from 2 to 6 positional arguments but 7 were given"),
    (lambda: _quorvel.quote_value("a", "b"),
     "quote_value() takes 1 positional arguments but 2 were given"),
    (lambda: _quorvel.front_matter("a", "b"),
     "front_matter() takes 1 positional arguments but 2 were given"),
    (lambda: _quorvel.compile("", "P", limits=1),
     "compile() got an unexpected keyword argument 'limits'"),
    (lambda: _quorvel.compile("", "P", source=""),
     "compile() got multiple values for argument 'source'"),
    # Keywords that have no UTF-8 form or hold a NUL still name no parameter.
    (lambda: _quorvel.compile("", "P", **{"\udc80": 1}),
     "compile() got an unexpected keyword argument '\udc80'"),
    (lambda: _quorvel.compile("", "P", **{"limit\0x": 1}),
     "compile() got an unexpected keyword argument 'limit\0x'"),
])
def test_argument_matching_errors(call, message):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value) == message
    assert not getattr(caught.value, "__notes__", None)


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Text(str):
    pass


@pytest.mark.parametrize("kwargs, error, message, parameter", [
    ({"predicate": 5}, TypeError, "'int' object is not an instance of 'str'", "predicate"),
    ({"predicate": None}, TypeError, "'None' is not an instance of 'str'", "predicate"),
    ({"limit": -1}, OverflowError, None, "limit"),
    ({"limit": 2**64}, OverflowError, None, "limit"),
    ({"limit": 2.5}, TypeError, None, "limit"),
    ({"offset": "3"}, TypeError, None, "offset"),
    ({"engine": 3}, TypeError, "'int' object is not an instance of 'str'", "engine"),
    ({"import_root": "lib"}, TypeError, None, "import_root"),
    ({"import_root": ["lib", 1]}, TypeError, "'int' object is not an instance of 'str'",
     "import_root"),
    ({"import_root": {"lib"}}, TypeError, "'set' object is not an instance of 'Sequence'",
     "import_root"),
    ({"import_root": {"lib": 1}}, TypeError, "'dict' object is not an instance of 'Sequence'",
     "import_root"),
    ({"predicate": "\udc80"}, UnicodeEncodeError, None, "predicate"),
])
def test_conversion_errors_carry_a_note(kwargs, error, message, parameter):
    arguments = {"source": "", "predicate": "P", **kwargs}
    with pytest.raises(error) as caught:
        _quorvel.compile(**arguments)
    if message is not None:
        assert str(caught.value) == message
    assert caught.value.__notes__ == [f"while processing '{parameter}'"]


def test_conversion_error_keeps_its_traceback():
    class Failing:
        def __index__(self):
            raise ArithmeticError("from __index__")

    with pytest.raises(ArithmeticError) as caught:
        _quorvel.compile("", "P", limit=Failing())
    assert caught.value.__notes__ == ["while processing 'limit'"]
    assert caught.traceback[-1].name == "__index__"


@pytest.mark.parametrize("limit", [0, True, 2**64 - 1, Index(7), None])
def test_counts_accepted(limit):
    # Conversion passes; the body then runs and writes the predicate.
    assert isinstance(_quorvel.compile("P(1);", "P", limit=limit, offset=limit), str)


@pytest.mark.parametrize("roots", [("a", "b"), [], ["x"], [Text("y")]])
def test_import_roots_accepted(roots):
    assert isinstance(_quorvel.compile("P(1);", "P", import_root=roots), str)


@pytest.mark.parametrize("engine", ["mysql", "DuckDB", " duckdb", ""])
def test_engine_check(engine):
    for call in (
        lambda: _quorvel.parse("P(", engine=engine),
        lambda: _quorvel.compile("P(", "P", engine=engine),
        lambda: _quorvel.search("P(", "P", "x", engine=engine),
        lambda: _quorvel.compile_all("P(", engine=engine),
        lambda: _quorvel.check("P(", engine=engine),
        lambda: _quorvel.assertions("P(", engine=engine),
        lambda: _quorvel.counterexamples("P(", "P", "n", engine=engine),
        lambda: _quorvel.plan("P(", "P", engine=engine),
    ):
        with pytest.raises(ValueError) as caught:
            call()
        assert str(caught.value) == ENGINE_ERROR.format(engine)


@pytest.mark.parametrize("setting, plain", [
    ("", False),
    ("all", True),
    (" semi_joins ,in_lists", True),
    ("keyed_aggregates", False),
])
def test_plain_forms_switch(monkeypatch, setting, plain):
    # A filtering read of a distinct predicate is a semi-join unless the switch names it.
    program = "B(x:) distinct :- I(k: x); R(k:) distinct :- O(k:), B(x: k);"
    monkeypatch.setenv("QUORVEL_PLAIN_FORMS", setting)
    assert ("EXISTS" not in _quorvel.compile(program, "R")) == plain


@pytest.mark.parametrize("setting, not_exists, inlined", [
    ("", True, True),
    ("negation_inlining", True, False),
    ("not_exists", False, True),
    ("not_exists,negation_inlining", False, False),
])
def test_negation_forms_switch_apart(monkeypatch, setting, not_exists, inlined):
    # NOT EXISTS and the inlining of a negated distinct predicate are two forms: naming one
    # leaves the other.
    program = "D(a:) distinct :- T(a:, b: 1); Q(x:) :- U(x:), ~D(a: x);"
    monkeypatch.setenv("QUORVEL_PLAIN_FORMS", setting)
    sql = _quorvel.compile(program, "Q")
    assert ("NOT EXISTS" in sql, "WITH" not in sql) == (not_exists, inlined), sql


def test_plain_forms_switch_refuses_unknown_names(monkeypatch):
    monkeypatch.setenv("QUORVEL_PLAIN_FORMS", "all,semi_join")
    with pytest.raises(ValueError, match="QUORVEL_PLAIN_FORMS names no query form 'semi_join'"):
        _quorvel.compile("P(1);", "P")


def test_conversion_errors_win_over_the_engine_check():
    with pytest.raises(OverflowError):
        _quorvel.compile("", "P", limit=-1, engine="mysql")


def test_functions_without_arguments_refuse_arguments():
    with pytest.raises(TypeError):
        _quorvel.reserved_predicates(1)
    with pytest.raises(TypeError):
        _quorvel.builtin_functions(x=1)


def test_concurrent_calls_each_get_their_own_result():
    # On a free-threaded interpreter these calls run at the same time.
    calls = [
        lambda: _quorvel.parse("P(1);\nQ(x) :- P(x);", engine="psql"),
        lambda: _quorvel.parse("P(;"),
        lambda: _quorvel.parse("P(1);", engine="mysql"),
        lambda: _quorvel.compile("", "P", limit=-1),
        lambda: _quorvel.compile("", "P", import_root=["a", 2]),
        lambda: _quorvel.front_matter("---\nname: x\n---\nP(1);"),
    ]

    def outcome(call):
        try:
            return "ok", call()
        except Exception as error:  # noqa: BLE001 - the outcome is compared, whatever it is
            return type(error).__name__, str(error), getattr(error, "__notes__", None)

    expected = [outcome(call) for call in calls]

    def worker(_):
        return [[outcome(call) for call in calls] for _ in range(50)]

    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for rounds in pool.map(worker, range(8)):
            assert all(round_ == expected for round_ in rounds)
