"""The SELECT statement of one rule, run on DuckDB, SQLite, PostgreSQL and Spark (for databricks)
against small tables, and parsed by sqlglot for the engines we cannot run here.

The statement is written by the test helper `quorvel_rule_sql` (built with the C++ tests): the
rule translation of the first rule of a program, tables read by their predicate names and
combines written as nested rules, as the compiler's driver writes them.
"""

import decimal
import sqlite3
import subprocess

import pytest

from build_tools import tool
from engines import run_duckdb

HELPER = tool("quorvel_rule_sql")

R = {"R": ("col0 INTEGER, b INTEGER", [(1, 10), (2, 20), (3, 30), (1, 5)])}
S = {"S": ("col0 INTEGER, c INTEGER", [(10, 1), (20, 3), (30, 7), (5, 9)])}
WORDS = {"W": ("col0 TEXT", [("a\nb",), ("a\n  b",), ("ab",), ("it's",)])}

# (program, tables {name: (column declarations, rows)}, expected rows in any order)
CASES = [
    ("Q(x, a: y) :- R(x, b: z), S(z, c: w), y == z + 1, w > 2;", R | S,
     [(1, 6), (2, 21), (3, 31)]),
    ("Q(x, s? += y) distinct :- R(x, b: y);", R, [(1, 15), (2, 20), (3, 30)]),
    ("Q(x) distinct :- R(x);", R, [(1,), (2,), (3,)]),
    ("Q(x) :- x in [1, 2, 3], x > 1;", {}, [(2,), (3,)]),
    ("Q(x, y) :- x in [1, 2], y in [x, x + 10];", {}, [(1, 1), (1, 11), (2, 2), (2, 12)]),
    ("Q(a: y) :- R(b: y), y in [5, 30, 40];", R, [(5,), (30,)]),
    ('Q(w) :- w in ["x", "y"], w != "y";', {}, [("x",)]),
    ("Q(x) distinct :- x == 1;", {}, [(1,)]),
    ("Q(a: 1) :- 1 < 2;", {}, [(1,)]),
    ("Q(a: 1) :- 2 < 1;", {}, []),
    ("Q(a: 2);", {}, [(2,)]),
    ("Q(x) :- R(x), x ~ 1;", {"R": ("col0 INTEGER", [(1,), (2,)])}, [(1,), (2,)]),
    # A line break inside a text is part of the value, not a line to indent.
    ('Q(x) :- W(x), x == """a\nb""";', WORDS, [("a\nb",)]),
    ("Q(x) :- W(x), x == \"it's\";", WORDS, [("it's",)]),
    # Names that are SQL keywords reach SQL quoted.
    ("Q(order: x) :- R(x), x > 2;", R, [(3,)]),
    ("Q(s: Sum{y :- y in [1, 2, 3]});", {}, [(6,)]),
    ("Q(x, m: Max{y :- y in [x, 2 * x, 3]}) :- R(x);", R,
     [(1, 3), (1, 3), (2, 4), (3, 6)]),
    ("Q(x, c: Count{y :- y in [1, 2, x]}) distinct :- R(x);", R, [(1, 2), (2, 2), (3, 3)]),
    ("Q(r) :- R(..r);", R, [(1, 10), (2, 20), (3, 30), (1, 5)]),
    # The empty list takes the element type that "==" gives it.
    ("Q(a: 1) :- y in [], y == 1;", {}, []),
]

# Cases that need what only the driver provides on an engine (PostgreSQL's record types).
RECORD_CASES = [
    ("Q(v: y.a) :- y in [{a: 1}, {a: 2}], y.a > 1;", {}, [(2,)]),
]

RUNNABLE = ["duckdb", "sqlite", "psql", "databricks"]
PARSED = {"bigquery": "bigquery", "trino": "trino", "presto": "presto",
          "databricks": "databricks"}


def rule_sql(program, engine):
    result = subprocess.run([str(HELPER), engine], input=program, capture_output=True,
                            text=True, check=False)
    assert result.returncode == 0, result.stderr
    return result.stdout


def setup_statements(tables):
    statements = []
    for name, (columns, rows) in tables.items():
        statements.append(f"CREATE TABLE {name} ({columns})")
        for row in rows:
            values = ", ".join(
                "'" + value.replace("'", "''") + "'" if isinstance(value, str) else str(value)
                for value in row)
            statements.append(f"INSERT INTO {name} VALUES ({values})")
    return statements


def normalized(rows):
    def plain(value):
        if isinstance(value, decimal.Decimal):
            return int(value) if value == int(value) else float(value)
        return value
    return sorted(tuple(plain(value) for value in row) for row in rows)


def run_sqlite(sql, statements):
    connection = sqlite3.connect(":memory:")
    # The connection provides what the compiler's SQLite forms call; an aggregation inside a
    # combine passes its value through this one.
    connection.create_function("MagicalEntangle", 2, lambda value, _: value)
    try:
        for statement in statements:
            connection.execute(statement)
        return connection.execute(sql).fetchall()
    finally:
        connection.close()


def run_duckdb_rule(sql, statements):
    setup = ";\n".join(statements)
    return run_duckdb(sql, setup or None)


def run_postgres(server, sql, statements):
    with server.connect() as connection:
        schema = "rule_select"
        connection.execute(f"DROP SCHEMA IF EXISTS {schema} CASCADE")
        connection.execute(f"CREATE SCHEMA {schema}")
        connection.execute(f"SET search_path TO {schema}")
        for statement in statements:
            connection.execute(statement)
        return connection.execute(sql).fetchall()


def run_spark(spark, sql, tables):
    # Temporary views: the rows stay in the session, with no table files to write.
    for name, (columns, rows) in tables.items():
        names = ", ".join(column.split()[0] for column in columns.split(","))
        values = ", ".join(
            "(" + ", ".join("'" + v.replace("\\", "\\\\").replace("'", "\\'") + "'"
                            if isinstance(v, str) else str(v) for v in row) + ")"
            for row in rows)
        spark.execute(f"CREATE TEMPORARY VIEW {name} AS SELECT * FROM VALUES {values} AS t({names})")
    return spark.rows(sql)


def check_rows(engine, program, tables, expected, request):
    sql = rule_sql(program, engine)
    statements = setup_statements(tables)
    if engine == "databricks":
        rows = run_spark(request.getfixturevalue("spark"), sql, tables)
    elif engine == "duckdb":
        rows = run_duckdb_rule(sql, statements)
    elif engine == "sqlite":
        rows = run_sqlite(sql, statements)
    else:
        rows = run_postgres(request.getfixturevalue("postgres"), sql, statements)
    assert normalized(rows) == normalized(expected), sql


@pytest.mark.parametrize("program, tables, expected", CASES)
@pytest.mark.parametrize("engine", RUNNABLE)
def test_rule_rows(engine, program, tables, expected, request):
    check_rows(engine, program, tables, expected, request)


@pytest.mark.parametrize("program, tables, expected", RECORD_CASES)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "databricks"])
def test_rule_rows_of_records(engine, program, tables, expected, request):
    check_rows(engine, program, tables, expected, request)


@pytest.mark.parametrize("program, tables, expected", CASES + RECORD_CASES)
@pytest.mark.parametrize("engine", sorted(PARSED))
def test_rule_parses(engine, program, tables, expected):
    sqlglot = pytest.importorskip("sqlglot")
    sql = rule_sql(program, engine)
    parsed = sqlglot.parse(sql, read=PARSED[engine])
    assert len(parsed) == 1 and parsed[0] is not None, sql

