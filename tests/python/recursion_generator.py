"""Random recursive programs and their rows worked out here, step by numbered step.

A program holds a component of one to four mutually recursive members (several rules each,
rules reading the component 0 to 3 times, constants, comparisons, arithmetic, negation of lower
strata, given rows, @Ground, members proven empty, distinct or not), a lower stratum (a plain
predicate and a recursion of its own, both negated or read by the component), and readers in a
later stratum (aggregations, negation, functors applied to the members and to a rule over
them). Its depth is 1 to 8, deeper, or -1. The rows of a member at depth d are those of numbered
step d: step 0 reads nothing of the component, step i reads step i - 1 of every member.
The same seed always gives the same program.
"""

import random
import re
from collections import Counter
from dataclasses import dataclass, field

DOMAIN = 7


@dataclass
class Atom:
    name: str
    terms: tuple  # variable names (str) or constants (int)
    negated: bool = False


@dataclass
class Rule:
    head: str
    terms: tuple  # the head's columns: variables or constants
    atoms: list
    assign: tuple = None  # (variable, variable read, added): variable == read + added
    conditions: list = field(default_factory=list)  # texts over x and y

    def variables(self):
        return {t for atom in self.atoms if not atom.negated for t in atom.terms
                if isinstance(t, str)}


CONDITIONS = {
    "x != y": lambda b: b["x"] != b["y"],
    "x < 5": lambda b: b["x"] < 5,
    "y > 1": lambda b: b["y"] > 1,
    "x + y < 9": lambda b: b["x"] + b["y"] < 9,
    "x <= y": lambda b: b["x"] <= b["y"],
    "y < 7": lambda b: b["y"] < 7,
    "x != 2": lambda b: b["x"] != 2,
}


@dataclass
class Program:
    seed: int
    text: str
    predicates: list  # the predicates to run
    expected: dict  # predicate: Counter of its rows
    depth: int
    members: list
    # The fact that Gen's functor replaces, when the numbered steps of its member do not read it:
    # the steps are then refused as an application to what the functor does not depend on.
    unread_by_gen: str = None


# What the lower strata read.
LOWER_READS = {"L": {"E", "N"}, "Low": {"F"}}


def step_reads(rules, component, member, depth):
    """The facts that numbered step `depth` of `member` reads, through the steps before it: a
    rule reads its facts at every step, the members at step 0 not at all."""
    known = {m: set() for m in component}
    for step in range(min(depth, 3 * len(component) + 2) + 1):
        now = {m: set() for m in component}
        for rule in rules:
            for atom in rule.atoms:
                if atom.name in component:
                    if step > 0:
                        now[rule.head] |= known[atom.name]
                else:
                    now[rule.head] |= LOWER_READS.get(atom.name, {atom.name})
        known = now
    return known[member]


def derive(rule, rows):
    """The bag of head rows of `rule` over `rows` (name: Counter)."""
    bindings = [({}, 1)]
    for atom in [a for a in rule.atoms if not a.negated]:
        found = rows.get(atom.name, Counter())
        more = []
        for bound, count in bindings:
            for row, times in found.items():
                new = dict(bound)
                ok = True
                for term, value in zip(atom.terms, row):
                    if isinstance(term, int):
                        ok = term == value
                    elif new.setdefault(term, value) != value:
                        ok = False
                    if not ok:
                        break
                if ok:
                    more.append((new, count * times))
        bindings = more
    if rule.assign is not None:
        variable, read, added = rule.assign
        # A comparison where an atom binds the variable too.
        bindings = [(dict(b, **{variable: b[read] + added}), c) for b, c in bindings
                    if b.get(variable, b[read] + added) == b[read] + added]
    for atom in [a for a in rule.atoms if a.negated]:
        found = rows.get(atom.name, Counter())
        bindings = [(b, c) for b, c in bindings
                    if tuple(t if isinstance(t, int) else b[t] for t in atom.terms) not in found]
    for condition in rule.conditions:
        bindings = [(b, c) for b, c in bindings if CONDITIONS[condition](b)]
    out = Counter()
    for bound, count in bindings:
        out[tuple(t if isinstance(t, int) else bound[t] for t in rule.terms)] += count
    return out


