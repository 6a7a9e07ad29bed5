"""Combines in their array form on trino, presto and databricks: the SQL parses as the engine's
dialect, Spark runs the databricks form, and where sqlglot carries it over faithfully, DuckDB runs
it; all against values computed here independently.
"""

import duckdb
import pytest
import sqlglot

from test_expression_sql import translate

DIALECTS = {"trino": "trino", "presto": "presto", "databricks": "databricks"}
VOCABULARY = {"l": "t.l", "m": "t.m", "n": "t.n", "e": "t.e"}

# One row: l holds a null and a repeated value, n is a null list, e an empty one.
L = [3, 1, None, 2, 2]
M = [10, 20]
ROW = "WITH t(l, m, n, e) AS (SELECT [3, 1, NULL, 2, 2], [10, 20], CAST(NULL AS INTEGER[]), " \
      "CAST([] AS INTEGER[])) "


def _pairs(condition):
    return [(x, y) for x in L for y in M if x is not None and condition(x, y)]


# (expression, expected value, engines); Set values are compared as sorted lists.
RUNS = [
    ("Count{x :- x in l}", len({x for x in L if x is not None}), "trino presto databricks"),
    ("Max{x + y :- x in l, y in m, x < 2}",
     max(x + y for x, y in _pairs(lambda x, y: x < 2)), "trino presto databricks"),
    ("Min{x * y :- x in l, y in m}", min(x * y for x, y in _pairs(lambda x, y: True)),
     "trino presto databricks"),
    ("Count{x + y :- x in l, y in m, y > x * 5}",
     len({x + y for x, y in _pairs(lambda x, y: y > x * 5)}), "trino presto databricks"),
    ("Count{x :- x in n}", 0, "trino presto databricks"),
    ("Max{x :- x in n, x > 1}", None, "trino presto databricks"),
    ("List{x :- x in e}", None, "trino presto databricks"),
    ("Set{x :- x in n}", None, "trino presto databricks"),
    ("Set{x :- x in l, x > 1}", sorted({x for x in L if x is not None and x > 1}),
     "trino presto databricks"),
    ("List{x :- x in l}", L, "presto"),
    ("Max{Max{x * y :- y in m} :- x in l}", max(x * y for x, y in _pairs(lambda x, y: True)),
     "presto"),
]

# The arrow forms sort with a comparator that sqlglot cannot carry to DuckDB: parsed only.
PARSED_ONLY = [
    "ArgMax{x -> y :- x in l, y in m}",
    "ArgMin{x -> x * 2 :- x in l, x != 2}",
    "Array{x -> y :- x in l, y in m, x < y}",
    "Avg{x :- x in l}",
    "+{x :- x in l}",
    "Count{x :- x in l, y in x}",
]


# The arrow forms and the sums, with values computed here: on Spark only.
SPARK_RUNS = [
    ("ArgMax{x -> x * 2 :- x in l}", 3),
    ("ArgMin{x -> x * 2 :- x in l, x != 2}", 1),
    ("ArgMax{y -> x + y :- x in l, y in m}", 20),
    ("Array{x -> x + 1 :- x in l, x > 1}", [3, 3, 4]),
    ("Array{x -> x :- x in n}", None),
    ("ArgMax{x -> x :- x in e}", None),
    ("Avg{x :- x in l}", sum(x for x in L if x is not None) / 4),
    ("+{x :- x in l}", sum(x for x in L if x is not None)),
    ("+{x :- x in e}", None),
    ("List{x :- x in l}", L),
]


def sql_of(engine, expression):
    result = translate(engine, expression, vocabulary=VOCABULARY)
    assert "sql" in result, (engine, expression, result)
    assert "subquery" not in result["sql"], (engine, expression, result["sql"])
    return result["sql"]


@pytest.mark.parametrize("engine", sorted(DIALECTS))
def test_array_forms_parse(engine):
    failures = []
    for expression in [case[0] for case in RUNS] + PARSED_ONLY:
        sql = sql_of(engine, expression)
        try:
            sqlglot.parse_one("SELECT " + sql + " FROM t", read=DIALECTS[engine])
        except sqlglot.errors.ParseError as error:
            failures.append((expression, sql, str(error).splitlines()[0]))
    assert not failures, "\n".join(map(str, failures))


@pytest.mark.parametrize("engine", sorted(DIALECTS))
def test_array_forms_compute_the_expected_values(engine):
    connection = duckdb.connect()
    failures = []
    for expression, expected, engines in RUNS:
        if engine not in engines.split():
            continue
        sql = sql_of(engine, expression)
        query = sqlglot.transpile("SELECT " + sql + " FROM t", read=DIALECTS[engine],
                                  write="duckdb")[0]
        value = connection.execute(ROW + query).fetchall()[0][0]
        if expression.startswith("Set") and value is not None:
            value = sorted(value)
        if value != expected:
            failures.append((expression, sql, query, value, expected))
    assert not failures, "\n".join(map(str, failures))


def test_databricks_array_forms_compute_the_expected_values(spark):
    row = ("WITH t(l, m, n, e) AS (SELECT ARRAY(3, 1, NULL, 2, 2), ARRAY(10, 20), "
           "CAST(NULL AS ARRAY<INT>), CAST(ARRAY() AS ARRAY<INT>)) ")
    cases = [case[:2] for case in RUNS if "databricks" in case[2]] + SPARK_RUNS
    failures = []
    for expression, expected in cases:
        sql = sql_of("databricks", expression)
        value = spark.rows(row + "SELECT " + sql + " FROM t")[0][0]
        if expression.startswith("Set") and value is not None:
            value = sorted(value)
        if value != expected:
            failures.append((expression, sql, value, expected))
    assert not failures, "\n".join(map(str, failures))


def test_other_engines_and_other_bodies_keep_the_subquery():
    for engine in ("duckdb", "sqlite", "psql", "bigquery"):
        assert translate(engine, "Count{x :- x in l}", vocabulary=VOCABULARY) == {
            "sql": "(SELECT 'subquery')"}
    for expression in ("Sum{x :- x in l}", "Max{x :- x in l, t(x)}", "Max{l :- l in m}"):
        assert translate("trino", expression, vocabulary=VOCABULARY) == {
            "sql": "(SELECT 'subquery')"}
