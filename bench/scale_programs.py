"""Programs as users of rule languages write them, at the sizes they write them: many facts in the
program text and large recursive components. Each is measured against a hand-written semi-naive
SQL script for DuckDB over the same facts (the anchor), and its rows are compared with the
anchor's.

- points-to: an Andersen-style points-to analysis of a generated program: facts of ten relations
  (allocations, moves, loads, stores, virtual calls, heap types, method lookups, formal and actual
  arguments, entry points), seven mutually recursive predicates under `@Recursive(..., -1)`, and a
  negation of a lower stratum.
- ontology: class and property reasoning: facts given for the three mutually recursive
  predicates themselves (memberships, relations, subclass links) besides the schema facts, under
  the default unfolding depth.
- university: an ontology of universities, departments, research groups and people: nearly all
  facts given for predicates that rules derive too (memberships, employment, sub-organizations,
  types), four components iterated until nothing changes (Member and MemberOf together), asked
  for Member, Person and SubOrganizationOf.
- cycle: not a program of facts: a cycle of 30 members with few rows, each adding to what the
  one before it holds, in the semi-naive form of a component (distinct rules) against the
  iterated form (the same rules without "distinct"), both on DuckDB.

    .venv/bin/python bench/scale_programs.py [--facts 1000 10000 50000] [--program points-to ...]
        [--cycle-members 30] [--no-run] [--write DIR] [--engine duckdb|sqlite]

`--engine sqlite` runs the plan for SQLite and the anchor on SQLite (with the functions the tests
register), the anchor keyed: a UNIQUE index on each full table, created once, and a round's new
rows taken with NOT EXISTS against it.

For each size and query it prints: the source's size, `parse` and `plan` seconds, the plan's SQL
size (and its ratio to the source), DuckDB seconds for the plan (run as the runner does: loops
stop once their changed query reports 0) and for the anchor, the ratio of plan and run together
to the anchor, the rows, the rounds of the plan's loops and of the anchor, and whether the rows
agree. The anchor runs once per size, in the same process. DuckDB runs with
`SET threads=4; SET memory_limit='6GB'`, the plan and the anchor alike. `--write DIR` writes each
program and its anchor script there.

Figures on the 8-core machine shared by several builds (load average 20-35, so run times are
rough), before and after fact tables (more than 500 facts) and shared base rules of recursions:

    points-to 10k facts (0.31 MB): plan SQL 3.80 MB (12.2x the source), DuckDB 41 s; after:
        plan 0.4-0.7 s, SQL 0.87 MB (2.8x), DuckDB 21 s against the anchor's 6.8 s (3.0x).
    points-to 50k facts (1.62 MB): parse 1.1-1.4 s (1.2-1.5 MB/s), plan 2.5 s; SQL 1.47 MB
        (0.9x the source). Parse after plain facts took one pass (bench/parse_bench.py --facts):
        0.38-0.52 s (3.1-4.3 MB/s).
    ontology 10k facts: refused ("... makes more than 50000 rules"); after: plan 0.5-0.75 s,
        the anchor's rows, DuckDB 19 s against 2.8 s (iterated unfolding recomputes every
        round in full, the anchor only what is new).
    ontology 50k facts: plan 2.7 s (1.2-2.5 s of it parsing), SQL 2.49 MB (1.3x).

Plan time less parse time at 50k facts (best of three, load average 15-20), before and after
translating fact rules in place (no copy of a rule without combines or calls) and moving the
rules through unfolding instead of copying them: points-to 1.12 s -> 0.81 s, ontology 1.30 s ->
1.05 s. Parsing is about 1.0-1.2 s of each plan on top of that.

At 50k facts (load average 12-16), before and after the removal of empty predicates read only the
rules of predicates that reach "nil", a union of constant rows written as VALUES stopped indenting
terms it never writes, the multi-body rewrite moved each rule's fields and compared signatures as
trees (text only when they differ), and distinct plain facts were read in one pass: points-to plan
1.20-1.33 s -> 1.14-1.30 s (functors 258 -> 200 ms); ontology parse 0.73-0.79 s -> 0.44-0.47 s,
plan 2.12-2.26 s -> 1.56-1.67 s. What remains is per fact and linear: the Json tree of each fact
rule read by unfolding, type inference (one graph per rule merged edge by edge) and the SQL of
each fact rule parsed back into a VALUES row (about a quarter of points-to's plan).

At 50k facts, plan CPU seconds (process time, best of five, load average 10-13), before and after
the rows of a fact table were written straight from the facts' literals (each column's kind of
literal still checked once against the rule's own SQL) and a fact's record of plain literals was
no longer walked for the predicates it names: points-to 1.17 s -> 0.97 s (wall 1.22-1.25 s ->
1.05-1.11 s), ontology 1.67 s -> 1.50 s. Type inference (a graph per fact rule) is now the largest
per-fact cost left, about 15% of points-to's plan.

At 50k facts, plan CPU seconds (best of five, load average 11-12), before and after the plain
facts of predicates stated by more than 500 of them and by nothing else waited aside while
recursion was unfolded, functors applied and recursions left looked for (the base facts that
unfolding makes too, after it), a rule's type constraints went straight into its predicate's
graph (each edge key computed once), and heads were read once for their columns: points-to
0.95 s -> 0.58 s (wall 0.95 -> 0.58 s; 0.55-0.61 s at load 20-31), ontology 1.45 s -> 1.41 s.
What is left of points-to's plan is about a quarter each: parsing (building 50k fact trees, 0.14
s), the build (0.2 s, type inference 0.09 s of it), the SQL (0.13 s, most of it the facts' VALUES
rows) and freeing the trees (0.08 s).

DuckDB at 50k points-to facts (2 threads, memory_limit 3GB, load 9-14): the anchor 527 s (39
rounds, 4.25M rows of VarPointsTo); the plan had not finished after 1800 s (past 3.4x). At 10k:
the plan 14.7 s (11 rounds) against the anchor's 5.0 s (2.9x). The plan's loop computes every predicate of the component
again in full each round (FldPointsTo and VarPointsTo take 70% of it), the anchor only from the
rows new in the last round; with DuckDB's default limits the plan's run at 50k grew past 17 GB.

Before and after recursions until nothing changes computed each member from the rows its last
round found new (a delta per member, each rule once per atom of the recursion read from the
delta and the others from the rows known; DuckDB with 4 threads and memory_limit 8GB, both the
plan and the anchor, load 4-10):

    points-to   1k: 5.1 s against 1.5 s (3.3x): the plan's fixed part (a table per member and
        carrier, about 500 statements in all, and the rules that read no member run again
        each round) outweighs the work at this size.
    points-to  10k: plan run 14.7 s against the anchor's 5.0 s (2.9x) -> 6.7 s against 4.9 s
        (1.4x); plan 0.22 s, SQL 1.07 MB (3.4x the source).
    points-to  50k: not finished after 1800 s (past 17 GB) -> 268 s against the anchor's 259 s
        (1.0x), 39 rounds, 4,251,899 rows, the anchor's; parse 0.08-0.10 s, plan 0.69-0.78 s,
        SQL 1.55 MB (1.0x the source).
    ontology (default depth 8, numbered steps, unchanged): 10k 8.3 s against 1.3 s; 50k plan
        1.5 s, SQL 2.49 MB.

A round keeps a step's row only when no row known equals it, nulls equal as in a set. That test
was two negations: the plain one, and one over the rows that hold a null compared null-safely in
every column. It now compares null-safely only the columns some rule may fill with a null, and
where none may (every column of points-to) the plain negation is the whole test: points-to 10k,
36 null-safe comparisons and 35 NOT EXISTS in the plan -> 0 and 18. The statements that changed,
run on one connection alternately with the old ones over the same rows (DuckDB, 2 threads, CPU
seconds summed over the 11 rounds, load 22-28): 15.47 / 14.44 s before, 14.91 / 14.17 s after
(0.96-0.98x); the whole loop's CPU time moved by more than that from run to run (6.5-10.8 s).

The university before and after the facts of a predicate with rules too moved to a fact table of
their own (one VALUES table created once per plan, where they were one-row SELECTs in the union of
the predicate's rules, a union that DuckDB plans in about quadratic time, copied into every step),
and after a round computed the members of a component along the flow of rows. Before, every query
was refused ("Could not resolve Make order for: Type_sn_back_step, ...": the rules that the given
facts of Type were found at moved when an earlier component was split for its deltas, a fault
mended since). After, one run (load average 25-31 on the shared machine), x being plan and run
together over the anchor:

    query               facts  parse   plan   run s  anchor     x     rows rounds (plan/anchor)
    Member               1000   0.00   0.05    0.14    0.13   1.5     1281    2/4
    Person               1000   0.00   0.03    0.19    0.13   1.8      580    4/4
    SubOrganizationOf    1000   0.00   0.00    0.03    0.13   0.2      135    1/4
    Member              10000   0.03   0.16    0.34    0.51   1.0     9863    2/4
    Person              10000   0.03   0.05    0.57    0.51   1.2     4468    4/4
    SubOrganizationOf   10000   0.03   0.01    0.05    0.51   0.1     1080    1/4
    Member              50000   0.10   0.82    0.99    1.47   1.2    47114    2/4
    Person              50000   0.10   1.17    1.84    1.47   2.0    21349    4/4
    SubOrganizationOf   50000   0.10   0.78    0.18    1.47   0.7     5130    1/4

The same facts in a recursive predicate with rules against a predicate of their own that one
rule reads (8,000 memberships, tests/python/test_scale.py's shape), plan and DuckDB run: before,
10.3 s against 0.47 s (as measured in the last round); after, 0.27-0.31 s against 0.43-0.71 s.

The cycle of 30 members (rows up to 60 characters long, so that they go round twice), before and
after a round computed the members along the flow of rows, each reading the rows found before it
in the same round (load average 31 and 27):

    component (semi-naive): 30 rounds, run 6.91 s -> 2 rounds, run 1.24 s
    iterated:               14 rounds, run 2.74 s -> 14 rounds, run 2.78 s

Points-to after the round order (load average 24): 1k 2.27 s against 1.16 s (7 rounds against
the anchor's 25); 10k 6.49 s against 4.78 s (1.4x, 9 rounds against 33), the anchor's rows.

Plan time of the university at 250k facts (11.9 MB of source), CPU seconds, best of three (load
average 19-31): `parse` 0.43-0.47 s; `plan` 3.1-3.8 s (Member 3.8, Person 3.8,
SubOrganizationOf 3.1), 7-9x the parse. `parse` writes its text straight from the facts' text;
`plan` builds a tree for each fact, and each later stage walks them. Where plan's time goes
(perf, and QUORVEL_TIME_STEPS=1 for the build's steps):

    the trees of the source (parse_file)                      ~40%  ~1.4 s
        the plain facts' trees                                ~17%
        gathering the distinct facts with the rules beside
        them (multi_body_aggregation_rewrite)                 ~12%
    the build                                                 ~35%  1.3-1.8 s
        infer_types (a graph per fact rule)                          0.54-0.72 s
        take_facts_aside (now also moving the facts of
        predicates with rules: 0.20 + 0.32 s before as two
        walks)                                                       0.31-0.43 s
        append_library_rules, collect_column_names,
        read_engine (a walk over every statement each)               0.08-0.18 s each
    the SQL of the request (fact_values_table most of it)      ~9%  ~0.35 s
    freeing the program's trees                                ~10%  ~0.4 s

After type inference took only the first plain fact of each kind (the same predicate, fields and
kinds of literals; the others add nothing to the types): infer_types 0.54-0.72 s -> 0.17 s, plan
2.8-3.5 s (6.4-8.2x the parse; load average 24).

Plan within 3x of parse needs the facts kept as rows rather than trees from the parse on: every
stage above costs per fact tree.

After the facts were kept as rows from the parse to the VALUES list (the build's first take of
facts reads them from their text, and only a few rows of each kind of literals stand in the
rules as trees), at 250k facts, seconds of wall time, one run, load average 7 (`--no-run`):

    query               src MB  parse   plan before   plan now   plan / parse
    university Member    11.86   0.42       3.2          0.41         1.0x
    university Person    11.86   0.42       3.3          0.50         1.2x
    university SubOrg.   11.86   0.42       2.7          0.29         0.7x
    points-to            8.51    0.40        -           0.58         1.4x
    ontology             10.20   0.40        -           0.54         1.4x

CPU seconds of the same university source (process time, best of three): parse 0.37-0.40,
plan of Member 0.40-0.41, on sqlite, psql and databricks 0.40-0.41; the plans are byte for byte
those of before. Plan and run against the anchor at 1k, 10k and 50k in the same run: Member
1.4, 0.9, 0.6x; Person 1.7, 1.3, 1.0x; SubOrganizationOf 0.3, 0.1, 0.1x, the anchor's rows at
every size. Facts of named fields are read in one pass and kept as rows too: 100k facts of four
named columns, plan on psql (CPU seconds) 2.82 -> 1.13 s, the same as by position; compile_all
of the university at 250k (every step of its unfolding to depth 5), 22.1 -> 6.6 s.

On SQLite (`--engine sqlite`), plan and anchor side by side in one run, load average 30-50 on the
shared machine (wall seconds, so rough):

    query               facts  plan   run s  anchor     x     rows rounds (plan/anchor)
    points-to            1000  0.28    0.57    0.18   4.8     1801    7/25
    points-to           10000  0.54  319.24  270.69   1.2   151552    9/33
    ontology Member      1000  0.04    0.24    0.16   1.7     2439    0/5
    ontology Member     10000  0.20  447.37   47.02   9.5   352456    0/6

The ontology's plan is numbered steps (the default depth), each a GROUP BY of the whole union of
the step before joined again: 6 steps of about 11 s CPU each at 10k (1.7 s for all at 3k). A
UNIQUE index on each full table of the points-to loop, made before it, slowed the plan's run
4.5x at 5k facts (23.6 s -> 106 s CPU): with the index SQLite drives the joins of a delta from
the fact table through the index and scans the delta innermost (without statistics it takes
every table for large); ANALYZE of each delta after it is made, NOT INDEXED on the joins' full
tables, an index per column or in reverse order did not bring it back under the plan without
it (CPU seconds at 2k facts: none 2.6-3.0, the key 14.6, with ANALYZE 6.3, per column 21.6,
reversed 17.0, NOT INDEXED 3.8). The plan writes no index.

The university before and after a semi-naive loop started from its first rows: the empty
carriers that settle the column types are no longer made (a member without base rows keeps the
earliest one, for its columns), and a round no longer computes the base rows again (the base
rules read a seed bound to nil inside the loop). Plan and run over the anchor, before -> after,
the two side by side in one run each, load average 37-41 on the shared machine:

    query     engine  facts   before   after   statements at 10k (plan steps, run) before -> after
    Member    sqlite  10000   1.6x     0.6x    134, 157 -> 38, 61
    Person    sqlite  10000   4.9x     1.2x    175, 215 -> 47, 87
    Member    sqlite  50000   1.6x     1.0x
    Person    sqlite  50000   4.1x     1.4x
    Member    duckdb  10000   0.8x     0.4x     64,  75 -> 28, 39
    Person    duckdb  10000   0.8x     0.5x     83, 103 -> 35, 55
    Member    duckdb  50000   0.6x     0.7x
    Person    duckdb  50000   1.2x     0.9x

The rows are the anchor's on DuckDB, SQLite and PostgreSQL. The ontology's plan is numbered
steps (the default depth, no loop) and is unchanged by this.

Since then every table of a semi-naive loop on SQLite (the accumulated rows, the delta, the rows
new in a half round and their union with the delta) is indexed over all its columns where it is
made. SQLite then searches each of them by its index (the order of its plan stays: the small
fact table first), and no statement builds an automatic index of the accumulated table again.
Points-to loop alone, the plan before and after run side by side (wall seconds, load 35-70, so
rough): 5k facts 124.5 -> 52.5 s (the joins 68 -> 9 s; what is left is mostly the GROUP BY of
each member's union of rules, which holds every derivation); 10k facts 125.5 -> 103.5 s. Only
the full table indexed (the trap above) 95 s at 5k; the delta put first in a CROSS JOIN order
with the full tables indexed 17.2 against 21.2 s at 5k but slower at 10k (the delta there
outgrows the fact tables it would drive). Plan and anchor side by side, `--engine sqlite`:

    points-to   5k: before 18.9 s against 8.0 s (2.4x, load 10); after 60.7 s against 55.1 s
                (1.1x, load 70), the anchor's 36,216 rows.

Before and after a member of a round read each row of another member's delta once (the second
half of a round no longer read again the rows an earlier member found in the first, nor those
of its own second half, which the next round reads) and a rule of several members' atoms made
each derivation from new rows once (the copy of its i-th atom read the atoms before it without
the delta's rows; FldPointsTo had made 27% of its derivations twice at 10k). Side by side in one
run each, load average 18-27 on the shared machine, plan and run over the anchor:

    points-to  duckdb   1k: 1.7x -> 1.7x (2.25 / 1.42 s -> 1.97 / 1.21 s; the fixed part)
    points-to  duckdb  10k: 1.3x (load 5) -> 0.8-0.9x (7.2 s against 9.1 s, 11 rounds against
                            the anchor's 33); CPU seconds of the plan's run 8.4-11.0 -> 6.0-7.5,
                            the anchor's 7.0-9.4
    points-to  sqlite   1k: 1.9x -> 1.8x
    points-to  sqlite   5k: 1.2x -> 0.6x (16.5 / 13.6 s -> 10.2 / 16.8 s); CPU seconds 10.9-11.6
                            -> 6.8-8.1, the anchor's 9.6-10.2
    university duckdb, sqlite, 10k and 50k: unchanged within the noise (CPU seconds of Person's
                            run at 50k: SQLite 0.82-1.09 -> 0.88-1.04, DuckDB 1.67-1.70 ->
                            1.64-1.80), the anchor's rows at every size.

What is left, measured on the same plans: on DuckDB a fixed 0.28 s a round at 10k, of it about
45 ms for each of Assign's two statements, which read FormalArg's 500 facts written as a union of
500 single-row SELECTs (one short of a fact table); on SQLite the union of a member's rules is
written to a table and then grouped: written with UNION instead of UNION ALL (its only reader
groups by every column) the run at 5k took 10-18% less CPU. Grouping after the test against the
accumulated table, or EXCEPT as the anchor does, was slower on DuckDB (CPU 7.1-7.5 -> 8.8-9.1
and 12.5 s at 10k).

The ontology's three components (Related; SubClassOf, which reads itself twice; Member, each of
one visible member with given rows) have no @Recursive, so the default depth of 8 wrote them as
a vertical chain of numbered steps, each computing its member again in full. A plan now runs a
fixed depth as a semi-naive loop capped at the depth (round i the rows of step i, stopping once
a round finds nothing) wherever the rules are distinct and read the component only as plain
atoms; compile keeps the numbered steps. Before (main's module) and after, each against the
anchor in the same run, one job, load average 29-56 on the shared machine (wall seconds):

    engine  facts   before: run s  anchor     x    after: run s  anchor     x   rounds (plan/anchor)
    sqlite   1000           0.15    0.04   5.1            0.04    0.03   2.6   0/5 -> 5/5
    sqlite  10000         179.59   18.86   9.5           21.90   15.50   1.4   0/6 -> 6/6
    duckdb   1000           1.16    0.29   4.1            0.28    0.15   2.2   0/5 -> 5/5
    duckdb  10000          14.96    3.90   3.9            2.59    3.33   0.8   0/6 -> 6/6

The anchor's 352,456 rows at 10k on both engines, before and after. At 1k the plan's own time
(0.03-0.04 s) is most of the ratio. Again with the last commit (load average 36-41): sqlite 1k
0.03 s against 0.02 s (3.0x with the plan's 0.04 s), 10k 18.51 s against 12.26 s (1.5x); duckdb
1k 2.1x, 10k 1.72 s against 3.50 s (0.5x). With the loops DuckDB's 10k run is below the anchor's, so
the gap EXPLAIN ANALYZE was to explain (the numbered steps' GROUP BY of the whole union, again
at every step) is gone with the steps.
"""

