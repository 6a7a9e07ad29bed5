"""`@Engine(..., type_checking: false)`: a program that does not type-check compiles, plans and
checks alike, its SQL written without types where the engine needs none and refused where the SQL
would cast values to types nobody could infer; a program that type-checks is written as it is
without the setting. Also the other settings written as literals: a whole number of threads, a
`motherduck` that says false or null, and an `@Ground` overwrite that says false.
"""

import pytest

import _quorvel
from test_compile import normal_rows, run_duckdb, run_sqlite

# Item's size holds a number and a text, which type inference refuses; the engines that type
# values themselves take it.
ITEMS = ('Item(name: "a", size: 3); Item(name: "b", size: "large"); '
         'Big(name:) :- Item(name:, size:), size == "large"; '
         'Named(name:) :- Item(name:); '
         'Label(name:, text: ToString(size)) :- Item(name:, size:);\n')

# The mismatch names the rule and what it wrote there: compile's error beside its message,
# check's after it.
MISMATCH = ('Type inference error: Type mismatch: cannot match number with string in '
            '`size: "large"`')
AT_RULE = 'Item(name: "b", size: "large")'
COMPILED = f"Compile error in rule: {AT_RULE}\n{MISMATCH}"
CHECKED = f"{MISMATCH} of rule: {AT_RULE}"


def unchecked_on(engine, said):
    return (said + "; type_checking: false cannot pass over it on " + engine +
            ", whose SQL casts values to the types inference finds")


def setting_error(written):
    return "@Engine: the setting type_checking must be true or false, not " + written


def engine_line(engine, setting):
    return f'@Engine("{engine}", {setting});' if setting else f'@Engine("{engine}");'


def answers(source, engine):
    """What compile, plan and check say of the program: None for SQL, else the error's text."""
    said = {}
    for name, call in (("compile", lambda: _quorvel.compile(source, "Named", engine=engine)),
                       ("plan", lambda: _quorvel.plan(source, "Named", engine=engine))):
        try:
            call()
            said[name] = None
        except ValueError as error:
            said[name] = str(error)
    said["check"] = _quorvel.check(source, engine=engine)[0]
    return said


# (setting, engine, what compile and plan refuse with or None, check's errors)
CASES = [
    ("", "duckdb", COMPILED, [CHECKED]),
    ("type_checking: true", "duckdb", COMPILED, [CHECKED]),
    ("type_checking: true", "psql", COMPILED, [CHECKED]),
    ("type_checking: false", "duckdb", None, []),
    ("type_checking: false", "sqlite", None, []),
    ("type_checking: false", "bigquery", None, []),
    ("type_checking: false", "databricks", None, []),
    # These engines cast values to the inferred types: without them values would change.
    ("type_checking: false", "psql", unchecked_on("psql", COMPILED),
     [unchecked_on("psql", CHECKED)]),
    ("type_checking: false", "trino", unchecked_on("trino", COMPILED),
     [unchecked_on("trino", CHECKED)]),
    ("type_checking: false", "presto", unchecked_on("presto", COMPILED),
     [unchecked_on("presto", CHECKED)]),
    # Any other value is refused: read as on, it would not do what the program says.
    ('type_checking: "false"', "duckdb", 'Compile error in rule: @Engine("duckdb", '
     'type_checking: "false")\n' + setting_error('"false"'), [setting_error('"false"'), CHECKED]),
    ("type_checking: 0", "sqlite", "Compile error in rule: @Engine(\"sqlite\", "
     "type_checking: 0)\n" + setting_error("0"), [setting_error("0"), CHECKED]),
    ("type_checking: off", "duckdb", "Compile error in rule: @Engine(\"duckdb\", "
     "type_checking: off)\n" + setting_error("off"), [setting_error("off"), CHECKED]),
]


@pytest.mark.parametrize("setting, engine, refusal, check_errors", CASES)
def test_a_type_error_is_refused_unless_checking_is_off(setting, engine, refusal, check_errors):
    said = answers(ITEMS + engine_line(engine, setting), engine)
    assert said == {"compile": refusal, "plan": refusal, "check": check_errors}


