"""Expressions translated to SQL and run: DuckDB, SQLite and PostgreSQL compute the values we
expect, computed here independently; the SQL of the other engines is parsed by sqlglot.

The expressions are translated by the test helper `quorvel_translate_expressions` (built with
the C++ tests), which reads "engine, expected type, expression, entries" lines and prints one JSON
object per line.
"""

import json
import math
import subprocess

import duckdb
import pytest
import sqlglot

from build_tools import tool
import sqlite_functions

HELPER = tool("quorvel_translate_expressions")

# Rows read by the aggregate and window cases: the table t(x, y, c, g, b).
ROWS = [(1, 30, 0, 1, True), (2, 10, 1, 1, True), (3, 20, 0, 2, False), (4, 40, 1, 2, True)]
VOCABULARY = {"x": "t.x", "y": "t.y", "c": "t.c", "g": "t.g", "b": "t.b"}
TYPES = {"b": "bool", "x": "number", "y": "number"}


def translate(engine, expression, vocabulary=None, types=None, flags=None, expected="any"):
    entries = [f"v:{k}={v}" for k, v in (vocabulary or {}).items()]
    entries += [f"t:{k}={v}" for k, v in (types or {}).items()]
    entries += [f"f:{k}={v}" for k, v in (flags or {}).items()]
    line = "\t".join([engine, expected, expression, *entries]) + "\n"
    done = subprocess.run([str(HELPER)], input=line, capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def sql_of(engine, expression, **kwargs):
    result = translate(engine, expression, **kwargs)
    assert "sql" in result, (engine, expression, result)
    return result["sql"]


def _format_expected():
    return "%05d|%-4s|%.2f|%3d%%|%s" % (-42, "ab", 3.14159, 7, "it's")


# (expression, expected value, engines it runs on); scalar expressions, no table.
SCALARS = [
    ("1 + 2 * 3", 7, "duckdb sqlite psql databricks"),
    ("7 / 2", 3.5, "duckdb sqlite psql databricks"),
    ("7 / 0", None, "duckdb sqlite psql databricks"),
    ("\"it's\" ++ \"x\"", "it'sx", "duckdb sqlite psql databricks"),
    ("if 1 == 2 then \"a\" else if 2 == 2 then \"b\" else \"c\"", "b", "duckdb sqlite psql databricks"),
    ("Greatest(1, null, 3)", None, "duckdb sqlite psql databricks"),
    ("Least(4, 2, 3)", 2, "duckdb sqlite psql databricks"),
    ("Size([1, 2, 3])", 3, "duckdb sqlite psql databricks"),
    ("ToString(12.5)", "12.5", "duckdb sqlite psql databricks"),
    ("ToString(3 > 2)", "true", "sqlite"),
    ("ToInt64(\"42\")", 42, "duckdb sqlite psql databricks"),
    ("Round(2.345, 2)", 2.35, "duckdb sqlite psql databricks"),
    ("Round(-1234.5678, -2)", -1200, "duckdb sqlite psql databricks"),
    ("SqlExpr(\"{0} * {1}\", 6, 7)", 42, "duckdb sqlite psql databricks"),
    ("SqlExpr(\"'a' || {x} || 'c'\", {x: \"b\"})", "abc", "duckdb sqlite psql databricks"),
    ("SqlExpr(\"{0} || {1}\", \"{1}\", \"z\")", "{1}z", "duckdb sqlite psql databricks"),
    ("Format(\"%05d|%-4s|%.2f|%3d%%|%s\", -42, \"ab\", 3.14159, 7, \"it's\")",
     _format_expected(), "psql databricks"),
    ("Format(\"%3s|%-3d|%05.1f\", \"abcd\", 12345, -2.25)",
     "%3s|%-3d|%05.1f" % ("abcd", 12345, -2.26), "psql"),
    ("Cast(\"7\", \"INTEGER\")", 7, "duckdb sqlite psql databricks"),
    ("{a: 1, b: \"x\"}.b", "x", "duckdb sqlite psql databricks"),
    ("(if 1 > 2 then {a: 1} else {a: 2}).a", 2, "duckdb sqlite psql databricks"),
    ("Element([10, 20, 30], 1)", 20, "duckdb sqlite psql databricks"),
    ("Element([10, 20, 30], 3)", None, "duckdb sqlite psql databricks"),
    ("Join([\"a\", \"b\"], \"-\")", "a-b", "duckdb sqlite psql databricks"),
    ("2 in [1, 2]", True, "duckdb sqlite psql databricks"),
    ("\"{right}\" in [\"{right}\"]", True, "duckdb sqlite psql databricks"),
    ("ArrayConcat([1, 2], [])", [1, 2], "duckdb sqlite psql databricks"),
    ("FlagValue(\"mode\")", "o'k", "duckdb sqlite psql databricks"),
    ("x is null", True, "duckdb sqlite psql databricks"),
]

# (expression, expected value, engines[, condition on the rows]); aggregates over ROWS. y / c is
# null where c is 0.
AGGREGATES = [
    ("ArgMax({arg: x, value: y})", None, "duckdb sqlite databricks", "t.x > 9"),
    ("ArgMin({arg: x, value: y})", None, "duckdb sqlite databricks", "t.x > 9"),
    ("Array({arg: x, value: y})", None, "duckdb sqlite databricks", "t.x > 9"),
    ("ArgMin({arg: x, value: y / c})", 2, "duckdb sqlite databricks"),
    ("ArgMax({arg: x, value: y / c})", 4, "duckdb sqlite databricks"),
    ("Array({arg: y / c, value: c})", [1, 1, 0, 0], "duckdb databricks"),
    ("ArgMax({arg: x, value: y})", 4, "duckdb sqlite databricks"),
    ("ArgMin({arg: x, value: y})", 2, "duckdb sqlite databricks"),
    ("Array({arg: x, value: y})", [30, 10, 20, 40], "duckdb sqlite psql databricks"),
    ("Array({arg: y, value: x})", [2, 3, 1, 4], "duckdb sqlite psql databricks"),
    ("ArgMax(MagicalEntangle({arg: x, value: y}, c))", 1, "sqlite"),
    ("ArgMax(MagicalEntangle({arg: x, value: y}, 1 - c))", 4, "sqlite"),
    ("Min(b)", False, "psql databricks"),
    ("Max(b)", True, "psql databricks"),
]

# (expression, expected values in the order of x); window functions over ROWS.
WINDOWS = [
    ("CumulativeSum(y, [g], [x])", [30, 40, 20, 60]),
    ("WindowMax(y, [c], [x], 1)", [30, 10, 30, 40]),
    ("CumulativeMin(y, [c], [g, x])", [30, 10, 20, 10]),
]


def table_sql(engine):
    def value(v):
        if isinstance(v, bool):
            return ("1" if v else "0") if engine == "sqlite" else ("true" if v else "false")
        return str(v)

    rows = ", ".join("(" + ", ".join(value(v) for v in row) + ")" for row in ROWS)
    return f"WITH t(x, y, c, g, b) AS (VALUES {rows}) "


def normalise(engine, value, expected):
    if engine == "sqlite" and isinstance(expected, list) and isinstance(value, str):
        return json.loads(value)
    if engine == "sqlite" and isinstance(expected, bool) and value in (0, 1):
        return bool(value)
    if isinstance(value, (list, tuple)):
        return list(value)
    if value is not None and not isinstance(value, (str, bool, list)):
        return float(value)
    return value


def same(value, expected):
    if isinstance(expected, (int, float)) and not isinstance(expected, bool):
        return value is not None and math.isclose(float(value), expected, rel_tol=1e-12)
    return value == expected


class Runner:
    def __init__(self, engine, postgres=None, spark=None):
        self.engine = engine
        self.spark = spark
        if spark is not None:
            return
        if engine == "sqlite":
            self.connection = sqlite_functions.connect()
        elif engine == "psql":
            self.connection = postgres.connect()
        else:
            self.connection = duckdb.connect()

    def rows(self, sql):
        if self.spark is not None:
            return [row[0] for row in self.spark.rows(sql)]
        return [row[0] for row in self.connection.execute(sql).fetchall()]


def run_cases(engine, postgres=None, spark=None):
    runner = Runner(engine, postgres, spark)
    failures = []
    flags = {"mode": "o'k"}
    for expression, expected, engines in SCALARS:
        if engine not in engines.split():
            continue
        sql = sql_of(engine, expression, vocabulary={"x": "null"}, flags=flags)
        value = normalise(engine, runner.rows("SELECT " + sql)[0], expected)
        if not same(value, expected):
            failures.append((expression, sql, value, expected))
    for expression, expected, engines, *condition in AGGREGATES:
        if engine not in engines.split():
            continue
        sql = sql_of(engine, expression, vocabulary=VOCABULARY, types=TYPES)
        where = "".join(" WHERE " + c for c in condition)
        value = normalise(
            engine, runner.rows(table_sql(engine) + "SELECT " + sql + " FROM t" + where)[0],
            expected)
        if not same(value, expected):
            failures.append((expression, sql, value, expected))
    for expression, expected in WINDOWS:
        sql = sql_of(engine, expression, vocabulary=VOCABULARY, types=TYPES)
        values = runner.rows(table_sql(engine) + "SELECT " + sql + " FROM t ORDER BY t.x")
        if [normalise(engine, v, 0) for v in values] != [float(v) for v in expected]:
            failures.append((expression, sql, values, expected))
    assert not failures, "\n".join(map(str, failures))


def test_duckdb_computes_the_expected_values():
    run_cases("duckdb")


def test_sqlite_computes_the_expected_values():
    run_cases("sqlite")


def test_psql_computes_the_expected_values(postgres):
    run_cases("psql", postgres)


def test_databricks_computes_the_expected_values(spark):
    run_cases("databricks", spark=spark)


SQLGLOT_DIALECTS = {"bigquery": "bigquery", "trino": "trino", "presto": "presto",
                    "databricks": "databricks"}


@pytest.mark.parametrize("engine", sorted(SQLGLOT_DIALECTS))
def test_other_engines_sql_parses(engine):
    expressions = [case[0] for case in SCALARS if "Format" not in case[0] or engine != "bigquery"]
    expressions += [case[0] for case in AGGREGATES] + [case[0] for case in WINDOWS]
    failures = []
    for expression in expressions:
        result = translate(engine, expression, vocabulary=VOCABULARY | {"x": "t.x"}, types=TYPES,
                           flags={"mode": "o'k"})
        if "error" in result:
            failures.append((expression, result["error"]))
            continue
        try:
            sqlglot.parse_one("SELECT " + result["sql"] + " FROM t", read=SQLGLOT_DIALECTS[engine])
        except sqlglot.errors.ParseError as error:
            failures.append((expression, result["sql"], str(error).splitlines()[0]))
    assert not failures, "\n".join(map(str, failures))


def test_errors_reach_the_caller_with_their_text():
    assert translate("duckdb", "z", vocabulary={"x": "1"}) == {
        "error": "Variable z is not bound: no predicate, `in` or equation with a bound value gives "
                 "it a value."}
    assert translate("psql", "Format(\"%q\", 1)") == {
        "error": "Format on this engine supports %s, %d and %f placeholders (with a width, 0 or - "
                 "padding and a precision), not %q"}
