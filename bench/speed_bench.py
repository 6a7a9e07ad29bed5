"""Every speed figure as a ratio to a peer measured in the same run, so that the figures hold on any
machine: parse against `json.loads` of its own output (collector off), compile of a small program
against `sqlglot.transpile` of the equivalent SQL query, one predicate of a large program against
the per-predicate cost of `compile_all`, and `compile_all` per predicate across program sizes.

    .venv/bin/python bench/speed_bench.py [--parse-sizes 1000 10000 100000]
        [--compile-all-sizes 100 1000 10000 30000] [--repeat 3]

Times are process CPU times, which a machine shared with other work disturbs far less than the
clock on the wall; the compile figures and their peer are measured in alternating rounds, so that a
change of load falls on all of them alike. Peak memory of parse is measured in a fresh process per
size (the growth of its maximum resident set while parsing) and set against the size of the JSON
text the parse returns.
"""

import argparse
import gc
import json
import os
import subprocess
import sys
import time

import sqlglot

import _quorvel
from parse_bench import program as parse_program  # the mixed rule shapes of the parse benchmark


# A three-table join with a filter and an aggregation, in five rules (suffix `s` keeps the names of
# several copies apart), and the SQL query that computes the same rows.
def join_rules(s=""):
    return f"""Orders{s}(order_id: 1, customer_id: 1, product_id: 1, amount: 12.5);
Customers{s}(customer_id: 1, name: "Ada");
Products{s}(product_id: 1, category: "books");
BookSale{s}(customer_id:, amount:) :-
  Orders{s}(customer_id:, product_id:, amount:), Products{s}(product_id:, category: "books"),
  amount > 5;
Spent{s}(name:, total? += amount) distinct :-
  BookSale{s}(customer_id:, amount:), Customers{s}(customer_id:, name:);
"""


JOIN_QUERY = """
WITH orders AS (SELECT 1 AS order_id, 1 AS customer_id, 1 AS product_id, 12.5 AS amount),
customers AS (SELECT 1 AS customer_id, 'Ada' AS name),
products AS (SELECT 1 AS product_id, 'books' AS category)
SELECT c.name AS name, SUM(o.amount) AS total
FROM orders AS o
JOIN products AS p ON p.product_id = o.product_id
JOIN customers AS c ON c.customer_id = o.customer_id
WHERE p.category = 'books' AND o.amount > 5
GROUP BY c.name
"""


