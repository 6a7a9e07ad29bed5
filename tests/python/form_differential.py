"""The rows of a program with the compiler's speed forms and in the plain form, which must be the
same bags: over the program's own facts, and over user tables of each engine's awkward types and
collations (form_generator.py). A program that one refuses the other refuses with the same
message. Used by tests/python/test_form_differential.py and scripts/forms_differential.py.
"""

import dataclasses
import os
from contextlib import contextmanager

import _quorvel
import form_generator
from differential import normal_rows
from engines import run_plan

ENGINES = ("duckdb", "sqlite", "psql")
MODES = ("facts", "tables")
# QUORVEL_PLAIN_FORMS's names, in the order the compiler keeps them.
FORMS = tuple(_quorvel.QUERY_FORMS)


@contextmanager
def plain_forms(value):
    """QUORVEL_PLAIN_FORMS set to `value` (None: unset) for the calls inside."""
    old = os.environ.get("QUORVEL_PLAIN_FORMS")
    if value is None:
        os.environ.pop("QUORVEL_PLAIN_FORMS", None)
    else:
        os.environ["QUORVEL_PLAIN_FORMS"] = value
    try:
        yield
    finally:
        if old is None:
            os.environ.pop("QUORVEL_PLAIN_FORMS", None)
        else:
            os.environ["QUORVEL_PLAIN_FORMS"] = old


def only(form):
    """The setting that leaves out every form but `form`."""
    return ",".join(name for name in FORMS if name != form)


def plan_of(text, predicate, engine, plain):
    """The plan, or ("compile", message)."""
    with plain_forms(plain):
        try:
            return _quorvel.plan(text, predicate, engine=engine)
        except ValueError as error:
            return ("compile", str(error))


def run(engine, plan, setup, postgres):
    """The rows of `plan` on a fresh connection that `setup` prepared: ("rows", bag) or
    ("error", message)."""
    try:
        if engine == "duckdb":
            import duckdb

            # One thread: a connection is made for every run, and opens faster so.
            connection = duckdb.connect(config={"threads": 1})
            connection.execute("CREATE MACRO SortList(l) AS list_sort(l)")
            try:
                for statement in setup:
                    connection.execute(statement)
                rows = run_plan(plan, connection.execute,
                                lambda sql: connection.execute(sql).fetchall())
            finally:
                connection.close()
        elif engine == "sqlite":
            import sqlite_functions

            connection = sqlite_functions.connect()
            try:
                for statement in setup:
                    connection.execute(statement)
                rows = run_plan(plan, connection.executescript,
                                lambda sql: connection.execute(sql).fetchall())
            finally:
                connection.close()
        else:
            with postgres.connect() as connection:
                for statement in setup:
                    connection.execute(statement)
                rows = run_plan(plan, connection.execute,
                                lambda sql: connection.execute(sql).fetchall())
    except Exception as error:  # each engine raises its own kind
        first = str(error).strip().splitlines()[0] if str(error).strip() else ""
        return ("error", f"{type(error).__name__}: {first}")
    return ("rows", normal_rows(rows))


@dataclasses.dataclass
class Disagreement:
    predicate: str
    engine: str
    mode: str  # "facts" or "tables"
    plain: str  # the QUORVEL_PLAIN_FORMS of the form side ("" for every form)
    forms: tuple  # the outcome with the forms
    plain_outcome: tuple  # the outcome in the plain form
    tables: str = ""  # the user tables' types

    def __str__(self):
        side = f"forms (QUORVEL_PLAIN_FORMS={self.plain})" if self.plain else "forms"
        where = f"user tables {self.tables}" if self.mode == "tables" else "own facts"
        return (f"{self.predicate} on {self.engine} over {where}:\n"
                f"    {side}: {show(self.forms)}\n    plain: {show(self.plain_outcome)}")


def show(outcome):
    kind, value = outcome
    return repr(value) if kind == "rows" else f"{kind}: {value}"


def agree(forms, plain):
    if forms[0] != plain[0]:
        return False
    if forms[0] == "error":  # the engine refused both, each SQL in its own words
        return True
    return forms[1] == plain[1]


