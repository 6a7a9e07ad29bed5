"""Shapes whose compile work once grew faster than their size, each at n and 2n: time and peak
memory per case, each case in a child process of its own under an address-space limit and a time
limit (as bench/bombs.py does; its cases are the other half of this picture).

    .venv/bin/python bench/growth.py [--scale 1] [--timeout 60] [--memory-gb 2] [--case ...]

- negation-chain, -sqlite, -psql: a chain of n steps, each with a condition, where one step in
  sixteen also negates the step seven before it (about 70 negations at 1,100 steps); `compile` of
  the last step on that engine (DuckDB without a suffix).
- negation-chain-all: the same chain, `compile_all`: each predicate's script holds the chain
  behind it, so what it writes grows with the square of n (1.4 / 5.5 MB at 176 / 352 steps).
- rejoin-chain: the same chain joining the step seven before instead of negating it.
- unbound-chain, -sqlite: a chain of n steps whose fourth leaves its variable without a value;
  `compile` of the last step is refused naming that rule.
- disjunction-check: one rule of n alternatives (`x == 0 | x == 1 | ...`), `check`.
- disjunction-parse: the same rule, `parse`: each of the n rules the parser makes of it carries
  the whole rule's "full_text", as the tree's shape has it, so the JSON grows with the square of
  n (107 / 430 MB at 3,000 / 6,000 alternatives), and the time with it.
- ring-plan: a ring of n mutually recursive predicates (P0 reads a fact and the last member,
  each other member the one before it), iterated until nothing changes; `plan` of P0. Its
  unfolding copies the ring's n + 1 rules at each of about n + 3 steps, so the plan grows with
  the square of n.
- ring-default-all: a ring of n predicates, each reading a fact and the one before it (P0 the
  last), at the default depth; `compile_all`.
- repeated-atoms: a recursive rule reading its own predicate n times (`P(x) :- P(x), P(x), ...`,
  `@Recursive(P, -1)`); `plan`.
- fact-reads: one rule reading a fact predicate n times, each atom a variable of its own.
- fact-atoms: one rule reading a fact of one row n times, one atom binding a variable and the
  others none (`Q(x) :- B(x, 1), B(_, _), ...`).
- fact-atoms-fresh: the same with a variable of its own in each atom (`B(y1, _)`).
- nested-record: a fact whose record literal is nested n deep.
- nested-record-facts: 32 such facts.
- nested-record-patterns: such a fact and 32 rules reading it back through a pattern as deep
  (`Q0(x:) :- R(r:), {a: {a: ... x}} == r;`), `compile_all`.
- nested-mixed-literals: 32 rules each equating a variable with a literal of records and lists of
  one element, n of each nested in turn around a variable (`y == {a: [{a: [x]}]}`), `compile_all`.
- operator-chain-sqlite, -duckdb, -psql: a chain of n steps, each adding 1 to the step before
  (`S{i}(a: x + 1) :- S{i-1}(a: x)`), `compile` of the last on that engine: the expression
  inlined grows at every step, past SQLite's and DuckDB's nesting limits, where the rule is cut
  into pieces that each read the next as a table.
- join-chain-sqlite, -duckdb, -psql: a chain of n steps, each joining the step before with a
  fact table (`S{i}(a:) :- S{i-1}(a:), E(a:)`), `compile` of the last on that engine: inlined
  whole it joins n + 1 tables, past SQLite's 64 and what DuckDB and PostgreSQL order quickly
  (32), so each rule joins as many as fit and reads the rest of the chain as a table.
- in-chain, -sqlite, -psql: a chain of n steps, each unnesting a list built from the step before
  (`S{i}(x) :- S{i-1}(y), x in [y, y + 1]`), `compile` of the last on that engine: each step's
  unnested name stays in the rule that inlines it, so a rule inlining the chain holds one a step.
- member-chain, -sqlite, -psql: a chain of n steps, each keeping the values of the step before
  that are in a list of 59 literals (`S{i}(x) :- S{i-1}(x), x in [2, 3, ..., 60]`, S0 unnesting
  1 to 60), `compile` of the last on that engine: inlined, each step's element equals the next.
- import-check, import-plan: n files, each reading the two it imports (a binary tree of files),
  `check` and `plan` of a predicate that imports the root.
- many-predicates: n predicates of one fact each, `compile_all`.
- record-pattern: a fact whose record has n fields, read back by one pattern of the same n fields
  (`{f0:, f1:, ...} == r`), `compile`.
- functor-underscores: a functor applied under a lower-case name of n characters, every other one
  "_" (`F := p_x_x...(B: A)`), `check`.
- long-undefined-name: a predicate of n characters and a use of one a single edit away, `check`.
- many-undefined-names: n predicates of 250 random letters and, for each, a use of a name one
  letter away from it, `check` (a suggestion for each).
- many-undefined-subjects: the same n predicates and, for each, an `@Assert` about a name one
  letter away from it, `check` (a suggestion for each).
- unary-minus-token: 200 unary minus signs before a token of n characters, `parse`.
- facts-parse, facts-check, facts-assertions: n facts of three positional literals, a rule
  joining them and an `@Assert` on it; `parse`, `check`, `assertions` (check is measured against
  parse: the issue asks for it within 3x at 200,000 facts).
- named-facts-parse, named-facts-check, named-facts-plan: n facts of five named fields and one
  rule reading two of them; `parse`, `check`, `plan` of the rule.

--scale multiplies every case's n (the figures below are at 1). The parser follows at most 256
levels of nesting, so the nested records are measured at 125 and 250 deep.

Figures on the 8-core machine shared by several builds (load average 10-20), seconds at n / 2n,
before and after naming record types from the inside out (each level once, nested literals not
typed again on their own) and keeping the imported files' prefixes as they are parsed:

    negation-chain       0.66 / 4.1 (1,100 steps; 157 s before earlier work). The SQL grows
                         as a square (0.67 / 2.69 MB): each negation inlines the chain behind it.
                         After writing a rule read from two places once, as a table read by
                         name, when it inlines more than 100 conjuncts (CPU seconds, best of 5,
                         load average 5-14; before / after at 550 and 1,100 steps):
                           duckdb      0.78 / 14.5  ->  0.05 / 0.11 (SQL 1.97 MB -> 110 KB)
                           sqlite      0.76 / 7.10  ->  0.02 / 0.04 (2.65 MB -> 72 KB)
                           psql        0.64 / 3.04  ->  0.05 / 0.12 (2.65 MB -> 107 KB)
                           bigquery    0.55 / 2.86  ->  0.05 / 0.11
                           databricks  0.64 / 3.11  ->  0.06 / 0.12
                           trino, presto 0.015 / 0.033, as before (reused predicates were
                           already tables of their own there).
    rejoin-chain         before refused at both sizes after 4.4-4.8 s ("more than 1000
                         tables": each join doubled the inlined chain); after 0.04 / 0.09
                         (duckdb), 0.03 / 0.05 (sqlite), 0.04 / 0.09 (psql).
    fact-reads           0.06 / 0.13 (8,000 atoms; 42.6 s before earlier work).
    nested-record        0.01 / 0.03.
    nested-record-facts  before 13.4 s at 250 deep; after 0.19 / 0.75, of which parsing is
                         0.14 / 0.49 (the parser's split of a record rescans the text inside it).
    import-check         before 1.98 / 11.2; after 0.24 / 0.66.
    import-plan          before 2.16 / 13.0; after 0.36 / 0.82.

    operator-chain-sqlite   before 1.44 / 14.2 (1,100 steps); after 0.12 / 0.43.
    operator-chain-duckdb   before 1.13 / 4.91; after 0.08 / 0.39 (at 1,100 the chain is past
                            the depth whose rules are inlined level by level: a step of its own).
    operator-chain-psql     before 6.64 / 35.6 (4,000 steps); after 0.26 / 0.48. Variable
                            elimination walked the growing expression at every step: it now
                            keeps the names of each place as it substitutes into it.

Then each piece of a cut chain was built whole once before its cut was searched for, and the
search began at 0 for every piece. Now, where the engine has limits, a rule is first built with
its chains inlined only a level past the latest cut (64 levels when nothing was cut yet), then
twice as deep while that fits and leaves something out, and whole only at the end of that; the
search starts from what those builds learnt, the latest cut first, and the names a build thrown
away drew are given back (a rule within the limits is written as before, byte for byte). Once
such builds only learnt that a rule fits whole, the rules after it are built whole at once until
the next cut (bombs' chain, compile_all of 10,000 steps, stays at 3.2 s). CPU seconds
(`time.process_time()` around `compile`, each run a fresh process, best of 5) at n / 2n, load
average 6-12, before / after:

    operator-chain-sqlite   0.119 / 0.417 (3.5x)  ->  0.054 / 0.108 (2.0x)
    operator-chain-duckdb   0.083 / 0.284 (3.4x)  ->  0.083 / 0.141 (1.7x)
    operator-chain-psql     0.214 / 0.469 (2.2x)  ->  0.213 / 0.450 (2.1x); no limits there, the
                            same work (2.0-2.4x over runs under load 10-25).
    At 2,200 / 4,400 steps: SQLite 2.2x, DuckDB 2.1x. The negation chain (DuckDB cuts it at 32
    subqueries a query) at 1,100 steps: 15.1 s -> 3.5 s CPU, the same pieces under other names.
    A chain joining a fact table at each step on SQLite (64 tables a join): 0.75 s -> 0.07 s at
    550 steps; at 1,100 it was refused (inlined whole, more than 1,000 tables), and now is cut,
    0.15 s.

Then the parser indexed the bracket pairs of a deeply nested text in one walk (each level's
inside answered from it, not walked again), expression translation kept the types it found for
the records of one expression, engines that declare no record types stopped registering them,
and PostgreSQL's record type names were kept per record. CPU seconds (`time.process_time()`,
one compile in a fresh process, best of 5, of 3 on psql; load average 12-14), n / 2n:

    nested-record        before 0.0073 / 0.0214 (2.9x); after 0.0033 / 0.0042 (1.3x).
    nested-record-facts  before 0.126 / 0.479 (3.8x); after 0.022 / 0.048 (2.2x). On psql
                         before 0.183 / 0.690 (3.8x); after 0.032 / 0.069 (2.2x).
                         What is left of the square is the tree itself: each nested expression
                         keeps its own text ("expression_heritage"), so a literal d deep holds
                         the text of about d * d / 2 levels, built, copied and freed.

    join-chain-sqlite       before refused on every engine ("more than 1000 tables") after
    join-chain-duckdb       0.6-0.7 s CPU; after (CPU, best of 3, load average 6-10) 3.2 / 3.2
    join-chain-psql         on SQLite, 0.30 / 0.42 on DuckDB, 0.31 / 0.44 on PostgreSQL. A
                            chain too deep to inline pass by pass is cut at once at the width;
                            SQLite's steps under 1,000 deep are still searched for the deepest
                            cap that fits, each built whole first (as programs that compiled
                            before keep their SQL): that is the 3 s, cubic in the chain up to
                            1,000 steps (0.6 s at 500) and flat past it.

bench/bombs.py (--memory-gb 2) at n / 2n after: every case answers within 7 s and 510 MB at 2n.
One grows faster than 2.5x per doubling, as fast as what it writes: ontology-iterated 1.15 /
5.9 s (26,404 plan steps at 2n against 6,804, the SQL 7.6 MB against 2.0 MB: iterated
unfolding writes each member at a number of steps that grows with the component).

Then five shapes whose work grew faster than their size were mended. CPU seconds
(`time.process_time()` around the call, each run a fresh process, best of 3 after and of 2
before; load average 10-17), n / 2n, before -> after; the output is the same byte for byte,
but that a name of more than 300 characters is suggested a name only within 100 edits:

    many-predicates      0.47 / 3.08 (6.5x)  ->  0.14 / 0.30 (2.1x). Each request counted every
                         rule of the program to size its budget of rules written: compile_all
                         made one request per predicate. The program counts them once now.
                         bombs' independent-psql (10,000 / 20,000 predicates) 0.67 / 1.41 s,
                         ring-default-all 3.1 / 6.7 s, chain 3.0 / 4.2 s, functor-chain
                         3.7 / 5.5 s (wall, load 10-20): all under its limit again.
    record-pattern       0.44 / 4.11 (9.4x)  ->  0.13 / 0.46 (3.7x). Each field read from the
                         record walked every place the fields stand, the pattern's n fields
                         among them; a pattern's fields are now read with one walk of each
                         place. What is left of the square is the rule itself: each field
                         becomes a subscript of a copy of the fact's record of n fields, kept
                         until the SQL is written (220 MB at 300 fields, as before).
    functor-underscores  0.77 s and 569 MB at 32,000 characters, MemoryError (2 GB) at 64,000
                         ->  0.005 / 0.006 s, 19 MB. Each "_" of the name wrote out the name up
                         to it and the argument after it; now a candidate is written out only
                         where a name some predicate reads has its length.
    long-undefined-name  6.8 s at 40,000 characters, 28.5 s at 80,000 (wall)  ->  0.052 /
                         0.106 (2.0x). The suggestion compared whole rows of edit distances,
                         the product of the two lengths; it now keeps the band of each row that
                         can stay within the distance allowed, which is at most 100 edits.
    unary-minus-token    1.54 / 3.25  ->  0.18 / 0.37 (2.0x). Past 64 KB of statement the
                         parser's summaries of spans were not kept (an entry held its text), so
                         every operator tried at every level walked the span again: 0.18 s at
                         65,000 characters, 1.54 s at 66,000. Entries now hold their texts by
                         handles that do not keep them. The rest grows with depth times length,
                         as the tree does: each level keeps its own text.

Then a record pattern's constant fields read from a record written out became the constants
themselves (each was a subscript of a copy of the whole record, as the SQL writer read it), and
variable elimination kept where each variable stands in an expression it substitutes into (the
head's n columns each renamed the pattern's fields one by one, each rename walking the whole
pattern). CPU seconds (`time.process_time()` around `compile`, each run a fresh process, best of
3; load average 3-12), n / 2n; the output is the same byte for byte but for PostgreSQL's, Trino's
and Presto's record types of a positional pattern (`{a, b} == r`), typed as texts before, which
PostgreSQL refused to compare with the numbers they hold:

    record-pattern       0.119 / 0.449 (3.8x), 63 / 213 MB  ->  0.007 / 0.012 (1.7x), 13 / 15 MB;
                         600 and 1,200 fields: 1.73 / 6.60 s, 811 / 3,200 MB  ->  0.025 / 0.061 s,
                         17 / 22 MB. A field whose value is not a constant (a column, a sum) is
                         still read as a subscript of a copy of the record: a table of n columns
                         read back through a record of them takes 0.05 / 0.19 / 0.72 s at 100 / 200
                         / 400 fields, as before.
    The other cases measure as before (e.g. operator-chain-psql 0.20 / 0.42 -> 0.20 / 0.43,
    many-predicates 0.15 / 0.33 -> 0.15 / 0.33, negation-chain 0.09 / 0.19 -> 0.10 / 0.19): the
    places of an expression are kept only from its second substitution on.

Then three more. CPU seconds (`time.process_time()` around the call, a fresh process each; load
average 30-50 on the shared machine, so wall times in this bench's table ran 3-10x these), n / 2n:

    fact-atoms           1,000 / 2,000 atoms 0.57 / 2.47 (4.3x)  ->  0.031 / 0.062; 4,000: 0.127
                         (2.0x). Each read of a one-row fact, inlined as its row, rebuilt the
                         bindings of every column of the rule; an inlining pass now rebuilds them
                         once, while the names an inlined rule brings are new to the rule (the SQL
                         is the same byte for byte).
    fact-atoms-fresh     0.65 / 2.45 (3.8x)  ->  0.029 / 0.059; 4,000: 0.135 (2.1-2.3x).
    many-undefined-names check at 800 / 1,600 / 3,200 / 6,400 names: 0.99 / 2.69 / 8.16 / 22.8
                         (2.7-3.0x)  ->  at 1,600 / 3,200 / 6,400 / 12,800: 0.27 / 0.59 / 1.49 /
                         4.36 (2.2-2.9x); with each node's children in a sorted vector, not a
                         map, 0.45 / 1.06 / 2.7 at 3,200 / 6,400 / 12,800 (2.4-2.6x), 275 -> 192 MB
                         at 6,400. The suggestion search now runs within 1, 2, 4, ... edits (a
                         wrong branch is left within a few characters, not after twice the widest
                         bound), each row as wide as its search's bound. What grows past the size
                         is the names' tree (a node per character, 3.2M nodes at 12,800 names):
                         the nodes near its root that a search meets are cache misses.

Then nested record patterns. CPU seconds (`time.process_time()` around the call, a fresh process
each, best of 3; load average 13-25), n / 2n, before -> after; the output is the same byte for
byte:

    nested-record-patterns  compile_all 2.18 / 11.01 (5.0x), 60 / 226 MB  ->  0.16 / 0.57 (3.5x),
                         18 / 30 MB; check 0.129 / 0.467 (3.6x)  ->  0.043 / 0.111 (2.6x). With
                         R of two rows (read as a table, not inlined as its row) compile_all 0.48
                         / 1.99  ->  0.078 / 0.364. Each level of a pattern built the subscript
                         its fields are read from, a copy of the level above's (a subject is now
                         built only for a variable found); the meet of two records built a new
                         record even when it was one of them, so typing a nested literal met
                         every level below at each level (a meet that changes nothing is now
                         that side itself); and each level of a record literal settled its
                         fields' types whole (a type without Any is now left as it is).
    nested-record-facts  0.05 / 0.17  ->  0.02 / 0.05 (wall, this bench).
    What is left past 2x is expression translation's type depth limit (512 levels, counted from
    each expression typed): a record literal n deep around a subscript chain n deep around the
    fact's record inlined passes it from about 100 levels deep (170 when R is a table), and a
    type cut short by it is not kept, so each level types the levels below it again, up to the
    limit. With the limit at
    4,096 (an experiment, the same SQL on every engine for this shape) compile_all is 0.048 /
    0.101 / 0.237 at 60 / 120 / 240 (0.036 / 0.075 / 0.186 with two rows): 2.1-2.5x.

Then typing by form and the suggestions' tree. CPU seconds (`time.process_time()` around the
call, a fresh process each, best of 5, before and after side by side in one run; load average
54-57 on the shared machine, where the ratios of cases left alone moved by up to 0.5 between
runs) and instructions (callgrind, the call alone: the same in every run), n / 2n, before ->
after; the output is the same byte for byte:

    nested-record-patterns  CPU 0.192 / 0.829 (4.3x), 24 / 35 MB  ->  0.128 / 0.296 (2.3x),
                         23 / 31 MB; instructions 1.99G / 7.67G (3.85x)  ->  1.12G / 2.67G (2.38x),
                         at 60 / 120 0.49G / 1.99G (4.0x)  ->  0.50G / 1.12G (2.26x). Typing with a
                         memo kept no type the depth limit cut short, so each level typed the
                         levels below it again; the node the limit stops at is now typed first, on
                         its own, and the walk taken again from the top, finding it (each node
                         typed once, the recursion within the limit as before, the types kept
                         within it in depth). What is left past 2x is type inference (0.99G of the
                         2.67G at 240, 3.5x): a record literal holding a variable is typed level
                         by level at each read, and each level's meet walks the levels below.
    many-undefined-names    CPU 0.550 / 1.369 (2.5x), 104 / 192 MB  ->  0.478 / 1.119 (2.3x),
                         71 / 123 MB; instructions 3.28G / 6.60G (2.01x)  ->  2.63G / 5.29G (2.01x):
                         the search was linear already, what grew was its tree's cache misses.
                         The tree now keeps a run without a branch as one edge (a few nodes a
                         name, not one a character). The rest of check grows about as fast in CPU
                         seconds with no name undefined (0.32 / 0.80 / 1.81 s at 3,200 / 6,400 /
                         12,800 under that load).
    The cases left alone, instructions at n / 2n: fact-reads 1.99x, fact-atoms 2.02x,
    fact-atoms-fresh 2.02x, rejoin-chain 1.97x, negation-chain 1.98x, import-check 2.12x,
    operator-chain-psql 2.01x, nested-record-facts 1.94x; CPU (best of 3, load 37) every case
    within 2.0-2.4x but fact-reads, fact-atoms and fact-atoms-fresh (2.6-2.9x in one run, 2.3-2.7x
    before this change, which they do not reach).

CPU seconds and peak MB at 100,000 / 200,000 facts, before and after check and assertions read
the plain facts as rows, one tree for each shape of fact (its predicate, fields and kinds of
literals), the checks run twice (with one and with two facts of each shape) to tell that the
shapes answer for every fact (the last build and this one side by side, load average 14-20):

    facts-parse          0.23 / 0.47 s, 352 / 688 MB          (as before)
    facts-check          2.15 / 4.60 s, 313 / 600 MB    ->  0.07 / 0.13 s, 38 / 60 MB
    facts-assertions     2.24 / 4.34 s, 313 / 600 MB    ->  0.09 / 0.14 s, 40 / 61 MB
    named-facts-parse    0.21 / 0.44 s, 163 / 309 MB          (as before)
    named-facts-check    3.09 / 6.22 s, 458 / 898 MB    ->  0.16 / 0.31 s, 51 / 85 MB
    named-facts-plan     0.32 / 0.63 s, 86 / 153 MB           (as before)

check was 9.8x and 14x the parse at 200,000 facts; it is now 0.3x and 0.7x of it. What parse's
memory is: its text (172 MB and 276 MB here), which the host's string holds. facts-parse's source
holds "\u2200", so its str is two bytes a character: the host's decoder held a one-byte copy and
the whole text beside it (688 MB at 200,000 facts). With the characters counted first and the
str made at its width, read from the rules' texts and the facts' statements (load 36):

    facts-parse          0.36 / 0.60 s, 190 / 365 MB

Then typing a record literal level by level. Each read of a literal that holds a variable met
each level's type as built with the type its parts compose, and that meet walked every level
below, which the level below had just met: n * n / 2 meets a read. A level whose type is still
the one it was built with (a record of its fields' own types, a list of its one element's) now
meets only the parts read from the table, a nested literal's type being met with its own already.
CPU seconds (`time.process_time()` around the call, a fresh process each, best of 7; before and
after side by side in one run, load average 20-34) and instructions (callgrind, the call alone),
n / 2n; the output is the same byte for byte:

    nested-record-patterns  CPU 0.115 / 0.287 (2.49x)  ->  0.108 / 0.201 (1.86x); instructions
                         1.116G / 2.669G (2.39x)  ->  0.890G / 1.784G (2.00x), at 60 / 120 0.496G
                         / 1.116G (2.25x)  ->  0.437G / 0.890G (2.04x). Type inference at 120 / 240
                         levels: 23.7 / 94.9 ms  ->  6.0 / 12.0 ms (wall); check 0.048 / 0.125
                         (2.6x)  ->  0.034 / 0.065 (1.9x), best of 5. What is left grows with
                         the levels: every step of the callgrind profile is within 1.9-2.1x but
                         the allocator's and the parser's copies of each level's text (2.3-2.6x,
                         2% of the whole).
    nested-mixed-literals   (new) CPU 0.118 / 0.396 (3.3x)  ->  0.040 / 0.087 (2.2x); lists alone
                         (`y == [[...[x]...]]`, 60 / 120 deep) 0.030 / 0.085 (2.9x)  ->  0.018 /
                         0.035 (2.0x).
    fact-atoms           left alone: instructions 0.261G / 0.521G / 1.052G / 2.136G / 4.330G at
                         1,000 / 2,000 / 4,000 / 8,000 / 16,000 atoms (2.00-2.03x a doubling), the
                         same in both builds; cachegrind's first-level and last-level misses grow
                         1.8-2.0x. Its CPU seconds swing between 1.8x and 3.0x a doubling from run
                         to run at load 20-30 (4,000 / 8,000 / 16,000: 0.19 / 0.42-0.48 /
                         0.86-0.96 in one run, 0.18 / 0.40-0.45 / 1.14-1.27 in another): what grows
                         past 2x is the machine's shared caches under load, not a loop over pairs
                         (the one there was went in an earlier round). 16,000 atoms take 130 MB,
                         about 8 KB an atom, mostly the rule's trees.

Then the suggestions and the imported files' check. CPU seconds (`time.process_time()` around the
call, a fresh process each, best of 3, --scale 4, the last build and this one side by side in one
run; load average 22-48), n / 2n; instructions (cachegrind, the whole process); the output is the
same byte for byte:

    many-undefined-names 5.03 / 11.63 s (2.31x), 249 / 475 MB  ->  2.79 / 5.52 s (1.98x), 234 /
                         449 MB. A search within one edit of a name followed every branch within
                         one edit of its prefix where the tree of names is bushy, near its root:
                         103 / 126 / 205 places a name at 3,200 / 12,800 / 51,200 names, each
                         a cache miss. A name within d edits of another has at most d / 2 of them
                         in one of its halves; the tree read from the front is now searched with
                         at most half the edits over the name's first half, and a tree of the
                         names read from the back with as many over its second half: 8.6 / 9.1 /
                         9.6 places a name at 6,400 / 12,800 / 25,600. The search alone (names
                         and uses as in this case, a C++ driver) at 6,400 / 12,800 / 25,600:
                         1.24G / 2.90G / 7.13G instructions  ->  0.65G / 1.30G / 2.62G. The
                         checks also ran twice (the facts as rows: with one fact of each shape,
                         then two), though no predicate here has a second fact: now once.
    import-check         1.94 / 4.96 s (2.56x)  ->  1.94 / 3.76 s (1.94x); instructions at 8,000 /
                         16,000 files 4.31G / 9.73G (2.26x)  ->  3.90G / 7.68G (1.97x). The
                         undefined-name check looked up the file of each statement by walking
                         the list of files (0.14 / 0.73 s at 16,000 / 32,000); it is now a
                         lookup in the files sorted by their first statements.
    import-plan          2.32 / 4.92 s (2.12x)  ->  2.07 / 4.06 s (1.96x): the same work, the
                         difference is the load.
    What is left past 2x in CPU seconds under this load is the memory the checks walk (the tree of
    2n statements, maps of names): in instructions each case is within 2.0x. A name with no
    candidate within its bound (a use of 250 characters unlike every one of n names of 250) still
    costs n times its length times the bound (0.33 s a name at 3,200 names, 0.38 s before): every
    name must be shown to be too far. At two edits from its name (n names of 250 letters, a use
    two letters off each) the search follows the branches within one edit of the first half of
    the name, which grow with the depth of the bushy part of the tree: 209 / 228 / 257 / 324
    places a name at 3,200 / 6,400 / 12,800 / 25,600 (820 / 1,000 / 1,440 / 2,450 before), the
    search alone 0.17 / 0.38 / 1.18 / 5.37 s (0.62 / 1.64 / 6.25 / 26.7 before).

Then the chains at --scale 4 (2,200 / 4,400 steps; operator-chain-psql 8,000 / 16,000), the last
build and this one side by side, CPU best of 5 at load average 3 (it had been 27-42 an hour
before, where the same build's ratios moved by 0.3), and instructions of the call alone
(callgrind, process less the same process without the call: the same in every run):

    operator-chain-psql  instructions 6.64G / 15.78G (2.38x)  ->  5.35G / 10.64G (1.99x); CPU
                         1.11 / 2.29 (2.08x)  ->  1.03 / 2.35 (2.29x). Expression translation
                         copied the whole text of a chain nested to the left at every level: the
                         template filled with the left operand's text, then the operator's
                         parentheses put around a copy of that. A form whose first argument is
                         put in first and once is now written onto the end of that argument's
                         text, what it opens with kept as the result's front and put before it
                         once, when a form reads the result whole; a form whose last argument
                         comes last and once, around that argument's text (S(a: 1 + x), a chain
                         to the right: 6.01G / 13.29G (2.21x) -> 5.34G / 10.61G (1.99x)). The
                         copies were cheap in CPU (memcpy): the CPU ratio is what the heap does
                         at 130 / 230 MB (malloc's consolidation and unlinking grow their share).
    negation-chain-sqlite instructions 1.73G / 3.79G (2.19x), as before; CPU 0.33 / 0.91 (2.75x)
                         ->  0.34 / 0.79 (2.31x), the same code. At 550 / 1,100 / 2,200 it is
                         0.43G / 0.86G / 1.73G (2.00x, 2.01x), at 4,400 / 8,800 3.79G / 7.43G
                         (1.96x): between 2,200 and 3,300 steps its rules nest past 200 in one
                         query, and the request is written again from the deepest table up; the
                         first attempt, about 0.3G (the 200 rules it built on the way down), is
                         lost once. Written from the deepest up every time, the SQL would differ
                         for every chain under the cap (names and WITH order), so it is left.
    negation-chain       2.59G / 5.22G (2.01x); CPU 0.37 / 0.84 (2.24x).
    negation-chain-psql  2.53G / 5.10G (2.02x); CPU 0.43 / 0.88 (2.05x).
    operator-chain-sqlite 1.66G / 3.33G (2.00x); CPU 0.24 / 0.54 (2.20x).
    operator-chain-duckdb 1.79G / 3.38G (1.89x); CPU 0.25 / 0.51 (2.05x).
    join-chain-sqlite, -duckdb, -psql (--scale 2, as before): 20.1G / 40.2G (2.00x), 6.15G /
                         12.24G (1.99x), 7.10G / 12.68G (1.79x).
    Every chain's instructions grow 1.9-2.0x a doubling but negation-chain-sqlite's step above;
    what CPU adds past that is cache and heap, 5-15% at load 3 and more under load.

Then fact-atoms and fact-atoms-fresh, instructions of the whole process (callgrind), before ->
after; the output is the same byte for byte:

    fact-atoms           4,000 / 8,000 / 16,000 atoms 1.12G / 2.22G / 4.46G -> 0.88G / 1.73G / 3.44G
                         (-22%); fact-atoms-fresh 8,000 / 16,000 2.20G / 4.42G -> 1.72G / 3.43G. The
                         rule's own unbound variables were gathered for every rule that reads a
                         predicate of one rule, though only the refusal of an unbound variable reads
                         them (now found then, from the rule extracted again); every rule was copied
                         whole before the rewrite of reads of keyed aggregates looked for one;
                         elimination kept its per-place state in trees keyed by place, its free
                         variables in an ordered set of texts and the synonym log in an ordered map
                         (now rows by place and hashed sets). Misses of a simulated 2 MB cache:
                         5.06M / 11.17M -> 4.75M / 10.56M, still 2.2x a doubling: what grows past 2x
                         is the allocator (malloc_consolidate 2.9x, free 2.6x) and type inference
                         (TypeInference::infer 4.3x), at 8 KB of heap an atom. CPU at load 50-60
                         swings by 25% from run to run, past any difference.

Then the suggestions' trees kept compact (each edge's characters beside its siblings' as one-byte
ranks, nodes of 28 bytes, not 64, the names kept once, defined names looked up by hash). CPU
seconds (best of 3, --scale 4, the last build and this one side by side in one run, load average
48-64) and instructions (callgrind, process less the same process without the call), n / 2n; the
output is the same byte for byte:

    many-undefined-names CPU 2.06 / 4.82 (2.33x)  ->  2.48 / 5.25 (2.11x); in two other runs
                         2.10 / 4.38 (2.08x) -> 1.79 / 4.47 (2.50x) and 2.44 / 4.82 (1.97x)
                         -> 2.33 / 5.49 (2.36x); instructions at 3,200 / 6,400 2.32G / 4.64G
                         (2.00x)  ->  2.38G / 4.75G (2.00x). The suggestion search is 5-10% of
                         check here (0.25 s of 4 s at 25,600 names) and bound by its rows'
                         arithmetic, not by its reads; what the case spends is the checks' walks
                         of the program's tree (450 MB at 25,600 names), type inference the
                         largest (40%), each step growing 2.1-2.6x in CPU under this load.

Then chains of steps that unnest a list, and what grows with its output. CPU seconds
(`time.process_time()` around the call, a fresh process each, best of 3; main's build and this one
one after the other, load average 47-60), n / 2n; the output is the same byte for byte:

    in-chain             36.6 s at 1,200 steps, 2.73 at 600 (13.4x)  ->  0.29 / 1.05 (3.6x); at
                         load 30, 0.28 / 0.81 (2.9x), 2,400 steps 3.4 s. Finalisation walked the
                         whole rule for each unnested list to count its element's reads, though
                         only a list of distinct literals can use them; and each inlining pass
                         copied every unnested name of the host into a map of its own (58% at
                         1,200 steps), one name more a step: now read where the host keeps them.
    in-chain-sqlite      2.08 / 19.9 (9.6x)  ->  0.23 / 0.75 (3.3x).
    in-chain-psql        3.64 / 42.4 (11.6x)  ->  0.28 / 1.17 (4.2x). What is left past 2x is the
                         engine-limit search (builds at caps of 64, 128, ... levels thrown away
                         before the rule is cut by the tables one SELECT joins) and elimination in
                         rules holding the unnestings of the levels they inline.
    negation-chain-all   1.23 / 5.21 (4.2x), what it writes 1.42 / 5.52 MB (3.9x): each script
                         holds the chain behind it. 0.8-0.9 s a MB at both sizes; left alone.
    ring-plan            0.17 / 0.91 (5.4x), 1,473 / 5,253 plan steps (3.6x). Functor application
                         is 41% at 140 members (which applications wait for one not yet made is
                         walked again after each application), type inference 11%, the unfolding's
                         parse of its generated text 10%, nil removal 9%; left for now. Then
                         only what reads a changed predicate is walked again, and a loop's
                         members once per walk: 0.17 / 0.95 (5.5x) -> 0.15 / 0.79 (5.2x), 5.8 ->
                         4.5 s at 140 (load 21). What is left past the plan's growth is spread
                         evenly over the stages (the same shares at 70 and 140 members).
    disjunction-parse    0.23 / 0.90 (3.9x), 107 / 430 MB: the "full_text" each rule carries.

Then elimination's table of variables became a flat one (a slot and an entry a lookup, not a
bucket, the node before and the node). At 32,000 atoms of fact-atoms its lookups had been 13% of
the CPU samples, the largest single cost, growing about 2.9x a doubling. Misses of a simulated
2 MB cache at 8,000 / 16,000 atoms 7.38M / 16.34M (2.22x) -> 6.99M / 15.30M (2.19x), instructions
the same (1.89G / 3.61G). CPU seconds, best of 7, the last build and this one side by side, load
average 24-36, where the same build's ratio moves by 0.3 from run to run:

    fact-atoms           8,000 / 16,000  0.325 / 0.838  ->  0.310 / 0.740
                         16,000 / 32,000 0.819 / 1.964  ->  0.680 / 1.781
    fact-atoms-fresh     8,000 / 16,000  0.362 / 0.839  ->  0.307 / 0.733
    The rest of what grows past 2x is glibc's heap: malloc_consolidate and unlink_chunk, 2.6x a
    doubling in misses and a quarter of them, coalescing the small chunks freed (about 160
    allocations an atom, 4.6 KB of heap).

Then chains of steps each keeping the values of the step before that are in a list of literals.
Inlined, each step's element was equated with the next, read by two equations, so every list
stayed a table joined to the rest, and on SQLite each element was read as the literal the value
before it equals, that choice copied into the next at every step. Now the equations compare the
value bound before and each list is an IN condition on it. CPU seconds, best of 3, n / 2n, the
last build and this one one after the other, load average 19-22:

    member-chain         0.20 / 0.55 (98 KB)   ->  0.09 / 0.20 (78 KB)
    member-chain-sqlite  out of 2 GB at 150    ->  0.42 / 0.70 (224 / 644 KB)
    member-chain-psql    0.19 / 0.56           ->  0.06 / 0.48
    What SQLite writes past 2x, and PostgreSQL's time at 300 steps, is the chain cut into rules
    that read one another as tables (the engine-limit search): a piece bound by a table's column
    reads its output element as the literal among the list's that the column equals.

Then check gathering only what its verdicts read. CPU seconds (`time.process_time()` around
`check`, a fresh process each, best of 7, main's build and this one interleaved, load average
36-38), n / 2n / 4n; instructions and misses of a simulated 2 MB cache (cachegrind, the whole
process); the output is the same byte for byte:

    many-undefined-names 3,200 / 6,400 / 12,800: 0.390 / 0.942 / 2.181 (2.42x, 2.32x)  ->  0.320 /
                         0.767 / 1.858 (2.39x, 2.42x); instructions 2.61G / 5.16G / 10.32G  ->
                         2.38G / 4.70G / 9.36G; misses 9.71M / 21.17M / 45.19M  ->  7.95M /
                         17.12M / 36.22M. The suggestions are linear (the step 88 / 179 ms at
                         6,400 / 12,800, load 5); the rest of check built what no verdict of this
                         program reads: the types of every column and every rule's variables
                         (the type check asks only for a mismatch), an assertion schema without
                         an @Assert, the dependency graph without a negated call, the rules by
                         predicate without a cycle, the readers of every name without nil, and
                         copies of every name in ordered sets. What grows past 2x is still the
                         memory the checks walk and the heap's consolidation of what they free
                         (peak 214 -> 210 MB at 12,800): 2.13x in misses, 2.0x in instructions.
    many-undefined-subjects 400 / 800 / 1,600: 0.18 / 0.69 / 3.52  ->  0.045 / 0.087 / 0.174. Each
                         @Assert about an undefined name indexed every name of the program anew
                         for its suggestion; the index is now built once.

Then the allocations of one rule of many atoms: type inference writes the texts that key its
nodes in one buffer and looks its maps up by a view of it, and makes a variable's node without
caching a copy; elimination keeps the names an expression mentions as pointers to the names its
table of variables owns, and its values by place in a pool; the rule structure's insertion-ordered
maps find their entries through a flat table of positions, not a tree holding each key again; the
parser's cuts make room for a few pieces at once. fact-atoms at 2,000 / 4,000 atoms: 156.5 -> 102.7
allocations an atom, heap at the peak 4.44 -> 4.15 KB an atom. Instructions and misses of a
simulated 2 MB cache (cachegrind, less the process without the call) at 4,000 / 8,000 / 16,000
atoms; CPU seconds at 8,000 / 16,000 / 32,000, best of 7, main's build and this one interleaved,
load average 47-68; the output is the same byte for byte:

    fact-atoms           instructions 0.855 / 1.728 / 3.485G  ->  0.745 / 1.499 / 3.016G
                         misses 3.74 / 8.52 / 18.72M (2.28x, 2.20x)  ->  3.26 / 7.41 / 16.54M
                         (2.27x, 2.23x); CPU 0.286 / 0.669 / 1.542 (2.34x, 2.31x)  ->  0.224 /
                         0.544 / 1.218 (2.43x, 2.24x)
    fact-atoms-fresh     misses 3.60 / 8.23 / 18.38M  ->  3.19 / 7.18 / 16.12M; CPU 0.292 / 0.687
                         / 1.513  ->  0.227 / 0.519 / 1.219
    The misses still grow 2.2x a doubling: glibc's consolidation of the small chunks freed
    (malloc_consolidate 2.9x a doubling in misses, unlink_chunk 3.0x), run mostly by frees that
    coalesce into a large chunk while the rule structure, the inlining's bindings and type
    inference's graph are destroyed, in a heap far larger than the cache. CPU ratios at this load
    move by 0.3 from run to run (this build 2.1-2.5x at 8,000 / 16,000 and 16,000 / 32,000 in
    two runs of bench/growth.py --repeat 5, main's 2.0-3.1x).

Then the unbound chain and the nested record patterns. Instructions of the call alone (cachegrind,
process less the same process without the call), the last build and this one; the output is the
same byte for byte:

    unbound-chain        550 / 1,100 / 2,200 / 4,400 steps 0.488G / 1.252G / 2.272G / 4.805G
                         (2.56x, 1.82x, 2.11x)  ->  0.491G / 1.095G / 1.951G / 4.465G (2.23x,
                         1.78x, 2.29x). Past 1,000 steps the chain is inlined by its deep rules,
                         whose equations of internal variables are written against their order:
                         naming those variables for the message read all 2,244 equations of the
                         rule 50 times, a pass for each name. An equation is now read again only
                         when a variable it mentions was named. What is left past 2x is the step
                         to the deep rules (build_deep_rules, 0.11G at 1,100) and, at 4,400, the
                         chain's rule cut for its written size (its expressions dumped as text by
                         finalisation, 0.05G / 0.23G at 2,200 / 4,400).
    unbound-chain-sqlite as before: 0.657G / 1.431G / 2.266G / 3.955G (2.18x, 1.58x, 1.75x).
    nested-record-patterns compile_all at 60 / 120 / 240 levels 0.452G / 0.918G / 2.053G (2.03x,
                         2.24x)  ->  0.437G / 0.888G / 1.935G (2.03x, 2.18x). Equal record
                         literals were split a level a pass, each pass copying the values of the
                         fields it split and reading every equation again: d * d / 2 levels copied
                         (19M / 77M instructions at 120 / 240); the values are now moved and a
                         pass reads what the one before split. What is left past 2x at 240: each
                         rule passes the written-size bound there (the expressions' source texts,
                         kept for messages, are counted: 146 / 581 KB at 120 / 240 against the
                         bound of 256 KB), so it is built again with R read as a table, 97 builds
                         against 33. Not counting the texts keeps R inlined, but Trino's SQL then
                         grows to 1.4 MB (0.6 MB cut): left as it is.
    CPU seconds (best of 5, the two builds interleaved, load average 42-60, where a build's own
    ratio moves by 0.5 between runs): nested-record-patterns 0.105 / 0.243 (2.32x) -> 0.097 /
    0.220 (2.27x); unbound-chain 550 / 1,100 0.075 / 0.230 (3.06x) -> 0.094 / 0.163 (1.73x).

Then each piece of a chain cut for the engine's limits at the cost of the piece: a probe that
passed the limits only as far as was known (its kept table could leave none in its place) was
followed by a build of the rule whole, every level below inlined, at every piece; now by a probe
twice as deep, and the search after it tries the latest cut and the level past it first.
PostgreSQL probes too once a rule was cut. The caps are those of before; aliases differ where
builds thrown away no longer draw them. Instructions and misses of a simulated cache
(cachegrind, the process less the same process without the call), the last build and this one:

    in-chain             300 / 600  0.78G / 1.89G (2.42x)  ->  0.48G / 0.94G (1.96x)
    in-chain-sqlite                 0.66G / 1.60G (2.41x)  ->  0.46G / 0.95G (2.04x)
    in-chain-psql                   0.76G / 1.86G (2.44x)  ->  0.50G / 0.98G (1.97x)
    member-chain-psql    300 / 600  3.62G / 9.51G (2.62x)  ->  3.63G / 6.86G (1.89x)
    (misses 1.5-1.8x a doubling in both.) CPU seconds, best of 5, interleaved, load 16-73:
    in-chain 600 / 1,200 0.33 / 1.32 -> 0.13 / 0.27 (2.12x); 1,200 / 2,400 1.54 / 6.50 -> 0.28 /
    0.62 (2.24x); in-chain-sqlite 0.96 / 3.58 -> 0.36 / 0.67; in-chain-psql 1.27 / 7.02 -> 0.33 /
    0.81 (2.43x); member-chain-psql 300 / 600 0.63 / 1.63 -> 0.56 / 1.10 (1.98x).
    member-chain-psql 150 / 300 stays 6.5x (instructions): at about 256 steps the IN lists pass
    the written size the search allows, so 300 steps are cut (255 levels and the rest) where 150
    are one SELECT; the first cut is searched from nothing (some 14 builds). member-chain on
    DuckDB crosses the same bound between 300 and 600 (0.27 / 1.67 s, cut at 503 after 8 builds).

Then a rule of many repeated atoms and the ring at the default depth. CPU seconds
(`time.process_time()` around the call, a fresh process each, best of 3; load average 30-45):

    repeated-atoms       plan of `P(x) :- P(x), ... k times`, @Recursive(P, -1): 250 / 500 atoms
                         0.15 / 0.57 (3.8x), 1,000 atoms 2.14 s  ->  1,000 / 2,000 atoms 0.14 /
                         0.30 (2.1x). Writing the rule's FROM asked, for each of its k tables,
                         whether a condition reads that table alone, walking all k conditions each
                         time; the tables are now gathered in one walk of the conditions.
    ring-default-all     compile_all of a ring of n members at the default depth: 125 / 250
                         members 0.68 / 1.51 (2.2x); n = 500 / 1,000 3.3-4.5 / 7.1-10.4 s (the
                         same build at load 24-45: the CPU seconds move with the load), 5,501 /
                         11,001 scripts of 8.9 / 17.7 MB. Instructions grow 1.99x a doubling
                         (2.80G / 5.58G at 125 / 250): no step grows past the program; the cost
                         is spread over each request's rules (variable elimination 17%, rule
                         extraction 12%, freeing trees 7%, functors 8%, type inference 5%, SQL
                         indentation 6%), every one of the 11 rules a request writes built anew.
                         Measured again (one call, CPU seconds): n = 1,000 6.0 s at load 6-7,
                         7.3-10.6 s at load 24 (n = 500 2.7 s / 3.4 s); the plain forms 9.3 s at
                         load 24. perf at n = 400: the program's build a quarter (type inference
                         6%, functors 6%, unfolding 3%), the requests' rules the rest (variable
                         elimination 14%, extraction 11%, the engine-limit search's kept probe
                         builds, malloc and free 17%); no step stands out.
"""

