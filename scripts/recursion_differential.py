#!/usr/bin/env python3
"""Runs generated recursive programs three ways on DuckDB, SQLite and PostgreSQL: the plan
through a runner, compile's script, and the rows worked out in Python by numbered steps. Prints
each program that fails with what went wrong, then a count.

    PYTHONPATH=build/dev/python:python .venv/bin/python scripts/recursion_differential.py \
        --seeds 500
"""

import argparse
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "python"))

import recursion_generator  # noqa: E402
from engines import PostgresServer  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seeds", type=int, default=200, help="how many programs")
    parser.add_argument("--first", type=int, default=0, help="the first seed")
    parser.add_argument("--deep", type=float, default=0.15,
                        help="the chance that depths 21, 22 and 24 are drawn from (1: always)")
    parser.add_argument("--engines", default=",".join(recursion_generator.ENGINES),
                        help="the engines compared, joined by commas")
    arguments = parser.parse_args()
    engines = arguments.engines.split(",")
    server = PostgresServer() if "psql" in engines else None
    failed = 0
    start = time.monotonic()
    try:
        for seed in range(arguments.first, arguments.first + arguments.seeds):
            program = recursion_generator.generate(seed, arguments.deep)
            found = recursion_generator.disagreements(program, server, engines)
            if found:
                failed += 1
                print(f"--- seed {seed} (depth {program.depth})\n{program.text}", flush=True)
                for line in found:
                    print(f"  {line}", flush=True)
    finally:
        if server is not None:
            server.stop()
    print(f"{arguments.seeds} programs, {failed} failed, {time.monotonic() - start:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
