"""Programs whose compile work once grew much faster than the program: long chains of predicates
and of functor applications, rings of mutually recursive predicates, rules that inline themselves,
many facts. Each either answers with SQL whose rows are checked on DuckDB, SQLite and PostgreSQL,
or is refused with a message that names its cause. Time and memory are measured in
bench/bombs.py, not here.
"""

import re

import pytest

import _quorvel
from test_recursion import rows_on

ENGINES = ["duckdb", "sqlite", "psql"]


def chain(n):
    lines = ["Base(1);", "Base(2);", "T(2);", "P0(x) :- Base(x);"]
    lines += [f"P{i}(x) :- P{i - 1}(x);" for i in range(1, n)]
    # A condition at the far end shows that the whole chain was followed.
    lines.append(f"Q(x) :- P{n - 1}(x), T(x);")
    return "\n".join(lines)


def functor_chain(n):
    lines = ["B0(1);", "B0(2);", "G(x) :- A(x);", "F0 := G(A: B0);"]
    lines += [f"F{i} := G(A: F{i - 1});" for i in range(1, n)]
    return "\n".join(lines)


def ring(n, annotation=""):
    # P0 holds Base; every other member reads the one before it, and P0 reads the last.
    lines = ["Base(1);", "Base(2);", "P0(x) :- Base(x);", f"P0(x) :- P{n - 1}(x);"]
    lines += [f"P{i}(x) :- P{i - 1}(x);" for i in range(1, n)]
    return "\n".join(lines + [annotation])


def rows(engine, source, predicate, request):
    plan = _quorvel.plan(source, predicate, engine=engine)
    return sorted(tuple(int(v) for v in row) for row in rows_on(engine, plan, request))


# Chains longer than any number of inlining passes a fixed bound could allow are not recursion.
@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("source, predicate, expected", [
    (chain(1500), "Q", [(2,)]),
    (chain(1500), "P1499", [(1,), (2,)]),
    (functor_chain(1200), "F1199", [(1,), (2,)]),
], ids=["chain-with-condition", "chain", "functor-chain"])
def test_long_chains_are_not_recursion(engine, source, predicate, expected, request):
    assert rows(engine, source, predicate, request) == expected


def deep_chain(n, first, step, last=""):
    """P0 by `first`, each Pi by `step` with {p} the predicate before it (or by `step(i)`), then
    `last` with {p} the chain's end."""
    lines = [first]
    lines += [(step(i) if callable(step) else step).format(p=f"P{i - 1}", i=i)
              for i in range(1, n)]
    lines.append(last.format(p=f"P{n - 1}"))
    return "\n".join(lines)


# Chains deeper than a thousand inlining passes are inlined by whole chains: the rows stay those of
# the chain, whichever request writes it.
DEEP = {
    # Conditions at two steps of three (SQLite nests a WHERE of a thousand conditions too deep).
    "condition": (deep_chain(1201, "B(1); B(-2); B(3); B(4); P0(x) :- B(x);",
                             lambda i: ["P{i}(x) :- {p}(x), x > 0;",
                                        "P{i}(x) :- {p}(x), x != {i} + 3;",
                                        "P{i}(x) :- {p}(x);"][i % 3]),
                  "P1200", [(1,), (3,)]),
    "swapped": (deep_chain(1202, "B(1, 2); B(3, 4); P0(a, b) :- B(a, b);",
                           "P{i}(a, b) :- {p}(b, a);"), "P1201", [(2, 1), (4, 3)]),
    "record": (deep_chain(1201, "B(1); B(2); P0(r) :- B(x), r == {a: x, b: 10 * x};",
                          "P{i}(r) :- {p}(r);", "Q(y) :- {p}(r), y == r.a + r.b;"),
               "Q", [(11,), (22,)]),
    "unnest": (deep_chain(1201, "P0(x, l) :- l == [1, 2, 3], x in l;",
                          "P{i}(y, l) :- {p}(x, l), y == x;",
                          "Q(x, s) :- {p}(x, l), x > 1, s == Size(l);"), "Q", [(2, 3), (3, 3)]),
    "multi-rule": (deep_chain(1201, "B(1); B(2); B(3); M(1); M(3); M(x) :- B(x), x > 2;"
                                    "P0(x) :- B(x);",
                              "P{i}(x) :- {p}(x);", "Q(x) :- {p}(x), M(x);")
                   .replace("P600(x) :- P599(x);", "P600(x) :- P599(x), M(x);"),
                   "Q", [(1,), (3,), (3,), (3,), (3,)]),
    # The deep rule of the chain's end, two tables of B, inlined twice into one rule.
    "read-twice": (deep_chain(1201, "B(1); B(2); P0(x, y) :- B(x), B(y);",
                              "P{i}(x, y) :- {p}(x, y);", "Q(x) :- {p}(x, y), {p}(y, x), x < y;"),
                   "Q", [(1,)]),
    # The ground table's statement is written with names of its own, and inlines a deep chain too.
    "ground": (deep_chain(1201, "B(1); B(2); P0(x) :- B(x);", "P{i}(x) :- {p}(x);",
                          "@Ground(P1100); Q(x) :- {p}(x), x > 1;"), "Q", [(2,)]),
    "combine": (deep_chain(1201, "B(1); B(2); P0(x) :- B(x);", "P{i}(x) :- {p}(x);",
                           "Q(x, c) :- B(x), c == Count{{y :- {p}(y), y >= x}};"),
                "Q", [(1, 2), (2, 1)]),
}


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("source, predicate, expected", DEEP.values(), ids=DEEP)
def test_chains_deeper_than_the_passes_keep_their_rows(engine, source, predicate, expected,
                                                       request):
    assert rows(engine, source, predicate, request) == expected