import argparse
import pathlib
import sys
import tempfile

import isolated


def negation_chain(n):
    lines = ["Base(1);", "Base(2);", "Base(3);", "P0(x) :- Base(x);"]
    for i in range(1, n):
        if i % 16 == 0 and i >= 7:
            lines.append(f"P{i}(x) :- P{i - 1}(x), ~P{i - 7}(x + 10);")
        else:
            lines.append(f"P{i}(x) :- P{i - 1}(x), x > -{i};")
    return "\n".join(lines), f"P{n - 1}"


def rejoin_chain(n):
    # The same chain with the earlier step joined instead of negated.
    source, predicate = negation_chain(n)
    return source.replace("~P", "P").replace("(x + 10);", "(x);"), predicate


def unbound_chain(n):
    # The same chain with a rule near its start that leaves x without a value: the refusal names
    # that rule, found without writing each rule above it again with all those below.
    lines = ["Base(1);", "Base(2);", "Base(3);", "P0(x) :- Base(x);"]
    lines += [f"P{i}(x) :- P{i - 1}({'u' if i == 3 else 'x'}), x > -{i};" for i in range(1, n)]
    return "\n".join(lines), f"P{n - 1}"


def disjunction(n):
    # One written rule the parser makes n rules of, each carrying the rule's whole text.
    return "P(x) :- " + " | ".join(f"x == {i}" for i in range(n)) + ";", "P"