import argparse
import json
import os
import random
import sys
import time

# ---------------------------------------------------------------------------------------------
# Points-to analysis


def points_to_facts(total, seed=11):
    """Facts of ten relations, about `total` in all, for a generated program of functions,
    variables, heap objects, fields and types."""
    r = random.Random(seed)
    functions = max(4, total // 40)
    variables_per_function = 8
    types = max(2, functions // 8)
    fields = 6
    facts = {name: [] for name in ("New", "Move", "Load", "Store", "VCall", "HeapType", "Lookup",
                                   "FormalArg", "ActualArg", "Entry")}

    def var(f, i):
        return f"v{f}_{i}"

    methods = ["m0", "m1", "m2", "m3"]
    # Each type implements each method by one function.
    for t in range(types):
        for m in methods:
            facts["Lookup"].append((f"T{t}", m, f"f{r.randrange(functions)}"))
    for f in range(functions):
        for i in range(2):
            facts["FormalArg"].append((f"f{f}", i, var(f, i)))
    facts["Entry"].append(("f0",))
    objects = 0
    site = 0
    while sum(len(rows) for rows in facts.values()) < total:
        f = r.randrange(functions)
        kind = r.random()
        if kind < 0.2:
            o = f"o{objects}"
            objects += 1
            facts["New"].append((var(f, r.randrange(variables_per_function)), o, f"f{f}"))
            facts["HeapType"].append((o, f"T{r.randrange(types)}"))
        elif kind < 0.45:
            facts["Move"].append((var(f, r.randrange(variables_per_function)),
                                  var(f, r.randrange(variables_per_function))))
        elif kind < 0.6:
            facts["Load"].append((var(f, r.randrange(variables_per_function)),
                                  var(f, r.randrange(variables_per_function)),
                                  f"fld{r.randrange(fields)}"))
        elif kind < 0.75:
            facts["Store"].append((var(f, r.randrange(variables_per_function)),
                                   f"fld{r.randrange(fields)}",
                                   var(f, r.randrange(variables_per_function))))
        else:
            s = f"s{site}"
            site += 1
            facts["VCall"].append((s, var(f, r.randrange(variables_per_function)),
                                   r.choice(methods), f"f{f}"))
            for i in range(2):
                facts["ActualArg"].append((s, i, var(f, r.randrange(variables_per_function))))
    return facts


POINTS_TO_RULES = """
# A variable whose loads read the field "fld0" is sanitised: its moves carry nothing.
Sanitized(v) :- Load(v, b, "fld0");
Reachable(f) distinct :- Entry(f);
Reachable(f) distinct :- CallGraph(s, f);
Alloc(v, o) distinct :- Reachable(f), New(v, o, f);
Assign(to, from) distinct :- Move(to, from), ~Sanitized(from);
Assign(to, from) distinct :- CallGraph(s, f), FormalArg(f, i, to), ActualArg(s, i, from);
VarPointsTo(v, o) distinct :- Alloc(v, o);
VarPointsTo(to, o) distinct :- Assign(to, from), VarPointsTo(from, o);
VarPointsTo(to, o) distinct :- Load(to, base, fld), VarPointsTo(base, bo), FldPointsTo(bo, fld, o);
FldPointsTo(bo, fld, o) distinct :- Store(base, fld, from), VarPointsTo(from, o), VarPointsTo(base, bo);
CallSite(s, base, m) distinct :- VCall(s, base, m, f), Reachable(f);
CallGraph(s, f) distinct :- CallSite(s, base, m), VarPointsTo(base, o), HeapType(o, t), Lookup(t, m, f);
@Recursive(VarPointsTo, -1);
"""

POINTS_TO_RECURSIVE = {
    "Reachable": 1, "Alloc": 2, "Assign": 2, "VarPointsTo": 2, "FldPointsTo": 3,
    "CallSite": 3, "CallGraph": 2,
}


def literal(value):
    return json.dumps(value) if isinstance(value, str) else str(value)


def fact_lines(facts, suffix=""):
    lines = []
    for name, rows in facts.items():
        lines += [f"{name}({', '.join(literal(v) for v in row)}){suffix};" for row in rows]
    return lines


def points_to_program(total):
    facts = points_to_facts(total)
    return "\n".join(fact_lines(facts)) + "\n" + POINTS_TO_RULES, facts


def sql_literal(value):
    return "'" + value.replace("'", "''") + "'" if isinstance(value, str) else str(value)


def fact_tables_sql(facts, columns):
    statements = []
    for name, rows in facts.items():
        cols = columns[name]
        statements.append(f"CREATE TABLE {name}({', '.join(c + ' ' + t for c, t in cols)});")
        if rows:
            values = ",\n".join("(" + ", ".join(sql_literal(v) for v in row) + ")" for row in rows)
            statements.append(f"INSERT INTO {name} VALUES\n{values};")
    return statements


POINTS_TO_COLUMNS = {
    "New": [("v", "TEXT"), ("o", "TEXT"), ("f", "TEXT")],
    "Move": [("t", "TEXT"), ("f", "TEXT")],
    "Load": [("t", "TEXT"), ("b", "TEXT"), ("fld", "TEXT")],
    "Store": [("b", "TEXT"), ("fld", "TEXT"), ("f", "TEXT")],
    "VCall": [("s", "TEXT"), ("b", "TEXT"), ("m", "TEXT"), ("f", "TEXT")],
    "HeapType": [("o", "TEXT"), ("t", "TEXT")],
    "Lookup": [("t", "TEXT"), ("m", "TEXT"), ("f", "TEXT")],
    "FormalArg": [("f", "TEXT"), ("i", "INTEGER"), ("v", "TEXT")],
    "ActualArg": [("s", "TEXT"), ("i", "INTEGER"), ("v", "TEXT")],
    "Entry": [("f", "TEXT")],
}

# One semi-naive round: each recursive predicate's new rows from the rules, every rule once per
# recursive atom in it with that atom read from the delta (rows found new last round) and the
# others from everything known. `{X}` is the full table of X, `{dX}` its delta.
POINTS_TO_DELTA_RULES = {
    "Reachable": [
        "SELECT f FROM {dCallGraph}",
    ],
    "Alloc": [
        "SELECT n.v, n.o FROM {dReachable} r JOIN New n ON n.f = r.f",
    ],
    "Assign": [
        "SELECT fa.v, aa.v FROM {dCallGraph} c JOIN FormalArg fa ON fa.f = c.f "
        "JOIN ActualArg aa ON aa.s = c.s AND aa.i = fa.i",
    ],
    "VarPointsTo": [
        "SELECT v, o FROM {dAlloc}",
        "SELECT a.t, p.o FROM {dAssign} a JOIN {VarPointsTo} p ON p.v = a.f",
        "SELECT a.t, p.o FROM {Assign} a JOIN {dVarPointsTo} p ON p.v = a.f",
        "SELECT l.t, fp.o FROM Load l JOIN {dVarPointsTo} b ON b.v = l.b "
        "JOIN {FldPointsTo} fp ON fp.bo = b.o AND fp.fld = l.fld",
        "SELECT l.t, fp.o FROM Load l JOIN {VarPointsTo} b ON b.v = l.b "
        "JOIN {dFldPointsTo} fp ON fp.bo = b.o AND fp.fld = l.fld",
    ],
    "FldPointsTo": [
        "SELECT bp.o, s.fld, fp.o FROM Store s JOIN {dVarPointsTo} fp ON fp.v = s.f "
        "JOIN {VarPointsTo} bp ON bp.v = s.b",
        "SELECT bp.o, s.fld, fp.o FROM Store s JOIN {VarPointsTo} fp ON fp.v = s.f "
        "JOIN {dVarPointsTo} bp ON bp.v = s.b",
    ],
    "CallSite": [
        "SELECT c.s, c.b, c.m FROM VCall c JOIN {dReachable} r ON r.f = c.f",
    ],
    "CallGraph": [
        "SELECT cs.s, l.f FROM {dCallSite} cs JOIN {VarPointsTo} p ON p.v = cs.b "
        "JOIN HeapType h ON h.o = p.o JOIN Lookup l ON l.t = h.t AND l.m = cs.m",
        "SELECT cs.s, l.f FROM {CallSite} cs JOIN {dVarPointsTo} p ON p.v = cs.b "
        "JOIN HeapType h ON h.o = p.o JOIN Lookup l ON l.t = h.t AND l.m = cs.m",
    ],
}

POINTS_TO_SCHEMA = {
    "Reachable": "f TEXT", "Alloc": "v TEXT, o TEXT", "Assign": "t TEXT, f TEXT",
    "VarPointsTo": "v TEXT, o TEXT", "FldPointsTo": "bo TEXT, fld TEXT, o TEXT",
    "CallSite": "s TEXT, b TEXT, m TEXT", "CallGraph": "s TEXT, f TEXT",
}

# The first round: the rules that read no recursive predicate (and the ones that read only
# predicates known from the start).
POINTS_TO_BASE = {
    "Reachable": "SELECT f FROM Entry",
    "Assign": "SELECT t, f FROM Move WHERE f NOT IN (SELECT t FROM Load WHERE fld = 'fld0')",
}


def semi_naive_anchor(schema, base, delta_rules, engine="duckdb"):
    """The anchor: statements run once before the loop, the loop's statements, and a query of
    the number of rows found new in a round. On SQLite each full table is keyed by its row, and
    a round's new rows are those the key does not find."""
    setup = []
    for name, columns in schema.items():
        setup.append(f"CREATE TABLE {name}({columns});")
        setup.append(f"CREATE TABLE d_{name}({columns});")
        if engine == "sqlite":
            keys = ", ".join(column.split()[0] for column in columns.split(","))
            setup.append(f"CREATE UNIQUE INDEX {name}_key ON {name}({keys});")
        if name in base:
            setup.append(f"INSERT INTO d_{name} SELECT DISTINCT * FROM ({base[name]});")
            setup.append(f"INSERT INTO {name} SELECT * FROM d_{name};")
    loop = []
    names = {name: name for name in schema}
    names.update({"d" + name: "d_" + name for name in schema})
    for name, columns in schema.items():
        unions = " UNION ".join(rule.format(**names) for rule in delta_rules[name])
        if engine == "sqlite":
            keys = [column.split()[0] for column in columns.split(",")]
            match = " AND ".join(f"k.{key} = u.{key}" for key in keys)
            loop.append(f"DROP TABLE IF EXISTS n_{name};")
            loop.append(f"CREATE TABLE n_{name} AS WITH u({', '.join(keys)}) AS ({unions}) "
                        f"SELECT DISTINCT * FROM u WHERE NOT EXISTS (SELECT 1 FROM {name} AS k WHERE "
                        f"{match});")
            continue
        loop.append(f"CREATE OR REPLACE TABLE n_{name} AS SELECT * FROM ({unions}) EXCEPT "
                    f"SELECT * FROM {name};")
    for name in schema:
        loop.append(f"DELETE FROM d_{name};")
        loop.append(f"INSERT INTO d_{name} SELECT * FROM n_{name};")
        loop.append(f"INSERT INTO {name} SELECT * FROM n_{name};")
    changed = "SELECT " + " + ".join(f"(SELECT COUNT(*) FROM d_{name})" for name in schema)
    return setup, loop, changed


def run_anchor(fact_statements, setup, loop, changed, queries, engine="duckdb"):
    """Seconds, the rows of each query, and the rounds."""
    connection = duckdb_connection() if engine == "duckdb" else sqlite_connection()
    start = time.perf_counter()
    for statement in fact_statements + setup:
        connection.execute(statement)
    rounds = 0
    while True:
        rounds += 1
        for statement in loop:
            connection.execute(statement)
        if connection.execute(changed).fetchall()[0][0] == 0:
            break
    rows = [connection.execute(query).fetchall() for query in queries]
    elapsed = time.perf_counter() - start
    connection.close()
    return elapsed, rows, rounds


# ---------------------------------------------------------------------------------------------
# Ontology


def ontology_facts(total, seed=5):
    r = random.Random(seed)
    classes = max(8, total // 25)
    properties = max(4, total // 200)
    individuals = max(8, total // 5)
    schema = {"Domain": [], "RangeOf": [], "SubPropertyOf": [], "SymmetricProperty": [],
              "SubClassProperty": [("p0",)]}
    for p in range(1, properties):
        if r.random() < 0.5:
            schema["Domain"].append((f"p{p}", f"C{r.randrange(classes)}"))
        if r.random() < 0.3:
            schema["RangeOf"].append((f"p{p}", f"C{r.randrange(classes)}"))
        if r.random() < 0.3 and p > 1:
            schema["SubPropertyOf"].append((f"p{p}", f"p{r.randrange(1, p)}"))
        if r.random() < 0.1:
            schema["SymmetricProperty"].append((f"p{p}",))
    for name in ("Domain", "RangeOf", "SubPropertyOf", "SymmetricProperty"):
        if not schema[name]:
            schema[name].append(("p1",) if name == "SymmetricProperty" else ("p1", "C0"
                                if name != "SubPropertyOf" else "p2"))
    derived = {"Member": [], "Related": [], "SubClassOf": []}
    # A forest of classes, each below one of smaller number.
    for c in range(1, classes):
        derived["SubClassOf"].append((f"C{c}", f"C{r.randrange(max(0, c - 20), c)}"))
    while sum(len(rows) for rows in schema.values()) + \
            sum(len(rows) for rows in derived.values()) < total:
        kind = r.random()
        if kind < 0.45:
            derived["Member"].append((f"i{r.randrange(individuals)}",
                                      f"C{r.randrange(classes)}"))
        elif kind < 0.95:
            derived["Related"].append((f"i{r.randrange(individuals)}",
                                       f"p{r.randrange(1, properties)}",
                                       f"i{r.randrange(individuals)}"))
        else:
            # A subclass link stated as a relation between classes.
            c = r.randrange(1, classes)
            derived["Related"].append((f"C{c}", "p0", f"C{r.randrange(c)}"))
    return schema, derived


ONTOLOGY_RULES = """
Member(x, d) distinct :- Member(x, c), SubClassOf(c, d);
Member(x, c) distinct :- Related(x, p, y), Domain(p, c);
Member(y, c) distinct :- Related(x, p, y), RangeOf(p, c);
Related(x, q, y) distinct :- Related(x, p, y), SubPropertyOf(p, q);
Related(y, p, x) distinct :- Related(x, p, y), SymmetricProperty(p);
SubClassOf(c, e) distinct :- SubClassOf(c, d), SubClassOf(d, e);
SubClassOf(c, d) distinct :- Related(c, p, d), SubClassProperty(p);
"""

ONTOLOGY_SCHEMA = {"Member": "x TEXT, c TEXT", "Related": "x TEXT, p TEXT, y TEXT",
                   "SubClassOf": "c TEXT, d TEXT"}
ONTOLOGY_COLUMNS = {
    "Domain": [("p", "TEXT"), ("c", "TEXT")], "RangeOf": [("p", "TEXT"), ("c", "TEXT")],
    "SubPropertyOf": [("p", "TEXT"), ("q", "TEXT")], "SymmetricProperty": [("p", "TEXT")],
    "SubClassProperty": [("p", "TEXT")],
    "Member_given": [("x", "TEXT"), ("c", "TEXT")],
    "Related_given": [("x", "TEXT"), ("p", "TEXT"), ("y", "TEXT")],
    "SubClassOf_given": [("c", "TEXT"), ("d", "TEXT")],
}
ONTOLOGY_DELTA_RULES = {
    "Member": [
        "SELECT m.x, s.d FROM {dMember} m JOIN {SubClassOf} s ON s.c = m.c",
        "SELECT m.x, s.d FROM {Member} m JOIN {dSubClassOf} s ON s.c = m.c",
        "SELECT r.x, d.c FROM {dRelated} r JOIN Domain d ON d.p = r.p",
        "SELECT r.y, g.c FROM {dRelated} r JOIN RangeOf g ON g.p = r.p",
    ],
    "Related": [
        "SELECT r.x, s.q, r.y FROM {dRelated} r JOIN SubPropertyOf s ON s.p = r.p",
        "SELECT r.y, r.p, r.x FROM {dRelated} r JOIN SymmetricProperty s ON s.p = r.p",
    ],
    "SubClassOf": [
        "SELECT a.c, b.d FROM {dSubClassOf} a JOIN {SubClassOf} b ON b.c = a.d",
        "SELECT a.c, b.d FROM {SubClassOf} a JOIN {dSubClassOf} b ON b.c = a.d",
        "SELECT r.x, r.y FROM {dRelated} r JOIN SubClassProperty s ON s.p = r.p",
    ],
}
ONTOLOGY_BASE = {name: f"SELECT * FROM {name}_given" for name in ONTOLOGY_SCHEMA}


def ontology_program(total):
    schema, derived = ontology_facts(total)
    lines = fact_lines(schema) + fact_lines(derived, " distinct")
    facts = dict(schema)
    facts.update({name + "_given": rows for name, rows in derived.items()})
    return "\n".join(lines) + "\n" + ONTOLOGY_RULES, facts


# ---------------------------------------------------------------------------------------------
# University: an ontology of universities, departments, research groups and people, most facts
# given for predicates that rules derive too (memberships, employment, sub-organizations, types),
# four components iterated until nothing changes, one of them of two predicates.


def university_facts(total, seed=3):
    r = random.Random(seed)
    given = {"SubOrganizationOf": [], "MemberOf": [], "WorksFor": [], "Type": []}
    schema = {"HeadOf": [], "SubClassOf": [
        ("UndergraduateStudent", "Student"), ("GraduateStudent", "Student"),
        ("Student", "Person"), ("FullProfessor", "Professor"),
        ("AssociateProfessor", "Professor"), ("Professor", "Faculty"), ("Lecturer", "Faculty"),
        ("Faculty", "Employee"), ("Employee", "Person"), ("Department", "Organization"),
        ("University", "Organization"), ("ResearchGroup", "Organization")]}
    count = lambda: sum(len(rows) for rows in given.values()) + len(schema["HeadOf"])  # noqa: E731
    university = 0
    while count() < total:
        u = f"u{university}"
        university += 1
        given["Type"].append((u, "University"))
        for d in range(15):
            department = f"{u}.d{d}"
            given["SubOrganizationOf"].append((department, u))
            given["Type"].append((department, "Department"))
            groups = [f"{department}.g{g}" for g in range(4)]
            for group in groups:
                given["SubOrganizationOf"].append((group, department))
            faculty = [f"{department}.f{f}" for f in range(8)]
            schema["HeadOf"].append((faculty[0], department))
            for f, person in enumerate(faculty):
                given["WorksFor"].append((person, department))
                given["Type"].append((person, ("FullProfessor", "AssociateProfessor",
                                               "Lecturer")[f % 3]))
            for s in range(r.randrange(20, 40)):
                student = f"{department}.s{s}"
                given["MemberOf"].append((student, department))
                given["Type"].append((student, "GraduateStudent" if s % 4 == 0
                                      else "UndergraduateStudent"))
                if s % 4 == 0:
                    given["MemberOf"].append((student, r.choice(groups)))
    return schema, given


UNIVERSITY_RULES = """
WorksFor(x, y) distinct :- HeadOf(x, y);
MemberOf(x, y) distinct :- WorksFor(x, y);
MemberOf(x, y) distinct :- Member(y, x);
Member(x, y) distinct :- MemberOf(y, x);
MemberOf(x, z) distinct :- MemberOf(x, y), SubOrganizationOf(y, z);
SubOrganizationOf(x, z) distinct :- SubOrganizationOf(x, y), SubOrganizationOf(y, z);
Type(x, d) distinct :- Type(x, c), SubClassOf(c, d);
Type(x, "Person") distinct :- MemberOf(x, y);
Type(y, "Organization") distinct :- MemberOf(x, y);
Person(x) distinct :- Type(x, "Person");
@Recursive(Member, -1);
@Recursive(MemberOf, -1);
@Recursive(SubOrganizationOf, -1);
@Recursive(Type, -1);
"""

UNIVERSITY_SCHEMA = {"SubOrganizationOf": "x TEXT, y TEXT", "MemberOf": "x TEXT, y TEXT",
                     "Member": "x TEXT, y TEXT", "Type": "x TEXT, c TEXT"}
UNIVERSITY_COLUMNS = {
    "HeadOf": [("x", "TEXT"), ("y", "TEXT")], "SubClassOf": [("c", "TEXT"), ("d", "TEXT")],
    "SubOrganizationOf_given": [("x", "TEXT"), ("y", "TEXT")],
    "MemberOf_given": [("x", "TEXT"), ("y", "TEXT")],
    "WorksFor_given": [("x", "TEXT"), ("y", "TEXT")],
    "Type_given": [("x", "TEXT"), ("c", "TEXT")],
}
UNIVERSITY_DELTA_RULES = {
    "SubOrganizationOf": [
        "SELECT a.x, b.y FROM {dSubOrganizationOf} a JOIN {SubOrganizationOf} b ON b.x = a.y",
        "SELECT a.x, b.y FROM {SubOrganizationOf} a JOIN {dSubOrganizationOf} b ON b.x = a.y",
    ],
    "MemberOf": [
        "SELECT y, x FROM {dMember}",
        "SELECT m.x, s.y FROM {dMemberOf} m JOIN {SubOrganizationOf} s ON s.x = m.y",
        "SELECT m.x, s.y FROM {MemberOf} m JOIN {dSubOrganizationOf} s ON s.x = m.y",
    ],
    "Member": ["SELECT y, x FROM {dMemberOf}"],
    "Type": [
        "SELECT t.x, s.d FROM {dType} t JOIN SubClassOf s ON s.c = t.c",
        "SELECT x, 'Person' FROM {dMemberOf}",
        "SELECT y, 'Organization' FROM {dMemberOf}",
    ],
}
UNIVERSITY_BASE = {
    "SubOrganizationOf": "SELECT * FROM SubOrganizationOf_given",
    "MemberOf": "SELECT * FROM MemberOf_given UNION SELECT * FROM WorksFor_given "
                "UNION SELECT * FROM HeadOf",
    "Type": "SELECT * FROM Type_given",
}
# The queries asked of it, each with the anchor's query of the same rows.
UNIVERSITY_QUERIES = [
    ("Member", "SELECT * FROM Member"),
    ("Person", "SELECT DISTINCT x FROM Type WHERE c = 'Person'"),
    ("SubOrganizationOf", "SELECT * FROM SubOrganizationOf"),
]


def university_program(total):
    schema, given = university_facts(total)
    lines = fact_lines(schema) + fact_lines(given, " distinct")
    facts = dict(schema)
    facts.update({name + "_given": rows for name, rows in given.items()})
    return "\n".join(lines) + "\n" + UNIVERSITY_RULES, facts


# ---------------------------------------------------------------------------------------------

PROGRAMS = {
    # name: (program of n facts, the queries asked with the anchor's query of each, columns of
    # the facts, the anchor's pieces)
    "points-to": (points_to_program, [("VarPointsTo", "SELECT * FROM VarPointsTo")],
                  POINTS_TO_COLUMNS, (POINTS_TO_SCHEMA, POINTS_TO_BASE, POINTS_TO_DELTA_RULES)),
    "ontology": (ontology_program, [("Member", "SELECT * FROM Member")], ONTOLOGY_COLUMNS,
                 (ONTOLOGY_SCHEMA, ONTOLOGY_BASE, ONTOLOGY_DELTA_RULES)),
    "university": (university_program, UNIVERSITY_QUERIES, UNIVERSITY_COLUMNS,
                   (UNIVERSITY_SCHEMA, UNIVERSITY_BASE, UNIVERSITY_DELTA_RULES)),
}

# Plan and anchor alike: the machine is shared.
DUCKDB_SETTINGS = "SET threads=4; SET memory_limit='6GB'"


def duckdb_connection():
    import duckdb

    connection = duckdb.connect()
    connection.execute(DUCKDB_SETTINGS)
    return connection


def sqlite_connection():
    # The functions the plans call, as the tests register them.
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))
    import sqlite_functions

    return sqlite_functions.connect()


def run_plan(plan, engine="duckdb"):
    """Seconds, rows and the rounds of its loops, run as the runner does."""
    connection = duckdb_connection() if engine == "duckdb" else sqlite_connection()
    # SQLite runs one statement per call; a step may hold several.
    run = connection.execute if engine == "duckdb" else connection.executescript
    start = time.perf_counter()
    rounds = 0
    for step in plan[:-1]:
        if step["kind"] in ("setup", "sql"):
            run(step["sql"])
            continue
        for _ in range(step["repetitions"]):
            rounds += 1
            for statement in step["body"]:
                run(statement)
            if connection.execute(step["changed"]).fetchall()[0][0] == 0:
                break
    rows = connection.execute(plan[-1]["sql"]).fetchall()
    elapsed = time.perf_counter() - start
    connection.close()
    return elapsed, rows, rounds


def measure(name, total, run, write, engine="duckdb"):
    import _quorvel

    make, queries, columns, (schema, base, delta_rules) = PROGRAMS[name]
    source, facts = make(total)
    size = len(source.encode())
    start = time.perf_counter()
    _quorvel.parse(source)
    parse_seconds = time.perf_counter() - start
    setup, loop, changed = semi_naive_anchor(schema, base, delta_rules, engine)
    fact_statements = fact_tables_sql(facts, columns)
    if write:
        os.makedirs(write, exist_ok=True)
        with open(os.path.join(write, f"{name}-{total}.p"), "w") as out:
            out.write(source)
        with open(os.path.join(write, f"{name}-{total}-anchor.sql"), "w") as out:
            out.write("\n\n".join(fact_statements + setup) + "\n\n-- repeat until " + changed +
                      " gives 0:\n" + "\n".join(loop) + "\n\n" +
                      ";\n".join(query for _, query in queries) + ";\n")
    anchor = None
    if run:
        anchor = run_anchor(fact_statements, setup, loop, changed,
                            [query for _, query in queries], engine)
    for index, (predicate, _) in enumerate(queries):
        start = time.perf_counter()
        try:
            plan = _quorvel.plan(source, predicate, engine=engine)
        except ValueError as error:
            lines = [line for line in str(error).splitlines() if line.strip()]
            print(f"{name:<10} {predicate:<18} {total:>6} {size / 1e6:>6.2f} {parse_seconds:>6.2f} "
                  f"{time.perf_counter() - start:>6.2f}  refused: {lines[-1][:100]}", flush=True)
            continue
        plan_seconds = time.perf_counter() - start
        plan_bytes = sum(len(step.get("sql", "")) + sum(len(s) for s in step.get("body", []))
                         for step in plan)
        line = (f"{name:<10} {predicate:<18} {total:>6} {size / 1e6:>6.2f} {parse_seconds:>6.2f} "
                f"{plan_seconds:>6.2f} {plan_bytes / 1e6:>7.2f} {plan_bytes / size:>5.1f}")
        if run:
            plan_run, rows, plan_rounds = run_plan(plan, engine)
            anchor_run, anchor_rows, rounds = anchor
            agree = sorted(set(rows)) == sorted(set(anchor_rows[index]))
            both = plan_seconds + plan_run
            line += (f" {plan_run:>7.2f} {anchor_run:>7.2f} {both / anchor_run:>5.1f} "
                     f"{len(set(anchor_rows[index])):>8} {plan_rounds:>4}/{rounds:<4} "
                     f"{'yes' if agree else 'NO'}")
        print(line, flush=True)


# ---------------------------------------------------------------------------------------------
# A cycle of members with few rows: each adds its digit to what the one before it holds, up to a
# length, so rows go round the cycle several times. The members' names are not in the cycle's
# order. Distinct rules take the semi-naive form of a component; the same rules without
# "distinct" the iterated form, which computes every member again in full each round.


def cycle_program(members, distinct):
    order = [f"M{(7 * i) % members:02d}" for i in range(members)]
    mark = " distinct" if distinct else ""
    lines = ['Start("s");', f"M00(x){mark} :- Start(x);"]
    for i, name in enumerate(order):
        lines.append(f'{name}(x){mark} :- {order[i - 1]}(y), x == y ++ "{i % 10}", '
                     f"Length(x) < {2 * members};")
    return "\n".join(lines + ["@Recursive(M00, -1);"])


def measure_cycle(members):
    import _quorvel

    figures = {}
    for form, distinct in (("component", True), ("iterated", False)):
        start = time.perf_counter()
        plan = _quorvel.plan(cycle_program(members, distinct), "M00")
        plan_seconds = time.perf_counter() - start
        run, rows, rounds = run_plan(plan)
        figures[form] = (plan_seconds + run, sorted(set(rows)))
        print(f"cycle      {form:<18} {members:>6} plan {plan_seconds:.2f} s, run {run:.2f} s, "
              f"{rounds} rounds, {len(set(rows))} rows", flush=True)
    agree = figures["component"][1] == figures["iterated"][1]
    print(f"cycle      component / iterated: "
          f"{figures['component'][0] / figures['iterated'][0]:.2f}x, rows "
          f"{'agree' if agree else 'DIFFER'}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--facts", type=int, nargs="+", default=[1000, 10000, 50000])
    parser.add_argument("--program", nargs="*", default=list(PROGRAMS) + ["cycle"])
    parser.add_argument("--cycle-members", type=int, default=30)
    parser.add_argument("--no-run", action="store_true")
    parser.add_argument("--write")
    parser.add_argument("--engine", choices=["duckdb", "sqlite"], default="duckdb")
    args = parser.parse_args()
    print(f"{'program':<10} {'query':<18} {'facts':>6} {'src MB':>6} {'parse':>6} {'plan':>6} "
          f"{'SQL MB':>7} {'x src':>5} {'run s':>7} {'anchor':>7} {'x':>5} {'rows':>8} "
          "rounds agree   (x: plan + run over the anchor)")
    for name in args.program:
        if name == "cycle":
            if not args.no_run:
                measure_cycle(args.cycle_members)
            continue
        for total in args.facts:
            measure(name, total, not args.no_run, args.write, args.engine)


if __name__ == "__main__":
    sys.setrecursionlimit(10000)
    main()