# Chains whose steps unnest lists, longer than one SELECT of any of the engines holds: each step's
# unnested name stays in the rule that inlines it, beside the columns of the tables it joins.
UNNESTING_STEPS = ["P{i}(x) :- {p}(y), x in [y + 1];", "P{i}(x) :- {p}(x), B(y), y == 1;"]


def unnesting_chain(n, steps):
    lines = ["B(1); B(2); P0(x) :- B(x);"]
    lines += [UNNESTING_STEPS[steps[i % len(steps)]].format(i=i, p=f"P{i - 1}")
              for i in range(1, n)]
    return "\n".join(lines)


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("steps", [[0], [0, 1], [0, 0, 1]])
def test_chains_of_unnesting_steps_keep_their_rows(engine, steps, request):
    shifts = sum(steps[i % len(steps)] == 0 for i in range(1, 100))
    expected = [(1 + shifts,), (2 + shifts,)]
    assert rows(engine, unnesting_chain(100, steps), "P99", request) == expected


@pytest.mark.parametrize("engine", ENGINES)
def test_compile_all_of_a_deep_chain_equals_compile_of_each(engine):
    source = DEEP["swapped"][0] + "Q(a) :- P1201(a, b), P1000(b, a);"
    scripts = _quorvel.compile_all(source, engine=engine)
    for name in ("Q", "P1201", "P1000", "P999", "P998", "P1"):
        assert scripts[name] == _quorvel.compile(source, name, engine=engine), name
    # Each script inlines its whole chain: no predicate of it is left to read as a table.
    assert not [name for name, script in scripts.items() if re.search(r"\bP\d+\b", script)]


# Rules that several requests inline, some of them twice in one rule: an inlined rule is built
# once per program and renamed to the names each request draws, whatever names it drew before.
REREAD = {
    "read-twice": ("T(1); T(2); T(3); A(x) :- T(x); B(x) :- A(x), T(y), x < y;"
                   "C(x) :- B(x), A(x), B(y), x > y;", "C", [(2,), (2,)]),
    "unnested": ("L(l) :- l == [1, 2, 3]; E(x) :- L(l), x in l; F(x, y) :- E(x), E(y), x < y;"
                 "G(x) :- F(x, y), E(y), y == 3;", "G", [(1,), (2,)]),
    "function": ("T(1); T(2); Inc(x) = x + 1 :- T(x); P(y) :- T(x), y == Inc(x);"
                 "Q(z) :- P(z), P(w), z < w; R(z) :- Q(z), P(z);", "R", [(2,)]),
    "rest-field": ("T(1); T(2); S(a: x, b: x + 1) :- T(x); U(r) :- S(a:, ..r), a == 2;"
                   "V(a, r) :- U(r), S(a:, b: 2); W(a) :- V(a, r), U(r);", "W", [(1,)]),
    "ground": ("T(1); T(2); A(x) :- T(x); B(x) :- A(x), x > 1; @Ground(B);"
               "C(x) :- B(x), A(x); D(x) :- C(x), A(x);", "D", [(2,)]),
}


