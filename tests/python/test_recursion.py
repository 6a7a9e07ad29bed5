"""Recursive programs compiled through `_quorvel.plan` and run on DuckDB, SQLite, PostgreSQL and
Spark (for databricks): vertical chains, flat copies, iterations and the semi-naive form, checked
against closures computed here.
"""

import concurrent.futures
import json
import random
import re

import pytest

import _quorvel
import recursion_generator
from engines import plan_rows, run_duckdb

EDGES = [(1, 2), (2, 3), (3, 4), (2, 5), (5, 6), (6, 7), (7, 8), (8, 9), (9, 10), (10, 11),
         (11, 12), (12, 13), (13, 1), (20, 21)]
# A chain longer than the deepest fixed depth below, so that every depth shows in the rows.
EDGES += [(100 + i, 101 + i) for i in range(30)]
# Spark runs the same forms over a smaller graph: a loop's statements each take Spark tens of
# milliseconds, and here the longest path, and so the loops, are a fifth as long.
SPARK_EDGES = [(1, 2), (2, 3), (3, 4), (2, 5), (5, 6), (6, 7), (7, 1), (20, 21)]
SPARK_EDGES += [(100 + i, 101 + i) for i in range(6)]


def facts(edges):
    return "".join(f"Edge({a}, {b}); " for a, b in edges)


FACTS = facts(EDGES)


def closure(edges, steps=None):
    """Pairs joined by a path of at most `steps` edges (any length when None)."""
    reached = set(edges)
    frontier = set(edges)
    length = 1
    while frontier and (steps is None or length < steps):
        frontier = {(x, z) for x, y in frontier for y2, z in edges if y == y2} - reached
        reached |= frontier
        length += 1
    return sorted(reached)


PATH = "Path(x, y) :- Edge(x, y); Path(x, z) :- Path(x, y), Edge(y, z);"
DISTINCT_PATH = "Path(x, y) distinct :- Edge(x, y); Path(x, z) distinct :- Path(x, y), Edge(y, z);"
# Mutual recursion: paths of odd and of even length.
ODD_EVEN = ("Odd(x, y) distinct :- Edge(x, y); Odd(x, z) distinct :- Even(x, y), Edge(y, z);"
            "Even(x, z) distinct :- Odd(x, y), Edge(y, z);")


# (name, program, predicate, expected rows over the edges)
def cases(edges):
    full = closure(edges)
    reach = {1: set(edges)}
    for length in range(2, 60):
        reach[length] = {(x, z) for x, y in reach[length - 1] for y2, z in edges if y == y2}

    def upto(parity, steps):
        """Pairs joined by a path of at most `steps` edges whose length has `parity`."""
        rows = set()
        for length in range(1, steps + 1):
            if length % 2 == parity:
                rows |= reach[length]
        return sorted(rows)

    distance = {1: 0}  # the shortest path length from node 1 to each node it reaches
    for length in range(1, 60):
        for x, y in reach[length]:
            if x == 1:
                distance.setdefault(y, length)

    return [
        # Vertical chain of three steps: paths of at most four edges.
        ("vertical", PATH + "@Recursive(Path, 3);", "Path", closure(edges, 4)),
        # Deep recursion: iterated, to a fixed depth and until nothing changes.
        # Step i holds the paths of at most i + 1 edges, whatever the form.
        ("iterative", PATH + "@Recursive(Path, 24);", "Path", closure(edges, 25)),
        ("iterative odd", PATH + "@Recursive(Path, 5);@Recursive(Path, 21);", "Path",
         closure(edges, 22)),
        ("until done", PATH + "@Recursive(Path, -1);", "Path", full),
        ("semi-naive", DISTINCT_PATH + "@Recursive(Path, -1);", "Path", full),
        ("semi-naive fixed", DISTINCT_PATH + "@Recursive(Path, 21);", "Path", closure(edges, 22)),
        ("semi-naive even", DISTINCT_PATH + "@Recursive(Path, 24);", "Path", closure(edges, 25)),
        # A grounded recursive predicate: the steps keep their own tables.
        ("grounded", PATH + "@Ground(Path); @Recursive(Path, -1);", "Path", full),
        ("grounded semi-naive", DISTINCT_PATH + "@Ground(Path); @Recursive(Path, 30);", "Path",
         full),
        ("grounded flat", PATH + "@Ground(Path); @Recursive(Path, 3);", "Path",
         closure(edges, 4)),
        # Mutual recursion: flat copies, then iterated.
        ("mutual flat", ODD_EVEN + "@Recursive(Odd, 5);", "Odd", upto(1, 6)),
        ("mutual iterative", ODD_EVEN + "@Recursive(Odd, -1);", "Odd", upto(1, 59)),
        ("mutual even", ODD_EVEN + "@Recursive(Odd, -1);", "Even", upto(0, 59)),
        # Until nothing changes, every member a delta of its own: rules that read the
        # recursion twice, members without rows of their own, named columns.
        ("nonlinear", "Path(x, y) distinct :- Edge(x, y);"
         "Path(x, z) distinct :- Path(x, y), Path(y, z); @Recursive(Path, -1);", "Path", full),
        ("mutual nonlinear", "A(x, y) distinct :- Edge(x, y); A(x, z) distinct :- B(x, y), C(y, z);"
         "B(x, y) distinct :- A(x, y); C(x, y) distinct :- B(x, y); @Recursive(A, -1);", "C", full),
        ("mutual named", "Odd(a: x, b: y) distinct :- Edge(x, y);"
         "Odd(a: x, b: z) distinct :- Even(a: x, b: y), Edge(y, z);"
         "Even(a: x, b: z) distinct :- Odd(a: x, b: y), Edge(y, z); @Recursive(Odd, -1);", "Even",
         upto(0, 59)),
        # Columns named by SQL keywords, which the index of each table of the loop quotes.
        ("semi-naive keyword columns", "Path(from: x, to: y) distinct :- Edge(x, y);"
         "Path(from: x, to: z) distinct :- Path(from: x, to: y), Edge(y, z);"
         "@Recursive(Path, -1);", "Path", full),
        # Three members, only one of them read from outside: step i of C is step i - 2 of A.
        ("three members", "A(x) :- Edge(1, x); A(x) :- C(y), Edge(y, x); B(x) :- A(x);"
         "C(x) :- B(x); @Recursive(A, 5);", "C", [(2,), (3,), (5,)]),
        # An aggregating recursion: shortest distances from 1, iterated until nothing changes.
        ("aggregation", "D(x) Min= 0 :- x == 1; D(y) Min= D(x) + 1 :- Edge(x, y);"
         "@Recursive(D, -1);", "D", sorted(distance.items())),
        # Reading a recursive predicate from outside the component.
        ("reader", PATH + "@Recursive(Path, -1); From1(y) :- Path(1, y);", "From1",
         sorted({(y,) for x, y in full if x == 1})),
    ]


