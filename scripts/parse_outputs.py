#!/usr/bin/env python3
"""Writes what `_quorvel.parse` answers (the tree's JSON text, or the error's text) for a corpus of
sources, so that a change to the parser meant to keep every output can be checked byte for byte:
run it before and after, then compare the two files.

The corpus: examples/, the guide, the fuzzers' seeds, every string in the Python tests, generated
programs, the benchmarks' programs, each of these cut short at a few places (so that errors and
their locations are covered), and generated statements made of facts, near-facts and rules whose
texts hold what the parser treats specially (brackets, quotes, separators, keywords, comments).

    PYTHONPATH=build/dev/python:python .venv/bin/python scripts/parse_outputs.py OUT.jsonl
    .venv/bin/python scripts/parse_outputs.py --compare BEFORE AFTER
"""

import argparse
import ast
import hashlib
import json
import random
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))
sys.path.insert(0, str(ROOT / "scripts"))
sys.path.insert(0, str(ROOT / "bench"))

IMPORT_ROOT = [str(ROOT / "examples")]


def test_strings():
    """Every string constant of the Python tests that could be a program."""
    for path in sorted((ROOT / "tests" / "python").glob("*.py")):
        tree = ast.parse(path.read_text(encoding="utf-8"))
        seen = set()
        for node in ast.walk(tree):
            if isinstance(node, ast.Constant) and isinstance(node.value, str):
                text = node.value
                if ("(" in text or ";" in text) and text not in seen:
                    seen.add(text)
                    yield f"{path.name}#{hashlib.sha1(text.encode(errors='surrogatepass')).hexdigest()[:12]}", text


ARGUMENTS = [
    '"a"', '""', '"a, b"', '"(x"', '"x)"', '"a :- b"', '"limit 1"', '"distinct"', '"order_by"',
    '"\\n"', '"é"', '"a\tb"', '"#x"', '"/*"', "'a'", "'a\\'b'", '"""q"""', '""""', "1", "-2",
    "+3", "1.5", ".5", "5.", "1e3", "1e-3", "7u", "∞", "inf", "NaN", "007", "true", "false",
    "null", "nil", "x", "Foo", "x_1", "a.b", "a - 1", "(1)", "[1, 2]", "[]", "{a: 1}", "f(1)",
    "F(1)", "a: 1", "b:", "n? += 1", "..r", "~A(x)", "1,", "", " ", "\n2", "3\n", '"a"u',
    "--1", "1-", "x in l", "a == b", "if a then b else c", "Max{x}", "combine += 1", "(", ")",
    '"', "'", "`a`", "a`", '"a"b', "1 2", "-(1)", "- 1", "1e", ".", "e1", "0x1", "1_0",
]

NAMES = ["F", "Fact", "Edge_2", "order_by", "Sort_order_by", "limit", "distinct", "couldbe",
         "a.b", "`@x`", "@Limit", "++?", "!", "->", "x", "F G", "import", "F1", "Limit",
         "distinct_x", "F-", "F+"]

TAILS = ["", " distinct", " :- G(x)", " limit 1", " = 1", " += 1", " --> 1", " := G(1)", " x",
         " order_by x", " couldbe", " ", "\n", ")", "(", ";", " # c", " /* c */"]


def generated_statements(count, seed=3):
    r = random.Random(seed)
    for index in range(count):
        name = r.choice(NAMES) if r.random() < 0.3 else "F"
        arguments = [r.choice(ARGUMENTS) for _ in range(r.randrange(0, 4))]
        separator = r.choice([", ", ",", " , ", ",\n", ",\t"])
        head = f"{name}({separator.join(arguments)})"
        if r.random() < 0.2:
            head = r.choice([" ", "\n", "(", "  "]) + head
        tail = r.choice(TAILS) if r.random() < 0.3 else ""
        text = head + tail + ";"
        if r.random() < 0.3:
            text += "\n" + head + ";"
        yield f"statement#{index}", text


GROUP_ARGUMENTS = ["1", "-2", "3.5", '"a"', '"x=y"', '"{~}"', "true", "null", "7u", '"q distinct"']
GROUP_RULES = ["{h}({v}) distinct :- {b}({v}), x > 0", "{h}({v}) distinct :- {b}({v})", "{h}({v}) :- {b}({v})",
               "{h}(x:, y:) distinct :- {b}(x, y)", "{h}(x, y? += 1) distinct :- {b}(x, y)"]


