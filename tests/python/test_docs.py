"""The language guide and the README run as they are written, so that neither can rot.

Every program of docs/language.md runs on DuckDB through its plan and must give the rows the
guide shows; the SQL the guide shows must give them too, and its reference of the built-in
functions must be what scripts/function_reference.py writes today. The README's ```python blocks
run in one namespace, in order (PostgreSQL's on the test server); the guide's each on its own.
"""

import json
import os
import re
import subprocess
import sys

import duckdb
import pytest

import _quorvel
import function_reference
import guide
import run_example
import sqlite_functions


def rows_of(connection, relation_or_sql):
    """Column names and rows as the guide's tables write them, in the order they come."""
    cursor = (connection.execute(relation_or_sql) if isinstance(relation_or_sql, str)
              else relation_or_sql)
    header = [column[0] for column in cursor.description]
    return header, [[run_example.value_text(value) for value in row] for row in cursor.fetchall()]


def run(plan_or_script):
    """The last statement's rows of a plan, or of a script (which DuckDB runs whole)."""
    connection = run_example.connect()
    try:
        if isinstance(plan_or_script, str):
            return rows_of(connection, plan_or_script)
        return rows_of(connection, run_example.run_plan(connection, plan_or_script))
    finally:
        connection.close()


EXAMPLES = guide.read_guide()


def test_the_guide_shows_rows_for_every_program():
    assert len(EXAMPLES) >= 15
    assert [e.line for e in EXAMPLES if not (e.rows or e.counterexamples)] == []
    assert [(e.line, p) for e in EXAMPLES for p in e.sql if p not in e.rows] == []


def same_rows(source, predicate):
    """Whether two tables of the predicate's rows must be equal in order, or as multisets."""
    if f"@OrderBy({predicate}," in source:
        return lambda table: table
    return lambda table: (table[0], sorted(table[1]))


@pytest.mark.parametrize("example", EXAMPLES, ids=[f"line{e.line}" for e in EXAMPLES])
def test_guide_example_gives_the_rows_it_shows(example):
    for predicate, table in example.rows.items():
        plan = _quorvel.plan(example.source, predicate, import_root=guide.IMPORT_ROOT)
        rows = same_rows(example.source, predicate)
        assert rows(run(plan)) == rows(table), predicate
    for predicate, (script, _first, _end) in example.sql.items():
        rows = same_rows(example.source, predicate)
        assert rows(run(script)) == rows(example.rows[predicate]), f"the SQL shown for {predicate}"
    for (predicate, name), table in example.counterexamples.items():
        try:
            script = _quorvel.counterexamples(example.source, predicate, name,
                                              import_root=guide.IMPORT_ROOT)
        except NotImplementedError:
            pytest.skip("counterexamples is not built yet")
        rows = same_rows(example.source, predicate)
        assert rows(run(script)) == rows(table), f"{predicate}.{name}"


def test_guide_shows_the_sql_compile_writes_today():
    stale = [(example.line, predicate) for example in EXAMPLES
             for predicate, (script, _first, _end) in example.sql.items()
             if script != _quorvel.compile(example.source, predicate,
                                           import_root=guide.IMPORT_ROOT).rstrip("\n") + "\n"]
    assert stale == [], "run scripts/guide.py to write the SQL of today into the guide"


@pytest.mark.parametrize("example", EXAMPLES, ids=[f"line{e.line}" for e in EXAMPLES])
def test_guide_example_passes_check_or_shows_what_it_finds(example):
    try:
        errors, warnings = _quorvel.check(example.source, import_root=guide.IMPORT_ROOT)
    except NotImplementedError:
        pytest.skip("check is not built yet")
    assert (errors, warnings) == (example.check_errors, [])


@pytest.fixture(scope="module")
def readme(postgres):
    """Runs the README's Python blocks, in order, in one namespace, and returns it. libpq finds
    the test server through the environment, as the README's PostgreSQL block says."""
    lines = (guide.ROOT / "README.md").read_text(encoding="utf-8").split("\n")
    blocks = [guide.fenced_block(lines, index)[1] for index, line in enumerate(lines)
              if line.startswith("```python")]
    assert blocks
    namespace = {}
    with pytest.MonkeyPatch.context() as patch:
        for name, value in (("PGHOST", str(postgres.socket)), ("PGUSER", "postgres"),
                            ("PGDATABASE", "postgres")):
            patch.setenv(name, value)
        patch.delenv("PGPORT", raising=False)
        for body in blocks:
            exec(compile(body, "README.md", "exec"), namespace)
    return namespace


def test_readme_python_runs(readme):
    assert {"register_quorvel_functions", "run_plan", "postgres"} <= readme.keys()


