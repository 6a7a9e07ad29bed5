"""Programs whose SQL meets an engine's own limits and forms: infinity and not-a-number, DuckDB's
lambdas and division by zero, PostgreSQL's record types, the iteration statements a loop needs,
and more facts than a compound SELECT may hold. Each runs on the engines it concerns against rows
written down here; the other engines' SQL is parsed by sqlglot.
"""

import math
import sqlite3

import pytest
import sqlglot

import _quorvel
from differential import normal_rows, rows_on

SQLGLOT_DIALECTS = {"bigquery": "bigquery", "trino": "trino", "presto": "presto",
                    "databricks": "databricks"}


def rows(program, predicate, engine, request):
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    return normal_rows(rows_on(engine, _quorvel.plan(program, predicate, engine=engine), postgres))


def parses_everywhere(program, predicate, engines=SQLGLOT_DIALECTS):
    for engine in engines:
        for step in _quorvel.plan(program, predicate, engine=engine):
            for statement in [step["sql"]] if "sql" in step else step["body"]:
                if not statement.startswith("--"):
                    sqlglot.parse(statement, read=SQLGLOT_DIALECTS[engine])


NON_FINITE = "P(inf); P(-Infinity); P(+INF); P(1.5); Big(x) :- P(x), x > 2;"


@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_infinity_is_a_number_on_every_engine(engine, request):
    inf = math.inf
    assert rows(NON_FINITE, "P", engine, request) == sorted(
        [(inf,), (-inf,), (inf,), (1.5,)], key=repr)
    assert rows(NON_FINITE, "Big", engine, request) == [(inf,), (inf,)]


@pytest.mark.parametrize("engine", ["duckdb", "psql"])
def test_not_a_number_where_the_engine_has_it(engine, request):
    result = rows("P(NaN); P(-nan); P(1);", "P", engine, request)
    assert [repr(value) for (value,) in result] == ["1", "nan", "nan"]


def test_not_a_number_on_sqlite_is_refused():
    # SQLite stores NaN as NULL: a program that states it would silently lose it.
    with pytest.raises(ValueError) as error:
        _quorvel.compile("P(NaN);", "P", engine="sqlite")
    assert str(error.value) == ("Compile error: Engine 'sqlite' has no value for the number NaN.")


def test_non_finite_numbers_parse_on_other_engines():
    parses_everywhere("P(inf); P(-inf); P(NaN); Q(x) :- P(x), x < inf;", "Q")
    assert "infinity()" in _quorvel.compile("P(inf); P(NaN);", "P", engine="trino")
    assert "CAST('NaN' AS FLOAT64)" in _quorvel.compile("P(inf); P(NaN);", "P", engine="bigquery")


def test_duckdb_templates_write_lambdas_it_reads_without_settings():
    import duckdb

    # Rounding binds its argument in a lambda; the text of a number uses nested lambdas.
    program = "Q(r, t) :- x in [2.345, -0.5], r == Round(x, 2), t == ToString(x);"
    plan = _quorvel.plan(program, "Q")
    assert all("->" not in step["sql"] for step in plan)
    connection = duckdb.connect()  # no lambda setting: arrows would be refused
    try:
        connection.execute(plan[0]["sql"])
        assert normal_rows(connection.execute(plan[-1]["sql"]).fetchall()) == [
            (-0.5, "-0.5"), (2.35, "2.345")]
    finally:
        connection.close()


def test_duckdb_division_by_zero_is_null_after_the_set_up(request):
    import duckdb

    program = ("E(1, 1); E(0, 1); D(m, x) Count= 1 :- x % x == m, E(x, x), m in [0];"
               "Z(x, y) :- x in [0, 2], y == 4 % x;")
    assert rows(program, "D", "duckdb", request) == [(0, 1, 1)]
    assert rows(program, "Z", "duckdb", request) == [(0, None), (2, 0)]
    connection = duckdb.connect()
    try:
        connection.execute(_quorvel.plan(program, "Z")[0]["sql"])
        assert connection.execute("SELECT 7 % 0, 7 // 0").fetchall() == [(None, None)]
    finally:
        connection.close()


