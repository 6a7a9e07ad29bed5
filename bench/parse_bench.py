"""Parse throughput: generated programs of growing size through `_quorvel.parse`.
(`--nested`: single statements nested deep, which the parser cuts again at every level.)

Reports MB/s of source, the ratio of parse time to `json.loads` of the parse's own result, and the
growth of parse time from 10k to 100k rules (linear growth gives a ratio near 10).

Then fact-heavy sources (`--facts`): program A of bench/scale_programs.py (a points-to analysis
whose text is 52,000 facts and 13 rules), program B (an ontology: nearly all its facts are distinct
facts of predicates that distinct rules define too, so that the aggregation rewrite gathers them)
and a file of facts alone, each with MB/s of source
through `parse`, and `json.loads` of the same facts written as JSON (one array per fact) for
comparison. The time from the host is the figure: parsing, writing the tree's JSON text (about 27
bytes for each byte of a fact) and making the host's string of it.

Figures on the 8-core machine shared by several builds (load average 9-22; best of 3), before
and after plain facts were read in one pass, objects kept two entries inline, the parser kept
what a walk found about a span, and the writer wrote through a cursor and freed the tree as it
went:

    program A, 50k facts (1.62 MB): 0.97-1.6 s (1.0-1.7 MB/s); after: 0.31-0.52 s (3.1-5.2 MB/s)
    program A, 10k facts (0.31 MB): 0.18-0.31 s; after: 0.06-0.11 s
    fact file, 150k facts (3.69 MB): 2.5-4.4 s (0.8-1.5 MB/s); after: 0.9-1.6 s (2.4-4.1 MB/s)
    10k generated rules (0.51 MB): 0.56-0.83 s (0.6-0.9 MB/s); after: 0.33-0.49 s (1.1-1.5 MB/s)
    (--nested) calls 200 deep: 7.5-17 ms, after 2.0 ms; a sum of 240 terms: 48 ms, after 8.4 ms;
        lists 200 deep: 1.7-2.3 ms, after 0.9 ms

`json.loads` of the same facts as JSON runs at 60-240 MB/s. Of the time left for program A at
50k, about 40% was parsing (0.12-0.14 s in C++ alone, which is what compiling the program pays;
mostly allocating the tree: some 25 objects for a fact of three arguments), 40% writing the
43.5 MB of JSON text and freeing the tree, a tenth copying the text into the host's string.

Then `parse` stopped building trees for facts that only their text is read of: the main file's
plain facts of predicates that no other rule defines, in a file that imports nothing, stay their
statements' text (a run of them in a row one entry of the rule list) until the text is written,
straight from the statement; and the text is measured first and written once into the host's
string, instead of in pieces copied after. Load average 12-16, best of 3:

    program A, 50k facts (1.62 MB): 0.064-0.066 s (24.5-25.1 MB/s)
    program A, 10k facts (0.31 MB): 0.013-0.014 s (21.9-23.9 MB/s)
    fact file, 150k facts (3.69 MB): 0.160-0.162 s (22.8-23.1 MB/s)
    10k generated rules (0.51 MB): 0.34 s (1.5 MB/s), as before: rules are trees still
    (--nested) calls 200 deep: 3.4 ms; a sum of 240 terms: 9.6 ms; lists 200 deep: 1.4 ms

Then a deeply nested text's bracket pairs were indexed by one walk, which answers for the inside
of each pair at every level below (load average 12-14, best of 7): calls 200 deep 2.8-3.4 ms,
after 1.8-2.3 ms; lists 200 deep 1.1-1.4 ms, after 0.9-1.1 ms; a sum of 240 terms (no brackets)
as before, 9-10 ms. 10k generated rules: 0.41 s before, 0.36 s after.

What is left for the fact file: the two walks over the source (comments, then statements, about
a sixth), reading each fact three times (to tell it is plain, to measure its text, to write it),
and the first touch of the host string's 43 MB (a fifth, in the kernel).

Then the facts of predicates that rules define too, and distinct facts (of which the aggregation
rewrite makes facts of an auxiliary predicate when it gathers their predicate's rules), were
written from their text as well: only the first fact of such a predicate, its last when its rules
are gathered, and a fact the rewrite refuses, are trees still. CPU time (`time.process_time()`),
best of 7, load average 4-9:

    program B, 50k facts (1.95 MB): 0.469 s (4.2 MB/s); after: 0.073-0.075 s (26.1-26.5 MB/s)
    program B, 10k facts (0.38 MB): 0.090 s (4.2 MB/s); after: 0.015 s (23.7-25.6 MB/s)
    program A, 50k facts: 0.065-0.066 s before, 0.067-0.070 s after; fact file 0.161-0.166 s
        before, 0.166-0.169 s after (within the machine's noise)

`plan(source, "Member")` of program B at 50k does not take this path (compiling reads the facts'
trees): 1.4-1.8 s CPU before and after, of which parsing is about a fifth.

Then named facts (`F(a: 1, b: "t1", c: 1.5);`, 100,000 of them, 3.2 MB), against `json.loads` of
the same facts as JSON, a name and an object of the fields each: comment removal and the cut into
statements walked every byte through the traverser's state machine one step at a time, and the
text was checked as UTF-8 a byte at a time; runs of bytes that open and close nothing are now
passed over at once, and ASCII checked eight bytes at a time. C++ instructions of 30,000 facts
408M -> 315M; CPU (best of 5, load 15-30) 0.196 s -> 0.170 s, 2.65x -> 2.33x `json.loads` of
plain objects (0.074 s), and about 1.6-2.0x the name-and-object rows this script writes (0.12-0.14
s; the load moves it). What is left: each fact is read three times (to tell it is plain, to measure
its text, to write it), and its tree's text (850 bytes a fact) written piece by piece.

That text (88 MB for these 3.2 MB) was written into pages the kernel faulted in 4 KB at a time:
some 21,000 faults, a fifth to a third of the call. The host's string is now advised to take
huge pages. Best of 3, load 6: named facts 0.153 -> 0.117 s (2.0x -> 1.56x `json.loads`, 0.075
s), fact file 0.195 -> 0.138 s, program A at 50k 0.082 -> 0.053 s.

Both are timed with the garbage collector off, as `timeit` does: `json.loads` makes millions of
objects, and with the collector on its passes would dominate that time and flatter the ratio.

    .venv/bin/python bench/parse_bench.py [--sizes 1000 10000 100000] [--repeat 3]
"""

