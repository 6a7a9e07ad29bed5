"""The forms of a table of constant rows (a predicate's facts), side by side on each engine: how
long the engine takes to read and store the table, `CREATE TABLE t AS <form>` on a fresh
database, best of --repeat. The cells are written as the compiler writes them for that engine.

    .venv/bin/python bench/fact_forms.py [--rows 1000 10000 50000] [--engine duckdb sqlite psql]
        [--shape pairs mixed] [--repeat 3]

Shapes: `pairs`, two texts a row (an ontology's memberships: 'Person123', 'University4');
`mixed`, an integer, a text with a quote, a fraction and a null a row.

Forms:
- values: `SELECT * FROM (VALUES (..), (..)) AS t(c0, c1)` (SQLite names its columns column1..).
- columns (DuckDB): one list literal a column, unnested side by side:
  `SELECT unnest([..]) AS c0, unnest([..]) AS c1`.
- chunks (DuckDB, past 10,000 rows): the columns form for each 10,000 rows, in a UNION ALL.
- structs (DuckDB): one list of struct literals, unnested into columns:
  `SELECT unnest([{'c0': .., 'c1': ..}, ..], recursive := true)`.
- columns (PostgreSQL): `SELECT * FROM unnest(ARRAY[..], ARRAY[..]) AS t(c0, c1)`.
- json (SQLite): one JSON text of rows read by json_each, each cell by `->>`.
- union (SQLite): the compound SELECT the form replaces, up to its 500 terms only.

Figures: seconds, best of 3, on 8 cores shared with other builds and test runs (load average
12-16, so rough); DuckDB 2.0.1 with 4 threads, SQLite 3.40.1, PostgreSQL 15:

    engine    rows   shape   values  columns structs json
    duckdb    1000   pairs   0.050   0.013   0.037
    duckdb   10000   pairs   0.248   0.130   0.411
    duckdb   21489   pairs   0.515   0.304   0.772
    duckdb   50000   pairs   1.216   0.767   2.201
    duckdb    1000   mixed   0.034   0.022   0.058
    duckdb   10000   mixed   0.440   0.327   0.680
    duckdb   21489   mixed   0.685   0.450   1.175
    duckdb   50000   mixed   2.068   1.381   3.014
    sqlite    1000   pairs   0.0012                  0.0009
    sqlite   10000   pairs   0.0105                  0.0085
    sqlite   50000   pairs   0.0675                  0.0418
    sqlite    1000   mixed   0.0015                  0.0015
    sqlite   10000   mixed   0.0137                  0.0149
    sqlite   50000   mixed   0.0895                  0.0758
    psql      1000   pairs   0.0044  0.0045
    psql     10000   pairs   0.0289  0.0274
    psql     50000   pairs   0.1427  0.1366
    psql      1000   mixed   0.0089  0.0085
    psql     10000   mixed   0.0654  0.0658
    psql     50000   mixed   0.3474  0.3019

Chunks against one list a column, DuckDB, two texts a row (load average 40): 100,000 rows 1.27-1.49
s against 1.44 s, 300,000 rows 3.5 s against 5.7 s: no gain at the sizes programs have that the
noise would not hide, so a table is one list a column whatever its size.

The university of bench/scale_programs.py at 250,000 facts (11.9 MB of source), DuckDB run
seconds of the plan before and after its fact tables were written one list a column (one run
each, load average 38-43; the rows agree with the anchor's both times): Member 5.05 -> 2.30,
Person 8.23 -> 5.09, SubOrganizationOf 0.69 -> 0.47.

So DuckDB is written one list a column (1.5-4x faster than VALUES; the list of structs is the
slowest); SQLite and PostgreSQL keep VALUES: their other forms are within the noise at the sizes
programs have (SQLite's JSON text gains 10-40% of very little, and would read truth values and
fractions by JSON's rules rather than SQL's).
"""

import argparse
import os
import sqlite3
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "python"))


def cells(shape, rows, engine):
    """The rows' cells as SQL literals for `engine`, one list a row."""
    out = []
    for i in range(rows):
        if shape == "pairs":
            out.append([f"'Person{i}'", f"'University{i % 97}'"])
        else:
            fraction = f"{i}.5E0" if engine == "duckdb" else (
                f"CAST({i}.5 AS double precision)" if engine == "psql" else f"{i}.5")
            out.append([str(i), f"'t{i}''x'", fraction, "null"])
    return out


