"""`make run`: compiles example programs and runs them on DuckDB.

For each program it shows the rows of every predicate that its rules derive, as a table with
column names (the facts are in the source), then the SQL of the predicates named with --sql.

    .venv/bin/python scripts/run_example.py [--sql PREDICATE ...] PROGRAM.p ...

Imports are looked up beside each program. `run_plan` is all a host needs to run a predicate:
set-up scripts, single statements and the loops of deep recursion.
"""

import argparse
import json
import sys
from pathlib import Path

import duckdb

import checkout_module  # noqa: F401  (before _quorvel: finds the checkout's build)
import _quorvel


def connect():
    """A DuckDB connection with the one macro that SQL written for DuckDB calls: `Sort` becomes
    SortList, which DuckDB does not have."""
    connection = duckdb.connect()
    connection.execute("CREATE MACRO SortList(l) AS list_sort(l)")
    return connection


def run_plan(connection, steps):
    """Runs a plan's steps in order; returns the last step's rows as a DuckDB relation."""
    *before, last = steps
    for step in before:
        if step["kind"] == "loop":
            # The body runs again until the recursion stops changing, at most `repetitions` times.
            for _ in range(step["repetitions"]):
                for statement in step["body"]:
                    connection.execute(statement)
                if connection.execute(step["changed"]).fetchall()[0][0] == 0:
                    break
        else:
            # A set-up script, or a statement that makes a table; some hold only a comment.
            connection.execute(step["sql"])
    return connection.sql(last["sql"])


def derived_predicates(source, import_root):
    """The predicates that the rules of a program derive, in the order it first defines them,
    under the names it writes: predicates with a rule that has a body, and functor results.
    Left out: facts and functions without a body (which have no rows of their own), the
    annotations, the parser's helper predicates, and what the program does not name itself."""
    tree = json.loads(_quorvel.parse(source, import_root=import_root))
    written = tree.get("predicate_names", {})
    imported_prefixes = tuple(record["file"].rsplit(".", 1)[-1].capitalize() + "_"
                              for record in tree["imported_predicates"])
    names = []
    for rule in tree["rule"]:
        name = rule["head"]["predicate_name"]
        if name == "@Make":  # `A := F(...)` makes A, its first argument
            made = rule["head"]["record"]["field_value"][0]["value"]["expression"]
            name = made["literal"]["the_predicate"]["predicate_name"]
        elif "body" not in rule or name.startswith("@") or name.endswith("_MultBodyAggAux"):
            continue
        # An imported file's predicates carry its prefix, whatever name they are written by.
        if imported_prefixes and name.startswith(imported_prefixes):
            continue
        name = written.get(name, name)
        if name not in names:
            names.append(name)
    return names


def table_text(relation):
    """A relation as an aligned table, its column names above its rows, rows sorted."""
    rows = [relation.columns] + [[value_text(value) for value in row]
                                 for row in relation.order("ALL").fetchall()]
    widths = [max(len(row[column]) for row in rows) for column in range(len(rows[0]))]
    lines = ("  ".join(cell.ljust(width) for cell, width in zip(row, widths)) for row in rows)
    return "\n".join(("  " + line).rstrip() for line in lines)


def value_text(value):
    """A value as the language writes it, strings without their quotes."""
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    if isinstance(value, list):
        return "[" + ", ".join(value_text(item) for item in value) + "]"
    if isinstance(value, dict):
        return "{" + ", ".join(f"{key}: {value_text(item)}" for key, item in value.items()) + "}"
    return str(value)


def show_program(path, show_sql):
    source = path.read_text(encoding="utf-8")
    import_root = [str(path.parent)]
    predicates = derived_predicates(source, import_root)
    print(f"== {path}")
    connection = connect()
    try:
        for predicate in predicates:
            steps = _quorvel.plan(source, predicate, import_root=import_root)
            print(predicate)
            print(table_text(run_plan(connection, steps)))
    finally:
        connection.close()
    for predicate in predicates:
        if predicate in show_sql:
            print(f"-- The SQL of {predicate}:")
            print(_quorvel.compile(source, predicate, import_root=import_root))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sql", action="append", default=[], metavar="PREDICATE",
                        help="also show the SQL of this predicate")
    parser.add_argument("programs", nargs="+", type=Path)
    args = parser.parse_args(argv)
    try:
        for path in args.programs:
            show_program(path, set(args.sql))
    except (ValueError, duckdb.Error) as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
