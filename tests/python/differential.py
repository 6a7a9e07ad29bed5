"""The differential check of one generated program: every predicate's rows on DuckDB, SQLite,
PostgreSQL and, when a Spark session is given, Spark (for databricks), which must agree, and the
texts of the facts, which must come back unchanged.
Used by tests/python/test_differential.py and scripts/differential.py.
"""

import decimal

import duckdb

import _quorvel
import sqlite_functions
from engines import split_statements

ENGINES = ("duckdb", "sqlite", "psql")


def normal(value):
    """One form for the values that the engines give back in their own types."""
    if isinstance(value, decimal.Decimal):
        value = float(value) if value != value.to_integral_value() else int(value)
    if isinstance(value, float):
        return int(value) if value.is_integer() else round(value, 9)
    return value


def normal_rows(rows):
    return sorted((tuple(normal(v) for v in row) for row in rows), key=repr)


def run_plan(plan, execute, fetch):
    """Runs a plan's steps; a loop stops early once its changed query reports no change."""
    for step in plan[:-1]:
        if step["kind"] in ("setup", "sql"):
            execute(step["sql"])
            continue
        for _ in range(step["repetitions"]):
            for statement in step["body"]:
                execute(statement)
            if fetch(step["changed"])[0][0] == 0:
                break
    return fetch(plan[-1]["sql"])


def rows_on(engine, plan, postgres, spark=None):
    if engine == "databricks":
        def execute(script):  # a step may drop a table and make it again
            for statement in split_statements(script):
                spark.execute(statement)

        return run_plan(plan, execute, lambda sql: spark.rows(split_statements(sql)[0]))
    if engine == "duckdb":
        connection = duckdb.connect()
        try:
            return run_plan(plan, connection.execute,
                            lambda sql: connection.execute(sql).fetchall())
        finally:
            connection.close()
    if engine == "sqlite":
        connection = sqlite_functions.connect()
        try:
            return run_plan(plan, connection.executescript,
                            lambda sql: connection.execute(sql).fetchall())
        finally:
            connection.close()
    with postgres.connect() as connection:
        return run_plan(plan, connection.execute, lambda sql: connection.execute(sql).fetchall())


def outcome(program, predicate, engine, postgres, spark=None):
    """The predicate's rows in normal form, or the text of the error that stopped it."""
    try:
        plan = _quorvel.plan(program.text, predicate, engine=engine)
    except ValueError as error:
        return f"compile error: {error}"
    try:
        return normal_rows(rows_on(engine, plan, postgres, spark))
    except Exception as error:  # each engine raises its own kind
        return f"{type(error).__name__}: {error}"


def disagreements(program, postgres, spark=None):
    """What went wrong with `program`: one line for each predicate the engines disagree on,
    that fails on one of them, or whose stated texts did not come back unchanged."""
    found = []
    engines = ENGINES + (("databricks",) if spark is not None else ())
    for predicate in program.predicates:
        results = {engine: outcome(program, predicate, engine, postgres, spark)
                   for engine in engines}
        if any(isinstance(result, str) for result in results.values()):
            found.append(f"{predicate}: {results}")
            continue
        if len({repr(result) for result in results.values()}) > 1:
            found.append(f"{predicate}: rows differ: {results}")
            continue
        stated = program.stored.get(predicate)
        if stated is not None and results["duckdb"] != normal_rows(stated):
            found.append(f"{predicate}: stored {normal_rows(stated)}, read {results['duckdb']}")
    return found
