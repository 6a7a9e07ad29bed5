"""The 22 TPC-H queries, our Quorvel translation beside the standard SQL, on DuckDB, SQLite and
PostgreSQL: rows compared and both timed side by side in one run.

    PYTHONPATH=build/dev/python:python .venv/bin/python bench/tpch_bench.py
        [--engines duckdb:1 sqlite:0.1 psql:0.1] [--queries q04 q21] [--repeat 3]
        [--timeout 120] [--data /tmp/quorvel-tpch] [--explain]

Each ENGINE:SCALE loads tpchgen-cli's data at that scale factor (generated once into --data and
kept there, as are the DuckDB and SQLite databases; PostgreSQL is a private server on a Unix
socket, loaded on every run). "ours" is plan + run: `quorvel.plan` of the query's predicate and
every step of the plan on the engine; "standard" runs the standard SQL. Each is run --repeat
times, alternating, and the best time counts, so that a change of load falls on both alike; the
load average is printed before and after. The ratio is ours / standard. A run over --timeout
seconds is stopped and shown as ">T". --explain prints both plans of every query, to read a
faster form against the engine's own plan, not only the clock.
"""

import argparse
import os
import sqlite3
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "bench" / "tpch"))
sys.path.insert(0, str(ROOT / "tests" / "python"))

import bench_engines  # noqa: E402
import quorvel  # noqa: E402
import tpch  # noqa: E402
from bench_engines import Timeout  # noqa: E402


class DuckDbEngine(bench_engines.DuckDb):
    """The database of `scale` kept in --data, loaded the first time."""

    def __init__(self, data, scale):
        import duckdb

        path = Path(data) / f"sf{scale}.duckdb"
        fresh = not path.exists()
        connection = duckdb.connect(str(path))
        if fresh:
            tpch.load_duckdb(connection, tpch.generate(scale, Path(data) / f"sf{scale}"))
        super().__init__(connection)


class SqliteEngine(bench_engines.Sqlite):
    """The database of `scale` kept in --data, loaded the first time."""

    def __init__(self, data, scale):
        import sqlite_functions

        path = Path(data) / f"sf{scale}.sqlite"
        if not path.exists():
            partial = path.with_suffix(".partial")
            partial.unlink(missing_ok=True)
            connection = sqlite3.connect(partial)
            tpch.load_sqlite(connection, tpch.generate(scale, Path(data) / f"sf{scale}"))
            connection.close()
            partial.rename(path)
        super().__init__(sqlite_functions.connect(str(path)))


class PostgresEngine(bench_engines.Postgres):
    """A private server of its own, loaded with `scale` on every run."""

    def __init__(self, data, scale):
        from engines import PostgresServer

        self.server = PostgresServer()
        super().__init__(self.server)
        tpch.load_postgres(self.connection, tpch.generate(scale, Path(data) / f"sf{scale}"))

    def close(self):
        super().close()
        self.server.stop()


ENGINES = {"duckdb": DuckDbEngine, "sqlite": SqliteEngine, "psql": PostgresEngine}


def ours(engine, query, suite=tpch):
    steps = quorvel.plan(suite.program(query), suite.predicate(query), engine=engine.name)
    return suite.run_plan(steps, engine.script, engine.fetch)


def standard(engine, query, suite=tpch):
    return engine.fetch(suite.standard_sql(query, engine.name))


def timed(engine, timeout, work):
    start = time.perf_counter()
    try:
        rows = engine.guarded(timeout, work)
    except Timeout:
        return None, None
    return time.perf_counter() - start, rows


def load_average():
    return " ".join(f"{value:.2f}" for value in os.getloadavg())


def show(seconds, timeout):
    return f">{timeout:g}" if seconds is None else f"{seconds:.3f}"


def main(suite=tpch, description=__doc__):
    """Runs `suite` (a module with QUERIES, program, predicate, standard_sql, run_plan,
    same_rows) side by side; the analytics bench runs its own queries through this."""
    parser = argparse.ArgumentParser(description=description.splitlines()[0])
    parser.add_argument("--engines", nargs="+", default=["duckdb:1", "sqlite:0.1", "psql:0.1"])
    parser.add_argument("--queries", nargs="+", default=suite.QUERIES)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--data", default="/tmp/quorvel-tpch")
    parser.add_argument("--explain", action="store_true")
    arguments = parser.parse_args()
    Path(arguments.data).mkdir(parents=True, exist_ok=True)

    print(f"load average before: {load_average()}  ({os.cpu_count()} cores)")
    print(f"{'query':6} {'engine':7} {'scale':>5} {'rows':>6} {'same':5} "
          f"{'standard s':>10} {'ours s':>10} {'ratio':>7}")
    worst = {}
    for spec in arguments.engines:
        name, _, scale = spec.partition(":")
        engine = ENGINES[name](arguments.data, scale or "0.1")
        try:
            for query in arguments.queries:
                best_standard = best_ours = float("inf")
                standard_rows = our_rows = None
                timed_out = [False, False]
                for _ in range(arguments.repeat):
                    if not timed_out[0]:
                        seconds, rows = timed(engine, arguments.timeout,
                                              lambda: standard(engine, query, suite))
                        timed_out[0] = seconds is None
                        if rows is not None:
                            standard_rows, best_standard = rows, min(best_standard, seconds)
                    if not timed_out[1]:
                        seconds, rows = timed(engine, arguments.timeout,
                                              lambda: ours(engine, query, suite))
                        timed_out[1] = seconds is None
                        if rows is not None:
                            our_rows, best_ours = rows, min(best_ours, seconds)
                same = ("?" if standard_rows is None or our_rows is None
                        else "yes" if suite.same_rows(our_rows, standard_rows) else "NO")
                s = None if timed_out[0] else best_standard
                o = None if timed_out[1] else best_ours
                ratio = (f"{o / s:.2f}" if s and o is not None
                         else ">" + f"{arguments.timeout / s:.0f}" if s else "?")
                rows = len(standard_rows) if standard_rows is not None else "?"
                print(f"{query:6} {name:7} {scale:>5} {rows:>6} {same:5} "
                      f"{show(s, arguments.timeout):>10} {show(o, arguments.timeout):>10} "
                      f"{ratio:>7}", flush=True)
                worst[(query, name)] = ratio
                if arguments.explain:
                    steps = quorvel.plan(suite.program(query), suite.predicate(query),
                                         engine=name)
                    for step in steps[:-1]:
                        if step["kind"] != "loop":
                            engine.script(step["sql"])
                    print("-- standard plan\n" + engine.explain(suite.standard_sql(query, name)))
                    print("-- our plan\n" + engine.explain(steps[-1]["sql"]))
        finally:
            if hasattr(engine, "close"):
                engine.close()
    print(f"load average after: {load_average()}")


if __name__ == "__main__":
    main()