# (program, predicate, rows): record types that only some statements of a script use.
RECORD_CASES = [
    # Used only by the statement that creates the ground table.
    ("@Ground(P); T(1); P(r: {a: x}) :- T(x); Q(s) :- P(r: s), s.a == 1; R(v) :- Q(s), v == s.a;",
     "R", [(1,)]),
    # An empty list of records has its element type written out, here in a ground table's
    # column, which later statements unnest.
    ("@Ground(P); P(l: []); Q(y) :- P(l:), x in l, y == x.a + 1;", "Q", []),
    ("P(l: [], m: 1); P(l: [{a: {b: 'x'}}], m: 2); @Ground(P);"
     "Q(y, m) :- P(l:, m:), x in l, y == x.a.b;", "Q", [("x", 2)]),
    # Records nested in record literals, one of them in a list: each level's type is declared
    # before the level that names it.
    ("P(r: {a: {b: 1, c: [{d: 'x', e: {f: 2}}]}}); @Ground(P);"
     "Q(y, z) :- P(r:), x in r.a.c, y == x.d, z == x.e.f + r.a.b;", "Q", [("x", 3)]),
]


@pytest.mark.parametrize("program, predicate, expected", RECORD_CASES)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_record_types_declared_for_every_statement(engine, program, predicate, expected, request):
    assert rows(program, predicate, engine, request) == expected


def test_record_types_are_declared_once_before_use():
    program = RECORD_CASES[0][0]
    plan = _quorvel.plan(program, "R", engine="psql")
    setup = plan[0]["sql"]
    declared = [line.split("create type ")[1].split(" ")[0]
                for line in setup.splitlines() if "create type" in line]
    assert len(declared) == len(set(declared)) == 2  # the empty record and {a}
    assert all(name in setup for step in plan[1:] for name in
               [word.split("::")[1].rstrip(";,)") for word in step["sql"].split() if "::" in word])
    assert "CAST('{}' AS pemorarecord" in _quorvel.compile("P(l: []); P(l: [{a: 1}]);", "P",
                                                           engine="psql")


# Empty lists that a rule unnests: the list's SQL tells no element type, so the unnesting takes
# the one type inference gave the elements; PostgreSQL refuses the field of a text or text + 1.
EMPTY_UNNESTED = [
    "Q(y) :- x in [], y == x.a;",
    "Q(y) :- x in [], y == x.a.b + 1;",
    # The empty list comes from a predicate that is inlined.
    "P([]); Q(y) :- P(l), x in l, y == x.a;",
    "P(l) :- l == []; Q(y, z) :- P(l), x in l, y == x.a, z in x.b, z == 2;",
    "L() = []; Q(y) :- x in L(), y == x.a;",
    # The unnesting itself comes with the inlined rule, typed by the rule that reads it.
    "P(x) :- x in []; Q(y) :- P(x), y == x.a;",
    # Numbers and texts.
    "Q(y) :- x in [], y == x + 1;",
    "Q(y) :- x in [], y == x ++ \"a\";",
    "Q(x) :- x in [];",
    "Q(x) :- x in [], x > \"a\";",
]


@pytest.mark.parametrize("program", EMPTY_UNNESTED)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_empty_lists_unnest_to_no_rows(engine, program, request):
    assert rows(program, "Q", engine, request) == []


def test_empty_lists_unnest_as_lists_of_their_elements_on_postgresql():
    sql = _quorvel.compile("P([]); Q(y) :- P(l), x in l, y == x.a;", "Q", engine="psql")
    # A list of records is unnested as such, in the form that keeps each element one value.
    assert "LATERAL (SELECT UNNEST(CAST('{}' AS pemorarecord" in sql
    assert "UNNEST(CAST('{}' AS numeric[]))" in _quorvel.compile(
        "Q(y) :- x in [], y == x + 1;", "Q", engine="psql")


ITERATION = "@Ground(S0); @Ground(S1); S0(x) :- E(x); S1(x) :- S0(x); E(1); Q(x) :- S1(x);"


@pytest.mark.parametrize("statement, message", [
    ("@Iteration(L, predicates: [S0], repetitions: 3);",
     "Iteration must specify at least two predicates, the steps it compares."),
    ("@Iteration(L, predicates: [S0, S1], repetitions: 0);",
     "Iteration repetitions must be at least 1."),
    ("@Iteration(L, predicates: [S0, S1], repetitions: -3);",
     "Iteration repetitions must be at least 1."),
    # The statement's own shape is checked first.
    ("@Iteration(L, predicates: [S0], repetitions: \"3\");",
     "Iteration repetitions must be a number."),
    ("@Iteration(L, predicates: [S0]);", "Iteration must specify number of repetitions."),
])
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql", "trino"])
def test_iterations_without_meaning_are_refused(engine, statement, message):
    with pytest.raises(ValueError) as error:
        _quorvel.plan(ITERATION + statement, "Q", engine=engine)
    assert str(error.value) == "Compile error in rule: L\n" + message


