"""Negations, aggregating predicates read by key and combines tied to a row by key, in the forms
the engines plan well: a negation is NOT EXISTS on DuckDB and PostgreSQL (an anti-join) and on
SQLite the null test of an aggregate, or the key NOT IN the body's values (test_join_shapes.py),
and one whose body reads no table the `IS NOT TRUE` of its condition;
an aggregating predicate read with every key bound inside a comparison is a combine over the keys
read; a combine in a select list that reads the row only through equalities is its aggregate
grouped by those values, LEFT JOINed once. Each case runs on DuckDB, SQLite and PostgreSQL against
rows written down by hand, nulls in the join columns among them; the other engines' SQL is parsed
by sqlglot.
"""

import duckdb
import pytest
import sqlglot

import _quorvel
import sqlite_functions
from test_compile import SQLGLOT_DIALECTS, statements_of
from test_rows_on_engines import normal_rows, rows_on

# Nulls in the columns that join: a null key never matches, in a negation or a read by key.
T = "T(k: 1, v: 1); T(k: 1, v: 3); T(k: null, v: 5); T(k: 2, v: null); T(k: 3, v: 4); "
U = "U(k: 1, w: 1); U(k: null, w: 2); U(k: 3, w: null); "
AVG = "A(k:) Avg= v :- T(k:, v:); "
SUM = "S(k:) += v :- T(k:, v:); "
MIN2 = "M(k:, w:) Min= v :- T(k:, v:), U(k:, w:); "

# (program, predicate, expected rows, form on DuckDB and PostgreSQL or None)
CASES = [
    # A negation of a table of several rules, matched on a column that holds nulls.
    (T + U + "Q(k:, v:) :- T(k:, v:), ~U(k:);", "Q", [(None, 5), (2, None)], "NOT EXISTS"),
    # A variable local to the negation, compared with the row's columns.
    (T + U + "Q(k:, v:) :- T(k:, v:), ~(U(k:, w:), w != v);", "Q",
     [(None, 5), (1, 1), (2, None), (3, 4)], "NOT EXISTS"),
    # A negation of a distinct predicate, and of a conjunction with a condition on the outer row.
    (T + U + "D(k:) distinct :- U(k:, w:), w > 0; Q(k:, v:) :- T(k:, v:), ~D(k:);", "Q",
     [(None, 5), (2, None), (3, 4)], "NOT EXISTS"),
    # Its body joins two tables: on SQLite the predicate's table, computed once, is probed.
    (T + U + "D(k:) distinct :- U(k:, w:), T(k:, v:), w > 0; Q(k:, v:) :- T(k:, v:), ~D(k:);",
     "Q", [(None, 5), (2, None), (3, 4)], "NOT EXISTS"),
    # A negation of a distinct predicate that counts: its count, not its rows, is tested.
    (T + U + "C(k:, n? += 1) distinct :- T(k:); Q(k:) :- U(k:), ~C(k:, n: 2);", "Q",
     [(None,), (3,)], "NOT EXISTS"),
    (T + U + "Q(k:, v:) :- T(k:, v:), ~(U(k:), v > 2);", "Q",
     [(None, 5), (1, 1), (2, None)], "NOT EXISTS"),
    # A negation whose body has no table is a test of the row alone: a null in its condition
    # keeps the row (no row of the body), as false does. A condition; a predicate inlined; a
    # conjunction null on one side and true or false on the other.
    (T + "Q(k:) :- T(k:, v:), ~(v > 2);", "Q", [(1,), (2,)], "IS NOT TRUE"),
    (T + "Bad(v: 4); Q(k:, v:) :- T(k:, v:), ~Bad(v: v + 1);", "Q",
     [(1, 1), (None, 5), (2, None), (3, 4)], "IS NOT TRUE"),
    (T + "Q(k:, v:) :- T(k:, v:), ~(v > 0, k > 0);", "Q", [(None, 5), (2, None)], "IS NOT TRUE"),
    (T + "Q(k:, v:) :- T(k:, v:), ~(v > 2, k < 3);", "Q",
     [(1, 1), (None, 5), (2, None), (3, 4)], "IS NOT TRUE"),
    # A negation inside a negation, reading the variable of the one around it.
    (T + U + "Q(k:, v:) :- T(k:, v:), ~(U(k:, w:), ~(w > 1));", "Q", [(None, 5), (2, None)],
     "NOT EXISTS"),
    # A negation of a predicate whose rule holds a negation: that rule stays a table of its own,
    # so that a chain of them is not nested whole into one query.
    (T + U + "N1(k:) :- T(k:), ~U(k:); Q(k:) :- U(k:), ~N1(k:);", "Q", [(None,), (1,), (3,)],
     "NOT EXISTS"),
    # A negation inside an aggregating rule.
    (T + U + "N(n? += 1) distinct :- T(k:), ~U(k:);", "N", [(2,)], "NOT EXISTS"),
    # Read by key in a comparison: a key without rows (null, 7) or whose aggregate is null (2)
    # drops the row, as the join with the predicate's table drops it.
    (T + AVG + "Q(k:, v:) :- T(k:, v:), v > A(k:);", "Q", [(1, 3)], None),
    (T + AVG + "Q(k:, v:) :- T(k:, v:), v <= 1.5 * A(k:) - 0;", "Q",
     [(1, 1), (1, 3), (3, 4)], None),
    (T + SUM + "Q(k:, v:) :- T(k:, v:), v * 4 == S(k:) + 12;", "Q", [(3, 4)], None),
    (T + AVG + "Q(k:, v:) :- T(k:, v:), v == A(k:);", "Q", [(3, 4)], None),
    # Two keys, one of them read from another table.
    (T + U + MIN2 + "Q(k:, v:) :- T(k:, v:), U(k:, w:), v == M(k:, w:);", "Q", [(1, 1)], None),
    # Count is 0 over no rows, where the table has no row for the key: the join stays.
    ("O(k: 1, c: 0); O(k: 2, c: 0); I(k: 1, v: 5); A(k:) Count= v :- I(k:, v:); "
     "Q(k:) :- O(k:, c:), c == A(k:);", "Q", [], None),
    ("O(k: 1, c: 0); O(k: 2, c: 1); I(k: 1, v: 5); A(k:) Count= v :- I(k:, v:); "
     "Q(k:) :- O(k:, c:), c < A(k:) + 1;", "Q", [(1,)], None),
    # Read where no comparison drops a row without a key: the join stays.
    ("K(k: 1); K(k: 7); " + T + AVG + "Q(k:, a: A(k:)) :- K(k:);", "Q", [(1, 2)], None),
    ("K(k: 1); K(k: 7); " + T + AVG + "Q(k:) :- K(k:), a == A(k:);", "Q", [(1,)], None),
    # A Max of nulls alone, of no settled type: compared as the table's column is, cast.
    ("T(k: 3, v: 3); U(k: 1, w: null); U(k: 3, w: null); K(k: 2); A(k:) Max= w :- U(k:, w:); "
     "Q(k:, v:) :- T(k:, v:), ~K(k:), v < A(k:);", "Q", [], None),
]


