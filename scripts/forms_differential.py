#!/usr/bin/env python3
"""Runs generated programs of the shapes the speed forms rewrite (tests/python/form_generator.py)
with the forms and in the plain form (QUORVEL_PLAIN_FORMS=all) on DuckDB, SQLite and PostgreSQL,
over each program's own facts and over user tables of awkward types and collations, and prints
each disagreement with a smallest program that shows it, then the counts, and how often each form
declined a table of the compared predicates for each of its reasons.

    PYTHONPATH=build/dev/python:python .venv/bin/python scripts/forms_differential.py \\
        --seeds 0-1999 --jobs 4
"""

import argparse
import collections
import multiprocessing
import os
import re
import sys
import tempfile
import time
from pathlib import Path

# Each table a form's step leaves as it was goes to standard error with the reason, read below;
# set before the module first reads it.
os.environ["QUORVEL_FORM_REASONS"] = "1"

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "python"))

import form_differential  # noqa: E402
import form_generator  # noqa: E402
from engines import PostgresServer  # noqa: E402

SERVER = None


def seeds_of(text):
    """Seeds of "first-last" ranges and single seeds, joined by commas."""
    seeds = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        seeds += range(int(first), int(last or first) + 1)
    return seeds


def start_worker():
    global SERVER
    from multiprocessing import util

    SERVER = PostgresServer()
    # A worker leaves through multiprocessing's exit, which runs finalizers but not atexit.
    util.Finalize(SERVER, SERVER.stop, exitpriority=10)


REASON = re.compile(r"\[FORM\] (\w+) declined \S+: (\w+)$")


class CaughtStderr:
    """Standard error, the module's own lines included, caught in a file inside `with`."""

    def __enter__(self):
        self.file = tempfile.TemporaryFile()
        sys.stderr.flush()
        self.saved = os.dup(2)
        os.dup2(self.file.fileno(), 2)
        return self

    def mark(self):
        """The offset of what is written next."""
        sys.stderr.flush()
        return os.lseek(self.file.fileno(), 0, os.SEEK_CUR)

    def __exit__(self, *_):
        sys.stderr.flush()
        os.dup2(self.saved, 2)
        os.close(self.saved)
        self.file.seek(0)
        self.written = self.file.read()
        self.file.close()


def write_with_every_form(program, engines, modes):
    """Writes the compared predicates with every form, on `engines` and over `modes`: the module
    writes a line to standard error for each table a form declines (QUORVEL_FORM_REASONS)."""
    for engine in engines:
        for mode in modes:
            text = program.text(facts=mode == "facts")
            for predicate in program.predicates:
                form_differential.plan_of(text, predicate, engine, None)


def check(job):
    """Compares one program, and counts the forms' reasons for the tables they declined while
    writing it: {(form, reason): times}. The reasons are caught from standard error, where every
    other line goes on."""
    seed, arguments = job
    program = form_generator.generate(seed, arguments["shapes"])
    with CaughtStderr() as caught:
        write_with_every_form(program, arguments["engines"], arguments["modes"])
        end = caught.mark()
        result = compared(seed, arguments, program)
    reasons = collections.Counter()
    for at, line in enumerate((caught.written[:end], caught.written[end:])):
        for text in line.decode("utf-8", "replace").splitlines():
            found = REASON.match(text)
            if found and at == 0:
                reasons[found[1], found[2]] += 1
            elif not found:
                print(text, file=sys.stderr)
    return *result, reasons