class TooMany(Exception):
    pass


def evaluate_component(rules, members, given, distinct, depth, rows):
    """Numbered steps: step 0 reads no member, step i reads step i - 1; the rows of step
    `depth`, or of the step that repeats the one before when `depth` is -1."""
    before = {m: Counter() for m in members}
    step = 0
    while True:
        reads = dict(rows, **before)
        now = {m: Counter(given.get(m, Counter())) for m in members}
        for rule in rules:
            now[rule.head] += derive(rule, reads)
        for m in members:
            if distinct[m]:
                now[m] = Counter(set(now[m]))
            if sum(now[m].values()) > 20000:
                raise TooMany
        if depth == -1:
            if now == before:
                return now
            if step > 200:
                raise TooMany
        elif step == depth:
            return now
        before = now
        step += 1


def atom_text(atom, named):
    terms = [str(t) for t in atom.terms]
    if named and atom.name.startswith("M"):
        terms = [f"a: {terms[0]}", f"b: {terms[1]}"]
    return ("~" if atom.negated else "") + f"{atom.name}({', '.join(terms)})"


def rule_text(rule, distinct, named):
    head = atom_text(Atom(rule.head, rule.terms), named)
    body = [atom_text(a, named) for a in rule.atoms]
    if rule.assign is not None:
        variable, read, added = rule.assign
        body.append(f"{variable} == {read} + {added}")
    body += rule.conditions
    return f"{head}{' distinct' if distinct else ''} :- {', '.join(body)};"


def generate(seed, deep_share=0.15):
    """The program of `seed`; `deep_share` is the chance that depths past the chains of copies
    (21, 22, 24) are among those drawn from. The default keeps each seed's program."""
    r = random.Random(seed)
    while True:
        try:
            return _generate(r, seed, deep_share)
        except TooMany:
            continue


