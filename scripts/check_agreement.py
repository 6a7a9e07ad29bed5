#!/usr/bin/env python3
"""Compares what check says of a program with what compile does with it, engine by engine: where
compile refuses a program, check given the same engine must report an error; where check reports
an error that compile's own stages know, compile must refuse the program. The differences the
language means are listed below, each with why. Prints each disagreement, then a count; exits 1
when there is one.

    PYTHONPATH=build/dev/python:python .venv/bin/python scripts/check_agreement.py \
        --generated 3000 --corners 3000
"""

import argparse
import random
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
    (r"^Predicate '.*' defined with different columns",
     "a union of rules of other columns: compile refuses it only where it is read"),
    (r"^Reserved predicate name '.*': it is a built-in ",
     "reserved on every engine; compile refuses only where the engine's library defines it"),
    (r"^Missing front matter|front matter", "the front matter documents; compile needs none"),
    (r"^@Assert\(|^Malformed @Assert|^Invalid assertion|^Duplicate assertion",
     "assertions are judged by check and counterexamples; compile leaves them out"),
    (r"^Undefined flag ", "a flag read without @DefineFlag is null; compile reads it so"),
    (r"^Missing @OrderBy for '.*', the predicate this file is about",
     "a file's own predicate should come back in a stable order; compile writes any order"),
    (r"^@Limit\(.*\): the limit must be a whole number of rows, 0 or more$",
     "a @Limit without its number sets no limit in compile; check asks for the number meant"),
    (r"^Stratification|[Nn]egative (recursion )?cycle|through negation",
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


# The corner generator: a small program of facts and a recursion, with a few fragments drawn from
# the corners where the two once disagreed or may (annotations with each argument form, functors,
# imports, nil, records and their patterns, combines, negations over recursion, repeated head
# columns, unknown functions and wrong arities). Many of its programs are wrong on purpose.

BASE = ('E(a: 1, b: 2); E(a: 2, b: 3); E(a: 3, b: 1); N(a: 1, s: "x"); N(a: 2, s: "y"); '
        'R(r: {a: 1, b: 2}); R(r: {a: 2, b: 5}); L(l: [1, 2]); '
        'P(x:, y:) :- E(a: x, b: y); P(x:, y:) :- P(x:, y: z), E(a: z, b: y); ')
NAMES = ["P", "E", "N", "Q", "X", "R", "F", "P_r0"]
SUBJECTS = NAMES + ['"P"', "x", "1", "P()", "nil", "{a: 1}"]
DEPTHS = ["-1", "0", "1", "3", "21", "2.5", '"3"', "\u221e", "n + 1", "-2", "1e2", "+4",
          "9223372036854775808", "true", "P", "x"]
EXTRA = ["iterative: true", "2", "depth: 3", "stop: P"]
COLUMNS = ['"x"', '"x desc"', '"zz"', "1", "x", '"x nulls last"', "y", '"x asc nulls first"',
           '"a b"', '""', "P", '"y"', '"desc"']
LIMITS = ["3", "-1", '"3"', "2.5", "0", "x", "P", "1e1"]
ENGINE_ARGS = ['"duckdb"', '"sqlite"', '"psql"', '"nope"', "x", "1", '"bigquery"']
ENGINE_SETTINGS = ["type_checking: false", 'type_checking: "no"', "motherduck: true",
                   "threads: 3", "type_checking: true"]


def choice(r, options):
    return options[r.randrange(len(options))]


def annotation(r):
    kind = choice(r, ["Recursive", "Ground", "OrderBy", "Limit", "NoInject", "With", "NoWith",
                      "Iteration", "Engine", "Dataset", "DefineFlag", "Flag", "BareAggregation",
                      "Make", "AttachDatabase", "CompileAsTvf", "ResetFlagValue", "Unknown",
                      "recursive", "Assert"])
    subject = choice(r, SUBJECTS)
    args = [] if r.random() < 0.1 else [subject]
    if kind == "Recursive":
        if r.random() < 0.8: args.append(choice(r, DEPTHS))
        if r.random() < 0.3: args.append(choice(r, EXTRA))
    elif kind == "Ground":
        if r.random() < 0.5:
            args.append(choice(r, ["T", '"t"', "overwrite: true", 'copy_to_file: "a"', "E",
                                   "1", "P"]))
    elif kind == "OrderBy":
        args += [choice(r, COLUMNS) for _ in range(r.randrange(3))]
    elif kind == "Limit":
        if r.random() < 0.8: args.append(choice(r, LIMITS))
    elif kind == "Iteration":
        args = [choice(r, ["L", "P", "x"])]
        args.append(choice(r, ["predicates: [P]", "predicates: [X]", "predicates: P",
                               "predicates: [P, E]", "predicates: []"]))
        args.append(choice(r, ["repetitions: 3", "repetitions: -1", "repetitions: x",
                               'repetitions: "3"', "stop_signal: P", "accumulate: [P]"]))
    elif kind == "Engine":
        args = [choice(r, ENGINE_ARGS)] + ([choice(r, ENGINE_SETTINGS)] if r.random() < 0.5
                                           else [])
    elif kind == "Dataset":
        args = [choice(r, ['"a.b"', '"a b"', '"a..b"', "x", '"-a"', "1"])]
    elif kind in ("DefineFlag", "ResetFlagValue"):
        args = [choice(r, ['"f"', "f", "1"])] + ([choice(r, ['"1"', "1", "x"])]
                                                 if r.random() < 0.7 else [])
    elif kind == "Make":
        args += [choice(r, ["5", "P", '"x"'])]
    return f"@{kind}({', '.join(args)});"


def rule(r):
    return choice(r, [
        # functors and their arguments
        lambda: f"F := P({choice(r, ['E', 'Z', 'P', 'N', '1', 'x'])}: {choice(r, NAMES)});",
        lambda: f"F := {choice(r, ['X', 'E', 'Abs', 'nil'])}(E: N);",
        lambda: "F := P();",
        lambda: "F := P(E: N, E: E);",
        lambda: "F := F(E: N);",
        lambda: "P := E;",
        # functor arguments given a value, read as a value or by a column
        lambda: choice(r, ["G(x:) :- E(a: x); F := G(E: 3);", "G(x:) :- x == N(); F := G(N: 3);",
                           'G(x:) :- H(x:); H(x:) :- E(a: x); F := G(E: "s");',
                           "G(x) = x + E(); F := G(E: 1);"]),
        # iterations whose members a reader needs
        lambda: choice(r, ["@Ground(Q); Q(x:) :- E(a: x); W(x:) :- Q(x:); X(x:) :- W(x:); "
                           "@Iteration(L, predicates: [Q, W], repetitions: 3);",
                           "@Ground(Q); @Ground(W); Q(x:) :- E(a: x); W(x:) :- Q(x:); "
                           "X(x:) :- W(x:); @Iteration(L, predicates: [Q, W], repetitions: 3);",
                           "@Ground(Q); @Ground(W, Q); Q(x:) :- E(a: x); X(x:) :- Q(x:); "
                           "@Iteration(L, predicates: [W, Q], repetitions: 3);",
                           "@Ground(W); Q(x:) :- E(a: x); W(x:) :- Q(x:); "
                           "@Iteration(L, predicates: [Q, W], repetitions: 3);"]),
        # imports
        lambda: choice(r, ["import shop.catalog.Product;", "import shop.catalog.Nope;",
                           "import nope.x.Y;", "import shop.catalog.Product as E;",
                           "import shop.catalog.Product as Q;", "import graph.hops.TwoHops;",
                           "import shop.catalog.Product; import shop.catalog.Product;",
                           "import graph.hops.Link as L2; Q(from:) :- L2(from:);"]),
        # nil
        lambda: choice(r, ["Z(k:) :- nil(k:);", "Q(k: nil);", "Q(k:) :- nil();",
                           "Q(k:) :- E(a: k), nil(k:);", "Q(k:) :- E(a: k), ~nil(k:);",
                           "Q(k:) :- k == nil;", "Q(k:) :- E(a: k), k = nil;",
                           "Q(k: nil) :- E(a: 1);", "Q(k:) :- nil(k:); Q(k:) :- E(a: k);",
                           "Q(k:, j:) :- k = nil, nil == j;", "Q(k: 1) :- j == nil;",
                           "Q(k:) :- k == nil; W(k:) :- Q(k:);"]),
        # records and record patterns
        lambda: choice(r, ["Q(a:) :- R(r: {a:});", "Q(c:) :- R(r: {c:});",
                           "Q(a:, rest:) :- R(r: {a:, ..rest});", "Q(a:) :- R(r: {a: 1, b: a});",
                           "Q(a:) :- R(r:), a = r.a;", "Q(a:) :- R(r:), a = r.zz;",
                           "Q(a: r.a.b) :- R(r:);", "Q(r: {a: 1, a: 2});",
                           "Q(a:) :- R(r: {a:, a:});", "Q(a:) :- R(r: {..rest}), a = rest.a;",
                           "Q(a:) :- E(a: {a:});", "Q(x:) :- L(l: {a: x});"]),
        # combines
        lambda: choice(r, ["Q(x:, s? += y) distinct :- E(a: x, b: y);",
                           "Q(x:, s: Sum{y :- E(a: x, b: y)}) :- N(a: x);",
                           "Q(x:, s: (combine += y :- E(a: x, b: y))) :- N(a: x);",
                           "Q(x:, s: (combine += z :- E(a: x, b: y))) :- N(a: x);",
                           "Q(x:, s: Sum{y :- P(x:, y:)}) :- N(a: x);",
                           "Q(x:, s? Max= y) distinct :- P(x:, y:);",
                           "Q(x:, s: Nope{y :- E(a: x, b: y)}) :- N(a: x);",
                           "Q(x:, s? Nope= y) distinct :- E(a: x, b: y);",
                           "Q(x:, s? += y);",
                           "Q(x:, s? += y) :- E(a: x, b: y);",
                           "Q(x:, s: Sum{y :- E(a: x, b: y), ~P(x:, y:)}) :- N(a: x);",
                           "Q(x:, s: Count{1 :- E(a: x)}, t: Sum{1 :- E(a: x)}) :- N(a: x);"]),
        # negations over recursion
        lambda: choice(r, ["Q(x:) :- E(a: x), ~P(x:, y: x);", "Q(x:) :- E(a: x), ~Q(x:);",
                           "Q(x:) :- E(a: x), ~P(x:);", "Q(x:) :- E(a: x), ~P(x:, z: 1);",
                           "Q(x:) :- E(a: x); Q(x:) :- Q(x: y), E(a: y, b: x), ~P(x:, y:);",
                           "Q(x:) :- E(a: x), ~X(x:);", "Q(x:) :- E(a: x), ~E(a: x, b: w);",
                           "P(x:, y:) :- E(a: x, b: y), ~P(x: y, y: x);"]),
        # repeated head columns
        lambda: choice(r, ["Q(x:, x: y) :- E(a: x, b: y);", "Q(x, x) :- E(a: x);",
                           "Q(a: x, a: x) :- E(a: x);", "Q(x:, y: x, y:) :- E(a: x, b: y);",
                           "Q(x:, x? += 1) distinct :- E(a: x);",
                           "E(a: 4, a: 5);", "Q(x:) :- E(a: x, a: y);"]),
        # unknown functions and wrong arities
        lambda: f"Q(v: {choice(r, CALLS)}) :- E(a: x, b: y);",
        lambda: f"Q(x:) :- E(a: x, b: y), {choice(r, CONDITIONS)};",
        # functional predicates
        lambda: choice(r, ["G(x) = x + 1; Q(v: G(1, 2));", "G(x) = x + 1; Q(v: G());",
                           "G(x) = x + 1; Q(v: G(x: 1));", "G(x) = x + 1; Q(v: G(y: 1));",
                           "G(x:) = x + 1; Q(v: G(1));", "Q(v: E());", "Q(v: E(a: 1));",
                           "Q(v: N(a: 1));", "G() = 3; Q(v: G());", "G() = 3; Q(v: G(1));",
                           "G(x) = G(x - 1); Q(v: G(3));"]),
        # arities and columns of atoms
        lambda: choice(r, ["Q(x:) :- E(x);", "Q(x:) :- E(x, y, z);", "Q(x:) :- E(c: x);",
                           "Q(x:) :- P(x);", "Q(x:) :- X(a: x);", "Q(x:) :- E(a: x), x > y;",
                           "Q(x:, y:) :- E(a: x);", "Q() :- E(a: 1);", "Q();",
                           "Q(x:) :- E(a: x) | N(a: x);", "Q(x:) :- E(a: x), x in [1, 2];",
                           "Q(x:) :- x in L();", "Q(x:) :- L(l:), x in l, x in y;",
                           "Q(x: 1); Q(y: 2);", "Q(x: 1); Q(x: \"a\");",
                           "Q(x:) :- E(a: x), E(a: x) = 1;"]),
        # recursion
        lambda: choice(r, ["Q(x:) :- Q(x:);", "Q(x:) :- E(a: x); Q(x:) :- Q(x:);",
                           "Q(x:) :- E(a: x); Q(y:) :- Q(x:), E(a: x, b: y);",
                           "Q(x:) :- E(a: x); Q(x:) :- Q(x: y), E(a: y, b: x), x > 1;",
                           "Q(x:) :- E(a: x); Q(x:) :- W(x:); W(x:) :- Q(x:);",
                           "Q(x:, n: 0) :- E(a: x); Q(x:, n: n + 1) :- Q(x:, n:), n < 3;",
                           "Q(x? += 1) distinct :- E(a: x); Q(x? += 1) distinct :- Q(x:);",
                           "Q(x:, s? += y) distinct :- P(x:, y:), ~Q(x:);"]),
    ])()


CALLS = ["Foo(x)", "Abs(x, 1)", "Abs()", "Round(x)", "Round(x, 1)", "Round(x, 1, 2)",
         "ToString(x, 2)", "Substr(\"a\")", "Substr(\"abc\", 1, 2)", "Least(x)", "Greatest(x, y)",
         "Abs(a: x)", "Size(x)", "Range(x)", "Sum(x)", "Count(x, y)", "Cast(x, \"INT64\")",
         "Cast(x)", "Nope(x)", "abs(x)", "x.a", "-x", "!x", "x ++ \"a\"", "x + \"a\"",
         "if x > 1 then 1 else \"a\"", "if x > 1 then 1", "Sqrt(x) ^ 2", "x / 0",
         "SqlExpr(\"{a} + 1\", {a: x})", "SqlExpr(\"{b}\", {a: x})", "ArgMax(x)",
         "[x, y][0]", "Element([x], 0)", "{a: x}.b", "ToInt64(\"1\", 2)", "Log(x, 2, 3)",
         "Format(\"%d\", x)", "Format()", "Concat(x, y)", "Array(x)", "Coalesce()", "E(a: x)",
         "Constraint(x)", "AnyValue(x)", 'Format("%d %d", x)', 'Format("%q", x)',
         'Replace(x, "a", "b", "c")', "Substr(x, 1)", 'Like(x, "a", "b")']
CONDITIONS = ["x == y", "x = y", "Foo(x)", "x > \"a\"", "Abs(x) > 1", "x in y", "x == nil",
              "x ~ y", "1", "x", "~(x > 1)", "x != 1 | y != 2", "Abs(x, y) > 1",
              "Nope(x) == 1", "x == E()", "x == P(x:)", 'Like(x, "a", "b")', 'Like(x)']


def corner_program(seed):
    r = random.Random(f"corner {seed}")
    parts = [BASE if r.random() < 0.85 else ""]
    for _ in range(1 + r.randrange(3)):
        parts.append(annotation(r) if r.random() < 0.45 else rule(r))
    if r.random() < 0.5 and "@Recursive(P" not in "".join(parts):
        parts.append(f"@Recursive(P, {choice(r, ['-1', '3', '21'])});")
    if "Q(x:) :- E(a: x); Q(" in "".join(parts) or r.random() < 0.3:
        parts.append(f"@Recursive(Q, {choice(r, ['-1', '3', '21'])});")
    return " ".join(parts)


def matches(patterns, text):
    return any(re.search(pattern, text) for pattern, _why in patterns)


def explains(error, refusal):
    """Whether a check error that compile does not share names the fault compile refuses: the
    same words (compile says a predicate "is defined with" other columns, maybe of another pair
    of its heads), the annotation whose subject check does not know (a name that only compile's
    unfolding defines), or the variable that compile finds unbound."""
    if error in refusal.replace(" is defined with ", " defined with "):
        return True
    # The same predicate's heads of other columns: compile may name another pair of them, as it
    # meets its rules in another order once recursion is unfolded.
    columns = re.match(r"^Predicate '(.*)' defined with different columns", error)
    if columns is not None and (f"Predicate '{columns.group(1)}' is defined with different "
                                "columns") in refusal:
        return True
    about = re.match(r"^(@\w+)\((.*)\) is about '", error)
    if about is not None and f"Compile error in rule: {about.group(1)}({about.group(2)}" in refusal:
        return True
    unbound = re.search(r"\bVariable (\S+) is not bound", refusal)
    return unbound is not None and f"ariable '{unbound.group(1)}'" in error


def disagreements(source, engine, import_root=None, strict=False):
    """What check and compile disagree on for one program on one engine, as lines. `strict` asks
    that a refusal of compile be explained by an error of check that names its fault, not by any
    error at all."""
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
    # Strictly, an error that compile does not share explains its refusal only where it names its
    # fault.
    if refusal is not None and not matches(COMPILE_ONLY, refusal):
        if not (shared or (errors and not strict)
                or any(explains(error, refusal) for error in errors)):
            return [f"compile refuses, check reports nothing: {refusal}"]
    if refusal is None and shared:
        return [f"check reports, compile runs: {error}" for error in shared]
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--generated", type=int, default=300, help="how many generated programs")
    parser.add_argument("--corners", type=int, default=300,
                        help="how many programs of the corner generator")
    parser.add_argument("--first-seed", type=int, default=0,
                        help="the first seed of both generators (the fixed corpus runs whatever "
                             "it is)")
    parser.add_argument("--strict", action="store_true",
                        help="a refusal of compile needs an error of check that names its fault")
    arguments = parser.parse_args()
    found = 0
    first = arguments.first_seed
    programs = list(snapshot.corpus(0))
    programs += [(f"generated#{seed}", snapshot.program_generator.generate(seed).text)
                 for seed in range(first, first + arguments.generated)]
    programs += [(f"corner#{seed}", corner_program(seed))
                 for seed in range(first, first + arguments.corners)]
    for name, source in programs:
        for engine in ENGINES:
            for line in disagreements(source, engine, snapshot.IMPORT_ROOT, arguments.strict):
                found += 1
                print(f"{name} on {engine}: {line}")
    print(f"{found} disagreements")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