CASES = cases(EDGES)
SPARK_EXPECTED = {name: expected for name, _, _, expected in cases(SPARK_EDGES)}


def rows_on(engine, plan, request):
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    spark = request.getfixturevalue("spark") if engine == "databricks" else None
    return plan_rows(engine, plan, postgres, spark)


def run_on_spark(spark, plan):
    return plan_rows("databricks", plan, spark=spark)


def spark_rows(spark, index, program, predicate):
    # Each program in a schema of its own, so that programs can run at once.
    schema = f"pemora_case{index}"
    spark.execute(f"CREATE SCHEMA {schema}")
    return run_on_spark(spark, _quorvel.plan(facts(SPARK_EDGES) + program
                                             + f'@Dataset("{schema}");', predicate,
                                             engine="databricks"))


@pytest.fixture(scope="module")
def rows_on_spark(spark_session):
    """The rows of every case on Spark, by name. A plan's loop runs hundreds of small statements
    whose time is mostly Spark's latency, not work: the programs run four at a time."""
    spark_session.reset()
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        futures = {name: pool.submit(spark_rows, spark_session, index, program, predicate)
                   for index, (name, program, predicate, _) in enumerate(CASES)}
        concurrent.futures.wait(futures.values())
    return futures


@pytest.mark.parametrize("name, program, predicate, expected", CASES, ids=[c[0] for c in CASES])
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql", "databricks"])
def test_recursive_programs_give_their_closure(engine, name, program, predicate, expected,
                                               request):
    if engine == "databricks":
        rows = request.getfixturevalue("rows_on_spark")[name].result()
        expected = SPARK_EXPECTED[name]
    else:
        rows = rows_on(engine, _quorvel.plan(FACTS + program, predicate, engine=engine), request)
    assert sorted(set(tuple(int(v) for v in row) for row in rows)) == expected


def random_component(seed, depth=-1):
    """A random component of two to four mutually recursive predicates of two columns iterated
    until nothing changes (or to `depth`), and its rows worked out here: rules that read up to
    three atoms (members or facts, a member twice), members without rows of their own,
    conditions. Returns the program, the members' names and a function from a name to its rows."""
    r = random.Random(seed)
    k = r.randrange(2, 5)
    members = [f"M{i}" for i in range(k)]
    facts = {"E": {(r.randrange(7), r.randrange(7)) for _ in range(8)},
             "F": {(r.randrange(7), r.randrange(7)) for _ in range(5)}}
    rules = []  # (head, atoms, condition): atoms are (name, first variable, second variable)
    for i, head in enumerate(members):
        if i == 0 or r.random() < 0.4:
            rules.append((head, [(r.choice("EF"), "x", "y")], None))
        # A ring through the facts keeps the members one component, none of them empty; more
        # rules read anything.
        for ring in (True, False):
            reads = ([members[i - 1]] + [r.choice("EF") for _ in range(r.randrange(0, 2))]
                     if ring else [r.choice(members + ["E", "F"]) for _ in range(r.randrange(1, 4))])
            r.shuffle(reads)
            names = ["x"] + [f"v{j}" for j in range(len(reads) - 1)] + ["y"]
            atoms = [(name, names[j], names[j + 1]) for j, name in enumerate(reads)]
            if len(atoms) == 1 and r.random() < 0.5:
                atoms = [(atoms[0][0], "y", "x")]
            rules.append((head, atoms, None if ring else r.choice([None, "x != y", "x < 5"])))
    text = "".join(f"E({a}, {b}); " for a, b in sorted(facts["E"]))
    text += "".join(f"F({a}, {b}); " for a, b in sorted(facts["F"]))
    for head, atoms, condition in rules:
        body = ", ".join(f"{name}({a}, {b})" for name, a, b in atoms)
        text += f"{head}(x, y) distinct :- {body}{', ' + condition if condition else ''}; "
    text += f"@Recursive({members[0]}, {depth});"

    rows = dict(facts, **{m: set() for m in members})
    # Step 0 reads nothing of the recursion; step i reads step i - 1.
    steps = 0
    while depth == -1 or steps <= depth:
        steps += 1
        more = {m: set(rows[m]) for m in members}
        for head, atoms, condition in rules:
            bindings = [{}]
            for name, a, b in atoms:
                bindings = [dict(bound, **{a: u, b: v}) for bound in bindings
                            for u, v in rows[name]
                            if bound.get(a, u) == u and bound.get(b, v) == v
                            and (a != b or u == v)]
            for bound in bindings:
                x, y = bound["x"], bound["y"]
                if condition is None or (x != y if condition == "x != y" else x < 5):
                    more[head].add((x, y))
        if all(more[m] == rows[m] for m in members):
            break
        rows.update(more)
    return text, members, lambda name: sorted(rows[name])


@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
@pytest.mark.parametrize("seed", range(12))
def test_random_components_until_nothing_changes(engine, seed, request):
    program, members, rows = random_component(seed)
    member = members[seed % len(members)]
    plan = _quorvel.plan(program, member, engine=engine)
    got = sorted(set(tuple(int(v) for v in row) for row in rows_on(engine, plan, request)))
    assert got == rows(member), program


# A fixed depth of a component of distinct rules runs as a loop in a plan, round i the rows of
# numbered step i, and stops where those steps stop. Edges: a chain longer than any depth here, a
# cycle of four that a few rounds finish, a given row far down the chain.
CHAIN = [(i, i + 1) for i in range(1, 30)] + [(40, 41), (41, 42), (42, 43), (43, 40)]
THREE = ("A(x, y) distinct :- Edge(x, y); A(x, z) distinct :- C(x, y), Edge(y, z);"
         "B(x, z) distinct :- A(x, y), Edge(y, z); C(x, z) distinct :- B(x, y), Edge(y, z);")