def _generate(r, seed, deep_share):
    k = r.choice([1, 1, 2, 2, 3, 4])
    members = [f"M{i}" for i in range(k)]
    pairs = lambda n: {(r.randrange(DOMAIN), r.randrange(DOMAIN)) for _ in range(n)}  # noqa: E731
    facts = {"E": pairs(9), "F": pairs(6), "N": {(r.randrange(DOMAIN),) for _ in range(3)}}
    rows = {name: Counter(found) for name, found in facts.items()}
    lines = [f"{name}({', '.join(map(str, row))});" for name in sorted(facts)
             for row in sorted(facts[name])]
    # The lower stratum: a plain predicate and a recursion of its own.
    lower = []
    lines.append("L(x) distinct :- E(x, 3); L(x) distinct :- N(x);")
    low_depth = r.choice([-1, 2, 5])
    lines.append(f"Low(x, y) distinct :- F(x, y); Low(x, z) distinct :- Low(x, y), F(y, z);"
                 f"@Recursive(Low, {low_depth});")
    lower.append(("L", [Rule("L", ("x",), [Atom("E", ("x", 3))]),
                        Rule("L", ("x",), [Atom("N", ("x",))])]))

    deep = r.random() < deep_share
    depth = r.choice([-1, -1, 1, 2, 3, 4, 5, 6, 7, 8] + ([21, 22, 24] if deep else []))
    bags = depth != -1 and depth <= 5 and r.random() < 0.2
    distinct = {m: not (bags and r.random() < 0.7) for m in members}
    named = r.random() < 0.2
    ground = [m for m in members if r.random() < 0.15]
    nil_member = members[-1] if k > 1 and r.random() < 0.1 else None

    rules = []
    fresh = iter(f"v{i}" for i in range(100))

    def chain(reads, head):
        variables = ["x"] + [next(fresh) for _ in range(len(reads) - 1)] + ["y"]
        atoms = [Atom(name, (variables[j], variables[j + 1])) for j, name in enumerate(reads)]
        terms = ["x", "y"]
        if len(atoms) == 1 and r.random() < 0.3:
            atoms = [Atom(atoms[0].name, ("y", "x"))]
        # A constant in place of the last column of a fact atom, and so in the head.
        if atoms and atoms[-1].name in "EF" and atoms[-1].terms[1] == "y" and r.random() < 0.15:
            c = r.randrange(DOMAIN)
            atoms[-1] = Atom(atoms[-1].name, (atoms[-1].terms[0], c))
            terms[1] = c
        rule = Rule(head, tuple(terms), atoms)
        if isinstance(terms[1], str) and r.random() < 0.12:
            # y computed from the column before it, bounded.
            last = atoms[-1]
            rename = next(fresh)
            atoms[-1] = Atom(last.name, tuple(rename if t == "y" else t for t in last.terms))
            rule.assign = ("y", rename, r.choice([1, 2]))
            rule.conditions.append("y < 7")
        if r.random() < 0.3:
            rule.conditions.append(
                r.choice([c for c in CONDITIONS if c not in ("y < 7", "x != 2")]))
            if isinstance(terms[1], int):
                rule.conditions = [c for c in rule.conditions if "y" not in c]
        if r.random() < 0.25:
            rule.atoms.append(r.choice([Atom("L", ("x",), True), Atom("N", ("x",), True),
                                        Atom("Low", ("x", "y"), True), Atom("Low", ("y", "x"))])
                              if isinstance(terms[1], str) else Atom("L", ("x",), True))
        if head == nil_member:
            rule.atoms.append(Atom("nil", ("x",)))
        return rule

    for i, head in enumerate(members):
        if i == 0 or r.random() < 0.4:
            rules.append(chain([r.choice("EF") for _ in range(r.choice([1, 1, 2]))], head))
        # A ring through the members keeps them one component; more rules read anything.
        ring = [members[i - 1]] + [r.choice("EF") for _ in range(r.randrange(0, 2))]
        r.shuffle(ring)
        rules.append(chain(ring, head))
        for _ in range(r.choice([0, 1, 1, 2])):
            reads = [r.choice(members) for _ in range(r.choice([0, 1, 1, 2, 3]))]
            reads += [r.choice("EF") for _ in range(r.randrange(0 if reads else 1, 2))]
            r.shuffle(reads)
            rules.append(chain(reads, head))
    for rule in rules:
        # A member read with a constant, or with one variable in both columns.
        if r.random() < 0.1:
            rule.atoms.append(Atom(r.choice(members), ("x", r.randrange(DOMAIN))))
        elif r.random() < 0.05:
            rule.atoms.append(Atom(r.choice(members), ("x", "x")))
    component = list(members)
    if r.random() < 0.25:
        # A member of one column, which a member of two reads back.
        source = r.choice(members)
        rules.append(Rule("U", ("x",), [Atom(source, ("x", next(fresh)))],
                          conditions=[r.choice(["x < 5", "x != 2"])] if r.random() < 0.5 else []))
        if r.random() < 0.3:
            rules.append(Rule("U", ("x",), [Atom("N", ("x",))]))
        reader = r.choice([rule for rule in rules if rule.head != "U" and rule.atoms])
        reader.atoms.append(Atom("U", (r.choice([t for t in reader.terms if isinstance(t, str)]),)))
        component.append("U")
        distinct["U"] = not (bags and r.random() < 0.7)
    given = {}
    for m in members:
        if r.random() < 0.2:
            given[m] = Counter({(r.randrange(DOMAIN), r.randrange(DOMAIN)): 1})
        elif r.random() < 0.08:
            # More given rows than a member's steps copy one by one: they become a base of their
            # own, read back by one rule.
            given[m] = Counter({(r.randrange(30), r.randrange(DOMAIN)): 1 for _ in range(90)})
    if bags:
        # A bag grows with every step through a cycle: keep the reads few.
        for rule in rules:
            if sum(a.name in members for a in rule.atoms) > 2:
                raise TooMany

    # Functor application keeps one of rules written alike, and the steps of a recursion are
    # applications: a second such rule adds no rows where it would in a bag.
    texts = [rule_text(rule, distinct[rule.head], named) for rule in rules]
    rules = [rule for i, rule in enumerate(rules) if texts[i] not in texts[:i]]
    for rule in rules:
        lines.append(rule_text(rule, distinct[rule.head], named))
    for m, found in given.items():
        for row in found:
            lines.append(atom_text(Atom(m, row), named) + (" distinct;" if distinct[m] else ";"))
    for m in ground:
        lines.append(f"@Ground({m});")
    annotated = r.choice(members)
    # @Recursive takes the predicate and its depth only; the draw that once chose extra
    # arguments stays, so each seed keeps its program.
    r.randrange(5)
    if depth != 8 or r.random() < 0.5:
        lines.append(f"@Recursive({annotated}, {depth});")
        if k > 1 and r.random() < 0.15:
            # Two members name a depth: the one first in byte order of the names says it.
            second = r.choice([m for m in members if m != annotated])
            other = r.choice([1, 2, 3, 4, 6] + ([] if bags else [-1]))
            lines.append(f"@Recursive({second}, {other});")
            if second < annotated:
                depth = other
    else:
        depth = 8

    def lower_rows(replace):
        """Rows of the facts and the lower stratum, with the facts `replace` maps renamed."""
        found = dict(rows)
        for old, new in (replace or {}).items():
            found[old] = rows[new]
        for name, stratum in lower:
            found[name] = Counter(set(sum((derive(rule, found) for rule in stratum), Counter())))
        low = [Rule("Low", ("x", "y"), [Atom("F", ("x", "y"))]),
               Rule("Low", ("x", "z"), [Atom("Low", ("x", "y")), Atom("F", ("y", "z"))])]
        found.update(evaluate_component(low, ["Low"], {}, {"Low": True}, low_depth, found))
        return found

    found = lower_rows(None)
    found.update(evaluate_component(rules, component, given, distinct, depth, found))
    expected = {m: found[m] for m in members}
    if "U" in component:
        # Not asked for, but compile refuses the whole program when U is proven empty: the
        # refusal is right where its rows here are none too.
        expected["U"] = found["U"]
    predicates = list(members)

    # Later strata: aggregations, negation, functors.
    later = []
    target = r.choice(members)
    col = ("a: x, b: y" if named else "x, y")
    operator, aggregate = r.choice([
        ("+=", lambda ys: sum(y * c for y, c in ys.items())),
        ("Max=", lambda ys: max(ys)), ("Min=", lambda ys: min(ys)),
        ("Count=", lambda ys: len(ys))])
    later.append(f"Agg(x, s? {operator} y) distinct :- {target}({col});")
    groups = {}
    for (x, y), c in found[target].items():
        groups.setdefault(x, Counter())[y] += c
    expected["Agg"] = Counter({(x, aggregate(ys)): 1 for x, ys in groups.items()})
    other = r.choice(members)
    later.append(f"Neg(x, y) :- E(x, y), ~{other}({col});")
    expected["Neg"] = Counter({row: 1 for row in facts["E"] if row not in found[other]})
    applied = r.choice(members)
    later.append(f"Arg({col}) :- nil(x, y); Sel({col}) distinct :- Arg({col}), x <= y;"
                 f"FS := Sel(Arg: {applied});")
    expected["FS"] = Counter({(x, y): 1 for (x, y) in found[applied] if x <= y})
    again = r.choice(members)
    # The functor puts F in the place of E, or E in the place of F, wherever the member reads it.
    reads = {a.name for rule in rules for a in rule.atoms}
    old, new = ("E", "F") if reads & {"E", "L"} else ("F", "E")
    later.append(f"Gen := {again}({old}: {new});")
    unread_by_gen = None
    if old not in step_reads(rules, component, again, 50 if depth == -1 else depth):
        unread_by_gen = old
    refound = lower_rows({old: new})
    refound.update(evaluate_component(rules, component, given, distinct, depth, refound))
    expected["Gen"] = refound[again]
    predicates += ["Agg", "Neg", "FS", "Gen"]
    lines += later
    return Program(seed, "\n".join(lines) + "\n", predicates, expected, depth, members,
                   unread_by_gen)