def test_readme_sortlist_macro_serves_duckdb():
    readme_text = (guide.ROOT / "README.md").read_text(encoding="utf-8")
    [macro] = re.findall(r'connection\.execute\("(CREATE MACRO SortList[^"]*)"\)', readme_text)
    connection = duckdb.connect()
    try:
        connection.execute(macro)
        sql = _quorvel.compile('S(l: Sort(["b", "c", "a"]));', "S")
        assert "SortList(" in sql
        assert connection.execute(sql).fetchall() == [(["a", "b", "c"],)]
    finally:
        connection.close()


# Programs whose SQLite SQL calls each function the README registers, with the rows its table
# of meanings gives.
SQLITE_CASES = [
    ("SortList", "S(l: Sort([3, 1, 2]));", "S", [("[1,2,3]",)]),
    # A list written out is an IN list; a list the program holds is the function's.
    ("IN_LIST", "L(l: [1, 2]); L(l: [5]); I(a: 2 in l, b: 5 in l) :- L(l:);", "I",
     [(1, 0), (0, 1)]),
    # A combine's value is tied to the row of its body.
    ("MagicalEntangle", "P(x: 1); P(x: 2); Q(x: 2); N(x:, n: Sum{y :- Q(x: y), y >= x}) :- P(x:);",
     "N", [(1, 2), (2, 2)]),
    ("AssembleRecord", 'R(r: AssembleRecord(["a" -> 1, "b" -> 2]));', "R", [('{"a":1,"b":2}',)]),
    ("DisassembleRecord", 'D(d: DisassembleRecord({a: 1, b: "x"}));', "D",
     [('[{"arg":"a","value":1},{"arg":"b","value":"x"}]',)]),
    ("ArgMin", "P(x: 1, y: 3); P(x: 2, y: 1); M(m? ArgMin= x -> y) distinct :- P(x:, y:);", "M",
     [(2,)]),
    ("DistinctListAgg", "P(x: 2); P(x: 1); P(x: 2); L(l? Set= x) distinct :- P(x:);", "L",
     [("[1,2]",)]),
]


@pytest.mark.parametrize("function, program, predicate, expected", SQLITE_CASES,
                         ids=[case[0] for case in SQLITE_CASES])
def test_readme_sqlite_functions_mean_what_it_says(readme, function, program, predicate, expected):
    import sqlite3

    sql = _quorvel.compile(program, predicate, engine="sqlite")
    assert function in sql
    connection = sqlite3.connect(":memory:")
    readme["register_quorvel_functions"](connection)
    assert connection.execute(sql).fetchall() == expected


@pytest.mark.parametrize("registration", ["readme", "tests"])
def test_sqlite_functions_order_keys_as_sqlite_does(readme, registration):
    # A column without a type holds numbers, texts and blobs side by side; SQLite's own ORDER BY
    # and DISTINCT are the reference.
    import sqlite3

    if registration == "readme":
        connection = sqlite3.connect(":memory:")
        readme["register_quorvel_functions"](connection)
    else:
        connection = sqlite_functions.connect()
    connection.executescript("CREATE TABLE t(k, v); INSERT INTO t VALUES ('5', 'a'), (10, 'b'), "
                             "(2.5, 'c'), (x'01', 'd'), ('10', 'e'), (NULL, 'f'), (3, 'g');")

    def first(sql):
        return json.loads(connection.execute(sql).fetchone()[0])

    def ordered(order):
        return first("SELECT json_group_array(v) FROM (SELECT v FROM t WHERE k IS NOT NULL "
                     f"ORDER BY k {order})")

    assert first("SELECT ArgMin(json_quote(v), k, NULL) FROM t") == ordered("ASC")
    assert first("SELECT ArgMax(json_quote(v), k, 3) FROM t") == ordered("DESC")[:3]
    assert first("SELECT DistinctListAgg(k) FROM t WHERE typeof(k) != 'blob'") == first(
        "SELECT json_group_array(k) FROM (SELECT DISTINCT k FROM t "
        "WHERE k IS NOT NULL AND typeof(k) != 'blob' ORDER BY k)")


def test_readme_fingerprint_and_number_text(readme):
    namespace = readme
    connection = __import__("sqlite3").connect(":memory:")
    namespace["register_quorvel_functions"](connection)
    sql = _quorvel.compile('F(a: Fingerprint("x"), b: Fingerprint("x"), c: Fingerprint("y"));',
                           "F", engine="sqlite")
    [(a, b, c)] = connection.execute(sql).fetchall()
    assert a == b != c and all(-2**63 <= v < 2**63 for v in (a, b, c))
    number_text = namespace["number_text"]
    cases = [(None, None), (0, "0"), (1e-17, "0"), (12.0, "12"), (-3, "-3"), (0.1, "0.1"),
             (2.5, "2.5"), (1 / 3, "0.333333333333333"), (2 / 3, "0.666666666666667"),
             (123.456, "123.456"), (100 / 7, "14.2857142857143"),
             (1.2345678901234567e20, "123456789012346000000"), (1e40, "1e+40")]
    assert [number_text(value) for value, _ in cases] == [text for _, text in cases]


