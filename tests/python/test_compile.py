"""Programs compiled by `_quorvel.compile`, `plan`, `search` and `compile_all`, run on DuckDB,
SQLite, PostgreSQL and Spark (for databricks) against rows written down here by hand; the other
engines' SQL is parsed by sqlglot.
"""

import decimal
import json

import duckdb
import pytest
import sqlglot

import _quorvel
import sqlite_functions
from engines import run_duckdb as duckdb_rows, run_sqlite as sqlite_rows, split_statements

FACTS = """
Edge(1, 2); Edge(2, 3); Edge(3, 4); Edge(2, 5);
Person(name: "ann", age: 31); Person(name: "bob", age: 17); Person(name: "cy", age: 45);
"""

# (program, predicate, expected rows in any order)
CASES = [
    ("Two(x, z) :- Edge(x, y), Edge(y, z);", "Two", [(1, 3), (1, 5), (2, 4)]),
    # A union of rules, one of them reading the empty predicate.
    ("U(x) :- Edge(x, 2); U(x) :- Edge(3, x); U(x) :- nil(x);", "U", [(1,), (4,)]),
    # Chains of single rules are inlined; a predicate read twice becomes one WITH clause.
    ("A(x) :- Edge(x, y), y > 2; B(x) :- A(x); C(x) :- B(x), B(x);", "C",
     [(2,), (2,), (2,), (2,), (3,)]),
    ("Adult(name:) :- Person(name:, age:), age >= 18;", "Adult", [("ann",), ("cy",)]),
    ("Out(x, n: Count{y :- Edge(x, y)}) distinct :- Edge(x);", "Out",
     [(1, 1), (2, 2), (3, 1)]),
    ("Sum(s? += a) distinct :- Person(age: a);", "Sum", [(93,)]),
    ("Leaf(y) :- Edge(x, y), ~Edge(y);", "Leaf", [(4,), (5,)]),
    # Records (declared as composite types on PostgreSQL) and combines over outer variables.
    ('Q(r: {a: 1, b: {c: "x"}}); Q(r: {a: 2, b: {c: "y"}}); P(v: r.b.c) :- Q(r:), r.a > 1;',
     "P", [("y",)]),
    ("P(x, m: Max{y :- y in [1, 2, x]}) :- x in [3, 4];", "P", [(3, 3), (4, 4)]),
    # Arrow aggregations: a row without a value (bob's, divided by zero) takes no part; no rows
    # give a null.
    ("Low(n? ArgMin= name -> age / (age - 17)) distinct :- Person(name:, age:);", "Low",
     [("cy",)]),
    ("Far(n? ArgMax= x -> y) distinct :- Edge(x, y), x > 9;", "Far", [(None,)]),
    # Ground tables are created first, then read by the query.
    ("@Ground(Hop); Hop(x, y) :- Edge(x, y); Back(y, x) :- Hop(x, y), Hop(x, y);", "Back",
     [(2, 1), (3, 2), (4, 3), (5, 2)]),
    # A plain iteration over two ground tables: each repetition recomputes both.
    ("@Ground(S0); @Ground(S1); S0(x) :- Edge(1, x); S1(x) :- S0(x);"
     "@Iteration(L, predicates: [S0, S1], repetitions: 3); Q(x) :- S1(x);", "Q", [(2,)]),
]


def normal(value):
    if isinstance(value, decimal.Decimal):
        return int(value) if value == value.to_integral_value() else float(value)
    if isinstance(value, float) and value.is_integer():
        return int(value)
    return value


def normal_rows(rows):
    return sorted(tuple(normal(v) for v in row) for row in rows)


def statements_of(plan):
    """The plan's statements in the order a runner executes them; loops run their full count."""
    setup, statements = [], []
    for step in plan:
        if step["kind"] == "setup":
            setup.append(step["sql"])
        elif step["kind"] == "sql":
            statements.append(step["sql"])
        else:
            statements.extend(step["body"] * max(step["repetitions"], 0))
    return "".join(setup), statements


def run_duckdb(plan):
    setup, statements = statements_of(plan)
    connection = duckdb.connect()
    try:
        if setup:
            connection.execute(setup)
        for statement in statements[:-1]:
            connection.execute(statement)
        return connection.execute(statements[-1]).fetchall()
    finally:
        connection.close()


def run_sqlite(plan):
    setup, statements = statements_of(plan)
    connection = sqlite_functions.connect()
    try:
        if setup:
            connection.executescript(setup)
        for statement in statements[:-1]:
            connection.executescript(statement)
        return connection.execute(statements[-1]).fetchall()
    finally:
        connection.close()


def run_psql(plan, postgres):
    setup, statements = statements_of(plan)
    with postgres.connect() as connection:
        if setup:
            connection.execute(setup)
        for statement in statements[:-1]:
            connection.execute(statement)
        return connection.execute(statements[-1]).fetchall()


