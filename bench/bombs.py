"""Programs whose compile work once grew much faster than the program, each at n and 2n: time and
peak memory per case, each case in a child process of its own (so that its peak is its own) under
an address-space limit and a time limit.

    .venv/bin/python bench/bombs.py [--n 1000] [--chain-n 10000] [--timeout 60] [--memory-gb 4]
        [--case ring-iterated ...]

A case answers with a result ("ok", and the size of what came back) or with an error, whose last
line is printed; a case that passes the time limit prints "timeout", one that passes the memory
limit prints "MemoryError". The chains and check-undefined run at --chain-n; the other cases at
--n, except ring-iterated-tenth (n / 10), ontology-iterated (n / 25 classes and as many
properties), independent-psql and facts-recursion (10 n) and facts-read (50 n), whose old limits
lay there.

Iterated components (`@Recursive(P, -1)`), n = 1000 and 2n: CPU seconds of one `plan`
(`time.process_time()`, best of 3, load average 6-8), plan steps and SQL. Before, a component of
m members ran m + 3 steps before its loop, so its unfolding grew with m^2; one of more than 16
members now runs as many as its empty start needs (4 or 5 when every member has rows of its own)
and the scheduler no longer scans a loop's members after placing each of them:

    case                  n      before                          after
    ontology-iterated     1000   0.311 s  6,804 steps  1.96 MB   0.028 s    724 steps  0.26 MB
                          2000   1.751 s 26,404 steps  7.55 MB   0.062 s  1,444 steps  0.52 MB
    ring-iterated         1000   refused (50,000 rules)          0.210 s  8,003 steps  2.71 MB
                          2000   refused (50,000 rules)          0.464 s 16,003 steps  5.45 MB
    ring-iterated-tenth   1000   0.865 s 20,403 steps  5.01 MB   0.025 s    803 steps  0.27 MB
                          2000   refused (50,000 rules)          0.039 s  1,603 steps  0.54 MB

This script's own figures after (wall seconds, one call in a child process, load average 8):
ontology-iterated 0.12 / 0.26 (2.08x), ring-iterated 0.98 / 2.07 (2.11x), ring-iterated-tenth
0.07 / 0.17, ring-iterated-script refused ("more steps than a SQL script can hold") in 0.91 /
2.04.

compile_all once made each request count every rule of the program to size its budget of rules
written, one request per predicate; the program counts them once now. This script's figures (wall
seconds at n / 2n, load average 10-20), before -> after:

    ring-default-all      13.8 / timeout (60 s)  ->  3.1 / 6.7
    chain                  9.8 / 15.9            ->  3.0 / 4.2
    functor-chain         13.5 / 55.5            ->  3.7 / 5.5
    independent-psql       4.1 / 13.4            ->  0.67 / 1.41

Measured with the semi-naive loop's null-safe test of new rows in place (CPU seconds of one
first `plan` in a fresh process, load average 4-20): ring-iterated took 1.9 / 7.0 / 33.7 s at
n = 500 / 1000 / 2000 (n^2). QUORVEL_TIME_STEPS=1 put most of it in build/apply_functors: after
each application the functor stage walked the whole loop twice, once to learn that a member was
still to be made and once to unsettle all that reads what changed. Each @Iteration statement now
counts its members still to be made and settled, and unsettling stops at what was not settled:
0.95 / 1.76 / 4.15 s. request/close_iterations (0.3 s at n = 1000) writes the loop's 3n tables
and grows with n.

A recursive rule of k repeated atoms (`P(x) :- P(x), P(x), ...`, @Recursive(P, -1)), k = 1000:
plan 5.5 s and 577 MB peak, in note_joined_columns spreading the columns of k equated variables
a round at a time into k sets of k; equated variables share one set now: 0.12 s, 28 MB (k = 2000:
0.33 s, 43 MB).

The chain of negations of tests/python/test_scale.py (`~Bad(a: a + {i})`, Bad inlined), timed by
bench/negation_chain.py (wall seconds, compile / run, load average 6-8). Each step was a NOT EXISTS
over the one-row singleton, which DuckDB decorrelates into a mark join of its own (EXPLAIN at 50
steps: 50 hash joins, 50 cross products, 50 CTE scans, 298 projections, 593 KB of plan); a negation
whose body reads no table is now its condition's `IS NOT TRUE`, a filter DuckDB folds (EXPLAIN: a
union of two dummy scans):

    engine      n    before                 after
    duckdb    200    0.13 / 1.71            0.09 / 0.16
              400    0.22 / 10.03           0.16 / 0.08
              800    0.51 / 124.48          0.34 / 0.15
             1100    (381 s in the suite)   0.46 / 0.21
    sqlite    200    0.07 / 0.01            0.07 / 0.01
              400    0.14 / 0.00            0.15 / 0.01
              800    0.30 / 0.01            0.31 / 0.05
    psql      200    0.07 / 0.27            0.06 / 0.10
              400    0.11 / 0.78            0.11 / 0.01
              800    0.23 / 5.36            0.22 / 0.02

The plain forms (QUORVEL_PLAIN_FORMS=all: the null test of each negation's aggregate, whose body
unnests the decoration's one-element list and so keeps its subquery) are unchanged: DuckDB 0.91 /
2.34 s to run at 200 / 400 steps, SQLite 0.01 / 0.01, PostgreSQL 0.16 / 0.10.

The loop's test of new rows, a chain of 300 edges iterated to its closure (45,150 rows; wall
seconds of the plan run, before -> after): DuckDB 11.4 -> 11.7, SQLite 0.71 -> 0.70,
PostgreSQL 13.9 -> 16.2 (the null-safe test over every known row instead of those holding a null
took 177 s there: a nested loop, and a cost estimate past PostgreSQL's JIT threshold).
"""

