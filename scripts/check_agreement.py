#!/usr/bin/env python3
"""Compares what check says of a program with what compile does with it, engine by engine: where
compile refuses a program, check given the same engine must report an error; where check reports
an error that compile's own stages know, compile must refuse the program. The differences the
language means are listed below, each with why. Prints each disagreement, then a count; exits 1
when there is one.

    PYTHONPATH=build/dev/python:python .venv/bin/python scripts/check_agreement.py --generated 3000
"""

import argparse
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))
sys.path.insert(0, str(ROOT / "scripts"))

import _quorvel  # noqa: E402
import snapshot  # noqa: E402

ENGINES = ("duckdb", "sqlite", "psql")

# Errors of check that compile does not share, by design: check also judges the style and the
# intent of a program, which compile has no reason to refuse.
CHECK_ONLY = [
    (r"^Positional arguments in ", "style: compile names positional columns col0, col1, ..."),
    (r"missing @Recursive annotation$",
     "the depth is a choice the program should state; compile unfolds 8 steps by default"),
    (r"^Trivial infinite loop: ", "a rule that only repeats its own rows adds nothing; harmless"),
    (r"^Unsafe SqlExpr in rule ", "raw SQL passes unverified; compile writes what it is given"),
    (r"^Unsafe negation: variable '.*' only appears negated",
     "a variable used once inside a negation is most likely a typo; compile reads it as a "
     "wildcard"),
    (r"^Undefined (predicate|function) ",
     "compile reads an undefined capitalised name as a database table, which may exist"),
    (r"^Unknown column '.*' for predicate ",
     "compile writes a column of a table read whole; the engine refuses it when it runs"),
    (r"^Predicate '.*' defined with different columns",
     "a union of rules of other columns: compile refuses it only where it is read"),
    (r"^Reserved predicate name '.*': it is a built-in ",
     "reserved on every engine; compile refuses only where the engine's library defines it"),
    (r"^Missing front matter|front matter", "the front matter documents; compile needs none"),
    (r"^@Assert\(|^Malformed @Assert|^Invalid assertion|^Duplicate assertion",
     "assertions are judged by check and counterexamples; compile leaves them out"),
    (r"^Undefined flag ", "a flag read without @DefineFlag is null; compile reads it so"),
    (r"^@OrderBy\(.*\): each argument is a column name",
     "compile orders by a predicate literal's name as by a column"),
    (r"is about '.*', which the program does not define",
     "an annotation about nothing changes nothing in compile"),
    (r"^Missing @OrderBy for '.*', the predicate this file is about",
     "a file's own predicate should come back in a stable order; compile writes any order"),
    (r"^Stratification|negative cycle|through negation",
     "compile unfolds a recursion through negation like any other"),
]

# Refusals of compile that check does not report, by design: they depend on the engine's limits,
# on what a single request is asked, or on the SQL that compile writes.
COMPILE_ONLY = [
    (r"has no form of the function", "an engine's function table; check knows no engine's"),
    (r"more steps than a SQL script can hold|more than \d+ rules|too large to hold|"
     r"too long to write|more than \d+ levels deep|statement too|nesting",
     "the engine's limits on the size of one script"),
    (r"is not supported on|does not support|cannot .* on (duckdb|sqlite|psql)|"
     r"Engine '.*' cannot hold|its arrays of arrays are one array of more dimensions",
     "what one engine cannot write or hold"),
    (r"SQLite's parser holds at most \d+ symbols",
     "the depth of SQLite's parser stack, which only the SQL written shows"),
]


def matches(patterns, text):
    return any(re.search(pattern, text) for pattern, _why in patterns)


def disagreements(source, engine, import_root=None):
    """What check and compile disagree on for one program on one engine, as lines."""
    try:
        errors, _warnings = _quorvel.check(source, engine=engine, import_root=import_root)
    except ValueError:  # a program that does not parse: both refuse it
        return []
    try:
        _quorvel.compile_all(source, engine=engine, import_root=import_root)
        refusal = None
    except ValueError as error:
        refusal = str(error)
    except Exception as error:  # a fault of the module is a disagreement of its own
        return [f"compile failed: {type(error).__name__}: {error}"]
    shared = [error for error in errors if not matches(CHECK_ONLY, error)]
    if refusal is not None and not errors and not matches(COMPILE_ONLY, refusal):
        return [f"compile refuses, check reports nothing: {refusal}"]
    if refusal is None and shared:
        return [f"check reports, compile runs: {error}" for error in shared]
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--generated", type=int, default=300, help="how many generated programs")
    arguments = parser.parse_args()
    found = 0
    for name, source in snapshot.corpus(arguments.generated):
        for engine in ENGINES:
            for line in disagreements(source, engine, snapshot.IMPORT_ROOT):
                found += 1
                print(f"{name} on {engine}: {line}")
    print(f"{found} disagreements")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
