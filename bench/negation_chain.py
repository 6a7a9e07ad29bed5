"""The chain of negations of tests/python/test_scale.py: S{i}(a:) :- S{i-1}(a:), ~Bad(a: a + {i}),
Bad inlined, so that each negation's body reads no table. Wall seconds of the plan's compile and of
its run, on a fresh connection, per engine and length.

    PYTHONPATH=build/dev/python:python .venv/bin/python bench/negation_chain.py \
        [--n 200 400 800] [--engine duckdb sqlite psql] [--explain 50]

--explain N prints DuckDB's EXPLAIN of the chain's query at N steps instead.
"""

import argparse
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "python"))

import _quorvel  # noqa: E402
import engines  # noqa: E402


def chain(n):
    return ("E(a: 1); E(a: 2); Bad(a: -5); S0(a:) :- E(a:);" +
            "".join(f"S{i}(a:) :- S{i - 1}(a:), ~Bad(a: a + {i});" for i in range(1, n + 1)))


def explain(n):
    import duckdb

    plan = _quorvel.plan(chain(n), f"S{n}", engine="duckdb")
    connection = duckdb.connect()
    for step in plan[:-1]:
        connection.execute(step["sql"])
    for row in connection.execute("EXPLAIN " + plan[-1]["sql"]).fetchall():
        print(row[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--n", type=int, nargs="*", default=[200, 400, 800])
    parser.add_argument("--engine", nargs="*", default=["duckdb", "sqlite", "psql"])
    parser.add_argument("--explain", type=int)
    arguments = parser.parse_args()
    if arguments.explain:
        explain(arguments.explain)
        return
    postgres = engines.PostgresServer() if "psql" in arguments.engine else None
    try:
        for engine in arguments.engine:
            for n in arguments.n:
                started = time.perf_counter()
                plan = _quorvel.plan(chain(n), f"S{n}", engine=engine)
                compiled = time.perf_counter()
                rows = engines.plan_rows(engine, plan, postgres)
                done = time.perf_counter()
                assert sorted(rows) == [(1,), (2,)], rows
                print(f"{engine:7} {n:5}  compile {compiled - started:7.2f} s  "
                      f"run {done - compiled:7.2f} s", flush=True)
    finally:
        if postgres:
            postgres.stop()


if __name__ == "__main__":
    main()