# --- Running a program three ways ---------------------------------------------------------------

ENGINES = ("duckdb", "sqlite", "psql")
# compile refuses a loop it would write out 1000 times or more; the plan is the road there.
TOO_DEEP = "This recursion takes more steps than a SQL script can hold"


def script_rows(engine, script, postgres):
    """The rows of the last statement of a script that compile wrote: the statements before it
    run as one script (PostgreSQL's hold dollar-quoted bodies)."""
    from engines import split_statements

    last = split_statements(script)[-1]
    before = script[:script.rfind(last)]
    if engine == "duckdb":
        import duckdb

        connection = duckdb.connect()
        connection.execute("CREATE MACRO SortList(l) AS list_sort(l)")
        try:
            if before.strip():
                connection.execute(before)
            return connection.execute(last).fetchall()
        finally:
            connection.close()
    if engine == "sqlite":
        import sqlite_functions

        connection = sqlite_functions.connect()
        try:
            connection.executescript(before)
            return connection.execute(last).fetchall()
        finally:
            connection.close()
    with postgres.connect() as connection:
        if before.strip():
            connection.execute(before)
        return connection.execute(last).fetchall()


def bag(rows):
    return Counter(tuple(int(v) for v in row) for row in rows)


def outcomes(program, predicate, engine, postgres):
    """(the plan's rows or error, compile's rows or error), rows as Counters."""
    import _quorvel
    from engines import plan_rows

    found = []
    for way in ("plan", "compile"):
        try:
            if way == "plan":
                written = _quorvel.plan(program.text, predicate, engine=engine)
            else:
                written = _quorvel.compile(program.text, predicate, engine=engine)
        except ValueError as error:
            found.append(f"compile error: {error}")
            continue
        try:
            rows = (plan_rows(engine, written, postgres) if way == "plan"
                    else script_rows(engine, written, postgres))
            found.append(bag(rows))
        except Exception as error:  # each engine raises its own kind
            found.append(f"{type(error).__name__}: {str(error)[:300]}")
    return found


