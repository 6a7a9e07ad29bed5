"""The speed forms against the plain form (QUORVEL_PLAIN_FORMS=all) on DuckDB, SQLite and
PostgreSQL, over every program the suite and bench/ hold that runs on an engine: the growth and
scale programs, the TPC-H queries and the analytics queries (bench/analytics) at a small scale
factor, the examples, the differential's generated programs and the programs whose speed a form
once lost (test_form_work.py). Each program whose SQL the forms change runs with and without them
in alternating runs, best of --repeat; the load average is printed before and after, and at the
end the list of programs slower with the forms by more than --ratio.

    PYTHONPATH=build/dev/python:python .venv/bin/python bench/forms_bench.py \\
        [--engines duckdb sqlite psql] \\
        [--groups growth scale tpch analytics examples generated work user-tables] \\
        [--repeat 3] [--tpch-scale 0.01] [--seeds 40] [--each-form [FORM ...]] [--timeout 60]
        [--without FORM ...] [--only RE] [--tpch-data /tmp/quorvel-forms-tpch]

The TPC-H and analytics queries at the sizes where a form's time shows, each engine its own:

    ... bench/forms_bench.py --groups tpch analytics --timeout 300 \\
        --tpch-scale "duckdb:1 sqlite:0.1 psql:0.1"

A run's time is that of the plan's statements on the engine, the program's facts or tables made
before the clock starts; compile time is left out. A pair in which both runs take less than
--floor seconds (0.01) is timed but never listed: at that size the clock measures noise.

Measured (2026-12-17, the command above, --repeat 3 to 20, load 16-34 on 8 cores): the forms were
slower than the plain form by more than 1.2x on PostgreSQL a26 (1.43x, the semi-join's gate on
every row: now declined, 1.05x) and DuckDB a16 (1.47-1.80x, two alternatives merged over one
table: now a union) and a13 (1.27-1.63x, an IN list beside the joined list; one thread 1.23-1.40x:
now the join alone, 1.00x). Every other pair over 1.2x in one run (SQLite a22, a26; PostgreSQL
a17; DuckDB q07, a03, a08, a15, a26) measured 0.60-1.17x when run again, interleaved; most differ
only by COUNT(*) for SUM(1). At a load like that, a ratio read once is noise: run a pair again
with --only and --repeat 10 or more before reading it.
"""

import argparse
import os
import re
import sys
import tempfile
import time
from contextlib import contextmanager
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "bench" / "tpch"))
sys.path.insert(0, str(ROOT / "tests" / "python"))

import _quorvel  # noqa: E402
import bench_engines  # noqa: E402
import form_differential  # noqa: E402
import form_generator  # noqa: E402
import program_generator  # noqa: E402
import test_form_work  # noqa: E402
from bench_engines import Timeout  # noqa: E402
from differential import normal_rows  # noqa: E402
from engines import PostgresServer, run_plan  # noqa: E402


# --- Engines: a connection that a program's set-up prepared (bench_engines) -------------------

@contextmanager
def fresh(engine, server, setup):
    """A connection of its own for one run, `setup` run on it."""
    connection = (bench_engines.DuckDb() if engine == "duckdb" else
                  bench_engines.Sqlite() if engine == "sqlite" else bench_engines.Postgres(server))
    try:
        if engine == "psql":  # what an earlier run left in the one database
            connection.execute("DROP SCHEMA IF EXISTS public CASCADE; CREATE SCHEMA public")
        for statement in setup:
            connection.execute(statement)
        yield connection
    finally:
        connection.close()


# --- The programs ------------------------------------------------------------------------------

class Case:
    """A program to time: its source, the predicate, the engines it runs on, the statements that
    make its user tables and, for TPC-H, a loaded connection to run on."""

    def __init__(self, group, name, source, predicate, setup=(), engines=None, import_root=None):
        self.group, self.name, self.source, self.predicate = group, name, source, predicate
        self.setup = list(setup)
        self.engines = engines
        self.import_root = import_root


