"""Small analytics shapes beyond TPC-H, our SQL beside hand-written SQL on DuckDB, SQLite and
PostgreSQL: rows compared and both timed side by side in one run.

    PYTHONPATH=build/dev/python:python .venv/bin/python bench/shapes_bench.py
        [--engines duckdb sqlite psql] [--shapes in_list ...] [--rows 200000] [--repeat 7]
        [--explain]

The tables are made here from a fixed seed: `fact(a, b, v)` with --rows rows over a few
thousand keys, `other(a, b, w)` a quarter of that. SQLite and PostgreSQL get an index on the
keys, as a user would make. "ours" is plan + run of the shape's predicate, "hand" runs the SQL a
user would write; each --repeat times, alternating, the best counts. The ratio is ours / hand.
"""

import argparse
import os
import random
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "bench" / "tpch"))
sys.path.insert(0, str(ROOT / "tests" / "python"))

import quorvel  # noqa: E402
import tpch  # noqa: E402

KEYS = 5000
LISTED = sorted(random.Random(7).sample(range(KEYS), 1000))

# Each shape: its program (predicate Q) and the SQL a user would write for it.
SHAPES = {
    # A semi-join on two keys: the rows of fact whose (a, b) some heavy row of other has.
    "semi_join_two_keys": (
        """
        Known(a:, b:) distinct :- other(a:, b:, w:), w > 500;
        Q(a:, b:, v:) :- fact(a:, b:, v:), Known(a:, b:);
        """,
        """
        SELECT a, b, v FROM fact
        WHERE EXISTS (SELECT 1 FROM other
                      WHERE other.a = fact.a AND other.b = fact.b AND other.w > 500)
        """),
    # An anti-join against an aggregate: the rows of fact whose key's total in other is small.
    "anti_join_aggregate": (
        """
        Total(a:) += w :- other(a:, w:);
        Heavy(a:) distinct :- Total(a:) > 6000;
        Q(a:, b:, v:) :- fact(a:, b:, v:), ~Heavy(a:);
        """,
        """
        SELECT a, b, v FROM fact
        WHERE NOT EXISTS (SELECT 1 FROM (SELECT a FROM other GROUP BY a HAVING SUM(w) > 6000) h
                          WHERE h.a = fact.a)
        """),
    # Membership in a list of 1,000 literals.
    "in_list_1000": (
        f"Q(a:, b:, v:) :- fact(a:, b:, v:), a in [{', '.join(map(str, LISTED))}];",
        f"SELECT a, b, v FROM fact WHERE a IN ({', '.join(map(str, LISTED))})"),
    # Membership in a list of literals, a step after another, the output reading the element: the
    # list joined (DuckDB, PostgreSQL), or an IN list with the element read as the literal the
    # value equals (SQLite), beside two IN lists.
    "in_list_read": (
        """
        Kept(a:, b:) :- fact(a:, b:), b in [1, 2, 3, 5, 7, 11, 13, 17];
        Q(a:, b:) :- Kept(a:, b:), b in [2, 3, 5, 7, 19];
        """,
        """
        SELECT a, b FROM fact
        WHERE b IN (1, 2, 3, 5, 7, 11, 13, 17) AND b IN (2, 3, 5, 7, 19)
        """),
    # A correlated Max per group: the rows of fact that hold their key's largest v.
    "max_per_group": (
        """
        Largest(a:) Max= v :- fact(a:, v:);
        Q(a:, b:, v:) :- fact(a:, b:, v:), v == Largest(a:);
        """,
        """
        SELECT a, b, v FROM fact AS f
        WHERE v = (SELECT MAX(v) FROM fact AS g WHERE g.a = f.a)
        """),
    # A negation of a distinct predicate whose body joins: the products of two keys of 1..200.
    "negation_of_a_join": (
        """
        Gen(x:) distinct :- i in Range(200), x == i + 1;
        Prod(x:) distinct :- Gen(x:), Gen(x: a), Gen(x: b), b != x, a != x, x == a * b;
        Q(x:) :- Gen(x:), ~Prod(x:);
        """,
        """
        WITH RECURSIVE s(value) AS (SELECT 0 UNION ALL SELECT value + 1 FROM s WHERE value < 199),
        gen AS (SELECT DISTINCT value + 1 AS x FROM s)
        SELECT x FROM gen WHERE x NOT IN (
          SELECT g.x FROM gen g, gen a, gen b WHERE b.x != g.x AND a.x != g.x AND g.x = a.x * b.x)
        """),
}