@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_an_iteration_of_one_repetition_runs_once(engine, request):
    program = ITERATION + "@Iteration(L, predicates: [S0, S1], repetitions: 1);"
    assert rows(program, "Q", engine, request) == [(1,)]


MANY = 1234
FACTS = "".join(f"P({i}, \"it's {i}\"); " for i in range(MANY))
# More rules than a compound SELECT may hold, not all of them constant.
RULES = "T(1); " + "".join(f"R(x + {i}) :- T(x); " for i in range(1100))


@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_more_facts_than_a_compound_select_holds(engine, request):
    program = FACTS + "Q(n) :- n == Count{x :- P(x)}; Late(x, t) :- P(x, t), x > 1230;"
    assert rows(program, "Q", engine, request) == [(MANY,)]
    assert rows(program, "Late", engine, request) == [(1231, "it's 1231"), (1232, "it's 1232"),
                                                      (1233, "it's 1233")]
    assert rows(RULES + "Q(n) :- n == Count{x :- R(x)};", "Q", engine, request) == [(1100,)]
    # A predicate's own ordering and limit apply to the whole table.
    ordered = FACTS + '@OrderBy(P, "col0 DESC"); @Limit(P, 2);'
    assert rows(ordered, "P", engine, request) == [(1232, "it's 1232"), (1233, "it's 1233")]


# Texts whose quotes, backslashes and commas one engine's literal rules read otherwise than
# another's: the rows of a VALUES table are split by the rules of the engine it is written for.
TEXTS = ["dir\\", "it's", "a, b)", "\\'", "E'x\\", "$$", "`", "([", "x AS y", "\\\\n"]


def text_facts(text):
    return "".join(f'P("{text}", {i}, "{text}"); ' for i in range(501))


@pytest.mark.parametrize("text", TEXTS)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_more_facts_than_a_compound_select_holds_any_text(engine, text, request):
    assert rows(text_facts(text), "P", engine, request) == sorted(
        [(text, i, text) for i in range(501)], key=repr)


@pytest.mark.parametrize("text", TEXTS)
def test_more_facts_with_any_text_parse_on_other_engines(text):
    parses_everywhere(text_facts(text), "P")


def test_many_facts_parse_on_other_engines():
    parses_everywhere(FACTS + "Q(x) :- P(x), x > 3;", "Q")
    # Below the cap a union of constant rows is written as before.
    assert "UNION ALL" in _quorvel.compile("P(1); P(2);", "P", engine="sqlite")
    assert "VALUES" in _quorvel.compile(FACTS, "P", engine="sqlite")


def doubling_chain(form, levels, grounded_every=None):
    lines = ["S0(a: 7);"] + [f"S{i}(a: {form}) :- S{i - 1}(a: x);" for i in range(1, levels + 1)]
    if grounded_every:
        lines += [f"@Ground(S{i});" for i in range(grounded_every, levels, grounded_every)]
    return "\n".join(lines)


TOO_LARGE = "The SQL of this expression passes 64 MB"


# A form that writes its argument twice doubles an inlined chain's text at each level: the chain
# is cut, the level past the cut read as a table, long before its text would be refused.
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
@pytest.mark.slow_on("duckdb")
def test_a_chain_that_doubles_its_text_is_cut_and_gives_its_rows(engine, request):
    assert rows(doubling_chain("Greatest(x, 1) + 1", 60), "S60", engine, request) == [(67,)]


# One case an engine, which pytest -n spreads over its workers.
@pytest.mark.parametrize("engine", _quorvel.SUPPORTED_ENGINES)
def test_a_chain_that_triples_its_text_compiles_everywhere(engine):
    program = doubling_chain("Trunc(x)", 60)
    if engine in SQLGLOT_DIALECTS:
        parses_everywhere(program, "S60", [engine])
    assert len(_quorvel.compile(program, "S60", engine=engine)) < 16 << 20


# One rule the user wrote that large has nothing to cut: refused with a way out, not grown until
# the host runs out of memory.
def test_a_rule_written_too_large_is_refused():
    form = "x"
    for _ in range(20):
        form = f"Trunc({form})"
    with pytest.raises(ValueError, match=TOO_LARGE):
        _quorvel.compile(f"S0(a: 7); S1(a: {form}) :- S0(a: x);", "S1", engine="duckdb")


@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_a_doubling_chain_kept_as_tables_on_the_way_gives_its_rows(engine, request):
    program = doubling_chain("Greatest(x, 1) + 1", 40, grounded_every=8)
    assert rows(program, "S40", engine, request) == [(47,)]