def growth_cases(scale):
    import growth

    cases = []
    for name, (make, call, n, *engine) in growth.CASES.items():
        if call not in ("compile", "plan") or make is growth.import_tree:
            continue
        source, predicate = make(max(2, int(n * scale)))
        cases.append(Case("growth", name, source, predicate,
                          engines=[engine[0]] if engine else None))
    return cases


def scale_cases(total):
    import scale_programs

    cases = []
    for name, (make, queries, _, _) in scale_programs.PROGRAMS.items():
        source, _ = make(total)
        cases += [Case("scale", f"{name}.{predicate}", source, predicate)
                  for predicate, _ in queries]
    cases.append(Case("scale", "cycle.component", scale_programs.cycle_program(12, True), "M00"))
    cases.append(Case("scale", "cycle.iterated", scale_programs.cycle_program(12, False), "M00"))
    return cases


def example_cases():
    cases = []
    for path in sorted((ROOT / "examples").rglob("*.p")):
        source = path.read_text(encoding="utf-8")
        try:
            predicates = sorted(_quorvel.compile_all(source, import_root=[str(path.parent)]))
        except ValueError:
            continue
        cases += [Case("examples", f"{path.relative_to(ROOT / 'examples')}:{predicate}", source,
                       predicate, import_root=[str(path.parent)]) for predicate in predicates]
    return cases


def user_table_cases():
    """Programs over user tables whose types the program does not know, where a form once cost
    more than the plain form."""
    cases = []
    for n in (5, 24):
        # PostgreSQL's semi-joins of a bag, each beside the rows it meets where the value's type
        # may not keep them apart: the planner once multiplied their estimates past the cost
        # that compiles the query to machine code (2.3 s at five, 9.2 s at 24).
        rules = " ".join(f"D{i}(x) distinct :- F(col0: x), x != {i + 100};" for i in range(n))
        calls = ", ".join(f"D{i}(x)" for i in range(n))
        cases.append(Case("user-tables", f"semi-joins-{n}", f"{rules} Q(x) :- T(col0: x), {calls};",
                          "Q", setup=["CREATE TABLE T (col0 integer)",
                                      "INSERT INTO T VALUES (1), (2), (3)",
                                      "CREATE TABLE F (col0 integer)",
                                      "INSERT INTO F VALUES (1), (2), (3), (4)"]))
    return cases


def generated_cases(seeds):
    cases = []
    for seed in range(seeds):
        program = form_generator.generate(seed)
        for predicate in program.predicates:
            cases.append(Case("generated", f"forms-{seed}:{predicate}", program.text(), predicate))
        program = program_generator.generate(seed, many_facts=True, corners=2)
        if not program.files:
            cases += [Case("generated", f"differential-{seed}:{predicate}", program.text,
                           predicate) for predicate in program.predicates]
    return cases


def work_cases(nodes):
    """A rule over recursive predicates, seven of which it joins by no column (DuckDB held their
    product whole), and a negation whose body joins three tables (SQLite probed that join for
    every row)."""
    return [Case("work", f"existential-{nodes}", test_form_work.existential_program(nodes),
                 "Query"),
            Case("work", "negated-product", test_form_work.NEGATED_PRODUCT, "Q")]


# --- Timing ------------------------------------------------------------------------------------

def plan_of(case, engine, plain):
    with form_differential.plain_forms(plain):
        try:
            return _quorvel.plan(case.source, case.predicate, engine=engine,
                                 import_root=case.import_root or [])
        except ValueError:
            return None


def timed_run(connection, plan, timeout):
    """Seconds and rows of one run of `plan`; no seconds when it timed out."""
    def work():
        return run_plan(plan, connection.script, connection.fetch)

    start = time.perf_counter()
    try:
        rows = connection.guarded(timeout, work)
    except Timeout:
        return None, None
    return time.perf_counter() - start, rows


