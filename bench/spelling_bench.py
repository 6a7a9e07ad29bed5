"""Every program of bench/ (TPC-H, analytics) and a sample of the differential's generated ones in
other spellings (tests/python/spellings.py: conjuncts reversed and shuffled, equations' sides
swapped, the other of two equated columns naming a key, `distinct` added to or dropped from a
predicate that only sets read), each spelling's rows compared with the program's as written and
its plan + run timed against the best spelling of the same query.

    PYTHONPATH=build/dev/python:python .venv/bin/python bench/spelling_bench.py \\
        [--engines duckdb:1 sqlite:0.1 psql:0.1] [--groups tpch analytics generated] \\
        [--queries q17 a05] [--spellings reversed all] [--seeds 20] [--repeat 3] \\
        [--timeout 120] [--ratio 1.5] [--data /tmp/quorvel-tpch]

A time is that of `quorvel.plan` and every step of the plan, best of --repeat, the spellings of one
query run in turn in each round. At the end: the spellings slower than --ratio times the best
spelling of their query (either time at least --floor seconds), and every spelling whose rows
differ from those of the program as written.
"""

import argparse
import os
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "bench" / "tpch"))
sys.path.insert(0, str(ROOT / "bench" / "analytics"))
sys.path.insert(0, str(ROOT / "tests" / "python"))

import quorvel  # noqa: E402
import spellings  # noqa: E402
import tpch  # noqa: E402
from bench_engines import Timeout  # noqa: E402


def load_average():
    return " ".join(f"{value:.2f}" for value in os.getloadavg())


def show(seconds, timeout):
    return f">{timeout:g}" if seconds is None else f"{seconds:.4f}"


def timed(connect, timeout, text, predicate):
    """Seconds and rows of plan + run of `text` on a connection `connect` gives; no seconds when
    it timed out; the error's first line when the compiler or the engine refused it."""
    engine = connect()
    try:
        return timed_on(engine, timeout, text, predicate)
    finally:
        if connect.fresh:
            engine.close()


def timed_on(engine, timeout, text, predicate):
    def work():
        steps = quorvel.plan(text, predicate, engine=engine.name)
        return tpch.run_plan(steps, engine.script, engine.fetch)

    start = time.perf_counter()
    try:
        rows = engine.guarded(timeout, work)
    except Timeout:
        return None, None
    except Exception as error:  # noqa: BLE001 - reported, not timed
        return "error", f"{type(error).__name__}: {next(iter(str(error).splitlines()), '')[:90]}"
    return time.perf_counter() - start, rows


def run_query(connect, label, program, predicate, arguments, report):
    """Times the program as written and each of its spellings on the connections `connect`
    gives: one loaded connection, or a fresh one for each run (`connect.fresh`)."""
    texts = [("written", program)] + [
        (name, text) for name, text in spellings.spellings(program, keep=[predicate])
        if name in arguments.spellings]
    best = {name: float("inf") for name, _ in texts}
    rows, errors = {}, {}
    for round_ in range(arguments.repeat):
        order = texts if round_ % 2 == 0 else texts[::-1]
        for name, text in order:
            if best[name] is None or name in errors:
                continue
            seconds, got = timed(connect, arguments.timeout, text, predicate)
            if seconds == "error":
                errors[name] = got
                continue
            if seconds is None:
                best[name] = None
                continue
            rows[name] = got
            best[name] = min(best[name], seconds)
    report(label, connect.name, texts, best, rows, errors)


class Loaded:
    """The one connection, loaded with the data, that every run of a query shares."""
    fresh = False

    def __init__(self, engine):
        self.engine, self.name = engine, engine.name

    def __call__(self):
        return self.engine


class Fresh:
    """A new connection for each run: a program's ground tables are made once per connection."""
    fresh = True

    def __init__(self, make, name):
        self.make, self.name = make, name

    def __call__(self):
        return self.make()