def json_cell(cell):
    if cell.startswith("'"):
        text = cell[1:-1].replace("''", "'")
        return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'
    return cell


def forms(engine, rows):
    width = len(rows[0])
    names = [f"c{i}" for i in range(width)]
    body = ",\n  ".join("(" + ", ".join(row) + ")" for row in rows)
    if engine == "sqlite":
        renamed = ", ".join(f"column{i + 1} AS {n}" for i, n in enumerate(names))
        yield "values", f"SELECT {renamed} FROM (VALUES\n  {body}\n) AS t"
        text = "[" + ",".join("[" + ",".join(json_cell(c) for c in row) + "]" for row in rows) + "]"
        picks = ", ".join(f"value ->> {i} AS {n}" for i, n in enumerate(names))
        yield "json", f"SELECT {picks} FROM json_each('{text.replace(chr(39), chr(39) * 2)}')"
        if len(rows) <= 500:
            yield "union", "\nUNION ALL\n".join(
                "SELECT " + ", ".join(f"{c} AS {n}" for c, n in zip(row, names)) for row in rows)
        return
    yield "values", f"SELECT * FROM (VALUES\n  {body}\n) AS t({', '.join(names)})"
    columns = [[row[i] for row in rows] for i in range(width)]
    if engine == "duckdb":
        yield "columns", "SELECT " + ", ".join(
            f"unnest([{', '.join(column)}]) AS {n}" for column, n in zip(columns, names))
        if len(rows) > 10000:
            yield "chunks", "\nUNION ALL\n".join(
                "SELECT " + ", ".join(
                    f"unnest([{', '.join(column[at:at + 10000])}]) AS {n}"
                    for column, n in zip(columns, names))
                for at in range(0, len(rows), 10000))
        structs = ",\n  ".join(
            "{" + ", ".join(f"'{n}': {c}" for n, c in zip(names, row)) + "}" for row in rows)
        yield "structs", f"SELECT unnest([\n  {structs}\n], recursive := true)"
    elif engine == "psql":
        arrays = ", ".join(f"ARRAY[{', '.join(column)}]" for column in columns)
        yield "columns", f"SELECT * FROM unnest({arrays}) AS t({', '.join(names)})"


def timer(engine, postgres):
    if engine == "duckdb":
        import duckdb

        def run(sql):
            connection = duckdb.connect()
            connection.execute("SET threads=4")
            start = time.perf_counter()
            connection.execute("CREATE TABLE t AS " + sql)
            elapsed = time.perf_counter() - start
            count = connection.execute("SELECT count(*) FROM t").fetchone()[0]
            connection.close()
            return elapsed, count
    elif engine == "sqlite":
        def run(sql):
            connection = sqlite3.connect(":memory:")
            start = time.perf_counter()
            connection.execute("CREATE TABLE t AS " + sql)
            elapsed = time.perf_counter() - start
            count = connection.execute("SELECT count(*) FROM t").fetchone()[0]
            connection.close()
            return elapsed, count
    else:
        def run(sql):
            with postgres.connect() as connection:
                connection.execute("DROP TABLE IF EXISTS t")
                start = time.perf_counter()
                connection.execute("CREATE TABLE t AS " + sql)
                elapsed = time.perf_counter() - start
                count = connection.execute("SELECT count(*) FROM t").fetchone()[0]
            return elapsed, count
    return run


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", type=int, nargs="+", default=[1000, 10000, 50000])
    parser.add_argument("--engine", nargs="+", default=["duckdb", "sqlite", "psql"])
    parser.add_argument("--shape", nargs="+", default=["pairs", "mixed"])
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    postgres = None
    if "psql" in args.engine:
        from engines import PostgresServer

        postgres = PostgresServer()
    try:
        for engine in args.engine:
            run = timer(engine, postgres)
            print(f"{engine} (load average {' '.join(f'{x:.1f}' for x in os.getloadavg())})")
            for shape in args.shape:
                for size in args.rows:
                    rows = cells(shape, size, engine)
                    line = []
                    for name, sql in forms(engine, rows):
                        best = None
                        for _ in range(args.repeat):
                            elapsed, count = run(sql)
                            if count != size:
                                raise SystemExit(f"{engine} {name}: {count} rows of {size}")
                            best = elapsed if best is None else min(best, elapsed)
                        line.append(f"{name} {best:.4f}")
                    print(f"  {size:>6} {shape:<6} " + "  ".join(line), flush=True)
    finally:
        if postgres is not None:
            postgres.stop()


if __name__ == "__main__":
    main()