def run_spark(plan, spark):
    """A step may hold several statements (a table dropped, then made); Spark takes one at a
    time."""
    setup, statements = statements_of(plan)
    for statement in split_statements(setup) + [
            part for statement in statements[:-1] for part in split_statements(statement)]:
        spark.execute(statement)
    (query,) = split_statements(statements[-1])
    return spark.rows(query)


def runner(engine, request):
    if engine == "psql":
        return lambda plan: run_psql(plan, request.getfixturevalue("postgres"))
    if engine == "databricks":
        return lambda plan: run_spark(plan, request.getfixturevalue("spark"))
    return {"duckdb": run_duckdb, "sqlite": run_sqlite}[engine]


RUNNABLE = ["duckdb", "sqlite", "psql", "databricks"]


@pytest.mark.parametrize("program, predicate, expected", CASES)
@pytest.mark.parametrize("engine", RUNNABLE)
def test_compiled_programs_give_their_rows(engine, program, predicate, expected, request):
    plan = _quorvel.plan(FACTS + program, predicate, engine=engine)
    rows = runner(engine, request)(plan)
    assert normal_rows(rows) == sorted(expected)


# Lists ordered by a key that is null for bob (divided by zero): his row comes last, as in an
# ascending ORDER BY without NULLS FIRST. SQLite's connection functions leave such rows out.
ORDERED_LISTS = [
    ("Y() = ArgMinK(name -> 100 / (age - 17), 2) :- Person(name:, age:);", "Y", ["cy", "ann"],
     RUNNABLE),
    ("A(a? Array= 100 / (age - 17) -> name) distinct :- Person(name:, age:);", "A",
     ["cy", "ann", "bob"], ["duckdb", "psql", "databricks"]),
]


@pytest.mark.parametrize("engine", RUNNABLE)
def test_lists_ordered_by_a_key_put_rows_without_one_last(engine, request):
    for program, predicate, expected, engines in ORDERED_LISTS:
        if engine not in engines:
            continue
        ((value,),) = runner(engine, request)(_quorvel.plan(FACTS + program, predicate,
                                                            engine=engine))
        assert (json.loads(value) if engine == "sqlite" else value) == expected, program


@pytest.mark.parametrize("engine", RUNNABLE)
def test_search_and_pagination(engine, request):
    program = FACTS + "P(name:, age:) :- Person(name:, age:); @OrderBy(P, \"age\");"
    run = runner(engine, request)
    assert run(_quorvel.plan(program, "P", pattern="^[ab]", engine=engine)) == [
        ("bob", 17), ("ann", 31)]
    assert [normal(age) for _, age in run(_quorvel.plan(program, "P", pattern="4",
                                                        engine=engine))] == [45]
    paged = run(_quorvel.plan(program, "P", limit=1, offset=1, engine=engine))
    assert [(name, normal(age)) for name, age in paged] == [("ann", 31)]


def test_compile_is_the_plan_written_out():
    program = FACTS + "Two(x, z) :- Edge(x, y), Edge(y, z);"
    script = _quorvel.compile(program, "Two", engine="sqlite")
    plan = _quorvel.plan(program, "Two", engine="sqlite")
    assert [step["kind"] for step in plan] == ["sql"]
    assert script == plan[0]["sql"]
    connection = sqlite_functions.connect()
    try:
        assert normal_rows(connection.execute(script).fetchall()) == [(1, 3), (1, 5), (2, 4)]
    finally:
        connection.close()


def test_compile_all_and_errors():
    scripts = _quorvel.compile_all(FACTS + "Two(x, z) :- Edge(x, y), Edge(y, z);")
    assert sorted(scripts) == ["Edge", "Person", "Two"]
    assert scripts["Two"] == _quorvel.compile(FACTS + "Two(x, z) :- Edge(x, y), Edge(y, z);",
                                              "Two")
    assert _quorvel.compile_all("") == {}
    with pytest.raises(ValueError) as error:
        _quorvel.compile("Q(1);", "Nope")
    assert str(error.value) == (
        "Compile error: No rules are defining 'Nope', but compilation was requested.")
    with pytest.raises(ValueError) as error:
        _quorvel.compile("@Engine(\"oracle\"); Q(1);", "Q")
    assert str(error.value) == ("Compile error: Unsupported engine 'oracle'. Supported engines: "
                                "bigquery, sqlite, psql, trino, presto, databricks, duckdb.")