def test_the_engine_argument_decides_where_the_setting_of_the_program_applies():
    # The program's settings stay under the engine the caller names, and so does the refusal
    # on an engine whose SQL needs the types.
    assert answers(ITEMS + engine_line("psql", "type_checking: false"), "duckdb") == {
        "compile": None, "plan": None, "check": []}
    refusal = unchecked_on("psql", CHECKED)
    compiled = unchecked_on("psql", COMPILED)
    assert answers(ITEMS + engine_line("duckdb", "type_checking: false"), "psql") == {
        "compile": compiled, "plan": compiled, "check": [refusal]}
    # Without an engine argument, the program's last @Engine names the engine.
    assert _quorvel.check(ITEMS + engine_line("psql", "type_checking: false"))[0] == [refusal]
    assert _quorvel.check(ITEMS + engine_line("sqlite", "type_checking: false"))[0] == []


# A program that type-checks, with records, lists, nulls and aggregation, whose SQL casts to the
# types inference finds on some engines.
TYPED = ('Q(a: 1, b: "x", r: {n: 2}, l: [1]); Q(a: 2, b: "y", r: {n: 3}, l: []); '
         'Q(a: null, b: "z", r: {n: 4}, l: [3]); '
         'P(b:, l? List= {a:, b:}) distinct :- Q(a:, b:); '
         'R(n:, e:) :- Q(r:, l:), n == r.n, e in l;\n')


@pytest.mark.parametrize("engine", _quorvel.SUPPORTED_ENGINES)
def test_a_program_that_type_checks_is_written_alike_with_checking_off(engine):
    written = _quorvel.compile_all(TYPED, engine=engine)
    unchecked = _quorvel.compile_all(TYPED + engine_line(engine, "type_checking: false"),
                                     engine=engine)
    assert unchecked == written


ROWS = [
    ("Big", [("b",)]),
    ("Named", [("a",), ("b",)]),
    ("Label", [("a", "3"), ("b", "large")]),
]


@pytest.mark.parametrize("engine, run", [("duckdb", run_duckdb), ("sqlite", run_sqlite)])
@pytest.mark.parametrize("predicate, rows", ROWS)
def test_rows_of_a_program_compiled_with_checking_off(engine, run, predicate, rows):
    source = ITEMS + engine_line(engine, "type_checking: false")
    assert normal_rows(run(_quorvel.plan(source, predicate, engine=engine))) == rows


def setup_text(program):
    return next(step["sql"] for step in _quorvel.plan(program, "Q") if step["kind"] == "setup")


SEQUENCE = "create sequence if not exists eternal_logical_sequence;"


# (the settings, a line the set-up text holds, a line it does not)
SETTINGS = [
    ("threads: 4", "set threads to 4;", None),
    ('threads: "4"', "set threads to 4;", None),
    ("motherduck: true", None, SEQUENCE),
    ("motherduck: false", SEQUENCE, None),
    ("motherduck: null", SEQUENCE, None),
]


@pytest.mark.parametrize("settings, present, absent", SETTINGS)
def test_engine_settings_written_as_literals_take_effect(settings, present, absent):
    text = setup_text(f'Q(x: 1); @Engine("duckdb", {settings});')
    if present:
        assert present in text.splitlines()
    if absent:
        assert absent not in text


def test_a_thread_count_the_engine_cannot_take_is_refused():
    with pytest.raises(ValueError, match="the setting threads must be a whole number of threads"):
        setup_text('Q(x: 1); @Engine("duckdb", threads: 2.5);')


@pytest.mark.parametrize("overwrite, drops", [
    ("", True), (", overwrite: true", True), (", overwrite: false", False),
    (', overwrite: "false"', False),
])
def test_a_ground_table_is_kept_when_overwrite_says_false(overwrite, drops):
    source = f"Q(x: 1); P(x:) :- Q(x:); @Ground(P{overwrite}); R(x:) :- P(x:);"
    statements = [step["sql"] for step in _quorvel.plan(source, "R") if step["kind"] == "sql"]
    assert ("DROP TABLE IF EXISTS pemora_home.P;" in statements[0]) == drops
    assert "CREATE TABLE pemora_home.P AS" in statements[0]