def equal_texts(engine, described):
    """The condition under which `engine` takes texts a.t and b.t for equal in some column of the
    tables `described`: the case of ASCII letters alone on SQLite, Unicode's lower case on DuckDB,
    ICU's on PostgreSQL, whose char(n) also ignores trailing blanks."""
    if engine != "psql":
        return "a.t = b.t COLLATE NOCASE"
    a, b = ("rtrim(a.t, ' ')", "rtrim(b.t, ' ')") if "char(" in described else ("a.t", "b.t")
    return f"{a} COLLATE ci = {b}" if "COLLATE ci" in described else f"{a} = {b}"


def text_classes(engine, texts, described, postgres):
    """Each of `texts` mapped to the first (in sorted order) of those the engine takes for equal
    to it, asked of the engine itself: no fold of Python's is any engine's."""
    texts = sorted(texts)
    if engine == "duckdb":
        import duckdb

        connection = duckdb.connect()
        query = ("SELECT a.i - 1, b.i - 1 FROM unnest(?) WITH ORDINALITY AS a(t, i) "
                 "JOIN unnest(?) WITH ORDINALITY AS b(t, i) ON ")
        arguments = [texts, texts]
    elif engine == "sqlite":
        import json
        import sqlite3

        connection = sqlite3.connect(":memory:")
        query = ("SELECT a.i, b.i FROM (SELECT key AS i, value AS t FROM json_each(?)) AS a "
                 "JOIN (SELECT key AS i, value AS t FROM json_each(?)) AS b ON ")
        arguments = [json.dumps(texts)] * 2
    else:
        connection = postgres.connect()
        query = ("SELECT a.i - 1, b.i - 1 FROM unnest(%s::text[]) WITH ORDINALITY AS a(t, i) "
                 "JOIN unnest(%s::text[]) WITH ORDINALITY AS b(t, i) ON ")
        arguments = [texts, texts]
    try:
        pairs = connection.execute(query + equal_texts(engine, described), arguments).fetchall()
    finally:
        connection.close()
    first = list(range(len(texts)))
    for a, b in pairs:
        first[a] = min(first[a], b)
    return {text: texts[first[index]] for index, text in enumerate(texts)}


def groups_under(rows, classes):
    """The bag's rows by the row the collation takes each for: its texts each its class's first."""
    grouped = {}
    for row in rows:
        key = repr(tuple(classes.get(value, value) if isinstance(value, str) else value
                         for value in row))
        grouped.setdefault(key, []).append(row)
    return {key: sorted(bag, key=repr) for key, bag in grouped.items()}


def picked_by_order(engine, plain_plan, setup, described, postgres, forms, plain):
    """Whether the forms' rows differ from the plain form's only in which of the texts that a
    collation takes for equal a group keeps, a pick SQL leaves to the engine: each group of rows
    the collation takes for one holds the rows the plain form gives for it, with the tables' rows
    in their order or in the reverse order. A text no row of the plain form holds, in that group
    and in either order, is a disagreement."""
    if forms[0] != "rows" or plain[0] != "rows":
        return False
    if not any(name in described for name in ("NOCASE", "COLLATE ci", "char(")):
        return False
    reordered = run(engine, plain_plan, reversed_rows(setup), postgres)
    bags = [plain[1]] + ([reordered[1]] if reordered[0] == "rows" else [])
    texts = {value for bag in bags + [forms[1]] for row in bag for value in row
             if isinstance(value, str)}
    classes = text_classes(engine, texts, described, postgres)
    formed = groups_under(forms[1], classes)
    given = [groups_under(bag, classes) for bag in bags]
    if formed.keys() != given[0].keys():
        return False
    return all(any(groups.get(key) == bag for groups in given) for key, bag in formed.items())


def reversed_rows(setup):
    """`setup` with each run of INSERT statements in the reverse order."""
    statements, run_of_inserts = [], []
    for statement in setup + [""]:
        if statement.startswith("INSERT "):
            run_of_inserts.append(statement)
            continue
        statements += reversed(run_of_inserts)
        run_of_inserts = []
        if statement:
            statements.append(statement)
    return statements


@dataclasses.dataclass
class Stats:
    compared: int = 0  # (predicate, engine, mode, setting) compared
    rewritten: int = 0  # ... of them whose SQL the forms changed
    errors: int = 0  # ... refused by the engine both ways