def generated_programs(seeds):
    """(label, program, predicates, engines' set-up) of the differential's generated programs that
    run over their own facts."""
    import form_generator

    for seed in range(seeds):
        program = form_generator.generate(seed)
        for predicate in program.predicates:
            yield f"forms-{seed}:{predicate}", program.text(), predicate


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--engines", nargs="+", default=["duckdb:1", "sqlite:0.1", "psql:0.1"])
    parser.add_argument("--groups", nargs="+", default=["tpch", "analytics", "generated"])
    parser.add_argument("--queries", nargs="+", help="only these TPC-H and analytics queries")
    parser.add_argument("--spellings", nargs="+", default=list(spellings.SPELLINGS))
    parser.add_argument("--seeds", type=int, default=20, help="generated programs")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--ratio", type=float, default=1.5)
    parser.add_argument("--floor", type=float, default=0.01)
    parser.add_argument("--data", default="/tmp/quorvel-tpch")
    arguments = parser.parse_args()
    Path(arguments.data).mkdir(parents=True, exist_ok=True)
    import analytics
    import bench_engines
    import tpch_bench

    print(f"load average before: {load_average()}  ({os.cpu_count()} cores)", flush=True)
    print(f"{'query':34} {'engine':7} {'spelling':9} {'seconds':>9} {'x best':>7} same rows",
          flush=True)
    slower, differ, refused = [], [], []

    def report(label, engine, texts, best, rows, errors):
        times = [seconds for seconds in best.values() if seconds not in (None, float("inf"))]
        fastest = min(times) if times else None
        for name, _ in texts:
            if name in errors:
                print(f"{label:34} {engine:7} {name:9} refused: {errors[name]}", flush=True)
                refused.append((label, engine, name, errors[name]))
                continue
            seconds = best[name]
            same = ("?" if name not in rows or "written" not in rows else
                    "yes" if tpch.same_rows(rows[name], rows["written"]) else "NO")
            ratio = (seconds / fastest if seconds is not None and fastest else
                     float("inf") if seconds is None else 1.0)
            print(f"{label:34} {engine:7} {name:9} {show(seconds, arguments.timeout):>9} "
                  f"{ratio:>7.2f} {same}", flush=True)
            if same == "NO":
                differ.append((label, engine, name))
            if ratio > arguments.ratio and (seconds is None or seconds >= arguments.floor):
                slower.append((label, engine, name, seconds, fastest, ratio))

    suites = [(suite, name) for suite, name in ((tpch, "tpch"), (analytics, "analytics"))
              if name in arguments.groups]
    for spec in arguments.engines:
        name, _, scale = spec.partition(":")
        scale = scale or "0.1"
        if suites:
            engine = tpch_bench.ENGINES[name](arguments.data, scale)
            try:
                for suite, group in suites:
                    for query in suite.QUERIES:
                        if arguments.queries and query not in arguments.queries:
                            continue
                        run_query(Loaded(engine), f"{group}/{query}@{scale}",
                                  suite.program(query), suite.predicate(query), arguments, report)
            finally:
                if hasattr(engine, "close"):
                    engine.close()
        if "generated" in arguments.groups and name != "psql":
            fresh = Fresh(bench_engines.DuckDb if name == "duckdb" else bench_engines.Sqlite, name)
            for label, program, predicate in generated_programs(arguments.seeds):
                run_query(fresh, label, program, predicate, arguments, report)
    print(f"load average after: {load_average()}")
    print(f"slower than {arguments.ratio}x the best spelling (at least {arguments.floor} s):")
    for label, engine, name, seconds, fastest, ratio in slower:
        print(f"  {label} on {engine} ({name}): {show(seconds, arguments.timeout)} s, best "
              f"{fastest:.4f} s, {ratio:.2f}x")
    if not slower:
        print("  none")
    for label, engine, name in differ:
        print(f"rows differ from the program as written: {label} on {engine} ({name})")
    for label, engine, name, error in refused:
        print(f"refused: {label} on {engine} ({name}): {error}")


if __name__ == "__main__":
    sys.setrecursionlimit(10000)
    main()