# Functions of their arguments have no rows of their own: the caller gives the arguments, and the
# function is written where it is called. compile_all leaves them out and writes every other
# predicate as compile does. Rows: (source, compile_all keys, rows of some of them).
FUNCTION_PROGRAMS = [
    ("T(1); T(2); Inc(x) = x + 1; Q(y) :- T(x), y == Inc(x);", ["Q", "T"], {"Q": [(2,), (3,)]}),
    ("Euros(cents) = cents / 100;", [], {}),
    # Named and several inputs, a function that calls another.
    ("T(1); T(2); Add(a:, b:) = a + b; Twice(x) = Add(a: x, b: x);"
     "Q(x, y) :- T(x), y == Twice(x);", ["Q", "T"], {"Q": [(1, 2), (2, 4)]}),
    # One rule of each kind: the predicate still has no table.
    ("T(4); Half(x) = x / 2 :- T(x); Half(x) = 0;", ["T"], {}),
    # The argument bound by the body: an ordinary predicate with a value column.
    ("T(1); F(x) = y :- T(x), y == x + 1;", ["F", "T"], {"F": [(1, 2)]}),
]


def script_rows(engine, script, request):
    setup, _, query = script.rpartition("\n\n")
    if engine == "psql":
        return request.getfixturevalue("postgres").run(query, setup)
    return {"duckdb": duckdb_rows, "sqlite": sqlite_rows}[engine](query, setup)


@pytest.mark.parametrize("source, keys, rows", FUNCTION_PROGRAMS)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_compile_all_leaves_functions_of_their_arguments_out(engine, source, keys, rows, request):
    scripts = _quorvel.compile_all(source, engine=engine)
    assert sorted(scripts) == keys
    for name, script in scripts.items():
        assert script == _quorvel.compile(source, name, engine=engine)
    for name, expected in rows.items():
        assert normal_rows(script_rows(engine, scripts[name], request)) == expected


FUNCTION_REQUESTS = [
    ("Euros(cents) = cents / 100;", "Euros", "Euros(cents) = cents / 100", "cents"),
    ("T(1); Add(a:, b:) = a + b; Q(y) :- T(x), y == Add(a: x, b: 1);", "Add",
     "Add(a:, b:) = a + b", "a, b"),
    ("T(4); Half(x) = x / 2 :- T(x); Half(x) = 0;", "Half", "Half(x) = 0", "x"),
]


@pytest.mark.parametrize("source, predicate, rule, inputs", FUNCTION_REQUESTS)
def test_asking_for_a_function_of_its_arguments_alone_fails_naming_it(source, predicate, rule,
                                                                        inputs):
    expected = (f"Compile error in rule: {rule}\n'{predicate}' is a function of its arguments "
                f"({inputs}): it has no table of its own, and is written where a rule calls it.")
    for ask in (lambda: _quorvel.compile(source, predicate),
                lambda: _quorvel.search(source, predicate, "1"),
                lambda: _quorvel.plan(source, predicate, engine="psql")):
        with pytest.raises(ValueError) as error:
            ask()
        assert str(error.value) == expected


# A rule that is at fault, not a function, still ends compile_all with its own error.
@pytest.mark.parametrize("source, failing", [
    ("T(1); Inc(x) = x + 1; P(x) :- T(x), nil(x);", "P"),
    ("T(1); Inc(x) = x + 1; F(x) = x + z;", "F"),  # z is no input and nothing binds it
    ("T(1); Inc(x) = x + 1; P(x) :- x > 0;", "P"),
])
def test_compile_all_of_functions_still_fails_on_faulty_rules(source, failing):
    with pytest.raises(ValueError) as alone:
        _quorvel.compile(source, failing)
    with pytest.raises(ValueError) as error:
        _quorvel.compile_all(source)
    assert str(error.value) == str(alone.value)


def test_plan_steps_of_a_loop():
    program = (FACTS + "@Ground(S0); @Ground(S1); S0(x) :- Edge(1, x); S1(x) :- S0(x);"
               "@Iteration(L, predicates: [S0, S1], repetitions: 4); Q(x) :- S1(x);")
    plan = _quorvel.plan(program, "Q", engine="trino")
    # The set-up makes the schema of the ground tables.
    assert [step["kind"] for step in plan] == ["setup", "sql", "sql", "sql", "sql", "loop", "sql"]
    loop = plan[5]
    assert list(loop) == ["kind", "body", "repetitions", "changed"]
    assert loop["repetitions"] == 3
    assert loop["body"] == [plan[1]["sql"], plan[3]["sql"]]
    assert loop["changed"].startswith("SELECT (SELECT COUNT(*) FROM (SELECT * FROM pemora_test.S0 "
                                      "EXCEPT SELECT * FROM pemora_test.S1) AS quorvel_changed_0)")


def test_compile_on_several_threads_gives_the_same_scripts():
    import concurrent.futures

    programs = [(FACTS + program, predicate, engine) for program, predicate, _ in CASES
                for engine in ("duckdb", "sqlite", "psql", "trino")]
    expected = [_quorvel.compile(*arguments[:2], engine=arguments[2]) for arguments in programs]
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for _ in range(3):
            got = list(pool.map(lambda a: _quorvel.compile(a[0], a[1], engine=a[2]), programs))
            assert got == expected