import argparse
import sys

import isolated


def ring(n, annotation):
    # P0 reads P(n-1), every other Pi reads P(i-1): one cycle through all n predicates.
    lines = ["Base(1);", "Base(2);"]
    for i in range(n):
        lines.append(f"P{i}(x) :- Base(x);")
        lines.append(f"P{i}(x) :- P{(i - 1) % n}(x);")
    if annotation:
        lines.append(annotation)
    return "\n".join(lines)


def ontology(k):
    # Classes C0..C(k-1) and properties R0..R(k-1), two components of mutually recursive
    # predicates each member of which reads two or three others, iterated until nothing changes.
    lines = ["Type(x: 1, c: 0);", "Prop(x: 1, y: 2, p: 0);"]
    for i in range(k):
        lines.append(f"C{i}(x:) :- Type(x:, c: {i});")
        lines.append(f"C{i}(x:) :- C{(i + 1) % k}(x:);")
        lines.append(f"C{i}(x:) :- R{i}(x:, y:);")
        lines.append(f"R{i}(x:, y:) :- Prop(x:, y:, p: {i});")
        lines.append(f"R{i}(x:, y:) :- R{i}(x:, y: z), R{(i + 3) % k}(x: z, y:);")
        lines.append(f"C{i}(x:) :- C{(i * 7 + 2) % k}(x:), R{(i + 5) % k}(x:, y: _);")
    return "\n".join(lines + ["@Recursive(C0, -1);", "@Recursive(R0, -1);"])


def chain(n):
    lines = ["Base(1);", "P0(x) :- Base(x);"]
    lines += [f"P{i}(x) :- P{i - 1}(x);" for i in range(1, n)]
    return "\n".join(lines)


def functor_chain(n):
    lines = ["B0(1);", "G(x) :- A(x);", "F0 := G(A: B0);"]
    lines += [f"F{i} := G(A: F{i - 1});" for i in range(1, n)]
    return "\n".join(lines)


def undefined_reads(n):
    # Each rule reads a predicate no rule defines: n suggestions, each among n defined names.
    return "\n".join(f"P{i}(x) :- Q{i}(x);" for i in range(n))


def unbound_alternatives(n):
    # One rule of n alternatives, each but the first leaving its head's variable unbound.
    return "Q(1);\nP(x) :- Q(x) | " + " | ".join(f"x > {i}" for i in range(n)) + ";"


def independent(n):
    return "\n".join(f"P{i}(x: {i}, y: {{a: {i}}});" for i in range(n))