# Forms past an engine's limit on one expression: a disjunction of a thousand equalities merged
# into one condition (DuckDB's expression depth of 1000), a list of more elements than SQLite
# passes to one call (127).
WIDE_FORMS = [
    ("T(x) :- x in Range(3000); P(x) :- T(x), ("
     + " | ".join(f"x == {3 * i}" for i in range(999)) + ");", "P",
     [(3 * i,) for i in range(999)]),
    ("P(x) :- x in [" + ", ".join(str(i) for i in range(300)) + "];", "P",
     [(i,) for i in range(300)]),
    ("P(x, y) :- x in [" + ", ".join(f"{{a: {i}}}" for i in range(200)) + "], y == x.a;", "P",
     None),
]


@pytest.mark.parametrize("program, predicate, expected", WIDE_FORMS)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_expressions_past_an_engine_limit_give_their_rows(engine, program, predicate, expected,
                                                          request):
    found = rows(program, predicate, engine, request)
    if expected is None:  # records, whose form differs by engine: their fields
        assert sorted(row[-1] for row in found) == list(range(200))
    else:
        assert found == normal_rows(expected)


def keyed_combines(width):
    columns = ", ".join(f"c{i}: (combine += v :- T(k:, v:))" for i in range(width))
    return ("T(k: 1, v: 2); T(k: 1, v: 3); T(k: 2, v: 5); K(k: 1); K(k: 2); K(k: 3);\n"
            f"P(k:, {columns}) :- K(k:);")


# Each combine tied to its row by key alone is joined grouped: a table more in the rule's FROM,
# which SQLite refuses past 64. Past that room they stay subqueries.
@pytest.mark.parametrize("width", [63, 64, 70])
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_keyed_combines_past_the_join_limit_give_their_rows(engine, width, request):
    assert rows(keyed_combines(width), "P", engine, request) == normal_rows(
        [(1,) + (5,) * width, (2,) + (5,) * width, (3,) + (None,) * width])


def sqlite_refuses(sql, error):
    connection = sqlite3.connect(":memory:")
    try:
        with pytest.raises(sqlite3.OperationalError, match=error):
            connection.execute(sql).fetchall()
    finally:
        connection.close()


def columns(n):
    return "E(x: 5); P(" + ", ".join(f"c{i}: x + {i}" for i in range(n)) + ") :- E(x:);"


# The most columns one result holds: a rule of as many runs, one of a column more is refused
# naming the limit (the engine itself refuses a SELECT of that many).
@pytest.mark.parametrize("engine, most, engine_error", [
    ("sqlite", 2000, "too many columns in result set"),
    ("psql", 1664, "target lists can have at most 1664 entries")])
def test_results_of_more_columns_than_the_engine_gives_are_refused(engine, most, engine_error,
                                                                   request):
    assert rows(columns(most), "P", engine, request) == [tuple(5 + i for i in range(most))]
    with pytest.raises(ValueError) as error:
        _quorvel.compile(columns(most + 1), "P", engine=engine)
    assert str(error.value).endswith(
        f"\n{'SQLite' if engine == 'sqlite' else 'PostgreSQL'} gives at most {most} columns in "
        f"the result of one query; this rule gives {most + 1}. Split its columns between "
        "predicates of their own.")
    sql = "SELECT " + ", ".join(f"{i} AS c{i}" for i in range(most + 1))
    if engine == "sqlite":
        sqlite_refuses(sql, engine_error)
    else:
        with pytest.raises(Exception, match=engine_error):
            request.getfixturevalue("postgres").run(sql)
    # Where the engine gives any number, the rule runs.
    assert rows(columns(most + 1), "P", "duckdb", request) == [tuple(5 + i for i in range(most + 1))]