def compared(seed, arguments, program):
    """The comparisons of one program: (seed, stats, reports, shapes, kinds)."""
    stats = form_differential.Stats()
    each_form = arguments["each_form"] and seed % arguments["each_form"] == 0
    try:
        found = form_differential.disagreements(program, SERVER, arguments["engines"],
                                                arguments["modes"], each_form, stats)
    except Exception as error:  # the harness itself failed: say so, go on
        return seed, stats, [f"harness: {type(error).__name__}: {error}"], program.shapes, []
    reports, shrunk, kinds = [], set(), []
    for disagreement in found:
        # One smallest program a predicate: its other disagreements are most often the same.
        if disagreement.predicate in shrunk:
            reports.append(f"{disagreement}\n")
            continue
        shrunk.add(disagreement.predicate)
        small = form_differential.shrink(program, disagreement, SERVER)
        again = form_differential.compare(small, disagreement.predicate, disagreement.engine,
                                          disagreement.mode, SERVER, disagreement.plain or None)
        shown = again or disagreement
        forms = form_differential.culprits(small, disagreement, SERVER)
        if not forms:  # forms that disagree only together: name them all
            forms = ["+".join(form_differential.needed(small, disagreement, SERVER))]
        kinds.append((disagreement.engine, disagreement.mode, tuple(forms)))
        reports.append(f"{shown}\n  forms that alone disagree: {', '.join(forms) or 'none'}\n"
                       f"  program ({disagreement.mode}):\n"
                       + indent(small.text(facts=disagreement.mode == "facts"))
                       + (f"  user tables:\n" + indent(";\n".join(
                           form_generator.user_tables(small, disagreement.engine, seed)[0][
                               1 if disagreement.engine == "psql" else 0:]) + ";")
                          if disagreement.mode == "tables" else ""))
    return seed, stats, reports, program.shapes, kinds


def indent(text):
    return "".join(f"    {line}\n" for line in text.splitlines())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seeds", default="0-199",
                        help="seeds and ranges first-last, joined by commas")
    parser.add_argument("--jobs", type=int, default=1, help="programs run at once")
    parser.add_argument("--shapes", type=int, default=3, help="compared predicates a program")
    parser.add_argument("--engines", default=",".join(form_differential.ENGINES))
    parser.add_argument("--modes", default=",".join(form_differential.MODES),
                        help="facts (the program's own), tables (user tables), or both")
    parser.add_argument("--each-form", type=int, default=10,
                        help="every n-th seed also compares each form alone (0: none)")
    arguments = parser.parse_args()
    settings = {"shapes": arguments.shapes, "engines": arguments.engines.split(","),
                "modes": arguments.modes.split(","), "each_form": arguments.each_form}
    jobs = [(seed, settings) for seed in seeds_of(arguments.seeds)]
    start = time.monotonic()
    total = form_differential.Stats()
    failed = 0
    tally = {}  # (forms that alone disagree, engine, tables): seeds
    declines = {}  # (form, reason): [tables declined, seeds]
    with multiprocessing.Pool(arguments.jobs, initializer=start_worker) as pool:
        for seed, stats, reports, shapes, kinds, reasons in pool.imap_unordered(check, jobs):
            for key, times in reasons.items():
                declines.setdefault(key, [0, set()])[0] += times
                declines[key][1].add(seed)
            for engine, mode, forms in kinds:
                key = (", ".join(forms) or "no one form", engine, mode)
                tally.setdefault(key, []).append(seed)
            total.compared += stats.compared
            total.rewritten += stats.rewritten
            total.errors += stats.errors
            if reports:
                failed += 1
                print(f"--- seed {seed} ({', '.join(shapes)})", flush=True)
                for report in reports:
                    print(f"  {report}", flush=True)
        # Let the workers leave on their own, stopping their servers; leaving the block would
        # kill them.
        pool.close()
        pool.join()
    print("disagreements by the forms that alone disagree, engine and tables:")
    for (forms, engine, mode), seeds in sorted(tally.items()):
        print(f"  {forms} on {engine} over {mode}: {len(seeds)} seeds, "
              f"{', '.join(map(str, sorted(seeds)[:12]))}")
    print("tables the forms left as they were, by form and reason (QUORVEL_FORM_REASONS):")
    for (form, reason), (times, seeds) in sorted(declines.items()):
        print(f"  {form}: {reason}: {times} tables in {len(seeds)} programs")
    print(f"{len(jobs)} programs, {len(jobs) - failed} agreed, {failed} disagreed; "
          f"{total.compared} comparisons (predicate, engine, tables, setting), "
          f"{total.rewritten} with SQL the forms changed, {total.errors} refused by the engine "
          f"both ways; {time.monotonic() - start:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