def compare(case, engine, server, sides, repeat, timeout, tpch_engine=None):
    """Best seconds of each side's plan (None: timed out) and whether their rows agree as bags;
    None when the forms leave the plan as it was. One run of each first warms the engine; then
    the sides alternate, the first of a round changing every round."""
    plans = [plan_of(case, engine, side) for side in sides]
    if plans[0] is None or plans[1] is None or plans[0] == plans[1]:
        return None
    best = [float("inf"), float("inf")]
    rows = [None, None]
    for round_ in range(repeat + 1):
        for index in ((0, 1) if round_ % 2 == 0 else (1, 0)):
            if best[index] is None:
                continue
            try:
                if tpch_engine is not None:
                    seconds, got = timed_run(tpch_engine, plans[index], timeout)
                else:
                    with fresh(engine, server, case.setup) as connection:
                        seconds, got = timed_run(connection, plans[index], timeout)
            except Exception as error:  # the engine refused the plan: no time to compare
                first_line = next(iter(str(error).splitlines()), "")
                return ("error", f"{type(error).__name__}: {first_line[:80]}")
            if got is not None:
                rows[index] = normal_rows(got)
            if round_ == 0:  # the warm-up
                best[index] = None if seconds is None else best[index]
                continue
            best[index] = None if seconds is None else min(best[index], seconds)
    same = "?" if None in rows else "yes" if rows[0] == rows[1] else "NO"
    return best[0], best[1], same


def tpch_scale(given, engine):
    """The scale factor --tpch-scale gives `engine`: one for all ("0.1"), or one per engine
    ("duckdb:1 sqlite:0.1 psql:0.1"), an engine not named taking 0.01."""
    if ":" not in given:
        return given
    scales = dict(spec.partition(":")[::2] for spec in given.split())
    return scales.get(engine, "0.01")


def load_average():
    return " ".join(f"{value:.2f}" for value in os.getloadavg())


