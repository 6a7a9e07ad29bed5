"""The differential check of one generated program: every predicate's rows on DuckDB, SQLite,
PostgreSQL and, when a Spark session is given, Spark (for databricks), which must agree, and the
texts of the facts, which must come back unchanged.
Used by tests/python/test_differential.py and scripts/differential.py.
"""

import decimal
import tempfile
from pathlib import Path

import _quorvel
from engines import plan_rows

ENGINES = ("duckdb", "sqlite", "psql")

# Compile errors that name what an engine cannot do: that engine is left out of the comparison.
REFUSALS = (" over records and lists: it holds them as JSON text, which does not order as "
            "they do.",
            # PostgreSQL's lists of lists: unnested, gathered, read by Element or built from
            # values.
            "its arrays of arrays are one array of more dimensions")


def refused(result):
    return isinstance(result, str) and result.startswith("compile error: ") and any(
        refusal in result for refusal in REFUSALS)


def normal(value):
    """One form for the values that the engines give back in their own types."""
    if isinstance(value, decimal.Decimal):
        value = float(value) if value != value.to_integral_value() else int(value)
    if isinstance(value, float):
        return int(value) if value.is_integer() else round(value, 9)
    return value


def normal_rows(rows):
    return sorted((tuple(normal(v) for v in row) for row in rows), key=repr)


def rows_on(engine, plan, postgres, spark=None):
    return plan_rows(engine, plan, postgres, spark)


def outcome(program, predicate, engine, postgres, spark=None, import_root=None,
            assertion=None, text=None):
    """The predicate's rows (or an assertion's counterexamples) in normal form, or the text of
    the error that stopped it."""
    try:
        plan = _quorvel.plan(text or program.text, predicate, engine=engine,
                             import_root=import_root or [], assertion=assertion)
    except ValueError as error:
        return f"compile error: {error}"
    try:
        return normal_rows(rows_on(engine, plan, postgres, spark))
    except Exception as error:  # each engine raises its own kind
        return f"{type(error).__name__}: {error}"


def disagreements(program, postgres, spark=None, engines=ENGINES):
    """What went wrong with `program`: one line for each predicate the engines disagree on,
    that fails on one of them, whose stated texts did not come back unchanged, or whose rows
    differ from those the generator worked out."""
    if not program.files:
        return _disagreements(program, postgres, spark, None, engines)
    with tempfile.TemporaryDirectory() as root:
        for relative, text in program.files.items():
            path = Path(root) / relative
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        return _disagreements(program, postgres, spark, [root], engines)


def _disagreements(program, postgres, spark, import_root, engines):
    found = []
    engines = tuple(engines) + (("databricks",) if spark is not None else ())
    for predicate in program.predicates:
        results = {engine: outcome(program, predicate, engine, postgres, spark, import_root)
                   for engine in engines}
        results = {engine: result for engine, result in results.items() if not refused(result)}
        if any(isinstance(result, str) for result in results.values()):
            found.append(f"{predicate}: {results}")
            continue
        if len({repr(result) for result in results.values()}) > 1:
            found.append(f"{predicate}: rows differ: {results}")
            continue
        stated = program.stored.get(predicate)
        if stated is not None and results["duckdb"] != normal_rows(stated):
            found.append(f"{predicate}: stored {normal_rows(stated)}, read {results['duckdb']}")
        expected = program.expected.get(predicate)
        if expected is not None and results["duckdb"] != normal_rows(expected):
            found.append(f"{predicate}: expected {normal_rows(expected)}, "
                         f"read {results['duckdb']}")
    # Inlining must not change rows: the same program with every derived predicate a table.
    if program.derived and not found:
        tables = program.text + "".join(f"@NoInject({name});\n" for name in program.derived)
        for predicate in program.predicates:
            inlined = outcome(program, predicate, "duckdb", postgres, import_root=import_root)
            apart = outcome(program, predicate, "duckdb", postgres, import_root=import_root,
                            text=tables)
            if inlined != apart:
                found.append(f"{predicate}: inlined {inlined}, as tables {apart}")
    for predicate, name, broken in program.assertions:
        for engine in engines:
            rows = outcome(program, predicate, engine, postgres, spark, import_root,
                           assertion=name)
            if rows != normal_rows(broken):
                found.append(f"{predicate}.{name} on {engine}: counterexamples {rows}, "
                             f"worked out {normal_rows(broken)}")
    return found