@pytest.mark.parametrize("program, predicate, expected, form", CASES)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_negations_and_reads_by_key_give_their_rows(engine, program, predicate, expected, form,
                                                    request):
    plan = _quorvel.plan(program, predicate, engine=engine)
    rows = rows_on(engine, plan, request)
    assert normal_rows(rows) == normal_rows(expected)
    sql = plan[-1]["sql"]
    # SQLite takes a negation tied by one key as a membership test, and keeps the null test of
    # a body it cannot probe.
    if form and engine != "sqlite":
        assert form in sql, sql


@pytest.mark.parametrize("program, predicate, expected, form", CASES)
@pytest.mark.parametrize("engine", sorted(SQLGLOT_DIALECTS))
def test_other_engines_sql_of_negations_and_reads_by_key_parses(engine, program, predicate,
                                                                expected, form):
    _, statements = statements_of(_quorvel.plan(program, predicate, engine=engine))
    for statement in statements:
        if not statement.startswith("--"):
            sqlglot.parse(statement, read=SQLGLOT_DIALECTS[engine])


@pytest.mark.parametrize("engine", ["duckdb", "sqlite"])
def test_a_read_by_key_aggregates_only_the_keys_read(engine):
    program = T + AVG + "Q(k:, v:) :- T(k:, v:), v > A(k:);"
    sql = _quorvel.compile(program, "Q", engine=engine)
    # The combine stands in the condition; no table of A aggregates every key. (PostgreSQL
    # keeps the table: the program's own tables have no index there.)
    assert "GROUP BY" not in sql and "AVG(" in sql.split("WHERE", 1)[1]


# Keys that hold nulls, a key twice, and a key without rows in T.
K = "K(k: 1); K(k: 1); K(k: 2); K(k: 7); K(k: null); "
JOINED = "LEFT JOIN"