def rows_of(count, seed, width):
    generator = random.Random(seed)
    return [(generator.randrange(KEYS), generator.randrange(20), generator.randrange(width))
            for _ in range(count)]


class Loaded:
    """One engine with the two tables: `execute` runs a script, `fetch` a query's rows."""

    def __init__(self, engine, rows):
        self.server = None
        tables = {"fact": ("v", rows_of(rows, 1, 1000)), "other": ("w", rows_of(rows // 4, 2, 1000))}
        if engine == "duckdb":
            import duckdb

            self.connection = duckdb.connect()
            self.execute = self.connection.execute
            self.connection.execute("CREATE OR REPLACE MACRO SortList(l) AS list_sort(l)")
        elif engine == "sqlite":
            import sqlite_functions

            self.connection = sqlite_functions.connect()
            self.execute = self.connection.executescript
        else:
            from engines import PostgresServer

            self.server = PostgresServer()
            self.connection = self.server.connect()
            self.execute = self.connection.execute
        for name, (third, data) in tables.items():
            self.connection.execute(
                f"CREATE TABLE {name} (a INTEGER, b INTEGER, {third} INTEGER)")
            with tempfile.NamedTemporaryFile("w", suffix=".csv") as stream:
                stream.writelines(f"{x},{y},{z}\n" for x, y, z in data)
                stream.flush()
                if engine == "duckdb":
                    self.connection.execute(f"INSERT INTO {name} SELECT * FROM read_csv(?, "
                                            "header=false)", [stream.name])
                    continue
                if engine == "sqlite":
                    self.connection.executemany(f"INSERT INTO {name} VALUES (?, ?, ?)", data)
                else:
                    with self.connection.cursor().copy(
                            f"COPY {name} FROM STDIN WITH (FORMAT csv)") as copy:
                        copy.write(open(stream.name, "rb").read())
                self.connection.execute(f"CREATE INDEX {name}_a_b ON {name} (a, b)")
        if engine != "duckdb":
            self.connection.execute("ANALYZE")
        self.explain_prefix = {"duckdb": "EXPLAIN ", "sqlite": "EXPLAIN QUERY PLAN "}.get(
            engine, "EXPLAIN ")
        self.engine = engine

    def fetch(self, sql):
        return self.connection.execute(sql).fetchall()

    def explain(self, sql):
        rows = self.fetch(self.explain_prefix + sql)
        if self.engine == "duckdb":
            return "\n".join(row[1] for row in rows)
        if self.engine == "sqlite":
            return "\n".join(f"{row[0]:>3} {row[1]:>3} {row[3]}" for row in rows)
        return "\n".join(row[0] for row in rows)

    def close(self):
        self.connection.close()
        if self.server is not None:
            self.server.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--engines", nargs="+", default=["duckdb", "sqlite", "psql"])
    parser.add_argument("--shapes", nargs="+", default=list(SHAPES))
    parser.add_argument("--rows", type=int, default=200000)
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--explain", action="store_true")
    arguments = parser.parse_args()
    print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}  "
          f"({os.cpu_count()} cores)")
    print(f"{'shape':20} {'engine':7} {'rows':>7} {'same':5} {'hand s':>8} {'ours s':>8} "
          f"{'ratio':>6}")
    for engine in arguments.engines:
        loaded = Loaded(engine, arguments.rows)
        try:
            for shape in arguments.shapes:
                program, hand = SHAPES[shape]
                best = {"hand": float("inf"), "ours": float("inf")}
                rows = {}
                for _ in range(arguments.repeat):
                    for side in ("hand", "ours"):
                        start = time.perf_counter()
                        if side == "hand":
                            rows[side] = loaded.fetch(hand)
                        else:
                            steps = quorvel.plan(program, "Q", engine=engine)
                            rows[side] = tpch.run_plan(steps, loaded.execute, loaded.fetch)
                        best[side] = min(best[side], time.perf_counter() - start)
                same = "yes" if tpch.same_rows(rows["ours"], rows["hand"]) else "NO"
                print(f"{shape:20} {engine:7} {len(rows['hand']):>7} {same:5} "
                      f"{best['hand']:8.3f} {best['ours']:8.3f} "
                      f"{best['ours'] / best['hand']:6.2f}", flush=True)
                if arguments.explain:
                    print("-- hand plan\n" + loaded.explain(hand))
                    print("-- our plan\n" + loaded.explain(
                        quorvel.plan(program, "Q", engine=engine)[-1]["sql"]))
        finally:
            loaded.close()
    print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