def generated_groups(count, seed=5):
    """Programs whose predicates have facts and rules both, distinct or not, of one arity or of
    several: what the aggregation rewrite gathers, or refuses, in every order."""
    r = random.Random(seed)
    names = ["M", "R", "S"]
    for index in range(count):
        arity = {name: r.choice([1, 2, 3]) for name in names}
        mixed = r.random() < 0.25  # arities that differ within a predicate
        statements = []
        for _ in range(r.randint(1, 12)):
            name = r.choice(names)
            size = r.choice([1, 2, 3]) if mixed else arity[name]
            if r.random() < 0.75:
                arguments = ", ".join(r.choice(GROUP_ARGUMENTS) for _ in range(size))
                tail = r.choice(["", " distinct", " distinct", "\ndistinct", "distinct"])
                statements.append(f"{name}({arguments}){tail}")
            else:
                statements.append(r.choice(GROUP_RULES).format(
                    h=name, b=r.choice(names), v=", ".join("xyz"[:size])))
        yield f"group#{index}", ";\n".join(statements) + ";"


def corpus(generated, statements):
    import guide
    import program_generator
    import parse_bench
    import scale_programs

    sources = []
    for path in sorted((ROOT / "examples").rglob("*.p")):
        sources.append((str(path.relative_to(ROOT)), path.read_text(encoding="utf-8")))
    for example in guide.read_guide():
        sources.append((f"guide#{hashlib.sha1(example.source.encode()).hexdigest()[:12]}",
                        example.source))
    for folder, skip in (("fuzz/seeds", 0), ("fuzz/compile_seeds", 1)):
        for path in sorted((ROOT / folder).iterdir()):
            data = path.read_bytes()[skip:]
            sources.append((f"{folder}/{path.name}", data.decode("utf-8", errors="replace")))
    sources.extend(test_strings())
    for seed in range(generated):
        sources.append((f"generated#{seed}", program_generator.generate(seed).text))
    sources.append(("parse_bench#600", parse_bench.program(600)))
    sources.append(("points-to#1000", scale_programs.points_to_program(1000)[0]))
    sources.append(("ontology#1000", scale_programs.ontology_program(1000)[0]))
    for name, source in sources:
        yield name, source
        # Cut short: errors and their locations in the middle of every kind of statement.
        if len(source) < 20000:
            for cut in range(1, 8):
                at = len(source) * cut // 8
                yield f"{name}@{at}", source[:at]
    yield from generated_statements(statements)
    yield from generated_groups(statements // 4)


def answer(source, **keywords):
    import _quorvel
    try:
        return _quorvel.parse(source, import_root=IMPORT_ROOT, **keywords)
    except Exception as error:  # an error is an answer too
        return f"{type(error).__name__}: {error}"


def write(out, generated, statements):
    with open(out, "w", encoding="utf-8") as file:
        for name, source in corpus(generated, statements):
            record = {"program": name, "parse": answer(source)}
            if name.startswith("statement#"):
                record["imported"] = answer(source, file_name="lib.util")
            file.write(json.dumps(record) + "\n")


def compare(before, after):
    def read(path):
        with open(path, encoding="utf-8") as file:
            return [json.loads(line) for line in file]

    old, new = read(before), read(after)
    differences = 0
    if len(old) != len(new):
        print(f"{len(old)} records before, {len(new)} after")
        differences += 1
    for left, right in zip(old, new):
        if left != right:
            differences += 1
            if differences <= 10:
                print(f"differs: {left['program']}")
    print(f"{min(len(old), len(new))} records, {differences} differences")
    return 1 if differences else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out", nargs="?")
    parser.add_argument("--compare", nargs=2, metavar=("BEFORE", "AFTER"))
    parser.add_argument("--generated", type=int, default=100)
    parser.add_argument("--statements", type=int, default=20000)
    args = parser.parse_args()
    if args.compare:
        sys.exit(compare(*args.compare))
    write(args.out, args.generated, args.statements)


if __name__ == "__main__":
    main()