# Groups of four rules (joins through two tables, a union and an aggregation), for compile_all.
def group_program(rules):
    lines = ["E(1, 2); E(2, 3); E(3, 4);"]
    for i in range(max(1, rules // 4)):
        lines.append(f"A{i}(x, z) :- E(x, y), E(y, z), x > {i % 7};")
        lines.append(f"B{i}(x) :- A{i}(x, _); B{i}(x) :- E(_, x), x < {i % 5};")
        lines.append(f"C{i}(x, n? += 1) distinct :- B{i}(x);")
    return "\n".join(lines)


def best_alternating(repeat, cases):
    """The best CPU time of one call of each case (name -> (function, loops)) among `repeat`
    rounds, each running `loops` calls of every case in turn, with the collector off."""
    best = {name: float("inf") for name in cases}
    enabled = gc.isenabled()
    gc.disable()
    try:
        for _ in range(repeat):
            for name, (function, loops) in cases.items():
                start = time.process_time()
                for _ in range(loops):
                    function()
                best[name] = min(best[name], (time.process_time() - start) / loops)
    finally:
        if enabled:
            gc.enable()
    return best


def best_of(repeat, function, loops=1):
    """The best CPU time of one call among `repeat` runs of `loops` calls, with the collector off."""
    return best_alternating(repeat, {None: (function, loops)})[None]


def parse_figures(sizes, repeat):
    print("parse against json.loads of its output (collector off); goal: ratio <= 1.0")
    print(f"{'rules':>8} {'source MB':>10} {'JSON MB':>8} {'parse s':>9} {'loads s':>9} {'ratio':>6}")
    for size in sizes:
        source = parse_program(size)
        text = _quorvel.parse(source)
        runs = max(1, repeat if size < 100000 else 2)
        parse_time = best_of(runs, lambda: _quorvel.parse(source))
        loads_time = best_of(runs, lambda: json.loads(text))
        print(f"{size:>8} {len(source.encode()) / 1e6:>10.2f} {len(text) / 1e6:>8.1f} "
              f"{parse_time:>9.3f} {loads_time:>9.3f} {parse_time / loads_time:>6.2f}")
        del text


MEMORY_PROBE = """
import sys
sys.path[:0] = {path!r}
import _quorvel
from speed_bench import parse_program

def high_water():  # bytes; the kernel keeps it per process image
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmHWM"))

source = parse_program({size})
before = high_water()
text = _quorvel.parse(source)
print(high_water() - before, len(text))
"""


def memory_figures(sizes):
    print("peak memory of parse against the JSON it returns; goal: ratio <= 2.0")
    print(f"{'rules':>8} {'JSON MB':>8} {'peak MB':>8} {'ratio':>6}")
    path = [os.path.dirname(os.path.abspath(__file__))] + sys.path
    for size in sizes:
        probe = MEMORY_PROBE.format(path=path, size=size)
        out = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True,
                             check=True).stdout.split()
        peak, length = int(out[0]), int(out[1])
        print(f"{size:>8} {length / 1e6:>8.1f} {peak / 1e6:>8.1f} {peak / length:>6.2f}")


def distinct_sources(source, count):
    """`source` with a different trailing comment each: equal programs that no kept program serves."""
    return iter([f"{source}\n# {i}\n" for i in range(count)])


def compile_figures(repeat):
    print("compile against sqlglot.transpile of the equivalent query; goal: speed-up >= 3")
    small = join_rules()
    sources = distinct_sources(small, repeat * 200)
    trivial_sources = distinct_sources("Q(1);", repeat * 500)
    fifty = "".join(join_rules(str(i)) for i in range(10))
    count = len(_quorvel.compile_all(fifty))
    best = best_alternating(repeat, {
        "transpile": (lambda: sqlglot.transpile(JOIN_QUERY, read="duckdb", write="duckdb"), 50),
        "one": (lambda: _quorvel.compile(next(sources), "Spent"), 200),
        "again": (lambda: _quorvel.compile(small, "Spent"), 200),
        "trivial": (lambda: _quorvel.compile(next(trivial_sources), "Q"), 500),
        "every": (lambda: _quorvel.compile_all(fifty), 10),
    })
    transpile, one, again, trivial = best["transpile"], best["one"], best["again"], best["trivial"]
    every = best["every"] / count
    print(f"{'case':>38} {'ms':>8} {'speed-up':>9}")
    print(f"{'sqlglot.transpile':>38} {transpile * 1e3:>8.3f}")
    print(f"{'compile, 5 rules':>38} {one * 1e3:>8.3f} {transpile / one:>9.2f}")
    print(f"{'compile, 5 rules, same source again':>38} {again * 1e3:>8.3f} {transpile / again:>9.2f}")
    print(f"{'compile_all, 50 rules, per query':>38} {every * 1e3:>8.3f} {transpile / every:>9.2f}")
    print(f"{'compile of Q(1);':>38} {trivial * 1e3:>8.3f}")


def one_predicate_figures(repeat):
    print("compile(source, p) in a 1,000-rule program against compile_all per predicate; "
          "goal: ratio <= 3")
    source = group_program(1000)
    count = len(_quorvel.compile_all(source))
    every = best_of(repeat, lambda: _quorvel.compile_all(source)) / count
    sources = distinct_sources(source, repeat)
    first = best_of(repeat, lambda: _quorvel.compile(next(sources), "A0"))
    names = ["A0", "B100", "C200", "A249", "C249"]
    one = best_of(repeat, lambda: [_quorvel.compile(source, name) for name in names]) / len(names)
    print(f"{'case':>38} {'ms':>8} {'ratio':>6}")
    print(f"{'compile_all, per predicate':>38} {every * 1e3:>8.3f}")
    print(f"{'compile, first predicate of a source':>38} {first * 1e3:>8.3f} {first / every:>6.2f}")
    print(f"{'compile, further predicates':>38} {one * 1e3:>8.3f} {one / every:>6.2f}")


def compile_all_figures(sizes, repeat):
    print("compile_all per predicate across sizes; goal: within 15% of the smallest")
    print(f"{'rules':>8} {'predicates':>10} {'s':>8} {'ms/predicate':>13} {'ratio':>6}")
    first = None
    for size in sizes:
        source = group_program(size)
        count = len(_quorvel.compile_all(source))
        runs = repeat if size <= 10000 else 1
        per = best_of(runs, lambda: _quorvel.compile_all(source)) / count
        first = first or per
        print(f"{size:>8} {count:>10} {per * count:>8.3f} {per * 1e3:>13.3f} {per / first:>6.2f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--parse-sizes", type=int, nargs="*", default=[1000, 10000, 100000])
    parser.add_argument("--memory-sizes", type=int, nargs="*", default=[10000, 100000])
    parser.add_argument("--compile-all-sizes", type=int, nargs="*",
                        default=[100, 1000, 10000, 30000])
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    print(f"cores: {os.cpu_count()}, one thread used\n")
    compile_figures(args.repeat)
    print()
    one_predicate_figures(args.repeat)
    print()
    if args.compile_all_sizes:
        compile_all_figures(args.compile_all_sizes, args.repeat)
        print()
    if args.parse_sizes:
        parse_figures(args.parse_sizes, args.repeat)
        print()
    if args.memory_sizes:
        memory_figures(args.memory_sizes)


if __name__ == "__main__":
    main()