def ring(n):
    # P0 holds a fact and reads the last member; every other member reads the one before it.
    lines = ["F(1);", "F(2);", "P0(x) :- F(x);", f"P0(x) :- P{n - 1}(x);"]
    lines += [f"P{i}(x) :- P{i - 1}(x);" for i in range(1, n)]
    return "\n".join(lines + ["@Recursive(P0, -1);"]), "P0"


def ring_default(n):
    # Every member reads a fact and the member before it (P0 the last), unfolded at the default
    # depth: compile_all writes each member at each step.
    lines = ["Base(1);", "Base(2);"]
    for i in range(n):
        lines += [f"P{i}(x) :- Base(x);", f"P{i}(x) :- P{(i - 1) % n}(x);"]
    return "\n".join(lines), None


def repeated_atoms(n):
    # One recursive rule reading its own predicate n times, iterated until nothing changes.
    atoms = ", ".join(["P(x)"] * n)
    return f"B(1);\nP(x) :- B(x);\nP(x) :- {atoms};\n@Recursive(P, -1);", "P"


def fact_reads(n):
    atoms = ", ".join(f"E(x{i})" for i in range(n))
    return f"E(1);\nE(2);\nQ(x0) :- {atoms};", "Q"


def fact_atoms(n, fresh=False):
    rest = [f"B(y{i}, _)" if fresh else "B(_, _)" for i in range(1, n)]
    return "B(1, 1);\nQ(x) :- " + ", ".join(["B(x, 1)"] + rest) + ";", "Q"


