#!/usr/bin/env python3
"""Writes what the module answers for a corpus of programs, so that a change meant to keep every
output can be checked byte for byte: run it before and after, then compare the two files.

For each program and engine: compile_all (each predicate's script, or the error), check, and for
programs with `@Assert`: assertions and each statement's counterexamples; for the guide's programs
also each predicate's plan. The corpus: examples/, the guide, the fuzzers' seeds and generated
programs.

    PYTHONPATH=build/dev/python:python .venv/bin/python scripts/snapshot.py OUT.jsonl
    diff <(before) <(after)   # or: scripts/snapshot.py --compare BEFORE AFTER
"""

import argparse
import hashlib
import json
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))
sys.path.insert(0, str(ROOT / "scripts"))

import _quorvel  # noqa: E402
import guide  # noqa: E402
import program_generator  # noqa: E402

IMPORT_ROOT = [str(ROOT / "examples")]


def corpus(generated):
    """(name, source) pairs, in a fixed order."""
    for path in sorted((ROOT / "examples").rglob("*.p")):
        yield str(path.relative_to(ROOT)), path.read_text(encoding="utf-8")
    for example in guide.read_guide():  # keyed by text: adding an example moves the others
        yield f"guide#{hashlib.sha1(example.source.encode()).hexdigest()[:12]}", example.source
    for folder, skip in (("fuzz/seeds", 0), ("fuzz/compile_seeds", 1)):
        for path in sorted((ROOT / folder).iterdir()):
            data = path.read_bytes()[skip:]
            yield f"{folder}/{path.name}", data.decode("utf-8", errors="replace")
    for seed in range(generated):
        yield f"generated#{seed}", program_generator.generate(seed).text


def answer(call, *arguments, **keywords):
    try:
        return call(*arguments, **keywords)
    except Exception as error:  # an error is an answer too
        return f"{type(error).__name__}: {error}"


def snapshot(name, source, engine):
    record = {"program": name, "engine": engine}
    record["compile_all"] = answer(_quorvel.compile_all, source, engine=engine,
                                   import_root=IMPORT_ROOT)
    record["check"] = answer(_quorvel.check, source, engine=engine, import_root=IMPORT_ROOT)
    if "@Assert" in source:
        reports = answer(_quorvel.assertions, source, engine=engine, import_root=IMPORT_ROOT)
        record["assertions"] = reports
        if isinstance(reports, list):
            record["counterexamples"] = [
                answer(_quorvel.counterexamples, source, report["predicate"], report["name"],
                       engine=engine, import_root=IMPORT_ROOT) for report in reports]
    if name.startswith(("guide", "examples")) and isinstance(record["compile_all"], dict):
        record["plans"] = {predicate: answer(_quorvel.plan, source, predicate, engine=engine,
                                             import_root=IMPORT_ROOT)
                           for predicate in sorted(record["compile_all"])}
    return record


def compare(before, after):
    """Compares two snapshots record by record, keyed by program and engine."""
    def read(path):
        records = {}
        for line in Path(path).read_text(encoding="utf-8").splitlines():
            record = json.loads(line)
            records[(record["program"], record["engine"])] = record
        return records

    old, new = read(before), read(after)
    changed = [key for key in old if key in new and old[key] != new[key]]
    for key in changed[:20]:
        a, b = old[key], new[key]
        print(f"{key[0]} on {key[1]}:")
        for field in sorted(set(a) | set(b)):
            if a.get(field) != b.get(field):
                print(f"  {field}:\n    before: {str(a.get(field))[:600]}\n"
                      f"    after:  {str(b.get(field))[:600]}")
    gone = sorted(set(old) - set(new))
    added = sorted(set(new) - set(old))
    for label, keys in (("only before", gone), ("only after", added)):
        if keys:
            print(f"{len(keys)} records {label}: {sorted({key[0] for key in keys})[:20]}")
    print(f"{len(changed)} of {len(set(old) & set(new))} records differ")
    return 1 if changed or gone or added else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", nargs="?", help="the file to write (JSON lines)")
    parser.add_argument("--generated", type=int, default=300, help="generated programs")
    parser.add_argument("--compare", nargs=2, metavar=("BEFORE", "AFTER"))
    arguments = parser.parse_args()
    if arguments.compare:
        return compare(*arguments.compare)
    with open(arguments.out, "w", encoding="utf-8") as out:
        for name, source in corpus(arguments.generated):
            for engine in _quorvel.SUPPORTED_ENGINES:
                out.write(json.dumps(snapshot(name, source, engine), sort_keys=True) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
