#!/usr/bin/env python3
"""Runs the differential test on as many generated programs as asked: each program's predicates
on DuckDB, SQLite and PostgreSQL, which must agree, with every stated text read back unchanged.
Prints each program that fails with what went wrong, then a count.

    PYTHONPATH=build/dev/python:python .venv/bin/python scripts/differential.py --seeds 5000
"""

import argparse
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "python"))

import differential  # noqa: E402
import program_generator  # noqa: E402
from engines import PostgresServer  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seeds", type=int, default=1000, help="how many programs")
    parser.add_argument("--first", type=int, default=0, help="the first seed")
    parser.add_argument("--size", type=int, default=6, help="derived predicates a program")
    parser.add_argument("--records", action="store_true",
                        help="draw also from the templates whose rows the generator works out "
                        "(record patterns, exponents, functor arguments, grouping, imports)")
    arguments = parser.parse_args()

    server = PostgresServer()
    failed = 0
    start = time.monotonic()
    try:
        for seed in range(arguments.first, arguments.first + arguments.seeds):
            program = program_generator.generate(seed, arguments.size, arguments.records)
            found = differential.disagreements(program, server)
            if found:
                failed += 1
                print(f"--- seed {seed}\n{program.text}", flush=True)
                for line in found:
                    print(f"  {line}", flush=True)
    finally:
        server.stop()
    print(f"{arguments.seeds} programs, {failed} failed, {time.monotonic() - start:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
