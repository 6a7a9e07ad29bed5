"""Counterexample searches of statements whose sub-formulas nest: every level shares a variable
with the level around it, so its rules are written once alone and once seeded by the enclosing
rule, and the work doubles with each level until the translation refuses the statement.

    .venv/bin/python bench/assertion_bench.py [--levels 2 6 10 14 16] [--repeat 3]
"""

import argparse
import time

import _quorvel


def nested(levels):
    inner = ""
    for k in range(levels, 0, -1):
        body = f"R x{k} \u2227 x{k} > x{k - 1}"
        inner = f"\u2203 x{k}, {body}" + (f" \u2227 \u00ac ({inner})" if inner else "")
    statement = f"\u2200 x0, P x0 \u2192 {inner}"
    return f'P(a: 1); R(p: 2);\n@Assert(P, nested: "{statement}");'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--levels", type=int, nargs="+", default=[2, 6, 10, 12, 14, 16])
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    print(f"{'levels':>6} {'assertions s':>13} {'counterexamples s':>18}  result")
    for levels in args.levels:
        source = nested(levels)
        best_report = best_search = float("inf")
        outcome = ""
        for _ in range(args.repeat):
            start = time.perf_counter()
            _quorvel.assertions(source)
            best_report = min(best_report, time.perf_counter() - start)
            start = time.perf_counter()
            try:
                outcome = f"{len(_quorvel.counterexamples(source, 'P', 'nested'))} bytes of SQL"
            except ValueError as error:
                outcome = str(error)
            best_search = min(best_search, time.perf_counter() - start)
        print(f"{levels:>6} {best_report:>13.4f} {best_search:>18.4f}  {outcome}")


if __name__ == "__main__":
    main()
