"""Imported files of growing size: every predicate of an imported file is renamed with the file's
prefix, and every import resolved, so the time should grow linearly with the file.

    .venv/bin/python bench/import_bench.py [--sizes 1000 10000 100000] [--repeat 3]
"""

import argparse
import pathlib
import tempfile
import time

import _quorvel


def library(size):
    # A chain of predicates, each defined by one rule that calls the next.
    return "".join(f"P{i}(x) :- P{i + 1}(x), x > {i % 10};\n" for i in range(size)) + f"P{size}(1);\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", type=int, nargs="+", default=[1000, 10000, 100000])
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    print(f"{'predicates':>10} {'parse s':>9}")
    times = {}
    with tempfile.TemporaryDirectory() as root:
        for size in args.sizes:
            (pathlib.Path(root) / "big.p").write_text(library(size), encoding="utf-8")
            source = "import big.P0;\nQ(x) :- P0(x);"
            best = float("inf")
            for _ in range(args.repeat):
                start = time.perf_counter()
                _quorvel.parse(source, import_root=[root])
                best = min(best, time.perf_counter() - start)
            times[size] = best
            print(f"{size:>10} {best:>9.3f}")
    if 10000 in times and 100000 in times:
        print(f"growth 10k -> 100k: {times[100000] / times[10000]:.1f}x")


if __name__ == "__main__":
    main()