@pytest.mark.parametrize("engine", ENGINES + ["trino"])
@pytest.mark.parametrize("source, predicate, expected", REREAD.values(), ids=REREAD)
def test_rules_inlined_by_many_requests_read_as_when_built_alone(engine, source, predicate,
                                                                 expected, request):
    scripts = _quorvel.compile_all(source, engine=engine)
    for name, script in scripts.items():
        assert script == _quorvel.compile(source, name, engine=engine), name
    if engine != "trino":
        assert rows(engine, source, predicate, request) == expected

# R's rule holds a combine: Q inlines it at its top, but its combine, which reads Q's variable s,
# reads R as a table. One request meets R both ways, and what it learnt of R in one way must not
# decide the other.
@pytest.mark.parametrize("engine", ENGINES)
def test_a_rule_read_inside_and_outside_a_combine_is_inlined_only_outside(engine, request):
    source = ("T(1); T(2); T(3); R(x, s) :- T(x), s == Count{y :- T(y), y <= x};"
              "Q(x, n) :- R(x, s), n == Count{z :- R(z, t), t >= s};")
    for script in (_quorvel.compile(source, "Q", engine=engine),
                   _quorvel.compile_all(source, engine=engine)["Q"]):
        assert len(re.findall(r"\bAS t_\d+_R\b", script)) == 1
    assert rows(engine, source, "Q", request) == [(1, 3), (2, 2), (3, 1)]


@pytest.mark.parametrize("engine", ENGINES)
def test_ring_of_mutually_recursive_predicates_reaches_its_fixed_point(engine, request):
    # Forty members iterated until nothing changes: every member ends with the rows of Base
    # (each as often as the ring's paths reach it, the rules not being distinct).
    source = ring(40, "@Recursive(P0, -1);")
    for predicate in ("P0", "P17", "P39"):
        assert sorted(set(rows(engine, source, predicate, request))) == [(1,), (2,)]


def ontology(k, facts=()):
    # Classes C0..C(k-1) and properties R0..R(k-1): two components of mutually recursive
    # predicates, each member reading two or three others, as ontologies and points-to analyses
    # have them.
    lines = list(facts)
    for i in range(k):
        lines.append(f"C{i}(x:) :- Type(x:, c: {i});")
        lines.append(f"C{i}(x:) :- C{(i + 1) % k}(x:);")
        lines.append(f"C{i}(x:) :- R{i}(x:, y:);")
        lines.append(f"R{i}(x:, y:) :- Prop(x:, y:, p: {i});")
        lines.append(f"R{i}(x:, y:) :- R{i}(x:, y: z), R{(i + 3) % k}(x: z, y:);")
        lines.append(f"C{i}(x:) :- C{(i * 7 + 2) % k}(x:), R{(i + 5) % k}(x:, y: _);")
    return "\n".join(lines + ["@Recursive(C0, -1);", "@Recursive(R0, -1);"])


def ontology_fixed_point(k, types, props):
    classes = [set() for _ in range(k)]
    properties = [set() for _ in range(k)]
    changed = True
    while changed:
        changed = False
        for i in range(k):
            grown = ({(x, y) for x, y, p in props if p == i}
                     | {(x, y) for x, z in properties[i] for w, y in properties[(i + 3) % k]
                        if z == w})
            found = ({x for x, c in types if c == i} | classes[(i + 1) % k]
                     | {x for x, _ in properties[i]}
                     | {x for x in classes[(i * 7 + 2) % k]
                        if any(w == x for w, _ in properties[(i + 5) % k])})
            if not grown <= properties[i] or not found <= classes[i]:
                properties[i] |= grown
                classes[i] |= found
                changed = True
    return classes, properties


@pytest.mark.parametrize("engine", ENGINES)
def test_ontology_of_mutually_recursive_components_reaches_its_fixed_point(engine, request):
    types = [(1, 0), (5, 4)]
    props = [(1, 2, 0), (2, 3, 3), (3, 4, 6), (4, 9, 9), (7, 8, 5), (5, 6, 9)]
    facts = [f"Type(x: {x}, c: {c});" for x, c in types]
    facts += [f"Prop(x: {x}, y: {y}, p: {p});" for x, y, p in props]
    source = ontology(12, facts)
    classes, properties = ontology_fixed_point(12, types, props)
    assert set(rows(engine, source, "C7", request)) == {(x,) for x in classes[7]}
    assert set(rows(engine, source, "R0", request)) == properties[0]


