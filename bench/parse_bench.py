"""Parse throughput: generated programs of growing size through `_quorvel.parse`.

Reports MB/s of source, the ratio of parse time to `json.loads` of the parse's own result, and the
growth of parse time from 10k to 100k rules (linear growth gives a ratio near 10).

Both are timed with the garbage collector off, as `timeit` does: `json.loads` makes millions of
objects, and with the collector on its passes would dominate that time and flatter the ratio.

    .venv/bin/python bench/parse_bench.py [--sizes 1000 10000 100000] [--repeat 3]
"""

import argparse
import gc
import json
import os
import random
import time

import _quorvel

SHAPES = [
    lambda i, r: f'Fact{i % 50}({r.randint(0, 999)}, "name{i}", {r.random():.4f});',
    lambda i, r: f"Join{i}(a, c) :- Edge{i % 7}(a, b), Edge{i % 5}(b, c), a != c;",
    lambda i, r: f"Lonely{i}(x) :- Node{i % 9}(x), ~Edge{i % 3}(x, y);",
    lambda i, r: f"Total{i}(k, total? += v) distinct :- Sale{i % 4}(key: k, value: v), v > {i % 10};",
    lambda i, r: f"Either{i}(x) :- (Left{i % 6}(x) | Right{i % 6}(x)), x > 0;",
    lambda i, r: f'Shape{i}(x, y: x * 2 + 1, z: "s" ++ ToString(x)) :- Base{i % 8}(x);',
]


def program(rules, seed=7):
    r = random.Random(seed)
    return "\n".join(SHAPES[i % len(SHAPES)](i, r) for i in range(rules)) + "\n"


def best_of(repeat, function):
    best = float("inf")
    for _ in range(repeat):
        result = None  # the previous result is freed before the clock starts
        gc.collect()
        gc.disable()
        try:
            start = time.perf_counter()
            result = function()
            best = min(best, time.perf_counter() - start)
        finally:
            gc.enable()
    return best, result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", type=int, nargs="+", default=[1000, 10000, 100000])
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    print(f"cores: {os.cpu_count()}")
    print(f"{'rules':>8} {'source MB':>10} {'parse s':>9} {'MB/s':>7} {'json.loads s':>13} {'ratio':>6}")
    times = {}
    for size in args.sizes:
        source = program(size)
        parse_time, text = best_of(args.repeat, lambda: _quorvel.parse(source))
        loads_time, _ = best_of(args.repeat, lambda: json.loads(text))
        megabytes = len(source.encode()) / 1e6
        times[size] = parse_time
        print(f"{size:>8} {megabytes:>10.2f} {parse_time:>9.3f} {megabytes / parse_time:>7.1f} "
              f"{loads_time:>13.3f} {parse_time / loads_time:>6.2f}")
    if 10000 in times and 100000 in times:
        print(f"growth 10k -> 100k: {times[100000] / times[10000]:.1f}x")


if __name__ == "__main__":
    main()