def setting_of(program, mode, engine):
    if mode == "facts":
        return program.text(facts=True), [], ""
    setup, described = form_generator.user_tables(program, engine, program.seed)
    return program.text(facts=False), setup, described


def compare(program, predicate, engine, mode, postgres, plain_side=None, stats=None):
    """None if `predicate` gives the same outcome with the forms (those `plain_side` leaves on)
    and in the plain form, else the Disagreement."""
    text, setup, described = setting_of(program, mode, engine)
    plain_plan = plan_of(text, predicate, engine, "all")
    forms_plan = plan_of(text, predicate, engine, plain_side)
    if stats is not None:
        stats.compared += 1
    if forms_plan == plain_plan:
        return None
    if stats is not None:
        stats.rewritten += 1
    outcomes = []
    for plan in (forms_plan, plain_plan):
        outcomes.append(plan if isinstance(plan, tuple) else run(engine, plan, setup, postgres))
    if agree(*outcomes):
        if stats is not None and outcomes[0][0] == "error":
            stats.errors += 1
        return None
    if mode == "tables" and picked_by_order(engine, plain_plan, setup, described, postgres,
                                            *outcomes):
        return None
    return Disagreement(predicate, engine, mode, plain_side or "", outcomes[0], outcomes[1],
                        described)


def disagreements(program, postgres, engines=ENGINES, modes=MODES, each_form=False, stats=None):
    """Every disagreement of the program's predicates, with every form and, with `each_form`,
    with each form alone and with every form but one (some forms take effect only with
    others)."""
    found = []
    sides = [None] + ([only(form) for form in FORMS] + list(FORMS) if each_form else [])
    for mode in modes:
        for engine in engines:
            for predicate in program.predicates:
                for side in sides:
                    disagreement = compare(program, predicate, engine, mode, postgres, side,
                                           stats)
                    if disagreement is not None:
                        found.append(disagreement)
                        break
    return found


def shrink(program, disagreement, postgres):
    """A smaller program that still disagrees the same way: rules and rows dropped one at a
    time while the disagreement stays."""
    def fails(candidate):
        try:
            again = compare(candidate, disagreement.predicate, disagreement.engine,
                            disagreement.mode, postgres, disagreement.plain or None)
        except Exception:  # a candidate the harness cannot run is no reproduction
            return False
        return again is not None

    program = dataclasses.replace(program, predicates=[disagreement.predicate],
                                  rows=dict(program.rows), rules=list(program.rules),
                                  ground=list(program.ground))
    changed = True
    while changed:
        changed = False
        for index in range(len(program.rules)):
            if index >= len(program.rules):
                break
            candidate = dataclasses.replace(program, rules=program.rules[:index] +
                                            program.rules[index + 1:])
            if fails(candidate):
                program, changed = candidate, True
        for name in list(program.ground):
            candidate = dataclasses.replace(program, ground=[g for g in program.ground
                                                             if g != name])
            if fails(candidate):
                program, changed = candidate, True
        for name in list(program.rows):
            candidate = dataclasses.replace(program, rows={key: value for key, value in
                                                           program.rows.items() if key != name})
            if fails(candidate):
                program, changed = candidate, True
                continue
            index = 0
            while index < len(program.rows[name]):
                rows = dict(program.rows)
                rows[name] = rows[name][:index] + rows[name][index + 1:]
                candidate = dataclasses.replace(program, rows=rows)
                if fails(candidate):
                    program, changed = candidate, True
                else:
                    index += 1
    return program


def culprits(program, disagreement, postgres):
    """The forms that alone give a disagreement of the same predicate, engine and tables."""
    return [form for form in FORMS
            if compare(program, disagreement.predicate, disagreement.engine, disagreement.mode,
                       postgres, only(form)) is not None]


def needed(program, disagreement, postgres):
    """The forms without any one of which the disagreement goes away."""
    left_out = [disagreement.plain] if disagreement.plain else []
    return [form for form in FORMS
            if compare(program, disagreement.predicate, disagreement.engine, disagreement.mode,
                       postgres, ",".join(left_out + [form])) is None]
