#!/usr/bin/env python3
"""Writes data/functions/no_form.tsv: the generic functions (data/functions/bulk.csv, BigQuery's
names) that DuckDB, SQLite or PostgreSQL has no function of that name for, one "engine<TAB>name"
line each. A call of one of them is refused at compile time on that engine instead of being
written as SQL the engine refuses. Functions that the base or the engine's own table writes in a
form of their own are left out: that form is the engine's.

The engines are asked for their function names: DuckDB's duckdb_functions(), the function list of
the sqlite3 module's SQLite, and PostgreSQL's pg_proc (a throwaway server, as the tests start).

    .venv/bin/python scripts/function_forms.py
"""

import pathlib
import sqlite3
import sys

import duckdb

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "python"))

from engines import PostgresServer  # noqa: E402

ENGINES = ["duckdb", "sqlite", "psql"]
# Calls that are the engine's grammar rather than functions of its catalog.
GRAMMAR = {"duckdb": {"coalesce"}, "sqlite": set(),
           "psql": {"coalesce", "nullif", "greatest", "least"}}
# Written by the translator itself, whatever the tables say.
TRANSLATOR_FORMS = {"If"}


def camel_case(name):
    return "".join(piece[:1].upper() + piece[1:] for piece in name.replace(".", "_").split("_")
                   if piece)


def table_names(path):
    return {line.split("\t", 1)[0] for line in path.read_text(encoding="utf-8").splitlines()
            if line}


def function_names(engine):
    if engine == "duckdb":
        rows = duckdb.connect().execute("SELECT function_name FROM duckdb_functions()").fetchall()
    elif engine == "sqlite":
        rows = sqlite3.connect(":memory:").execute("SELECT name FROM pragma_function_list").fetchall()
    else:
        server = PostgresServer()
        try:
            rows = server.run("SELECT proname FROM pg_proc")
        finally:
            server.stop()
    return {name.lower() for (name,) in rows}


def main():
    functions = ROOT / "data" / "functions"
    bulk = [line.split(",", 1) for line in (functions / "bulk.csv").read_text().splitlines()
            if "," in line]
    base = table_names(functions / "base.tsv")
    lines = []
    for engine in ENGINES:
        own = base | table_names(functions / f"{engine}.tsv")
        names = function_names(engine) | GRAMMAR[engine]
        for name, sql_name in bulk:
            key = camel_case(name)
            if key in own or key in TRANSLATOR_FORMS:
                continue
            if ("." in sql_name or sql_name.lower() not in names):
                lines.append(f"{engine}\t{key}")
    # Lines for functions of the base table, or that the bulk table lacks, are written by hand;
    # they stay until the engine's own table gives a form.
    keys = {camel_case(name) for name, _ in bulk}
    path = functions / "no_form.tsv"
    if path.exists():
        for line in path.read_text().splitlines():
            engine, name = line.split("\t", 1)
            # A form of the engine's own table replaces a refusal.
            if name in table_names(functions / f"{engine}.tsv"):
                continue
            if name in base or name not in keys:
                lines.append(line)
    (functions / "no_form.tsv").write_text("".join(line + "\n" for line in sorted(set(lines))))


if __name__ == "__main__":
    main()