def fact_atoms_fresh(n):
    return fact_atoms(n, fresh=True)


def nested(depth, leaf):
    text = str(leaf)
    for _ in range(depth):
        text = "{a: " + text + "}"
    return text


def nested_record(n):
    return f"R(r: {nested(n, 1)});", "R"


def nested_record_facts(n):
    return "\n".join(f"R(r: {nested(n, i)});" for i in range(32)), "R"


def nested_record_patterns(n):
    # 32 rules, each reading a fact's record n deep back through a pattern as deep.
    rules = [f"Q{i}(x:) :- R(r:), {nested(n, 'x')} == r;" for i in range(32)]
    return "\n".join([f"R(r: {nested(n, 1)});"] + rules), None


def nested_mixed_literals(n):
    literal = "x"
    for _ in range(n):
        literal = "{a: [" + literal + "]}"
    return "T(1);\n" + "\n".join(f"Q{i}(y:) :- T(x), y == {literal};" for i in range(32)), None


def operator_chain(n):
    steps = "".join(f"S{i}(a: x + 1) :- S{i - 1}(a: x);\n" for i in range(1, n + 1))
    return "E(a: 1); E(a: 2); S0(a:) :- E(a:);\n" + steps, f"S{n}"


def in_chain(n):
    # Each step unnests a list built from the step before.
    steps = "".join(f"S{i}(x) :- S{i - 1}(y), x in [y, y + 1];\n" for i in range(1, n))
    return "S0(0);\n" + steps, f"S{n - 1}"