# (name, program, predicate, depth): step 0 is the rules that read nothing of the recursion.
CAPPED = [
    # No @Recursive: the default depth of 8.
    ("three members", THREE, "C", 8),
    ("three members shallow", THREE + "@Recursive(B, 2);", "A", 2),
    # Members given different depths: the first of them by name gives the recursion its depth.
    ("depths apart", THREE + "@Recursive(C, 6); @Recursive(B, 2);", "A", 2),
    # Past the chain's length the cycle and the chain are done before the depth: early fixpoint.
    ("done early", THREE + "@Recursive(A, 19);", "B", 19),
    # A rule that reads the component twice.
    ("nonlinear", "A(x, y) distinct :- Edge(x, y); A(x, z) distinct :- B(x, y), A(y, z);"
     "B(x, y) distinct :- A(x, y); @Recursive(A, 3);", "B", 3),
    # Rows given for the derived predicates themselves, one of them deep in the chain.
    ("given rows", THREE + "A(20, 21) distinct; B(1, 2) distinct; C(41, 40) distinct;", "A", 8),
    # Deeper than the vertical chain goes: the iterated style, as a loop all the same.
    ("deep", THREE + "@Recursive(A, 25);", "C", 25),
]


def depth_rows(program, predicate, depth):
    """The rows of `predicate` at numbered step `depth`, worked out here from the rules of
    CAPPED's programs: step 0 from nothing of the recursion, step i from step i - 1."""
    rules = []
    given = {"Edge": set(CHAIN)}
    for statement in program.split(";"):
        statement = statement.strip()
        if not statement or statement.startswith("@"):
            continue
        head, _, body = statement.partition(":-")
        name, arguments = re.fullmatch(r"(\w+)\((.*)\)( distinct)?", head.strip()).group(1, 2)
        arguments = [a.strip() for a in arguments.split(",")]
        if not body:
            given.setdefault(name, set()).add(tuple(int(a) for a in arguments))
            continue
        atoms = [(m.group(1), [a.strip() for a in m.group(2).split(",")])
                 for m in re.finditer(r"(\w+)\(([^)]*)\)", body)]
        rules.append((name, arguments, atoms))
    members = {name for name, _, _ in rules}
    before = {name: set() for name in members}
    for _ in range(depth + 1):
        reads = dict(given, **before)
        step = {name: set(given.get(name, set())) for name in members}
        for name, arguments, atoms in rules:
            bindings = [{}]
            for atom, variables in atoms:
                bindings = [dict(bound, **dict(zip(variables, row))) for bound in bindings
                            for row in reads[atom]
                            if all(bound.get(v, u) == u for v, u in zip(variables, row))]
            step[name] |= {tuple(bound[a] for a in arguments) for bound in bindings}
        before = step
    return sorted(before[predicate])