def facts_recursion(n):
    # Facts E(i, i+1) and a distinct two-rule closure iterated until nothing changes.
    lines = [f"E({i}, {i + 1});" for i in range(n)]
    lines += [
        "P(x, y) distinct :- E(x, y);",
        "P(x, z) distinct :- P(x, y), E(y, z);",
        "@Recursive(P, -1);",
    ]
    return "\n".join(lines)


def facts_read(n):
    return "\n".join([f"E({i});" for i in range(n)] + ["Q(x) :- E(x);"])


# name: (program of n, call, predicate, engine, whether n is a chain's length)
CASES = {
    "ring-iterated": (lambda n: ring(n, "@Recursive(P0, -1);"), "plan", "P0", "duckdb", False),
    "ring-iterated-script": (lambda n: ring(n, "@Recursive(P0, -1);"), "compile", "P0", "duckdb",
                             False),
    # A tenth of n: once the largest ring that unfolded under the 50,000-rule cap.
    "ring-iterated-tenth": (lambda n: ring(n // 10, "@Recursive(P0, -1);"), "plan", "P0",
                            "duckdb", False),
    # A few dozen classes and properties: n / 25 of each.
    "ontology-iterated": (lambda n: ontology(n // 25), "plan", "C0", "duckdb", False),
    "ring-default": (lambda n: ring(n, ""), "compile", "P0", "duckdb", False),
    "ring-default-all": (lambda n: ring(n, ""), "compile_all", None, "duckdb", False),
    "chain": (chain, "compile_all", None, "duckdb", True),
    "chain-last": (chain, "compile", "last", "duckdb", True),
    "functor-chain": (functor_chain, "compile_all", None, "duckdb", True),
    "functor-chain-last": (functor_chain, "compile", "last-functor", "duckdb", True),
    # B0's script is a single fact: the time is that of building the program.
    "functor-chain-build": (functor_chain, "compile", "B0", "duckdb", True),
    "independent-psql": (lambda n: independent(10 * n), "compile_all", None, "psql", False),
    "unfolding-off": (lambda n: "Q(x) :- Q(x);\n@Recursive(Q, 0);", "compile", "Q", "duckdb",
                      False),
    "unfolding-off-aux": (lambda n: "R_MultBodyAggAux(x) :- R_MultBodyAggAux(x);", "compile",
                          "R_MultBodyAggAux", "duckdb", False),
    "facts-recursion": (lambda n: facts_recursion(10 * n), "plan", "P", "duckdb", False),
    "facts-read": (lambda n: facts_read(50 * n), "compile", "Q", "duckdb", False),
    # The check runs the functor stage on a copy of the program.
    "check-chain": (chain, "check", None, "duckdb", True),
    "check-functor-chain": (functor_chain, "check", None, "duckdb", True),
    "check-undefined": (undefined_reads, "check", None, "duckdb", True),
    # Once one message for each alternative, each holding the whole rule: 13 s and 8 MB at
    # n = 1,000; now one for the rule (0.08 s, 10 KB at n = 1,000, 0.29 s at 2,000).
    "check-unbound-alternatives": (unbound_alternatives, "check", None, "duckdb", False),
}


def child(name, n, memory_bytes):
    isolated.cap_memory(memory_bytes)
    import _quorvel

    make, call, predicate, engine, _ = CASES[name]
    source = make(n)
    if predicate == "last":
        predicate = f"P{n - 1}"
    elif predicate == "last-functor":
        predicate = f"F{n - 1}"

    def run():
        if call == "compile_all":
            return _quorvel.compile_all(source, engine=engine)
        if call == "check":
            errors, warnings = _quorvel.check(source, engine=engine)
            return errors + warnings
        if call == "plan":
            return _quorvel.plan(source, predicate, engine=engine)
        return _quorvel.compile(source, predicate, engine=engine)

    isolated.report(run)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--n", type=int, default=1000)
    parser.add_argument("--chain-n", type=int, default=10000)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--memory-gb", type=float, default=4)
    parser.add_argument("--case", nargs="*", default=list(CASES))
    args = parser.parse_args()
    memory_bytes = int(args.memory_gb * 2**30)

    isolated.run_doublings(__file__, args.case,
                           lambda name: args.chain_n if CASES[name][4] else args.n,
                           args.timeout, memory_bytes)

if __name__ == "__main__":
    main()