def show(seconds, timeout):
    return f">{timeout:g}" if seconds is None else f"{seconds:.4f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--engines", nargs="+", default=["duckdb", "sqlite", "psql"])
    parser.add_argument("--groups", nargs="+",
                        default=["growth", "scale", "tpch", "analytics", "examples", "generated",
                                 "work", "user-tables"])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--ratio", type=float, default=1.2)
    parser.add_argument("--floor", type=float, default=0.01)
    parser.add_argument("--growth-scale", type=float, default=0.1,
                        help="the growth programs at this share of their bench size")
    parser.add_argument("--scale-facts", type=int, default=2000)
    parser.add_argument("--tpch-scale", default="0.01",
                        help='one scale factor for every engine, or "ENGINE:SCALE ..." each')
    parser.add_argument("--tpch-data", default="/tmp/quorvel-forms-tpch")
    parser.add_argument("--seeds", type=int, default=40, help="generated programs of each kind")
    parser.add_argument("--work-nodes", type=int, default=8,
                        help="nodes of the existential program: its plain form joins nodes**8 "
                        "rows (10: 7.5 GB on DuckDB)")
    parser.add_argument("--only", help="time only the programs whose name this expression finds")
    parser.add_argument("--each-form", nargs="*", metavar="FORM",
                        help="also each form alone against the plain form; with names, only "
                        "those forms alone, and not every form")
    parser.add_argument("--without", nargs="+", metavar="FORM",
                        help="every form against every form but FORM, for each FORM, and not "
                        "every form against the plain form")
    arguments = parser.parse_args()

    cases = []
    if "growth" in arguments.groups:
        cases += growth_cases(arguments.growth_scale)
    if "scale" in arguments.groups:
        cases += scale_cases(arguments.scale_facts)
    if "examples" in arguments.groups:
        cases += example_cases()
    if "generated" in arguments.groups:
        cases += generated_cases(arguments.seeds)
    if "work" in arguments.groups:
        cases += work_cases(arguments.work_nodes)
    if "user-tables" in arguments.groups:
        cases += user_table_cases()
    if arguments.only:
        cases = [case for case in cases if re.search(arguments.only, f"{case.group}/{case.name}")]
    # (label, the forms timed, the forms they are timed against)
    settings = [] if arguments.each_form or arguments.without else [("forms", None, "all")]
    if arguments.each_form is not None:
        settings += [(form, form_differential.only(form), "all")
                     for form in arguments.each_form or form_differential.FORMS]
    settings += [(f"without {form}", None, form) for form in arguments.without or []]

    print(f"load average before: {load_average()}  ({os.cpu_count()} cores)", flush=True)
    print(f"{'program':44} {'engine':7} {'setting':22} {'forms s':>9} {'plain s':>9} "
          f"{'ratio':>6} same rows", flush=True)
    server = PostgresServer() if "psql" in arguments.engines else None
    slower, differ, timed_pairs, unchanged = [], [], 0, 0

    def record(name, engine, setting, result):
        nonlocal timed_pairs, unchanged
        if result is None:
            unchanged += 1
            return
        if result[0] == "error":
            print(f"{name:44} {engine:7} {setting:22} refused by the engine: {result[1]}",
                  flush=True)
            return
        timed_pairs += 1
        forms, plain, same = result
        ratio = (forms / plain if forms is not None and plain else
                 float("inf") if forms is None else 0.0)
        print(f"{name:44} {engine:7} {setting:22} {show(forms, arguments.timeout):>9} "
              f"{show(plain, arguments.timeout):>9} {ratio:>6.2f} {same}", flush=True)
        if same == "NO":
            differ.append((name, engine, setting))
        if ratio > arguments.ratio and (forms is None or forms >= arguments.floor):
            slower.append((name, engine, setting, forms, plain, ratio))

    try:
        for engine in arguments.engines:
            for case in cases:
                if case.engines and engine not in case.engines:
                    continue
                for setting, side, base in settings:
                    result = compare(case, engine, server, (side, base), arguments.repeat,
                                     arguments.timeout)
                    record(f"{case.group}/{case.name}", engine, setting, result)
            suites = [name for name in ("tpch", "analytics") if name in arguments.groups]
            if suites:
                tpch_rows(engine, arguments, server, settings, record, suites)
    finally:
        if server is not None:
            server.stop()
    print(f"load average after: {load_average()}")
    print(f"{timed_pairs} pairs timed, {unchanged} unchanged by the forms (not run)")
    print(f"slower with the forms by more than {arguments.ratio}x "
          f"(either time at least {arguments.floor} s):")
    for name, engine, setting, forms, plain, ratio in slower:
        print(f"  {name} on {engine} ({setting}): {show(forms, arguments.timeout)} s with, "
              f"{show(plain, arguments.timeout)} s without, {ratio:.2f}x")
    if not slower:
        print("  none")
    for name, engine, setting in differ:
        print(f"rows differ with the forms: {name} on {engine} ({setting})")


def tpch_rows(engine, arguments, server, settings, record, suites):
    """The queries of the TPC-H suites (`tpch`, `analytics`) on one database of `engine` loaded
    at the scale --tpch-scale gives it."""
    import tpch_bench

    sys.path.insert(0, str(ROOT / "bench" / "analytics"))
    modules = {name: __import__(name) for name in suites}
    scale = tpch_scale(arguments.tpch_scale, engine)
    Path(arguments.tpch_data).mkdir(parents=True, exist_ok=True)
    loaded = tpch_bench.ENGINES[engine](arguments.tpch_data, scale)
    try:
        for name, suite in modules.items():
            for query in suite.QUERIES:
                if arguments.only and not re.search(arguments.only, f"{name}/{query}"):
                    continue
                case = Case(name, query, suite.program(query), suite.predicate(query))
                for setting, side, base in settings:
                    result = compare(case, engine, server, (side, base), arguments.repeat,
                                     arguments.timeout, tpch_engine=loaded)
                    record(f"{name}/{query}@{scale}", engine, setting, result)
    finally:
        if hasattr(loaded, "close"):
            loaded.close()


if __name__ == "__main__":
    sys.setrecursionlimit(10000)
    main()