# (program, expected rows of Q, whether the combine is joined grouped by key)
COMBINE_CASES = [
    # Over no rows each aggregate gives what the subquery gave: Count 0, the others null; a null
    # key equals nothing, so it has no rows; a key twice keeps both rows.
    (T + K + "Q(k:, n: Count{v :- T(k:, v:)}) :- K(k:);",
     [(1, 2), (1, 2), (2, 0), (7, 0), (None, 0)], True),
    (T + K + "Q(k:, s: Sum{v :- T(k:, v:)}) :- K(k:);",
     [(1, 4), (1, 4), (2, None), (7, None), (None, None)], True),
    (T + K + "Q(k:, m: Max{v :- T(k:, v:)}, n: Min{v :- T(k:, v:)}) :- K(k:);",
     [(1, 3, 1), (1, 3, 1), (2, None, None), (7, None, None), (None, None, None)], True),
    (T + K + "Q(k:, a: Avg{v :- T(k:, v:)}) :- K(k:);",
     [(1, 2), (1, 2), (2, None), (7, None), (None, None)], True),
    # The combine's value inside an expression and inside an aggregate of the rule.
    (T + K + "Q(k:, n: Coalesce(Sum{v :- T(k:, v:)}, 0) + 1) :- K(k:);",
     [(1, 5), (1, 5), (2, 1), (7, 1), (None, 1)], True),
    (T + K + "Q(n? += Count{v :- T(k:, v:)}, c? += 1) distinct :- K(k:);", [(4, 5)], True),
    # Two keys, one of them equated in a condition of the combine.
    (T + U + "Q(k:, w:, n: Count{v :- T(k:, v:), v == w}) :- U(k:, w:);",
     [(1, 1, 1), (None, 2, 0), (3, None, 0)], True),
    # Read other than by an equality: the subquery stays.
    (T + K + "Q(k:, n: Count{v :- T(k:, v:), v > k}) :- K(k:);",
     [(1, 1), (1, 1), (2, 0), (7, 0), (None, 0)], False),
    # An aggregate whose value over no rows is not the join's null stays a subquery.
    (T + K + "Q(k:, a: ArgMax{v -> v :- T(k:, v:)}) :- K(k:);",
     [(1, 3), (1, 3), (2, None), (7, None), (None, None)], False),
    # A key of an unnested list, no table's column: the subquery stays.
    (T + "Q(x:, n: Count{v :- T(k: x, v:)}) :- x in [1, 7];", [(1, 2), (7, 0)], False),
]


@pytest.mark.parametrize("program, expected, joined", COMBINE_CASES)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_combines_tied_by_key_give_their_rows(engine, program, expected, joined, request):
    plan = _quorvel.plan(program, "Q", engine=engine)
    rows = rows_on(engine, plan, request)
    assert normal_rows(rows) == normal_rows(expected)
    assert (JOINED in plan[-1]["sql"]) == joined, plan[-1]["sql"]


def rows_over_tables(engine, tables, plan, request):
    """The plan's rows on an engine where the user's tables (SQL statements) are made first."""
    setup, statements = statements_of(plan)
    if engine == "psql":
        with request.getfixturevalue("postgres").connect() as connection:
            for statement in tables + [setup] + statements[:-1]:
                if statement:
                    connection.execute(statement)
            return connection.execute(statements[-1]).fetchall()
    if engine == "duckdb":
        connection = duckdb.connect()
        run = connection.execute
    else:
        connection = sqlite_functions.connect()
        run = connection.executescript
    try:
        for statement in tables + [setup] + statements[:-1]:
            if statement:
                run(statement)
        return connection.execute(statements[-1]).fetchall()
    finally:
        connection.close()