def member_chain(n):
    # Each step keeps the values of the step before that are in a list of literals.
    kept = ", ".join(str(value) for value in range(2, 61))
    steps = "".join(f"S{i}(x) :- S{i - 1}(x), x in [{kept}];\n" for i in range(1, n + 1))
    return f"S0(x) :- x in [{', '.join(str(value) for value in range(1, 61))}];\n" + steps, f"S{n}"


def join_chain(n):
    steps = "".join(f"S{i}(a:) :- S{i - 1}(a:), E(a:);\n" for i in range(1, n + 1))
    return "E(a: 1); E(a: 2); S0(a:) :- E(a:);\n" + steps, f"S{n}"


def import_tree(n, root):
    # File m{i} defines P from the two files it imports, m{2i+1} and m{2i+2}; a file without both
    # holds a fact.
    for i in range(n):
        children = [c for c in (2 * i + 1, 2 * i + 2) if c < n]
        if children:
            lines = [f"import m{c}.P as C{c};" for c in children]
            lines += [f"P(x) :- C{c}(x);" for c in children]
        else:
            lines = [f"P({i});"]
        (root / f"m{i}.p").write_text("\n".join(lines) + "\n", encoding="utf-8")
    return "import m0.P;\nQ(x) :- P(x);", "Q"