import argparse
import gc
import json
import os
import random
import re
import sys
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
            start = time.process_time()
            result = function()
            best = min(best, time.process_time() - start)
        finally:
            gc.enable()
    return best, result


def fact_file(count, seed=5):
    """Facts of a few relations, with numbers and short strings as arguments."""
    r = random.Random(seed)
    lines = []
    for i in range(count):
        kind = i % 3
        if kind == 0:
            lines.append(f"Edge({r.randrange(100000)}, {r.randrange(100000)});")
        elif kind == 1:
            lines.append(f'Name({r.randrange(100000)}, "node{r.randrange(100000)}");')
        else:
            lines.append(f'Weight("e{i}", {r.random():.3f}, {r.randrange(10)});')
    return "\n".join(lines) + "\n"


def named_fact_file(count):
    """Facts of one relation whose fields are named: a number, a short text, a fraction."""
    return "\n".join(f'F(a: {i}, b: "t{i % 977}", c: {i % 13}.5);' for i in range(count)) + "\n"


# A field's name where a named argument begins: `a: ` after "(" or ", ".
FIELD_NAME = re.compile(r'(^|, )([A-Za-z_][A-Za-z0-9_]*): ')


def facts_as_json(source):
    """The facts of a source as JSON, one array per fact: the name, then the arguments (an
    object of them where the fields are named)."""
    rows = []
    for line in source.splitlines():
        line = line.strip()
        if line.endswith(") distinct;"):
            line = line[:-len(" distinct;")] + ";"
        if line.endswith(");") and ":-" not in line and "@" not in line:
            name, _, arguments = line[:-2].partition("(")
            if FIELD_NAME.match(arguments):
                rows.append([name, json.loads("{" + FIELD_NAME.sub(r'\1"\2": ', arguments) + "}")])
            else:
                rows.append([name] + json.loads("[" + arguments + "]"))
    return json.dumps(rows)


def fact_heavy(repeat):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import scale_programs

    sources = [(f"program A, {n // 1000}k facts", scale_programs.points_to_program(n)[0])
               for n in (10000, 50000)]
    sources += [(f"program B, {n // 1000}k facts", scale_programs.ontology_program(n)[0])
                for n in (10000, 50000)]
    sources.append(("fact file, 150k facts", fact_file(150000)))
    sources.append(("named facts, 100k", named_fact_file(100000)))
    print(f"{'source':>24} {'MB':>6} {'parse s':>8} {'MB/s':>6} {'JSON MB':>8} "
          f"{'json.loads s':>13} {'MB/s':>6}")
    for name, source in sources:
        megabytes = len(source.encode()) / 1e6
        parse_time, _ = best_of(repeat, lambda: _quorvel.parse(source))
        document = facts_as_json(source)
        json_megabytes = len(document.encode()) / 1e6
        loads_time, _ = best_of(repeat, lambda: json.loads(document))
        print(f"{name:>24} {megabytes:>6.2f} {parse_time:>8.3f} {megabytes / parse_time:>6.1f} "
              f"{json_megabytes:>8.2f} {loads_time:>13.3f} {json_megabytes / loads_time:>6.1f}")


NESTED = {
    "calls 200 deep": "P(x) :- " + "F(" * 200 + "x" + ")" * 200 + " == x;",
    "sum of 240 terms": "P(x) :- Q(x), x == " + " + ".join(str(i) for i in range(240)) + ";",
    "lists 200 deep": "P(" + "[" * 200 + "1" + "]" * 200 + ");",
}


def nested(repeat):
    """Single statements whose parts nest deep or run long: each level is cut again."""
    for name, source in NESTED.items():
        parse_time, _ = best_of(repeat, lambda: _quorvel.parse(source))
        print(f"{name:>20} {parse_time * 1000:8.1f} ms")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", type=int, nargs="+", default=[1000, 10000, 100000])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--facts", action="store_true", help="only the fact-heavy sources")
    parser.add_argument("--nested", action="store_true", help="only the deeply nested statements")
    args = parser.parse_args()
    if args.facts:
        fact_heavy(args.repeat)
        return
    if args.nested:
        nested(args.repeat)
        return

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