SQLGLOT_DIALECTS = {"bigquery": "bigquery", "trino": "trino", "presto": "presto",
                    "databricks": "databricks"}


@pytest.mark.parametrize("program, predicate, expected", CASES)
@pytest.mark.parametrize("engine", sorted(SQLGLOT_DIALECTS))
def test_other_engines_sql_parses(engine, program, predicate, expected):
    plan = _quorvel.plan(FACTS + program, predicate, engine=engine, limit=3, offset=1)
    _, statements = statements_of(plan)
    for statement in statements:
        if statement.startswith("--"):
            continue
        sqlglot.parse(statement, read=SQLGLOT_DIALECTS[engine])


def test_imported_predicates_by_written_and_internal_names(tmp_path):
    (tmp_path / "good.p").write_text("P(x) :- Q(x), x > 0;\nQ(1);\nQ(-1);\n", encoding="utf-8")
    (tmp_path / "bad.p").write_text("Bad(a: 1);\nBad(a: 2);\n", encoding="utf-8")
    roots = [str(tmp_path)]
    source = "import good.P;\nR(x) :- P(x);"
    assert sorted(_quorvel.compile_all(source, import_root=roots)) == ["Good_P", "Good_Q", "R"]
    script = _quorvel.compile(source, "P", import_root=roots, engine="sqlite")
    connection = sqlite_functions.connect()
    try:
        assert connection.execute(script).fetchall() == [(1,)]
    finally:
        connection.close()
    # Errors of writing a predicate name it as the user wrote it; compile_all keeps the
    # internal names.
    no_value = ("Compile error in rule: R(x) :- x == Bad()\nPredicate '{0}' has no value column: "
                "its rules give the columns a and no value (`{0}(...) = value`), so a call of it "
                "stands for no value. Read its columns by an atom in the body instead, as in "
                "{0}(a:).")
    with pytest.raises(ValueError) as error:
        _quorvel.compile("import bad.Bad;\nR(x) :- x == Bad();", "R", import_root=roots)
    assert str(error.value) == no_value.format("Bad")
    with pytest.raises(ValueError) as error:
        _quorvel.compile_all("import bad.Bad;\nR(x) :- x == Bad();", import_root=roots)
    assert str(error.value) == no_value.format("Bad_Bad")


def evicting(call):
    """The result of `call` when no program is kept from earlier calls."""
    for i in range(8):
        _quorvel.compile(f"Filler{i}(1);", f"Filler{i}")
    return call()


def test_requests_served_by_a_kept_program_equal_fresh_ones():
    # Requests that leave state behind in the program that serves them: record types declared on
    # PostgreSQL, names allocated, an iteration's context, a failing request, pages, patterns.
    records = FACTS + CASES[7][0] + "Two(x, z) :- Edge(x, y), Edge(y, z);"
    loop = FACTS + CASES[-1][0]
    requests = [
        lambda: _quorvel.compile(records, "P", engine="psql"),
        lambda: _quorvel.compile(records, "Two", engine="psql", limit=2, offset=1),
        lambda: _quorvel.compile(records, "Nope", engine="psql"),
        lambda: _quorvel.compile(records, "Q", engine="psql"),
        lambda: _quorvel.plan(records, "P", engine="psql"),
        lambda: _quorvel.search(records, "Two", "1", engine="psql"),
        lambda: _quorvel.compile(records, "P"),
        lambda: _quorvel.plan(loop, "Q", engine="trino"),
        lambda: _quorvel.compile(loop, "Q", engine="trino"),
        lambda: _quorvel.compile(loop, "S1", engine="trino"),
    ]

    def outcome(request):
        try:
            return request()
        except ValueError as error:
            return ("ValueError", str(error))

    fresh = [evicting(lambda: outcome(request)) for request in requests]
    assert fresh[2][0] == "ValueError"
    for order in (requests, requests[::-1], requests + requests):
        assert [outcome(request) for request in order] == [
            fresh[requests.index(request)] for request in order]


def test_a_program_that_imports_reads_its_files_at_every_call(tmp_path):
    roots = [str(tmp_path)]
    source = "import lib.P;\nR(x) :- P(x);"
    rows = []
    for value in (1, 2):
        (tmp_path / "lib.p").write_text(f"P({value});\n", encoding="utf-8")
        script = _quorvel.compile(source, "R", import_root=roots, engine="sqlite")
        connection = sqlite_functions.connect()
        try:
            rows.append(connection.execute(script).fetchall())
        finally:
            connection.close()
    assert rows == [[(1,)], [(2,)]]