def empty(error, expected, worked_out):
    """Whether `error` refuses a predicate proven empty that is empty here too: the one asked
    for, or one that the program states and `worked_out` (predicate: rows) holds."""
    found = re.search(r"Predicate (\w+) was proven to be empty", error)
    return found is not None and (not expected or not worked_out.get(found.group(1), True))


def unread(error, program):
    """Whether `error` refuses the numbered steps for applying Gen's functor to a fact that its
    member's steps do not read. A plan whose loop reads what every round does gives the rows."""
    return program.unread_by_gen is not None and error.endswith(
        f"is applied to {program.unread_by_gen}, which it does not depend on.")


def disagreements(program, postgres, engines=ENGINES):
    """One line for each predicate whose rows differ from those worked out here, by way and
    engine. A predicate proven empty may be refused as such where no rows are expected."""
    lines = []
    for predicate in program.predicates:
        expected = program.expected[predicate]
        for engine in engines:
            found = outcomes(program, predicate, engine, postgres)
            for way, got in zip(("plan", "compile"), found):
                if got == expected:
                    continue
                if isinstance(got, str) and (
                        (way == "compile" and TOO_DEEP in got)
                        or empty(got, expected, program.expected)
                        or unread(got, program)):
                    continue
                shown = got if isinstance(got, str) else (
                    f"missing {sorted((expected - got).items())}, "
                    f"extra {sorted((got - expected).items())}")
                lines.append(f"{predicate} {way} on {engine}: {shown}")
    return lines