# Past the 127 arguments one SQLite call takes: a record of more fields, a choice among more
# values, a list of more literals (one JSON text, which nests nothing however long).
def record_of(n):
    return "E(x: 5); P(s:) :- E(x:), r == {" + ", ".join(
        f"f{i}: x + {i}" for i in range(n)) + "}, s == " + " + ".join(
        f"r.f{i}" for i in (0, n // 2, n - 1)) + ";"


def greatest_of(function, n):
    return "E(x: 5); P(y:) :- E(x:), y == " + function + "(" + ", ".join(
        f"x + {i * 7 % n}" for i in range(n)) + ");"


def bound_list(n):
    return ("E(x: 5); E(x: 6); E(x: 50000); P(x:) :- E(x:), x in [" +
            ", ".join(str(i * 5) for i in range(n)) + "];")


PAST_THE_ARGUMENTS = [
    *[(record_of(n), [(15 + n // 2 + n - 1,)]) for n in (63, 64, 200)],
    *[(greatest_of("Greatest", n), [(5 + n - 1,)]) for n in (127, 128, 20000)],
    (greatest_of("Least", 300), [(5,)]),
    ("E(x: 5); P(y:) :- E(x:), y == Coalesce(" + "null, " * 300 + "x);", [(5,)]),
    *[(bound_list(n), [(5,)] + ([(50000,)] if n > 10000 else [])) for n in (1640, 1703, 10001)],
]


@pytest.mark.parametrize("program, expected", PAST_THE_ARGUMENTS)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_calls_past_the_arguments_sqlite_takes_give_their_rows(engine, program, expected,
                                                              request):
    assert rows(program, "P", engine, request) == expected


def negations_of_distinct(n):
    # No T row is any N{i}'s: each negation keeps the three.
    return ("T(1); T(2); T(3);" + "".join(f"N{i}(x) distinct :- T(x), x == {i + 10};"
                                          for i in range(n)) +
            "P(x) :- T(x), " + ", ".join(f"~N{i}(x)" for i in range(n)) + ";")


def nested(n, before, operand, after=")"):
    return ("T(a: 1); T(a: 2); P(a:, b:) :- T(a:), b == " + before * n + operand + after * n +
            ";")


def computed_list(n):
    # Elements that are no literals: SQLite's list is JSON_INSERT calls of 63, one in another.
    return ("E(x: 5); E(x: 6); E(x: 50000); P(x:) :- E(x:), x in [" +
            ", ".join(f"x * 0 + {i * 5}" for i in range(n)) + "];")


def condition_nested(n):
    return "T(a: 1); T(a: 2); P(a:) :- T(a:), " + "-(" * n + "a" + ")" * n + " > -5;"


NEGATIONS = [(1,), (2,), (3,)]
PLAN_DEPTH = "DuckDB plans one query as a tree of at most 994 levels"
PARSER_STACK = "SQLite's parser holds at most 100 symbols at once"

# Shapes at the edge of an engine's limit, the limit's count and one past it: DuckDB's plan of at
# most 1,000 operators (a level per joined combine or negation), SQLite's expression trees 1,000
# deep (a WHERE of many conditions is written in groups) and its parser stack of 100 symbols
# (each sign, NOT and IS NULL holds one, each call more, and the statement around a rule some
# more). Each runs on the three engines, or is refused at compile time, naming the limit, on the
# one it passes; at its limit DuckDB takes minutes to plan 994 subqueries, and PostgreSQL tens of
# seconds, so there they are only compiled.
# (program, rows, {engine: None to compile only, or the refusal's words})
AT_THE_LIMIT = [
    *[(keyed_combines(n), [(1,) + (5,) * n, (2,) + (5,) * n, (3,) + (None,) * n], limited)
      for n, limited in [(994, {"duckdb": None, "psql": None}),
                         (995, {"duckdb": PLAN_DEPTH, "psql": None})]],
    (negations_of_distinct(994), NEGATIONS, {"duckdb": None, "psql": None}),
    (negations_of_distinct(1000), NEGATIONS, {"duckdb": PLAN_DEPTH, "psql": None}),
    (nested(90, "-(", "a"), [(1, 1), (2, 2)], {}),
    (nested(91, "-(", "a"), [(1, -1), (2, -2)], {"sqlite": PARSER_STACK}),
    (nested(90, "IsNull(", "a"), [(1, False), (2, False)], {}),
    (nested(91, "IsNull(", "a"), [(1, False), (2, False)], {"sqlite": PARSER_STACK}),
    (nested(89, "!(", "a > 1"), [(1, True), (2, False)], {}),
    (nested(90, "!(", "a > 1"), [(1, False), (2, True)], {"sqlite": PARSER_STACK}),
    (condition_nested(88), [(1,), (2,)], {}),
    (condition_nested(89), [(1,), (2,)], {"sqlite": PARSER_STACK}),
    (computed_list(1450), [(5,)], {}),
    (computed_list(1451), [(5,)], {"sqlite": PARSER_STACK}),
]


@pytest.mark.parametrize("program, expected, limited", AT_THE_LIMIT)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_shapes_at_an_engine_limit_run_or_are_refused_naming_it(engine, program, expected,
                                                                limited, request):
    if limited.get(engine):
        with pytest.raises(ValueError, match=limited[engine]):
            _quorvel.compile(program, "P", engine=engine)
    elif engine in limited:
        _quorvel.compile(program, "P", engine=engine)
    else:
        assert rows(program, "P", engine, request) == normal_rows(expected)