# Keys of two types, or of types the program does not know (a database table's columns): a row
# of the rule around may equal keys that group apart ('1' and '01' equal 1 on SQLite; 'A' and
# 'a' under a NOCASE column on DuckDB), so no join grouped by the combine's keys: the subquery,
# or the join with an aggregating predicate's table read by key, stays, or on DuckDB and
# PostgreSQL the combine is grouped by the distinct keys around it (`quorvel_keys`), each group
# the rows its own equation meets. (engine, the user's tables, program, expected rows of Q)
OUTER_KEY = ["CREATE TABLE tabo(o INTEGER, k INTEGER)", "INSERT INTO tabo VALUES (1, 1)"]
SUM_BY_KEY = "Q(o:, n:) :- tabo(o:, k:), n == Sum{v :- tabi(k:, v:)};"
TYPED_KEY_CASES = [
    ("sqlite", ["CREATE TABLE tabi(k TEXT, v INTEGER)",
                "INSERT INTO tabi VALUES ('1', 10), ('01', 20)"] + OUTER_KEY, SUM_BY_KEY,
     [(1, 30)]),
    ("sqlite", ["CREATE TABLE tabi(k, v INTEGER)", "INSERT INTO tabi VALUES (1, 10), ('1', 20)"]
     + OUTER_KEY, SUM_BY_KEY, [(1, 30)]),
    ("duckdb", ["CREATE TABLE tabi(k VARCHAR, v INTEGER)",
                "INSERT INTO tabi VALUES ('1', 10), ('01', 20)"] + OUTER_KEY, SUM_BY_KEY,
     [(1, 30)]),
    ("psql", ["CREATE TEMP TABLE tabi(k NUMERIC, v INTEGER)",
              "INSERT INTO tabi VALUES (1, 10), (1.0, 20)",
              "CREATE TEMP TABLE tabo(o INTEGER, k INTEGER)", "INSERT INTO tabo VALUES (1, 1)"],
     SUM_BY_KEY, [(1, 30)]),
    # An aggregating predicate read by key in a comparison.
    ("duckdb", ["CREATE TABLE tabi(k VARCHAR, v INTEGER)",
                "INSERT INTO tabi VALUES ('A', 1), ('a', 1)",
                "CREATE TABLE tabo(o INTEGER, k VARCHAR COLLATE NOCASE)",
                "INSERT INTO tabo VALUES (1, 'a')"],
     "A(k:) += v :- tabi(k:, v:); Q(o:) :- tabo(o:, k:), 1 != A(k:);", []),
    ("sqlite", ["CREATE TABLE tabi(k, v INTEGER)", "INSERT INTO tabi VALUES ('1', 2), (1, 2)"]
     + OUTER_KEY, "A(k:) += v :- tabi(k:, v:); Q(o:) :- tabo(o:, k:), A(k:) < 3;", [(1,), (1,)]),
] + [
    # Lists of numbers written as arrays of two SQL types: PostgreSQL compares them cast.
    (engine, [], "S(2, [1]); S(3, [1.5]); U(3, [1]); "
     "Q(x, n) :- S(x, y), n = Count{1 :- U(x, v), v == y};", [(2, 0), (3, 0)])
    for engine in ("duckdb", "sqlite", "psql")
]


@pytest.mark.parametrize("engine, tables, program, expected", TYPED_KEY_CASES)
@pytest.mark.parametrize("plain", [False, True])
def test_combines_tied_by_keys_of_unproven_types(engine, tables, program, expected, plain,
                                                 request, monkeypatch):
    if plain:
        monkeypatch.setenv("QUORVEL_PLAIN_FORMS", "all")
    plan = _quorvel.plan(program, "Q", engine=engine)
    assert normal_rows(rows_over_tables(engine, tables, plan, request)) == normal_rows(expected)
    sql = plan[-1]["sql"]
    assert JOINED not in sql or ("quorvel_keys" in sql and engine != "sqlite"), sql


# Combines whose aggregated value reads the row around them: an aggregate over that row's values
# alone belongs, in SQL, to the query around the subquery unless the subquery ties it to a value
# of its own; an aggregate that reads a column of the combine's own tables is the combine's.
OUTER_VALUE_CASES = [
    # Only the row's own value, summed over the combine's rows.
    (T + K + "Q(k:, s: Sum{k :- T(k:, v:), v > 2}) :- K(k:);",
     [(1, 1), (1, 1), (2, None), (7, None), (None, None)]),
    (T + K + "Q(k:, s: Sum{k * w :- w in [1, 2]}) :- K(k:);",
     [(1, 3), (1, 3), (2, 6), (7, 21), (None, None)]),
    # A column of the combine's table beside the row's value, and alone.
    (T + K + "Q(k:, s: Sum{v + k :- T(k:, v:), v > k}) :- K(k:);",
     [(1, 4), (1, 4), (2, None), (7, None), (None, None)]),
    (T + K + "Q(k:, s: Sum{v :- T(v:), v > k}) :- K(k:);",
     [(1, 12), (1, 12), (2, 12), (7, None), (None, None)]),
    # The combine's own table read only inside a subquery of the value, beside the row's value.
    (T + U + K + "Two(k:) :- T(k:); Two(k:) :- U(k:); N(k:, n: Count{v :- T(k:, v:)}) :- Two(k:);"
     " D(k:, d: n - k) :- N(k:, n:); Q(k:, m: Min{w :- D(k:, d: w)}) distinct :- K(k:);",
     [(1, 1), (2, -2), (7, None), (None, None)]),
]


@pytest.mark.parametrize("program, expected", OUTER_VALUE_CASES)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_combines_over_the_value_of_the_row_around(engine, program, expected, request):
    rows = rows_on(engine, _quorvel.plan(program, "Q", engine=engine), request)
    assert normal_rows(rows) == normal_rows(expected)
