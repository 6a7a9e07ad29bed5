"""Compiling programs of growing size: `compile_all` builds the program once (library rules, type
inference) and writes every predicate from it, so the time per predicate should stay flat.

    .venv/bin/python bench/compile_bench.py [--sizes 100 1000 5000] [--engine duckdb] [--repeat 3]
"""

import argparse
import time

import _quorvel


def program(size):
    # Facts, joins through two tables, a union and an aggregation per group of predicates.
    lines = ["E(1, 2); E(2, 3); E(3, 4);"]
    for i in range(size):
        lines.append(f"A{i}(x, z) :- E(x, y), E(y, z), x > {i % 7};")
        lines.append(f"B{i}(x) :- A{i}(x, _); B{i}(x) :- E(_, x), x < {i % 5};")
        lines.append(f"C{i}(x, n? += 1) distinct :- B{i}(x);")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", type=int, nargs="+", default=[100, 1000, 5000])
    parser.add_argument("--engine", default="duckdb")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    print(f"{'groups':>8} {'predicates':>10} {'compile_all s':>14} {'ms/predicate':>13}")
    for size in args.sizes:
        source = program(size)
        best = float("inf")
        count = 0
        for _ in range(args.repeat):
            start = time.perf_counter()
            count = len(_quorvel.compile_all(source, engine=args.engine))
            best = min(best, time.perf_counter() - start)
        print(f"{size:>8} {count:>10} {best:>14.3f} {1000 * best / count:>13.3f}")


if __name__ == "__main__":
    main()