@pytest.mark.parametrize("source, predicate, message", [
    # Unfolding a thousand members until nothing changes would copy them a thousand times.
    (ring(1000, "@Recursive(P0, -1);"), "P0",
     "Compile error in rule: P0\nUnfolding the recursion of P0 makes more than 50000 rules: the "
     "1001 rules of its 1000 mutually recursive predicates are copied at each of 1003 steps. Make "
     "fewer predicates depend on one another, or give @Recursive fewer steps."),
    (ring(6000), "P0",
     "Compile error in rule: P0\nUnfolding the recursion of P0 makes more than 50000 rules: the "
     "6001 rules of its 6000 mutually recursive predicates are copied at each of 9 steps. Make "
     "fewer predicates depend on one another, or give @Recursive fewer steps."),
    # Left alone by unfolding, a rule that reads itself would be inlined into itself forever:
    # it is refused before anything is written.
    ("R(1); Q(x) :- Q(x), R(x); @Recursive(Q, 0);", "Q",
     "Compile error: Predicate 'Q' reads itself (Q -> Q), and @Recursive(Q, 0) leaves this "
     "recursion in place, which SQL cannot compute. @Recursive(Q): the depth is a whole number "
     "of steps, 1 or more, or -1 to recurse until nothing changes."),
    ("R_MultBodyAggAux(x) :- R_MultBodyAggAux(x);", "R_MultBodyAggAux",
     "Compile error: Predicate 'R_MultBodyAggAux' reads itself (R_MultBodyAggAux -> "
     "R_MultBodyAggAux), a recursion left in place, which SQL cannot compute."),
], ids=["iterated-ring", "ring", "inlines-itself", "auxiliary-inlines-itself"])
def test_work_beyond_bounds_is_refused_naming_its_cause(source, predicate, message):
    with pytest.raises(ValueError) as error:
        _quorvel.compile(source, predicate)
    assert str(error.value) == message


def test_a_cycle_below_a_deep_chain_is_still_refused():
    # The chain is too deep for inlining pass by pass, but what it reaches reads itself.
    source = deep_chain(1500, "R(1); C(x) :- C(x), R(x); @Recursive(C, 0); P0(x) :- C(x);",
                        "P{i}(x) :- {p}(x);")
    with pytest.raises(ValueError) as error:
        _quorvel.compile(source, "P1499")
    assert "Predicate 'C' reads itself (C -> C)" in str(error.value)


@pytest.mark.parametrize("engine", ENGINES)
def test_many_facts_are_data_not_growth(engine):
    # A recursion over more facts than the functor stage once allowed rules, and a rule over
    # more facts than a request once allowed rules to be written. (Their rows are not run here:
    # SQLite and PostgreSQL cap the terms of one compound SELECT below these counts.)
    facts = "".join(f"E({i}, {i + 1});" for i in range(9000))
    source = facts + "P(x, y) distinct :- E(x, y); P(x, z) distinct :- P(x, y), E(y, z);" \
        "@Recursive(P, -1);"
    plan = _quorvel.plan(source, "P", engine=engine)
    assert [step["kind"] for step in plan if step["kind"] == "loop"] == ["loop"]
    many = "".join(f"D({i});" for i in range(60000)) + "Q(x) :- D(x), x > 59997;"
    assert "SELECT" in _quorvel.compile(many, "Q", engine=engine)


# A rule reading a one-row fact many times (each read inlined as its row), beside reads of rules
# that bind a list's elements, a record's fields or a rest of a row: the bindings of every read
# come through.
@pytest.mark.parametrize("engine", ENGINES)
def test_a_rule_reading_a_fact_many_times(engine, request):
    reads = ["B(x, 1)"] + [f"B(y{i}, _)" for i in range(400)] + ["B(_, _)"] * 400
    source = ("B(3, 1);\nL(z) :- z in [1, 2];\nR(a: 5, b: 6);\n"
              "Q(x, z, v, w) :- " + ", ".join(reads[:200] + ["L(z)", "R(b: w, ..r)"] + reads[200:])
              + ", v == r.a + y7;")
    assert rows(engine, source, "Q", request) == [(3, 1, 8, 6), (3, 2, 8, 6)]