def many_predicates(n):
    return "\n".join(f"P{i}(x: {i}, y: {i});" for i in range(n)), None


def record_pattern(n):
    # A fact's record of n fields read back by one pattern of the same n fields.
    fields = ", ".join(f"f{i}:" for i in range(n))
    values = ", ".join(f"f{i}: {i}" for i in range(n))
    return f"R(r: {{{values}}});\nQ({fields}) :- R(r:), {{{fields}}} == r;", "Q"


def functor_underscores(n):
    # A lower-case functor name of n characters, every other one "_".
    name = "p" + "_x" * (n // 2)
    return f"A(a: 1); B(b: 1); G(x) :- A(x);\nF := {name}(B: A);", None


def long_undefined_name(n):
    # An undefined name of n characters, one edit from a defined one.
    return f"P{'x' * n}(a: 1);\nQ(a:) :- P{'x' * (n - 1)}z(a:);", None


def near_names(n):
    """n defined names of 250 characters, each with a name one letter away from it."""
    import random

    r = random.Random(7)
    letters = "abcdefghijklmnopqrstuvwxyz"
    names = ["P" + "".join(r.choice(letters) for _ in range(249)) for _ in range(n)]
    pairs = []
    for name in names:
        k = r.randrange(1, len(name))
        pairs.append((name, name[:k] + ("z" if name[k] != "z" else "y") + name[k + 1:]))
    return pairs


def many_undefined_names(n):
    pairs = near_names(n)
    lines = [f"{name}(a: 1);" for name, _ in pairs]
    lines += [f"Q{i}(a:) :- {near}(a:);" for i, (_, near) in enumerate(pairs)]
    return "\n".join(lines), None


def many_undefined_subjects(n):
    # As many_undefined_names, each near name the subject of an assertion.
    pairs = near_names(n)
    lines = [f"{name}(a: 1);" for name, _ in pairs]
    lines += [f'@Assert({near}, s{i}: "\u2200 a, {near} a \u2192 a = 1");'
              for i, (_, near) in enumerate(pairs)]
    return "\n".join(lines), None


def facts(n):
    lines = [f'E({i}, "n{i % 977}", {i % 13});' for i in range(n)]
    lines.append("R(x, z) :- E(x, y, _), E(y2, z, _), x == y2;")
    lines.append('@Assert(R, positive: "\u2200 x, R x \u2192 x >= 0");')
    return "\n".join(lines), "R"


def named_facts(n):
    lines = [f'F(a: {i}, b: "s{i % 977}", c: {i % 7}.5, d: true, e: "t{i % 5}");'
             for i in range(n)]
    lines.append("G(a:, e:) :- F(a:, e:);")
    return "\n".join(lines), "G"


def unary_minus_token(n):
    # 200 unary minus signs before a token of n characters.
    return "T(x: " + "-" * 200 + "b" * n + ");", None


# name: (builder of (source, predicate) from n [and a directory], call, base n[, engine])
CASES = {
    "negation-chain": (negation_chain, "compile", 550),
    "negation-chain-sqlite": (negation_chain, "compile", 550, "sqlite"),
    "negation-chain-psql": (negation_chain, "compile", 550, "psql"),
    "negation-chain-all": (negation_chain, "compile_all", 176),
    "rejoin-chain": (rejoin_chain, "compile", 550),
    "unbound-chain": (unbound_chain, "compile", 550),
    "unbound-chain-sqlite": (unbound_chain, "compile", 550, "sqlite"),
    "disjunction-check": (disjunction, "check", 1500),
    "disjunction-parse": (disjunction, "parse", 3000),
    "ring-plan": (ring, "plan", 35),
    "ring-default-all": (ring_default, "compile_all", 125),
    "repeated-atoms": (repeated_atoms, "plan", 1000),
    "fact-reads": (fact_reads, "compile", 4000),
    "fact-atoms": (fact_atoms, "compile", 2000),
    "fact-atoms-fresh": (fact_atoms_fresh, "compile", 2000),
    "nested-record": (nested_record, "compile", 125),
    "nested-record-facts": (nested_record_facts, "compile", 125),
    "nested-record-patterns": (nested_record_patterns, "compile_all", 120),
    "nested-mixed-literals": (nested_mixed_literals, "compile_all", 60),
    "operator-chain-sqlite": (operator_chain, "compile", 550, "sqlite"),
    "operator-chain-duckdb": (operator_chain, "compile", 550, "duckdb"),
    "operator-chain-psql": (operator_chain, "compile", 2000, "psql"),
    "in-chain": (in_chain, "compile", 600),
    "in-chain-sqlite": (in_chain, "compile", 600, "sqlite"),
    "in-chain-psql": (in_chain, "compile", 600, "psql"),
    "member-chain": (member_chain, "compile", 150),
    "member-chain-sqlite": (member_chain, "compile", 150, "sqlite"),
    "member-chain-psql": (member_chain, "compile", 150, "psql"),
    "join-chain-sqlite": (join_chain, "compile", 1100, "sqlite"),
    "join-chain-duckdb": (join_chain, "compile", 1100, "duckdb"),
    "join-chain-psql": (join_chain, "compile", 1100, "psql"),
    "import-check": (import_tree, "check", 4000),
    "import-plan": (import_tree, "plan", 4000),
    "many-predicates": (many_predicates, "compile_all", 5000),
    "record-pattern": (record_pattern, "compile", 150),
    "functor-underscores": (functor_underscores, "check", 32000),
    "long-undefined-name": (long_undefined_name, "check", 40000),
    "many-undefined-names": (many_undefined_names, "check", 3200),
    "many-undefined-subjects": (many_undefined_subjects, "check", 1600),
    "unary-minus-token": (unary_minus_token, "parse", 66000),
    "facts-parse": (facts, "parse", 100000),
    "facts-check": (facts, "check", 100000),
    "facts-assertions": (facts, "assertions", 100000),
    "named-facts-parse": (named_facts, "parse", 100000),
    "named-facts-check": (named_facts, "check", 100000),
    "named-facts-plan": (named_facts, "plan", 100000),
}


def child(name, n, memory_bytes):
    isolated.cap_memory(memory_bytes)
    import _quorvel

    make, call, _, *engine = CASES[name]
    with tempfile.TemporaryDirectory() as root:
        if make is import_tree:
            source, predicate = make(n, pathlib.Path(root))
        else:
            source, predicate = make(n)

        def run():
            if call == "check":
                errors, warnings = _quorvel.check(source, import_root=[root])
                return errors + warnings
            if call == "plan":
                return _quorvel.plan(source, predicate, import_root=[root])
            if call == "compile_all":
                return _quorvel.compile_all(source, import_root=[root])
            if call == "parse":
                return _quorvel.parse(source)
            if call == "assertions":
                return _quorvel.assertions(source)
            return _quorvel.compile(source, predicate, import_root=[root],
                                    engine=engine[0] if engine else None)

        isolated.report(run)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--scale", type=float, default=1)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--memory-gb", type=float, default=2)
    parser.add_argument("--case", nargs="*", default=list(CASES))
    parser.add_argument("--repeat", type=int, default=1,
                        help="runs of each size, the least CPU time kept")
    args = parser.parse_args()
    memory_bytes = int(args.memory_gb * 2**30)

    isolated.run_doublings(__file__, args.case,
                           lambda name: max(1, int(CASES[name][2] * args.scale)),
                           args.timeout, memory_bytes, args.repeat)

if __name__ == "__main__":
    main()
