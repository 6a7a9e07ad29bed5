#!/usr/bin/env python3
"""Runs the differential test on as many generated programs as asked: each program's predicates
on DuckDB, SQLite and PostgreSQL (and Spark, for databricks, with --spark), which must agree,
with every stated text read back unchanged. Prints each program that fails with what went wrong,
then a count.

    PYTHONPATH=build/dev/python:python .venv/bin/python scripts/differential.py --seeds 5000
    PYTHONPATH=build/dev/python:python .venv/bin/python scripts/differential.py --seeds 300 --spark
"""

import argparse
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "python"))

import differential  # noqa: E402
import program_generator  # noqa: E402
from engines import PostgresServer, SparkEngine  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seeds", type=int, default=1000, help="how many programs")
    parser.add_argument("--first", type=int, default=0, help="the first seed")
    parser.add_argument("--size", type=int, default=6, help="derived predicates a program")
    parser.add_argument("--records", action="store_true",
                        help="draw also from the templates whose rows the generator works out "
                        "(record patterns, exponents, functor arguments, grouping, imports)")
    parser.add_argument("--corners", type=int, default=2,
                        help="predicates a program of the corner templates")
    parser.add_argument("--shapes", type=int, default=0,
                        help="predicates a program of the shapes that broke an engine, the "
                        "inliner or the assertion stage before (records of records, null-only "
                        "groups, empty lists, many texts, assertions, columns of only nulls, "
                        "tables of their own)")
    parser.add_argument("--values", type=int, default=0,
                        help="predicates a program of the value shapes that must have one form "
                        "on every engine (records in several field orders, 3 and 3.0 beside "
                        "texts, empty lists deep in records and lists, columns of only nulls or "
                        "empty lists, the least and greatest record or list)")
    parser.add_argument("--aggregates", type=int, default=0,
                        help="predicates a program of the aggregate shapes (Max, Min, Sum, Count, "
                        "List, Set, Array, ArgMax, ArgMin over numbers, texts, records and lists, "
                        "their values read back plain, from a record or from a list) and of "
                        "distinct heads with a rest")
    parser.add_argument("--only-settled", action="store_true",
                        help="leave out the aggregate shapes PostgreSQL is known to get wrong "
                        "still (a list that ArgMax or ArgMin picks, a list in a list)")
    parser.add_argument("--engines", default=",".join(differential.ENGINES),
                        help="the engines compared, joined by commas")
    parser.add_argument("--spark", action="store_true", help="run databricks SQL on Spark too")
    arguments = parser.parse_args()

    server = PostgresServer()
    spark = SparkEngine() if arguments.spark else None
    failed = 0
    start = time.monotonic()
    try:
        for seed in range(arguments.first, arguments.first + arguments.seeds):
            program = program_generator.generate(seed, arguments.size, arguments.records,
                                                 many_facts=True, corners=arguments.corners,
                                                 shapes=arguments.shapes,
                                                 values=arguments.values,
                                                 aggregates=arguments.aggregates,
                                                 only_settled=arguments.only_settled)
            if spark is not None:
                spark.reset()
            found = differential.disagreements(program, server, spark,
                                               arguments.engines.split(","))
            if found:
                failed += 1
                print(f"--- seed {seed}\n{program.text}", flush=True)
                for line in found:
                    print(f"  {line}", flush=True)
    finally:
        server.stop()
        if spark is not None:
            spark.stop()
    print(f"{arguments.seeds} programs, {failed} failed, {time.monotonic() - start:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