def test_guide_python_runs_and_prints_what_it_says(capsys):
    lines = guide.GUIDE.read_text(encoding="utf-8").split("\n")
    blocks = [guide.fenced_block(lines, index)[1] for index, line in enumerate(lines)
              if line.startswith("```python")]
    assert blocks
    for body in blocks:
        exec(compile(body, "language.md", "exec"), {})
        printed = capsys.readouterr().out.strip()
        promised = re.findall(r"print\(.*\)\s+# (.*)", body)
        assert printed == "\n".join(promised)


def test_guide_function_reference_is_current():
    text = guide.GUIDE.read_text(encoding="utf-8")
    assert function_reference.current_reference(text) == function_reference.reference(), \
        "run scripts/function_reference.py to write today's functions into the guide"


def test_guide_function_reference_lists_every_builtin_function():
    text = function_reference.current_reference(guide.GUIDE.read_text(encoding="utf-8"))
    listed = re.findall(r"^- ``?(\w+)", text, re.M)
    functions = [name for name in _quorvel.builtin_functions() if re.fullmatch(r"[A-Z]\w*", name)]
    assert listed == functions
    # Where a call's SQL differs between engines, each engine is named exactly once.
    element = next(line for line in text.splitlines() if line.startswith("- `Element("))
    assert sorted(re.findall(r"\b(duckdb|sqlite|psql|bigquery|trino|presto|databricks)\b",
                             element)) == sorted(_quorvel.SUPPORTED_ENGINES)


def test_run_example_usage_line_works_as_written():
    """The usage line of `make run`'s runner runs from the checkout without the Makefile's
    PYTHONPATH."""
    usage = next(line.strip() for line in run_example.__doc__.splitlines()
                 if "scripts/run_example.py" in line)
    command = usage.replace("[--sql PREDICATE ...] PROGRAM.p ...",
                            "--sql DebtFree examples/negation.p").split()
    environment = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    command[0] = sys.executable  # the interpreter of this test run, which .venv/bin/python is
    result = subprocess.run(command, cwd=guide.ROOT, env=environment, capture_output=True,
                            text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("== examples/negation.p\nDebtFree\n  name\n  ann\n  cid\n")
    assert "-- The SQL of DebtFree:" in result.stdout


def readme_blocks(info):
    """The bodies of the README's fenced blocks of one kind (the info string)."""
    lines = (guide.ROOT / "README.md").read_text(encoding="utf-8").split("\n")
    found, index = [], 0
    while index < len(lines):
        if lines[index].startswith("```"):
            kind, body, index = guide.fenced_block(lines, index)
            if kind == info:
                found.append(body)
        else:
            index += 1
    return found


def test_readme_names_every_function_of_the_module():
    text = (guide.ROOT / "README.md").read_text(encoding="utf-8")
    section = text[text.index("## The module"):text.index("## Quick start")]
    functions = {name for name in dir(_quorvel)
                 if not name.startswith("_") and callable(getattr(_quorvel, name))}
    assert functions and functions == set(re.findall(r"`(\w+)`", section)) - {"_quorvel"}


def test_readme_lists_the_forms_the_switch_takes():
    text = (guide.ROOT / "README.md").read_text(encoding="utf-8")
    section = text[text.index("### The plain form, for comparisons"):text.index("## License")]
    listed = section[section.index("are `"):section.index("; which engine")]
    assert re.findall(r"`(\w+)`", listed) == _quorvel.QUERY_FORMS


def test_readme_has_no_block_without_a_kind():
    assert readme_blocks("") == []


def test_readme_shell_commands_run():
    """Each command of the README's shell blocks runs from the checkout, as in a shell of the
    reader's, without the Makefile's PYTHONPATH: make targets as a dry run (CI runs `make run`
    and `make test` for real), the others as they stand."""
    commands = [line.split("#")[0].strip() for block in readme_blocks("sh")
                for line in block.splitlines() if line.strip()]
    assert "make run" in commands and "make test" in commands
    # The programs they run from the checkout are made by `make` (.venv, build/dev): where this
    # run has none (the tests of an installed module, a tree built otherwise), there is nothing
    # to try them with.
    programs = [word for command in commands for word in command.split()
                if "/" in word and "=" not in word and not word.startswith(("-", "tests/"))]
    missing = [program for program in programs if not (guide.ROOT / program).exists()]
    if missing:
        pytest.skip(f"the README's commands run {', '.join(missing)}, which `make build` makes "
                    f"and {guide.ROOT} lacks")
    environment = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    for command in commands:
        if command.startswith("make "):
            command = "make -n --no-print-directory " + command[len("make "):]
        result = subprocess.run(["bash", "-c", command], cwd=guide.ROOT, env=environment,
                                capture_output=True, text=True, timeout=300)
        assert result.returncode == 0, (command, result.stdout[-2000:], result.stderr[-2000:])