@pytest.mark.parametrize("name, program, predicate, depth", CAPPED, ids=[c[0] for c in CAPPED])
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_a_fixed_depth_is_a_loop_that_stops_where_its_steps_stop(engine, name, program, predicate,
                                                                 depth, request):
    source = facts(CHAIN) + program
    expected = depth_rows(program, predicate, depth)
    plan = _quorvel.plan(source, predicate, engine=engine)
    assert [step["repetitions"] for step in plan if step["kind"] == "loop"] == [depth // 2]
    assert sorted(set(tuple(int(v) for v in row) for row in rows_on(engine, plan, request))) == \
        expected
    # A script keeps the numbered steps, which give the same rows.
    script = _quorvel.compile(source, predicate, engine=engine)
    assert "_sn_" not in script
    if engine == "duckdb":
        assert sorted(set(run_duckdb(script))) == expected


# Each step reads the step before six times (five in one rule, once reversed): written as WITH
# tables, the last step would hold 6^7 copies of the first on an engine that copies a WITH table
# into each of its reads (SQLite: gigabytes before it runs a row). There the steps are tables.
WIDE = ("G(1, 2); G(2, 3); G(3, 4); G(4, 1); G(5, 6); A(x, y) distinct :- G(x, y);"
        "A(x, y) distinct :- A(y, x);"
        "A(x, w) distinct :- A(x, y), A(y, z), A(z, v), A(v, u), A(u, t), G(t, w);"
        "@Recursive(A, 7);")


@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_a_step_read_many_times_by_the_next_is_written_once(engine, request):
    expected = depth_rows(WIDE, "A", 7)
    script = _quorvel.compile(WIDE, "A", engine=engine)
    if engine == "sqlite":
        assert script.count("CREATE TABLE") >= 7
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    rows = recursion_generator.script_rows(engine, script, postgres)
    assert sorted(set(tuple(int(v) for v in row) for row in rows)) == expected
    plan = _quorvel.plan(WIDE, "A", engine=engine)
    assert sorted(set(tuple(int(v) for v in row) for row in rows_on(engine, plan, request))) == \
        expected


# A functor applied to a member of an iterated component (depth past the chains of copies) copies
# the whole loop: the application waits until every step of the loop is made, even those its
# member does not read, or the copy kept its first steps and lost the rounds.
LOOPED = ("M0(x, y) distinct :- {E}(x, v0), {E}(v0, y); M0(x, y) distinct :- M2(y, x);"
          "M0(x, y) distinct :- F(x, v2), M2(v2, v3), y == v3 + 1, y < 7;"
          "M1(x, y) distinct :- M0(y, x); M1(x, y) distinct :- M0(x, y);"
          "M2(x, y) distinct :- {E}(x, v4), M1(v4, y), M1(x, 1);"
          "M2(x, y) distinct :- {E}(y, x), M1(x, x); @Recursive(M2, {depth});")
LOOPED_FACTS = ("E(0, 3); E(0, 4); E(2, 6); E(3, 6); E(5, 2); E(5, 6); E(6, 1); E(6, 5);"
                "F(1, 4); F(1, 5); F(2, 6); F(3, 5); F(4, 2); F(6, 2);")


@pytest.mark.parametrize("depth", [21, 22, 24])
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_a_functor_copies_the_loop_of_its_member(engine, depth, request):
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None

    def script(program, predicate):
        rows = recursion_generator.script_rows(
            engine, _quorvel.compile(LOOPED_FACTS + program, predicate, engine=engine), postgres)
        return sorted(set(tuple(int(v) for v in row) for row in rows))

    copied = script(LOOPED.format(E="E", depth=depth) + "Gen := M2(E: F);", "Gen")
    assert copied == script(LOOPED.format(E="F", depth=depth), "M2")


# Three members each reading the one before form three chains of steps; a repetition's second
# step is written where the step two before lives, which a step of another chain reads first.
CHAINS = ("F(1, 4); F(2, 6); F(3, 5); F(4, 2); F(6, 2);"
          "M0(a: x, b: y) distinct :- F(x, v0), F(v0, y);"
          "M0(a: x, b: y) distinct :- M2(a: y, b: x);"
          "M0(a: x, b: y) distinct :- M2(a: x, b: v1), M2(a: v1, b: y);"
          "M0(a: x, b: y) distinct :- F(x, v2), M2(a: v2, b: v3), y == v3 + 1, y < 7;"
          "M1(a: x, b: y) distinct :- M0(a: y, b: x); M1(a: x, b: y) distinct :- M0(a: x, b: y);"
          "M2(a: x, b: y) distinct :- F(x, v4), M1(a: v4, b: y), M1(a: x, b: 1);"
          "M2(a: x, b: y) distinct :- F(y, x), M1(a: x, b: x); @Recursive(M2, {depth});")
# M2's rows from depth 20 on, worked out by the recursion generator's own evaluation.
CHAINS_ROWS = [(2, 1), (2, 2), (2, 3), (2, 4), (2, 5), (2, 6), (3, 1), (3, 2), (3, 3), (3, 4),
               (3, 6), (4, 1), (4, 2), (4, 3), (4, 4), (4, 5), (4, 6), (6, 1), (6, 2), (6, 3),
               (6, 4), (6, 5), (6, 6)]


@pytest.mark.parametrize("depth", [21, 23, 25])
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_a_loop_writes_a_step_where_an_earlier_one_lives_only_once_it_is_read(engine, depth,
                                                                              request):
    program = CHAINS.format(depth=depth)
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    script = _quorvel.compile(program, "M2", engine=engine)
    rows = recursion_generator.script_rows(engine, script, postgres)
    assert sorted(set(tuple(int(v) for v in row) for row in rows)) == CHAINS_ROWS
    plan = _quorvel.plan(program, "M2", engine=engine)
    assert sorted(set(tuple(int(v) for v in row) for row in rows_on(engine, plan, request))) == \
        CHAINS_ROWS


@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
@pytest.mark.parametrize("seed", range(10))
def test_random_components_to_a_fixed_depth(engine, seed, request):
    program, members, rows = random_component(seed, depth=1 + seed % 4)
    member = members[seed % len(members)]
    try:
        _quorvel.compile(program, member, engine=engine)
    except ValueError as refused:
        # A member without rows at the depth: the plan refuses it as the numbered steps do.
        assert "proven to be empty" in str(refused)
        with pytest.raises(ValueError) as raised:
            _quorvel.plan(program, member, engine=engine)
        assert str(raised.value) == str(refused)
        return
    plan = _quorvel.plan(program, member, engine=engine)
    assert any(step["kind"] == "loop" for step in plan)
    got = sorted(set(tuple(int(v) for v in row) for row in rows_on(engine, plan, request)))
    assert got == rows(member), program


# Three components one above the other, each of a single member with given rows and the default
# depth: Related along a chain of sub-properties longer than the depth (its symmetric rows start
# four steps late, so they stop one property sooner), SubClassOf reading itself twice, Member
# reading both below it in full.
ONTOLOGY = ("Related(1, 0, 2) distinct;"
            + "".join(f"SubPropertyOf({i}, {i + 1});" for i in range(12))
            + "".join(f"Related({100 + i}, 50, {101 + i}) distinct;" for i in range(30))
            + "SymmetricProperty(3); SubClassProperty(50); Domain(5, 100); Domain(11, 200);"
            "RangeOf(6, 300); Member(9, 129) distinct;"
            "Member(x, d) distinct :- Member(x, c), SubClassOf(c, d);"
            "Member(x, c) distinct :- Related(x, p, y), Domain(p, c);"
            "Member(y, c) distinct :- Related(x, p, y), RangeOf(p, c);"
            "Related(x, q, y) distinct :- Related(x, p, y), SubPropertyOf(p, q);"
            "Related(y, p, x) distinct :- Related(x, p, y), SymmetricProperty(p);"
            "SubClassOf(c, e) distinct :- SubClassOf(c, d), SubClassOf(d, e);"
            "SubClassOf(c, d) distinct :- Related(c, p, d), SubClassProperty(p);")
ONTOLOGY_RELATED = ({(1, p, 2) for p in range(9)} | {(2, p, 1) for p in range(3, 8)}
                    | {(100 + i, 50, 101 + i) for i in range(30)})


def ontology_member():
    # The chain of 30 subclass links is closed within the depth: each step doubles the paths.
    above = {(100 + i, 100 + j) for i in range(31) for j in range(i + 1, 31)}
    member = {(9, 129)} | {(x, 100) for x, p, y in ONTOLOGY_RELATED if p == 5}
    member |= {(x, 200) for x, p, y in ONTOLOGY_RELATED if p == 11}
    member |= {(y, 300) for x, p, y in ONTOLOGY_RELATED if p == 6}
    return sorted(member | {(x, d) for x, c in member for c2, d in above if c == c2})


@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_stacked_components_to_the_default_depth(engine, request):
    for predicate, expected in (("Member", ontology_member()),
                                ("Related", sorted(ONTOLOGY_RELATED))):
        plan = _quorvel.plan(ONTOLOGY, predicate, engine=engine)
        assert sum(step["kind"] == "loop" for step in plan) == (3 if predicate == "Member" else 1)
        rows = rows_on(engine, plan, request)
        assert sorted(set(tuple(int(v) for v in row) for row in rows)) == expected


# A cycle of members whose names are not in its order: M0 reads M(n-1) and is given the start,
# M(7i mod n) reads M(7(i-1) mod n); each member adds its digit to what it reads, up to a length.
RING = 12
RING_ORDER = [f"M{(7 * i) % RING}" for i in range(RING)]
RING_PROGRAM = 'Start("s"); M0(x) distinct :- Start(x); ' + "".join(
    f'{name}(x) distinct :- {RING_ORDER[i - 1]}(y), x == y ++ "{i % 10}", Length(x) < 30; '
    for i, name in enumerate(RING_ORDER)) + "@Recursive(M0, -1);"


def ring_rows():
    rows = {name: set() for name in RING_ORDER}
    rows["M0"].add("s")
    while True:
        more = {name: set(found) for name, found in rows.items()}
        for i, name in enumerate(RING_ORDER):
            more[name] |= {y + str(i % 10) for y in rows[RING_ORDER[i - 1]] if len(y) < 29}
        if more == rows:
            return rows
        rows = more


@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_a_round_computes_the_members_along_a_cycle(engine, request):
    member = RING_ORDER[5]
    plan = _quorvel.plan(RING_PROGRAM, member, engine=engine)
    assert sorted(row[0] for row in rows_on(engine, plan, request)) == sorted(ring_rows()[member])
    # A round computes each member after the one it reads, starting from the one given rows, so
    # that the rows go round the cycle in one round rather than two members further.
    body = next(step for step in plan if step["kind"] == "loop")["body"]
    computed = [name for statement in body for name in RING_ORDER
                if re.search(rf"CREATE TABLE \S*\b{name}_sn_(new|delta) AS", statement)]
    assert computed == RING_ORDER + RING_ORDER


def created_tables(plan):
    return [name for step in plan for statement in [step.get("sql", "")] + step.get("body", [])
            for name in re.findall(r"CREATE TABLE (?:\w+\.)?(\w+) AS", statement)]


@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_a_component_starts_its_loop_from_its_first_rows(engine, request):
    # Odd has rows of its own, Even none: before the loop the plan makes Odd's first rows and, for
    # Even, the one empty table of its columns that its first step gives; the steps that only
    # settle the columns' types stay out of the plan.
    program = FACTS + ODD_EVEN + "@Recursive(Odd, -1);"
    plan = _quorvel.plan(program, "Even", engine=engine)
    before_loop = created_tables(plan[:next(i for i, s in enumerate(plan) if s["kind"] == "loop")])
    carriers = [name for name in before_loop if re.fullmatch(r"\w+_sn_[rt][1-9]\d*", name)]
    assert carriers in (["Even_sn_t1"], ["Even_sn_r1", "Even_sn_t1"])
    rows = sorted(set(tuple(int(v) for v in row) for row in rows_on(engine, plan, request)))
    assert rows == {case[0]: case[3] for case in CASES}["mutual even"]


# The base rows, read from Start alone, are found once, before the loop: a round computes only
# what new rows derive. One linear member, and a component of two.
START = [(1, 2), (20, 21)]


def from_start(parities):
    """The rows of each member, by name: Start's pairs for the first, each step one edge on from
    the member before it, round the cycle of `parities` members."""
    rows = {name: set() for name in parities}
    rows[parities[0]] |= set(START)
    while True:
        more = {name: set(found) for name, found in rows.items()}
        for i, name in enumerate(parities):
            more[name] |= {(x, z) for x, y in rows[parities[i - 1]] for y2, z in EDGES if y == y2}
        if more == rows:
            return sorted(rows[parities[0]])
        rows = more


BASE_BEFORE_LOOP = [
    ("Path(x, y) distinct :- Start(x, y); Path(x, z) distinct :- Path(x, y), Edge(y, z);"
     "@Recursive(Path, -1);", "Path", ["Path"]),
    ("Odd(x, y) distinct :- Start(x, y); Odd(x, z) distinct :- Even(x, y), Edge(y, z);"
     "Even(x, z) distinct :- Odd(x, y), Edge(y, z); @Recursive(Odd, -1);", "Odd",
     ["Odd", "Even"]),
]


@pytest.mark.parametrize("program, predicate, cycle", BASE_BEFORE_LOOP,
                         ids=["one member", "component"])
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_a_loop_does_not_compute_its_base_rows_again(engine, program, predicate, cycle, request):
    start = "".join(f"Start({a}, {b}); " for a, b in START)
    plan = _quorvel.plan(FACTS + start + program, predicate, engine=engine)
    body = [statement for step in plan if step["kind"] == "loop" for statement in step["body"]]
    assert body and not any(re.search(r"\bStart\b", statement) for statement in body)
    rows = sorted(set(tuple(int(v) for v in row) for row in rows_on(engine, plan, request)))
    assert rows == from_start(cycle)


# B reads A's closure only inside its own loop, where one more step of A would have been missed.
LOOP_READS_LOOP = ("Link(1, 2); Link(2, 3); Link(3, 4); Start(0, 1);"
                   "A(x, y) distinct :- Link(x, y); A(x, z) distinct :- A(x, y), Link(y, z);"
                   "B(x, y) distinct :- Start(x, y);"
                   "B(x, z) distinct :- B(x, y), A(y, z), z == y + 3;"
                   "@Recursive(A, -1); @Recursive(B, -1);")


@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_a_loop_that_only_another_loop_reads_runs_before_it(engine, request):
    plan = _quorvel.plan(LOOP_READS_LOOP, "B", engine=engine)
    assert sum(step["kind"] == "loop" for step in plan) == 2
    assert sorted(tuple(int(v) for v in row) for row in rows_on(engine, plan, request)) == [
        (0, 1), (0, 4)]


def test_an_iteration_whose_member_cannot_be_written_is_refused():
    # B reads a chain written again at every read; without B the loop would be dropped and A
    # would keep its first step.
    chain = "N0(x) distinct :- R(x);" + "".join(
        f"N{i}(x) distinct :- N{i - 1}(x), N{i - 1}(y), x >= y; @NoWith(N{i});"
        for i in range(1, 20))
    program = ("R(1); @Ground(A); @Ground(B); A(x) :- R(x); C(x) :- A(x); B(x) :- A(x), N19(x);"
               "@Iteration(L, predicates: [A, B], repetitions: 5);" + chain)
    with pytest.raises(ValueError, match="Writing this predicate takes more than 50000 rules"):
        _quorvel.plan(program, "C")


# Iterations some of whose tables the request wrote. A member without rules holds no rows and the
# loop runs without it; a member the loop cannot do without is refused, never left out with its
# loop. (name, program, predicate, rows or the error's last line).
CHAIN_12 = "".join(f"E({i}, {i + 1});" for i in range(12))
# Q_z reads nil: proven empty at every step, and, its name holding "_", no error.
EMPTY_MEMBER = ("P(x, y){0} :- E(x, y); P(x, z){0} :- P(x, y), E(y, z);"
                "P(x, y){0} :- Q_z(x), E(x, y); Q_z(x){0} :- P(x, y), nil(y);")
COUNTER = ("Init(0); @Ground(Start); Start(x) :- Init(x); @Ground(A); A(x + 1) :- Start(x);"
           "@Ground(B, Start); B(x + 1) :- A(x); Q(x) :- B(x);")
PARTLY_WRITTEN = [
    ("iterated member of no rows", CHAIN_12 + EMPTY_MEMBER.format("") + "@Recursive(P, 30);", "P",
     [(i, j) for i in range(13) for j in range(i + 1, 13)]),
    ("semi-naive member of no rows", CHAIN_12 + EMPTY_MEMBER.format(" distinct") +
     "@Recursive(P, -1);", "P", [(i, j) for i in range(13) for j in range(i + 1, 13)]),
    ("written iteration with steps of no rows",
     COUNTER + "@Ground(C); @Ground(D); @Iteration(L, predicates: [A, C, B, D], repetitions: 4);",
     "Q", [(8,)]),
    ("written iteration with a step not grounded",
     COUNTER + "@Ground(C); @Iteration(L, predicates: [A, C, B, D], repetitions: 4);", "Q",
     "The iteration's table D is not grounded."),
    ("written iteration whose step of no rows shares a table",
     COUNTER + "@Ground(C, A); @Iteration(L, predicates: [C, B], repetitions: 4);", "Q",
     "The iteration's table C has no rows, but its table is also A's, which it would leave as "
     "is."),
]


@pytest.mark.parametrize("name, program, predicate, expected", PARTLY_WRITTEN,
                         ids=[case[0] for case in PARTLY_WRITTEN])
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_an_iteration_partly_written_loops_whole_or_is_refused(engine, name, program, predicate,
                                                               expected, request):
    if isinstance(expected, str):
        for way in (_quorvel.plan, _quorvel.compile):
            with pytest.raises(ValueError) as error:
                way(program, predicate, engine=engine)
            assert str(error.value).splitlines()[-1] == expected
        return
    plan = _quorvel.plan(program, predicate, engine=engine)
    assert any(step["kind"] == "loop" for step in plan)
    assert sorted(tuple(int(v) for v in row) for row in rows_on(engine, plan, request)) == expected
    try:
        script = _quorvel.compile(program, predicate, engine=engine)
    except ValueError as error:
        assert recursion_generator.TOO_DEEP in str(error)
        return
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    rows = recursion_generator.script_rows(engine, script, postgres)
    assert sorted(tuple(int(v) for v in row) for row in rows) == expected


def test_deep_recursion_is_a_loop():
    plan = _quorvel.plan(FACTS + PATH + "@Recursive(Path, -1);", "Path", engine="duckdb")
    loops = [step for step in plan if step["kind"] == "loop"]
    assert len(loops) == 1
    assert loops[0]["repetitions"] > 1000
    # Shallow recursion on an engine that takes a chain has none.
    plan = _quorvel.plan(FACTS + PATH + "@Recursive(Path, 3);", "Path", engine="duckdb")
    assert [step["kind"] for step in plan if step["kind"] == "loop"] == []
    # Engines without the chain iterate even shallow recursion; below the loop's size the
    # steps are plain tables.
    for engine, depth, has_loop in (("trino", 3, False), ("trino", 9, True)):
        plan = _quorvel.plan(FACTS + PATH + f"@Recursive(Path, {depth});", "Path", engine=engine)
        assert any(step["kind"] == "loop" for step in plan) == has_loop


SQLGLOT_DIALECTS = {"bigquery": "bigquery", "trino": "trino", "presto": "presto",
                    "databricks": "databricks"}


@pytest.mark.parametrize("engine", sorted(SQLGLOT_DIALECTS))
@pytest.mark.parametrize("program", [PATH + "@Recursive(Path, 3);", PATH + "@Recursive(Path, -1);",
                                     DISTINCT_PATH + "@Recursive(Path, -1);",
                                     ODD_EVEN + "@Recursive(Odd, 30);",
                                     ODD_EVEN + "@Recursive(Odd, -1);",
                                     # Changed queries that count through unions.
                                     "".join(f"Odd{i}(x, y) distinct :- Edge(x, y);"
                                             f"Odd{i}(x, y) distinct :- Odd{(i + 1) % 70}(x, y);"
                                             for i in range(70)) + "@Recursive(Odd0, -1);",
                                     "".join(f"Odd{i}(x, y) distinct :- Edge(x, y);"
                                             f"Odd{i}(x, y) distinct :- Odd{(i + 1) % 40}(x, y);"
                                             for i in range(40)) + "@Recursive(Odd0, 100);"])
def test_other_engines_recursion_sql_parses(engine, program):
    import sqlglot

    predicate = "Path" if "Path" in program else "Odd0" if "Odd0" in program else "Odd"
    plan = _quorvel.plan(FACTS + program, predicate, engine=engine)
    statements = []
    for step in plan:
        statements += [step["sql"]] if "sql" in step else step["body"] + [step["changed"]]
    for statement in statements:
        if not statement.startswith("--"):
            sqlglot.parse(statement, read=SQLGLOT_DIALECTS[engine])


DEPTH_ZERO = ("Compile error: Predicate '{0}' reads itself ({1}), and @Recursive({0}, 0) leaves "
              "this recursion in place, which SQL cannot compute. @Recursive({0}): the depth is a "
              "whole number of steps, 1 or more, or -1 to recurse until nothing changes.")
FUNCTOR_CYCLE = ("Compile error: Predicate 'H' reads itself (H -> F -> H) through 'F', which a "
                 "functor application makes. Recursion is unfolded before functors are applied, so "
                 "this one is left in place, which SQL cannot compute: write the recursion in rules "
                 "of its own, or apply the functor to predicates outside the cycle.")
LEFT_IN_PLACE = "E(1, 2); E(2, 3); P(x, y) :- E(x, y); P(x, z) :- P(x, y), E(y, z);"
# (program, predicate, error): recursion that nothing unfolds, read in every way a rule reads.
LEFT_RECURSIONS = [
    ("@Recursive(P, 0);" + LEFT_IN_PLACE, "P", DEPTH_ZERO.format("P", "P -> P")),
    ("@Recursive(P, 0); Q(x) :- P(x, y);" + LEFT_IN_PLACE, "Q", DEPTH_ZERO.format("P", "P -> P")),
    ("@Recursive(P, 0); @Ground(P); Q(x) :- P(x, y);" + LEFT_IN_PLACE, "Q",
     DEPTH_ZERO.format("P", "P -> P")),
    ("@Recursive(P, 0); E(1, 2); P(x, y) :- E(x, y); P(x, c) :- E(x, y), c == Count{z :- P(y, z)};",
     "P", DEPTH_ZERO.format("P", "P -> P")),
    ("@Recursive(A, 0); T(1); A(x) :- B(x); B(x) :- A(x); B(x) :- T(x);", "A",
     DEPTH_ZERO.format("A", "A -> B -> A")),
    # Single rules, which are inlined rather than read as tables.
    ("@Recursive(A, 0); T(1); A(x) :- B(x); B(x) :- A(x); Q(x) :- A(x), T(x);", "Q",
     DEPTH_ZERO.format("A", "A -> B -> A")),
    # A cycle that a functor application closes after recursion was unfolded.
    ("B(1); G(x) :- A(x); H(x) :- F(x); H(x) :- B(x); F := G(A: H);", "H", FUNCTOR_CYCLE),
]


@pytest.mark.parametrize("program, predicate, error", LEFT_RECURSIONS)
@pytest.mark.parametrize("engine", _quorvel.SUPPORTED_ENGINES)
def test_recursion_left_in_place_is_refused(engine, program, predicate, error):
    with pytest.raises(ValueError) as raised:
        _quorvel.plan(program, predicate, engine=engine)
    assert str(raised.value) == error


@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_predicates_outside_a_recursion_left_in_place_compile(engine, request):
    # Only what reads the cycle is refused; the rest of the program runs.
    program = "@Recursive(P, 0);" + LEFT_IN_PLACE + "R(x) :- E(x, y), x > 1;"
    assert rows_on(engine, _quorvel.plan(program, "R", engine=engine), request) == [(2,)]
    program = LEFT_RECURSIONS[-1][0] + "C(x) :- B(x);"
    assert rows_on(engine, _quorvel.plan(program, "C", engine=engine), request) == [(1,)]


DEPTH_NOT_WHOLE = ("@Recursive(P): the depth is a whole number of steps, 1 or more, or -1 to "
                   "recurse until nothing changes")


@pytest.mark.parametrize("depth", ["2.5", "2.0", "-1.0", '"3"', "x", "1 + 1"])
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_a_depth_that_is_not_a_whole_number_is_refused(engine, depth):
    # check, compile and plan say the same thing, where the default depth would be used silently.
    program = "@Recursive(P, " + depth + ");" + LEFT_IN_PLACE
    assert DEPTH_NOT_WHOLE in _quorvel.check(program)[0]
    expected = "Compile error in rule: @Recursive(P, " + depth + ")\n" + DEPTH_NOT_WHOLE
    for compile_it in (lambda: _quorvel.compile(program, "P", engine=engine),
                       lambda: _quorvel.plan(program, "P", engine=engine),
                       lambda: _quorvel.compile_all(program, engine=engine)):
        with pytest.raises(ValueError) as raised:
            compile_it()
        assert str(raised.value) == expected


# A points-to analysis: seven members, some reading only members computed before them in a round
# (their second half reads no delta), rules of two members' atoms and of one member twice, and a
# negation of a lower stratum.
POINTS_TO = """
Sanitized(v) :- Load(v, b, "f0");
Reachable(f) distinct :- Entry(f);
Reachable(f) distinct :- CallGraph(s, f);
Alloc(v, o) distinct :- Reachable(f), New(v, o, f);
Assign(to, from) distinct :- Move(to, from), ~Sanitized(from);
Assign(to, from) distinct :- CallGraph(s, f), FormalArg(f, i, to), ActualArg(s, i, from);
VarPointsTo(v, o) distinct :- Alloc(v, o);
VarPointsTo(to, o) distinct :- Assign(to, from), VarPointsTo(from, o);
VarPointsTo(to, o) distinct :- Load(to, base, fld), VarPointsTo(base, bo), FldPointsTo(bo, fld, o);
FldPointsTo(bo, fld, o) distinct :- Store(base, fld, from), VarPointsTo(from, o),
                                    VarPointsTo(base, bo);
CallSite(s, base, m) distinct :- VCall(s, base, m, f), Reachable(f);
CallGraph(s, f) distinct :- CallSite(s, base, m), VarPointsTo(base, o), HeapType(o, t),
                            Lookup(t, m, f);
@Recursive(VarPointsTo, -1);
"""
POINTS_TO_FACTS = {
    "Entry": [("m",)],
    "New": [("a", "o1", "m"), ("b", "o2", "m"), ("p", "o3", "g"), ("q", "o4", "h")],
    "Move": [("c", "a"), ("d", "c"), ("e", "s"), ("r", "p"), ("z", "u")],
    "Load": [("s", "x", "f1"), ("t", "d", "f1"), ("u", "r", "f0")],
    "Store": [("d", "f1", "b"), ("x", "f1", "t"), ("c", "f2", "d"), ("r", "f0", "q")],
    "VCall": [("k1", "a", "run", "m"), ("k2", "p", "run", "g"), ("k3", "b", "go", "m")],
    "HeapType": [("o1", "T"), ("o2", "U"), ("o3", "U"), ("o4", "T")],
    "Lookup": [("T", "run", "g"), ("U", "run", "h"), ("U", "go", "g")],
    "FormalArg": [("g", 0, "x"), ("h", 0, "r"), ("g", 1, "y")],
    "ActualArg": [("k1", 0, "d"), ("k2", 0, "p"), ("k3", 0, "c"), ("k3", 1, "a")],
}


def points_to_rows():
    """VarPointsTo, from the rules applied until nothing changes."""
    f = {name: set(rows) for name, rows in POINTS_TO_FACTS.items()}
    sanitized = {v for v, _, fld in f["Load"] if fld == "f0"}
    reach, alloc, assign, vpt, fpt, site, graph = (set() for _ in range(7))
    while True:
        before = [set(x) for x in (reach, alloc, assign, vpt, fpt, site, graph)]
        reach |= {e for (e,) in f["Entry"]} | {g for _, g in graph}
        alloc |= {(v, o) for v, o, g in f["New"] if g in reach}
        assign |= {(t, s) for t, s in f["Move"] if s not in sanitized}
        assign |= {(to, fr) for s, g in graph for g2, i, to in f["FormalArg"]
                   for s2, i2, fr in f["ActualArg"] if g == g2 and s == s2 and i == i2}
        vpt |= alloc | {(t, o) for t, s in assign for v, o in vpt if v == s}
        vpt |= {(t, o) for t, b, fld in f["Load"] for v, bo in vpt if v == b
                for bo2, fld2, o in fpt if bo == bo2 and fld == fld2}
        fpt |= {(bo, fld, o) for b, fld, fr in f["Store"] for v, o in vpt if v == fr
                for v2, bo in vpt if v2 == b}
        site |= {(s, b, m) for s, b, m, g in f["VCall"] if g in reach}
        graph |= {(s, g) for s, b, m in site for v, o in vpt if v == b
                  for o2, t in f["HeapType"] if o == o2 for t2, m2, g in f["Lookup"]
                  if t == t2 and m == m2}
        if before == [reach, alloc, assign, vpt, fpt, site, graph]:
            return sorted(vpt)


@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_points_to_reads_each_new_row_once_and_finds_every_row(engine, request):
    facts = "".join(f"{name}({', '.join(json.dumps(v) for v in row)}); "
                    for name, rows in POINTS_TO_FACTS.items() for row in rows)
    plan = _quorvel.plan(facts + POINTS_TO, "VarPointsTo", engine=engine)
    assert any(step["kind"] == "loop" for step in plan)
    assert sorted(set(rows_on(engine, plan, request))) == points_to_rows()


# Faults that generated recursive programs found (scripts/recursion_differential.py), each the
# smallest program that shows it: (name, program, predicate, rows), the rows worked out by hand.
# A second member of a loop reads its own tables only, never the one that names the loop: a
# functor applied to it still copies the whole loop.
LOOP_MEMBERS = ("E(1, 2); F(4, 1); F(1, 7);"
                "M1(x, y) distinct :- M2(x, v), E(v, y); M1(x, y) distinct :- E(y, x);"
                "M2(x, y) distinct :- M1(x, v), F(v, y);")
BASE_THEN_NIL = ("E(1, 2); E(2, 3);"
                 "M0(x, y) distinct :- E(x, y); M0(x, y) distinct :- M1(y, x), nil(x);"
                 "M1(x, y) distinct :- M0(y, x);")
FOUND_BY_GENERATED_PROGRAMS = [
    ("functor of a second member", LOOP_MEMBERS + "@Recursive(M1, -1); Gen := M2(E: F);", "Gen",
     [(1, 1), (7, 7)]),
    ("functor of a second member to a depth", LOOP_MEMBERS + "Gen := M2(E: F);", "Gen",
     [(1, 1), (7, 7)]),
    ("functor of the first member", LOOP_MEMBERS + "@Recursive(M1, -1); Gen := M1(E: F);", "Gen",
     [(1, 4), (1, 7), (7, 1)]),
    # A member with base rows whose every other rule reads nil finds nothing in a loop's rounds:
    # the loop must still run for the other members.
    ("member whose rules past its base read nil", BASE_THEN_NIL + "@Recursive(M1, 4);", "M1",
     [(2, 1), (3, 2)]),
    ("member whose rules past its base read nil, until nothing changes",
     BASE_THEN_NIL + "@Recursive(M1, -1);", "M1", [(2, 1), (3, 2)]),
    # The same with more given rows than a member's steps copy, read from a table of their own.
    ("member of many given rows whose rules read nil",
     "".join(f"M2({i}, {i % 3}) distinct;" for i in range(70)) +
     "E(1, 5); M0(x, y) distinct :- E(x, y); M0(x, y) distinct :- M2(x, y);"
     "M1(x, y) distinct :- M0(x, y); M2(x, y) distinct :- M1(x, y), nil(x); @Recursive(M1, 4);",
     "M0", sorted({(1, 5)} | {(i, i % 3) for i in range(70)})),
]


@pytest.mark.parametrize("name, program, predicate, expected", FOUND_BY_GENERATED_PROGRAMS,
                         ids=[case[0] for case in FOUND_BY_GENERATED_PROGRAMS])
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_programs_generated_programs_broke(engine, name, program, predicate, expected, request):
    plan = _quorvel.plan(program, predicate, engine=engine)
    assert sorted(tuple(int(v) for v in row) for row in rows_on(engine, plan, request)) == expected
    # compile's one script gives the same rows, where a script can hold the recursion.
    try:
        script = _quorvel.compile(program, predicate, engine=engine)
    except ValueError as error:
        assert recursion_generator.TOO_DEEP in str(error)
        return
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    rows = recursion_generator.script_rows(engine, script, postgres)
    assert sorted(tuple(int(v) for v in row) for row in rows) == expected


# Generated recursive programs (tests/python/recursion_generator.py), each predicate through the
# plan and through compile's script on every engine, against rows worked out by numbered steps;
# scripts/recursion_differential.py runs as many as asked.
@pytest.mark.parametrize("seed", range(6))
def test_generated_recursive_programs_three_ways(seed, postgres):
    program = recursion_generator.generate(seed)
    assert recursion_generator.disagreements(program, postgres) == [], program.text


# Rows holding a null: a loop keeps a step's row only when no row found before equals it, nulls
# equal as in a set; else such a row is new in every round and an unbounded loop never ends.
NULL_ROWS = [
    ("linear", "E(0, 0); E(null, 0); TC(x, y) distinct :- E(x, y);"
     "TC(x, z) distinct :- TC(x, y), E(y, z);", "TC", [(0, 0), (None, 0)]),
    ("twice", "E(0, 0); E(null, 0); E(0, 1); TC(x, y) distinct :- E(x, y);"
     "TC(x, z) distinct :- TC(x, y), TC(y, z);", "TC",
     [(0, 0), (0, 1), (None, 0), (None, 1)]),
    ("named", "E(a: null, b: 1); E(a: 1, b: 2); R(a:, b:) distinct :- E(a:, b:);"
     "R(a:, b:) distinct :- R(a:, b: c), E(a: c, b:);", "R",
     [(1, 2), (None, 1), (None, 2)]),
    ("cycle", "E(null, null); E(1, 2); E(2, 1); A(x, y) distinct :- E(x, y);"
     "A(x, y) distinct :- B(y, x); B(x, y) distinct :- A(x, y);", "A",
     [(1, 2), (2, 1), (None, None)]),
    # Nulls that no literal writes into the loop's columns: a division by zero, an aggregate.
    ("computed", "E(1, 2); E(2, 3); D(x, y) distinct :- E(x, y);"
     "D(x, z / 0) distinct :- D(x, y), E(y, z);", "D", [(1, 2), (2, 3), (1, None)]),
    ("aggregate", "E(1, 2); E(3, 4); M(x, m? Max= y / 0) distinct :- E(x, y);"
     "R(x, y) distinct :- M(x, m: y); R(x, y) distinct :- R(y, x);", "R",
     [(1, None), (3, None), (None, 1), (None, 3)]),
]


@pytest.mark.parametrize("name, program, predicate, expected", NULL_ROWS,
                         ids=[c[0] for c in NULL_ROWS])
@pytest.mark.parametrize("depth", ["", "@Recursive({}, -1);"])
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql", "databricks"])
def test_a_row_holding_a_null_is_found_once(engine, depth, name, program, predicate, expected,
                                            request):
    if engine == "databricks":
        # One schema per case, so that the cases' ground tables do not meet.
        program += f'@Dataset("pemora_nulls_{name}_{len(depth)}");'
        request.getfixturevalue("spark").execute(
            f"CREATE SCHEMA IF NOT EXISTS pemora_nulls_{name}_{len(depth)}")
    plan = _quorvel.plan(program + depth.format(predicate), predicate, engine=engine)
    # A loop that never settles shows as repeated rows after fifty rounds, not as a hang.
    for step in plan:
        if step["kind"] == "loop":
            step["repetitions"] = min(step["repetitions"], 50)
    rows = rows_on(engine, plan, request)
    key = lambda row: tuple((v is None, v) for v in row)
    assert sorted((tuple(None if v is None else int(v) for v in row) for row in rows), key=key) \
        == sorted(expected, key=key)