# A recursive rule that reads itself many times (within the 64 tables a SQLite join holds): its
# atoms' columns, all equated with one variable, once made as many sets of as many columns.
@pytest.mark.parametrize("engine", ENGINES)
def test_a_recursive_rule_reading_itself_many_times(engine, request):
    source = ("B(1); E(1, 2); E(2, 3); P(x) :- B(x);\n"
              "P(y) :- " + ", ".join(["P(x)"] * 40 + ["E(x, y)"]) + ";\n@Recursive(P, -1);")
    assert sorted(set(rows(engine, source, "P", request))) == [(1,), (2,), (3,)]


def nested_levels(depth, leaf, value):
    # Levels of fields a and b and of c and d by turns; value(i) is level i's second field.
    text = leaf
    for i in reversed(range(depth)):
        text = f"{{a: {text}, b: {value(i)}}}" if i % 2 == 0 else f"{{c: {text}, d: {value(i)}}}"
    return text


# A record pattern several levels deep binds a variable at every level: each reads its own field
# path, from a fact of two rows (read as a table) and of one (inlined as its row). SQLite's parser
# holds about a dozen such levels.
@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("rows_of_r", [(1, 2), (1,)], ids=["table", "one-row"])
def test_a_deep_record_pattern_binds_each_level(engine, rows_of_r, request):
    depth = 9
    facts = [f"R(r: {nested_levels(depth, str(100 + k), lambda i, k=k: 10 * k + i)});"
             for k in rows_of_r]
    pattern = nested_levels(depth, "x", lambda i: f"v{i}")
    source = "\n".join(facts) + f"\nQ(x, v0, v5, v{depth - 1}) :- R(r:), {pattern} == r;"
    expected = [(100 + k, 10 * k, 10 * k + 5, 10 * k + depth - 1) for k in rows_of_r]
    assert rows(engine, source, "Q", request) == expected


# Mutual recursion unfolded flat leaves a step proven empty (Odd has no row at step 0).
ODD_EVEN = "Even(0); Even(x + 1) :- Odd(x), x < 9; Odd(x + 1) :- Even(x), x < 9;"


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("annotation", ["", "@Recursive(Even, 12);", "@Recursive(Even, 40);"])
def test_compile_all_leaves_out_predicates_proven_empty(engine, annotation, request):
    source = ODD_EVEN + annotation
    scripts = _quorvel.compile_all(source, engine=engine)
    assert not [name for name in scripts if name.startswith("Nullified")]
    assert {"Even", "Odd"} <= set(scripts)
    for name, script in scripts.items():
        assert script == _quorvel.compile(source, name, engine=engine), name
    if annotation:
        assert rows(engine, source, "Even", request) == [(0,), (2,), (4,), (6,), (8,)]
        assert rows(engine, source, "Odd", request) == [(1,), (3,), (5,), (7,), (9,)]


def test_nesting_bound_names_no_recursion_for_a_chain():
    # Subqueries, not inlined: every level is written inside the one above, in one query (a chain
    # of WITH tables is written one table at a time, whatever its depth).
    source = ("".join(f"P{i}(x) :- P{i + 1}(x); @NoWith(P{i}); @NoInject(P{i});" for i in range(300))
              + "P300(x) :- R(x); R(1);")
    with pytest.raises(ValueError) as error:
        _quorvel.compile(source, "P0")
    assert "more than 200 levels deep" in str(error.value)
    assert "@Recursive" not in str(error.value)
    # A cycle is refused as such before any level is written.
    with pytest.raises(ValueError) as error:
        _quorvel.compile("R(1); P(x) :- P(x); P(x) :- R(x); @Recursive(P, 0); @NoWith(P);", "P")
    assert "Predicate 'P' reads itself (P -> P)" in str(error.value)


def unbound_alternatives(n):
    return "Q(1); P(x) :- Q(x) | " + " | ".join(f"x > {i}" for i in range(n)) + ";"


# A rule whose alternatives each leave its variable unbound names it once, for the rule: once
# each alternative had a message holding the whole rule, text that grew with the square of n.
def test_check_of_many_unbound_alternatives_grows_with_the_rule():
    sizes = []
    for n in (100, 1000):
        source = unbound_alternatives(n)
        errors, _warnings = _quorvel.check(source)
        unbound = [error for error in errors if error.startswith("Unbound variable 'x'")]
        assert unbound == [f"Unbound variable 'x' in head of rule: {source[len('Q(1); '):-1]}"]
        sizes.append(sum(len(error) for error in errors))
    assert sizes[1] < 11 * sizes[0]
