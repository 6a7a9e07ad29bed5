"""Programs of the sizes users write: many facts in the program text, recursive predicates that
are also given facts. Each runs on DuckDB, SQLite and PostgreSQL against rows worked out here,
the programs of many facts also as BigQuery's SQL translated for DuckDB by sqlglot; the size of
what is written is checked by counting what is repeated, never by timing.
"""

import itertools
import json
import sqlite3

import pytest
import sqlglot

import _quorvel
from differential import normal_rows, rows_on
from engines import run_plan, run_sqlite

ENGINES = ["duckdb", "sqlite", "psql"]
# BigQuery's SQL is run on DuckDB as sqlglot translates it: its constant tables (UNNEST of an
# array of STRUCTs) become DuckDB's array of structs unnested into columns, rows and types alike.
WITH_BIGQUERY = ENGINES + ["bigquery"]
# Just above the count of facts that makes a predicate a table of its own.
FACT_ROWS = 501


def bigquery_on_duckdb(plan):
    import duckdb

    connection = duckdb.connect()
    connection.execute("CREATE SCHEMA pemora_test")

    def translated(sql):
        return sqlglot.transpile(sql, read="bigquery", write="duckdb")

    def execute(sql):
        for statement in translated(sql):
            connection.execute(statement)

    try:
        return run_plan(plan, execute, lambda sql: connection.execute(translated(sql)[0]).fetchall())
    finally:
        connection.close()


def one_row_terms(plan):
    """The most terms that select one row of constants in any one union of a plan."""
    most = 0
    for statement in statements(plan):
        for tree in sqlglot.parse(statement, read="bigquery"):
            for union in tree.find_all(sqlglot.exp.Union) if tree else []:
                if isinstance(union.parent, sqlglot.exp.Union):
                    continue  # a part of a longer one
                terms = [term for term in union.flatten() if not isinstance(term, sqlglot.exp.Union)]
                most = max(most, sum(isinstance(term, sqlglot.exp.Select) and
                                     not term.find(sqlglot.exp.From) for term in terms))
    return most


def rows(program, predicate, engine, request):
    plan = _quorvel.plan(program, predicate, engine=engine)
    if engine == "bigquery":
        # Facts come as one table: a union of rows is left only of the few a rule adds.
        assert one_row_terms(plan) <= 2
        return normal_rows(bigquery_on_duckdb(plan))
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    return normal_rows(rows_on(engine, plan, postgres))


def statements(plan):
    for step in plan:
        yield from [step["sql"]] if "sql" in step else step["body"]


# Edges 0 -> 1 -> ... -> FACT_ROWS, walked from 0 while below 20, one round per edge.
EDGES = "".join(f"E({i}, {i + 1}); " for i in range(FACT_ROWS))
WALK = EDGES + ("R(x) distinct :- E(0, x); R(y) distinct :- R(x), E(x, y), y < 20; "
                "@Recursive(R, -1);")


@pytest.mark.parametrize("engine", WITH_BIGQUERY)
def test_many_facts_are_one_table_that_every_round_reads(engine, request):
    assert rows(WALK, "R", engine, request) == normal_rows([(i,) for i in range(1, 20)])
    plan = _quorvel.plan(WALK, "R", engine=engine)
    # The last fact is written once, into the statement that creates the facts' table.
    assert sum(statement.count("501") for statement in statements(plan)) == 1


@pytest.mark.parametrize("engine", WITH_BIGQUERY)
def test_many_facts_in_one_script(engine, request):
    # The script of a predicate that reads the facts creates their table before its query.
    program = EDGES + "Q(y) :- E(x, y), x > 497;"
    script = _quorvel.compile(program, "Q", engine=engine)
    assert script.count("CREATE TABLE") == 1
    assert rows(program, "Q", engine, request) == [(499,), (500,), (501,)]


def test_few_facts_stay_in_the_statements_that_read_them():
    program = "".join(f"E({i}, {i + 1}); " for i in range(FACT_ROWS - 1)) + \
        "Q(y) :- E(x, y), x > 497;"
    assert "CREATE TABLE" not in _quorvel.compile(program, "Q")


# A recursive predicate given more facts than are copied into every step of its unfolding (64),
# mutually recursive with another: links 0 -> 1 -> ... -> 70, and the shortcuts past 66.
def shortcuts(links):
    # Links 0 -> 1 -> ... -> links, and the shortcuts past links - 4.
    return "".join(f"Sub({i}, {i + 1}) distinct; " for i in range(links)) + (
        "Sub(a, c) distinct :- Sub(a, b), Up(b, c); "
        f"Up(a, b) distinct :- Sub(a, b), a >= {links - 4};")


def shortcut_rows(links):
    sub = {(i, i + 1) for i in range(links)}
    while True:
        up = {(a, b) for a, b in sub if a >= links - 4}
        more = sub | {(a, c) for a, b in sub for b2, c in up if b == b2}
        if more == sub:
            return normal_rows(sorted(sub))
        sub = more


SHORTCUTS = shortcuts(70)


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("depth", ["", "@Recursive(Sub, -1);", "@Recursive(Sub, 30);"])
def test_facts_of_a_recursive_predicate_are_written_once(engine, depth, request):
    program = SHORTCUTS + depth
    assert rows(program, "Sub", engine, request) == shortcut_rows(70)
    written = "\n".join(statements(_quorvel.plan(program, "Sub", engine=engine)))
    assert written.count("33 AS col0") == 1


@pytest.mark.parametrize("engine", ENGINES)
def test_a_self_recursive_predicate_with_many_facts(engine, request):
    # Unfolded as a chain of copies of its one recursive rule, each reading the facts' one table.
    program = "".join(f"N({i}); " for i in range(100)) + "N(x + 100) :- N(x), x < 50;"
    assert _quorvel.compile(program, "N", engine=engine).count("33 AS col0") == 1
    assert rows(program, "N", engine, request) == normal_rows([(i,) for i in range(150)])


def two_rule_chain(n, annotation=""):
    # Each row passes one rule of each step: P(n-1) holds 1 and 200, once each.
    lines = ["T(1); T(200); T(100);", "P0(x) :- T(x);"]
    for i in range(1, n):
        lines += [f"P{i}(x) :- P{i - 1}(x), x < 100;", f"P{i}(x) :- P{i - 1}(x), x > 100;",
                  annotation.format(i=i)]
    return "\n".join(lines)


def negations(n):
    # P0 = {3}; each Pi holds what P(i-1) does not: {1, 2} and {3} by turns.
    lines = ["T(1); T(2); T(3);", "P0(x) :- T(x), x > 2;"]
    lines += [f"P{i}(x) :- T(x), ~P{i - 1}(x);" for i in range(1, n)]
    return "\n".join(lines)


# Tables read one by another deeper than rules may nest in one query: each is a WITH clause or a
# ground table read by name, so the depth of the chain is no limit. SQLite writes WITH tables
# into the queries that read them, where such chains would meet its own limits (a union read
# twice per step grows with 2^n, negations nest past its expression depth): there they are
# tables of their own. (program, predicate, rows, engines, the engines it is slow on)
DEEP_TABLES = [
    (two_rule_chain(201), "P200", [(1,), (200,)], ENGINES, ["duckdb"]),
    (two_rule_chain(201, "@NoInject(P{i});"), "P200", [(1,), (200,)], ENGINES, ["duckdb"]),
    (two_rule_chain(201, "@Ground(P{i});"), "P200", [(1,), (200,)], ENGINES, []),
    (negations(500), "P499", [(1,), (2,)], ENGINES, []),
]


@pytest.mark.parametrize("program, predicate, expected, engine", [
    pytest.param(program, predicate, expected, engine, marks=pytest.mark.slow_on(*slow))
    for program, predicate, expected, engines, slow in DEEP_TABLES for engine in engines])
def test_chains_of_tables_of_any_depth(program, predicate, expected, engine, request):
    assert rows(program, predicate, engine, request) == normal_rows(expected)


def wide_chain(n):
    # Each step reads the one before six times: six copies of it at each level of the chain.
    lines = ["T(1); T(2); T(3);", "P0(x) distinct :- T(x);"]
    lines += [f"P{i}(x) distinct :- P{i - 1}(x), P{i - 1}(a), P{i - 1}(b), P{i - 1}(c), "
              f"P{i - 1}(d), P{i - 1}(e), x + a + b + c + d + e > 5;" for i in range(1, n)]
    return "\n".join(lines)


@pytest.mark.parametrize("engine", ENGINES)
def test_a_chain_that_reads_each_step_six_times(engine, request):
    # Eight levels hold 6^8 copies of the first table where WITH tables are copied into their
    # reads: on SQLite the steps are tables of their own.
    program = wide_chain(9)
    if engine == "sqlite":
        assert sum("CREATE TABLE" in s for s in statements(_quorvel.plan(program, "P8",
                                                                          engine=engine))) >= 8
    assert rows(program, "P8", engine, request) == normal_rows([(1,), (2,), (3,)])


def test_rules_nested_in_one_query_past_the_cap_are_refused():
    # Subqueries (@NoWith, not inlined) nest inside one query: the cap still holds there.
    program = "T(1); P0(x) :- T(x);" + "".join(
        f"P{i}(x) :- P{i - 1}(x); @NoWith(P{i}); @NoInject(P{i});" for i in range(1, 260))
    with pytest.raises(ValueError) as error:
        _quorvel.compile(program, "P259")
    assert "more than 200 levels deep" in str(error.value)


def inlined_chain(n, step):
    # E holds 1 and 2; every step keeps both (a join on E, a condition or negation that holds).
    return ("E(a: 1); E(a: 2); Bad(a: -5); S0(a:) :- E(a:);" +
            "".join(f"S{i}(a:) :- S{i - 1}(a:), {step.format(i=i)};" for i in range(1, n + 1)))


def operator_chain(n):
    return ("E(a: 1); E(a: 2); S0(a:) :- E(a:);" +
            "".join(f"S{i}(a: x + 1) :- S{i - 1}(a: x);" for i in range(1, n + 1)))


# Chains whose rules inline into one SELECT past what an engine takes in one statement: SQLite's
# 64 tables in a join and expression trees 1,000 deep, SQLite's and DuckDB's parsers' nesting
# (an operator at every step), DuckDB's subqueries, and the joins DuckDB and PostgreSQL take
# minutes to order (a thousand tables). Each rule inlines its chain only as deep as fits, and
# reads the rest as a table.
PAST_THE_LIMITS = [
    (inlined_chain(70, "E(a:)"), "S70", [(1,), (2,)]),
    (inlined_chain(1100, "E(a:)"), "S1100", [(1,), (2,)]),
    (inlined_chain(2200, "E(a:)"), "S2200", [(1,), (2,)]),
    # Predicates that leave their column to the reader (a filter, not a table of its own), two
    # tables each: they are inlined whatever the width.
    ("T(1); T(2); U(1); U(2);" +
     "".join(f"N{i}(x) :- T(y), U(z), y == 1, z == 2, x >= y - {i}, x <= z + {i};"
             for i in range(20)) +
     "S(x) :- T(x), " + ", ".join(f"N{i}(x)" for i in range(20)) + ";", "S", [(1,), (2,)]),
    # Each step reads the one below twice: 4,096 tables inlined whole.
    ("E(a: 1); E(a: 2); S12(a:) :- E(a:);" +
     "".join(f"S{i}(a:) :- S{i + 1}(a:), S{i + 1}(a:);" for i in range(12)), "S0",
     [(1,), (2,)]),
    (inlined_chain(1100, "a > -{i}"), "S1100", [(1,), (2,)]),
    (inlined_chain(1100, "~Bad(a: a + {i})"), "S1100", [(1,), (2,)]),
    # Cut into pieces that each read the next: 400 inline level by level, 1,100 and 2,200 by
    # whole chains.
    *[(operator_chain(n), f"S{n}", [(n + 1,), (n + 2,)]) for n in (400, 1100, 2200)],
    # A list unnested at every step, the chain ending in a fact: each piece's table could leave
    # no table in its place, so whether the rest fits is learnt deeper down, not from it whole.
    ("S0(0);" + "".join(f"S{i}(x) :- S{i - 1}(y), x in [y + 1];" for i in range(1, 101)),
     "S100", [(100,)]),
    # Lists of literals kept as IN conditions: past the text one statement is given at 300 steps.
    ("S0(x) :- x in [" + ", ".join(str(value) for value in range(1, 61)) + "];" +
     "".join(f"S{i}(x) :- S{i - 1}(x), x in [" + ", ".join(str(value) for value in range(2, 61)) +
             "];" for i in range(1, 301)), "S300", [(value,) for value in range(2, 61)]),
]


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("program, predicate, expected", PAST_THE_LIMITS)
def test_inlining_stops_before_the_engines_limits(program, predicate, expected, engine, request):
    assert rows(program, predicate, engine, request) == normal_rows(expected)


def step_chain(n, step):
    return ("E(a: 1); E(a: 2); S0(a:) :- E(a:);" +
            "".join(f"S{i}(a: {step(i)}) :- S{i - 1}(a: x);" for i in range(1, n + 1)))


# Chains whose operand waits to the right of its operator, or after a comma: SQLite's parser holds
# more for each such level than for one nested to the left, and cuts them at fewer levels.
NESTED_TO_THE_RIGHT = [
    # 1 + (1 + (... + x)): each step's text is written around the step below it.
    (lambda i: "1 + (2 * x - x)", lambda n, a: a + n),
    (lambda i: "1 + x", lambda n, a: a + n),
    (lambda i: "Abs(x)", lambda n, a: a),
    (lambda i: "Coalesce(null, x)", lambda n, a: a),
    # Forms the translator writes itself, weighed as written rather than as the tables' ROUND(x).
    pytest.param(lambda i: "Round(x, 2)", lambda n, a: a,
                 marks=pytest.mark.slow_on("duckdb", n=400)),
    (lambda i: "If(x > 0, x, 0)", lambda n, a: a),
    # Right, left and a call in turn.
    (lambda i: ("1 + x", "x * 1", "Abs(x)")[i % 3], lambda n, a: a + n // 3),
]


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("step, value", NESTED_TO_THE_RIGHT)
@pytest.mark.parametrize("n", [60, 400])
def test_operator_chains_nested_to_the_right_keep_their_rows(step, value, n, engine, request):
    assert rows(step_chain(n, step), f"S{n}", engine, request) == normal_rows(
        [(value(n, 1),), (value(n, 2),)])


@pytest.mark.parametrize("step, fits", [(lambda i: "1 + x", 21), (lambda i: "Abs(x)", 28),
                                        (lambda i: "Coalesce(null, x)", 16),
                                        (lambda i: "x + 1", 40)])
def test_sqlite_cuts_a_chain_just_past_what_its_parser_holds(step, fits, request):
    # At the limit the chain is one SELECT; a level more and it is cut in two, which SQLite
    # reads: the pieces fit even as WITH tables, which hold more below them.
    assert "MATERIALIZED" not in _quorvel.compile(step_chain(fits, step), f"S{fits}",
                                                  engine="sqlite")
    past = step_chain(fits + 1, step)
    assert "MATERIALIZED" in _quorvel.compile(past, f"S{fits + 1}", engine="sqlite")
    assert rows(past, f"S{fits + 1}", "sqlite", request) == rows(past, f"S{fits + 1}", "duckdb",
                                                                   request)


@pytest.mark.parametrize("engine, fits, past", [("sqlite", 60, 70), ("duckdb", 31, 40),
                                                ("psql", 31, 40)])
def test_only_chains_past_the_limits_are_cut(engine, fits, past):
    # 60 joined tables are within SQLite's 64, 32 within what DuckDB and PostgreSQL order quickly:
    # one SELECT, as before. Past them a kept table is read, MATERIALIZED, so that the engine
    # does not join its tables into the reader's again.
    fitting = _quorvel.compile(inlined_chain(fits, "E(a:)"), f"S{fits}", engine=engine)
    # The one WITH table is E's.
    assert "MATERIALIZED" not in fitting and fitting.count(" AS (") == 1
    assert "MATERIALIZED" in _quorvel.compile(inlined_chain(past, "E(a:)"), f"S{past}",
                                              engine=engine)


def test_a_chain_too_wide_to_inline_whole_is_cut_on_sqlite(request):
    # Inlined whole, 1,100 joined steps are more tables than a rule may hold; SQLite's 64 cut the
    # chain first, and it is never inlined whole.
    assert rows(inlined_chain(1100, "E(a:)"), "S1100", "sqlite", request) == [(1,), (2,)]


def test_a_chain_within_the_limits_is_written_as_where_there_are_none():
    # 100 levels of conditions, read twice: deeper than a rule is first inlined where the engine
    # has limits, within those limits. The query is the one PostgreSQL gets, names and all.
    program = ("E(a: 1); E(a: 2); T0(a:) :- E(a:);" +
               "".join(f"T{i}(a: x) :- T{i - 1}(a: x), x > -{i};" for i in range(1, 101)) +
               "Q(a:) :- T100(a:), T100(a:);")
    queries = {}
    for engine in ENGINES:
        script = _quorvel.compile(program, "Q", engine=engine)
        queries[engine] = script[script.rindex("SELECT"):]
    assert queries["sqlite"] == queries["duckdb"] == queries["psql"]


CHAIN_BASE = 200


def chain_step(i, kind):
    # Most steps keep every row; one in sixteen drops a number; one in sixteen reads the step
    # seven before it again: a negation, a join, a combine or an aggregated predicate over it.
    k = i // 16
    if i % 16 == 4:
        return f"P{i}(x) :- P{i - 1}(x), x != {k * 37 % CHAIN_BASE};"
    if i % 16 != 0:
        return f"P{i}(x) :- P{i - 1}(x), x > -{i};"
    if kind == "negation":
        return f"P{i}(x) :- P{i - 1}(x), ~P{i - 7}(x + {50 if k % 2 else -50});"
    if kind == "join":
        return f"P{i}(x) :- P{i - 1}(x), P{i - 7}(x);"
    bound, aggregation = ("x < m", "Max") if k % 2 else ("x > m", "Min")
    if kind == "combine":
        return f"P{i}(x) :- P{i - 1}(x), m == (combine {aggregation}= y :- P{i - 7}(y)), {bound};"
    return (f"M{i}(m? {aggregation}= y) distinct :- P{i - 7}(y);"
            f"P{i}(x) :- P{i - 1}(x), M{i}(m:), {bound};")


def chain(n, kind):
    return "".join(f"Base({x});" for x in range(CHAIN_BASE)) + "P0(x) :- Base(x);\n" + "\n".join(
        chain_step(i, kind) for i in range(1, n))


def chain_rows(n, kind):
    steps = [set(range(CHAIN_BASE))]
    for i in range(1, n):
        before, back, k = steps[i - 1], steps[max(i - 7, 0)], i // 16
        if i % 16 == 4:
            rows = before - {k * 37 % CHAIN_BASE}
        elif i % 16 != 0:
            rows = before
        elif kind == "negation":
            rows = {x for x in before if x + (50 if k % 2 else -50) not in back}
        elif kind == "join":
            rows = before & back
        elif not back:
            rows = set()
        else:
            rows = {x for x in before if (x < max(back) if k % 2 else x > min(back))}
        steps.append(rows)
    return normal_rows([(x,) for x in steps[-1]])


CHAIN_KINDS = ["negation", "join", "combine", "aggregation"]


# A step read again further down the chain (by the next step and by a later one) is written once,
# as a table the later steps read by name, rather than inlined again at every later read: the SQL
# grows with the chain, not with its square. On SQLite, which copies WITH tables into the queries
# that read them, the long chains of such tables are tables of their own.
@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("kind", CHAIN_KINDS)
@pytest.mark.parametrize("n", [200, 1100])
def test_chains_that_read_a_step_again_further_down(n, kind, engine, request):
    assert rows(chain(n, kind), f"P{n - 1}", engine, request) == chain_rows(n, kind)


SQLGLOT_DIALECTS = {"bigquery": "bigquery", "trino": "trino", "presto": "presto",
                    "databricks": "databricks"}


# One case an engine, which pytest -n spreads over its workers.
@pytest.mark.parametrize("engine", ENGINES + sorted(SQLGLOT_DIALECTS))
@pytest.mark.parametrize("kind", CHAIN_KINDS)
def test_a_step_read_again_is_written_as_often_however_long_the_chain(kind, engine):
    # The condition of the third step is written into the first shared table and read by name
    # after; the engines not run here get SQL that parses.
    counts = []
    for n in (200, 1100):
        written = list(statements(_quorvel.plan(chain(n, kind), f"P{n - 1}", engine=engine)))
        counts.append(sum(statement.count("> -3)") for statement in written))
        for statement in written if engine in SQLGLOT_DIALECTS and n == 1100 else []:
            if not statement.startswith("--"):
                sqlglot.parse(statement, read=SQLGLOT_DIALECTS[engine])
    assert counts[0] == counts[1], engine


@pytest.mark.parametrize("steps, written", [(99, 2), (100, 1)])
def test_only_a_large_rule_read_twice_gets_a_table_of_its_own(steps, written):
    # Q reads P{steps}, whose rule inlines {steps + 1} conjuncts: up to 100 it is inlined at both
    # reads, as small programs always were; past that it is one table read twice.
    program = "T(1); T(2); P0(x) :- T(x);" + "".join(
        f"P{i}(x) :- P{i - 1}(x), x > -{i};" for i in range(1, steps + 1)) + (
        f"Q(x) :- P{steps}(x), P{steps}(y), x <= y;")
    assert _quorvel.compile(program, "Q").count("> -1)") == written


def wide_join(n):
    # One rule joining n atoms of a table of two rows on one variable: its rows are the two.
    return "T(a: 1); T(a: 2); Q(a: x) :- " + ", ".join("T(a: x)" for _ in range(n)) + ";"


def many_conditions(n):
    return "T(a: 1); T(a: 2); Q(a:) :- T(a:), " + ", ".join(f"a > -{i}" for i in range(n)) + ";"


# Rules past an engine's limits as written, with nothing inlined: SQLite refuses any query that
# joins 65 tables, or that moves more than 998 conditions into the query of a table (an AND tree
# deeper than 1,000); the rule is refused in those terms. Each row: (program, the engine's own
# refusal of the query, ours).
REFUSED_AS_WRITTEN = [
    (wide_join(65), "at most 64 tables in a join",
     "SQLite joins at most 64 tables in one query; this rule joins 65."),
    (many_conditions(999), "Expression tree is too large",
     "SQLite moves the conditions of a rule into the query of a table they read, joined by AND "
     "into one expression tree, and refuses a tree more than 1000 levels deep: at most 998 "
     "conditions fit, and this rule has 999. Split them between predicates of their own."),
]


@pytest.mark.parametrize("program, engine_error, refusal", REFUSED_AS_WRITTEN)
def test_a_rule_past_the_engines_limits_as_written_is_refused(program, engine_error, refusal,
                                                              request):
    with pytest.raises(ValueError) as error:
        _quorvel.compile(program, "Q", engine="sqlite")
    assert str(error.value).endswith("\n" + refusal)
    # The query the rule is, as PostgreSQL is given it, is one SQLite itself refuses.
    script = _quorvel.compile(program, "Q", engine="psql")
    query = script[script.index("\nWITH ") + 1:]
    with pytest.raises(sqlite3.OperationalError, match=engine_error):
        run_sqlite(query)
    # The engines without such limits take the rule as it is.
    for engine in ["duckdb", "psql"]:
        assert rows(program, "Q", engine, request) == [(1,), (2,)]


# 64 tables, the last read through a chain of 100 rules that ends in a fact: inlined whole, the
# chain adds no table.
FACT_CHAIN_JOIN = ("T(a: 1); T(a: 2); U0(a: 1);" +
                   "".join(f"U{i}(a:) :- U{i - 1}(a:);" for i in range(1, 101)) +
                   "Q(a: x) :- " + ", ".join("T(a: x)" for _ in range(64)) + ", U100(a: x);")


@pytest.mark.parametrize("program, expected", [
    (wide_join(64), [(1,), (2,)]),
    (many_conditions(900), [(1,), (2,)]),
    (many_conditions(998), [(1,), (2,)]),
    (FACT_CHAIN_JOIN, [(1,)]),
])
def test_a_rule_just_within_sqlites_limits_runs_there(program, expected, request):
    assert rows(program, "Q", "sqlite", request) == expected


# Facts of every plain kind in a table of their own: texts the engines quote or escape, numbers
# of every written form, truth values and null. A text holding "select" keeps the table a union
# of rows.
TEXTS = ["it's", "back\\slash", 'say "hi" twice', "ünï €𝄞", "line\nbreak", "", "a, (b"]
NUMBERS = [("-7", -7), ("0.125", 0.125), ("-2.5e2", -250.0), ("1e3", 1000.0)]


def literal_facts(extra_text, positional, plain_texts):
    texts = TEXTS + ([extra_text] if extra_text else [])
    if plain_texts:
        # Facts whose texts hold no quote or line break are kept as rows, not trees, whichever
        # quotes they are written in.
        texts = [text for text in texts if '"' not in text and "\n" not in text]
    facts, expected = [], []
    for i in range(FACT_ROWS):
        text = texts[i % len(texts)]
        written, number = NUMBERS[i % len(NUMBERS)]
        quoted = f'"""{text}"""' if '"' in text or "\n" in text else f'"{text}"'
        if plain_texts and i % 2 and "'" not in text and "\\" not in text:
            # Single quotes around a text without escapes keep it a row too.
            quoted = f"'{text}'"
        truth = ["null", "true", "false"][i % 3]
        facts.append(f"F({i}, {quoted}, {written}, {truth});" if positional else
                     f"F(i: {i}, t: {quoted}, n: {written}, b: {truth});")
        if i < len(texts) * len(NUMBERS):
            expected.append((text, number, [None, 1, 0][i % 3]))
    bound = len(texts) * len(NUMBERS)
    rule = (f"Q(t, n, b) :- F(i, t, n, b), i < {bound};" if positional else
            f"Q(t:, n:, b:) :- F(i:, t:, n:, b:), i < {bound};")
    return "\n".join(facts) + "\n" + rule, normal_rows(expected)


@pytest.mark.parametrize("engine", WITH_BIGQUERY)
@pytest.mark.parametrize("extra_text", ["", "select * from t"])
@pytest.mark.parametrize("positional, plain_texts", [(False, False), (False, True), (True, True)])
def test_fact_table_of_every_literal_kind(engine, extra_text, positional, plain_texts, request):
    program, expected = literal_facts(extra_text, positional, plain_texts)
    if engine == "bigquery" and extra_text:
        # The union of rows that stays is not what is checked here.
        got = bigquery_on_duckdb(_quorvel.plan(program, "Q", engine=engine))
    else:
        got = rows(program, "Q", engine, request)
    # SQLite gives truth values as 1 and 0.
    got = [(t, n, None if b is None else int(b)) for t, n, b in got]
    assert normal_rows(got) == expected


@pytest.mark.parametrize("engine", WITH_BIGQUERY)
def test_ordered_and_limited_facts(engine, request):
    program = "".join(f'F({i - 250}, "t{i}"); ' for i in range(FACT_ROWS)) + (
        '@OrderBy(F, "col0 desc"); @Limit(F, 3);')
    assert rows(program, "F", engine, request) == [(248, "t498"), (249, "t499"), (250, "t500")]


# Lists of whole numbers and fractions (one type of list), of texts, empty lists and null. SQLite
# holds lists as JSON text.
@pytest.mark.parametrize("engine", ["duckdb", "psql", "bigquery"])
def test_facts_of_lists(engine, request):
    numbers = [lambda i: [i, 1], lambda i: [2.5], lambda i: [], lambda i: None]
    texts = [["a, b", "c"], [], None, ["it's"]]

    def written(value):
        return "null" if value is None else json.dumps(value)

    program = "".join(f"L({i}, {written(numbers[i % 4](i))}, {written(texts[i % 4])}); "
                      for i in range(FACT_ROWS))
    expected = [(i, numbers[i % 4](i), texts[i % 4]) for i in range(FACT_ROWS)]
    assert rows(program, "L", engine, request) == normal_rows(expected)


# Rows of every mix of whole numbers, fractions, exponents and null in four columns: more kinds of
# rows than are kept as trees beside the rows, so the predicate is trees again; with three
# columns, as many kinds as are kept.
NUMBER_FORMS = [("1", 1), ("2.5", 2.5), ("1e3", 1000.0), ("null", None)]


@pytest.mark.parametrize("engine", WITH_BIGQUERY)
@pytest.mark.parametrize("columns", [3, 4])
def test_facts_of_many_kinds_of_rows(engine, columns, request):
    mixes = list(itertools.product(NUMBER_FORMS, repeat=columns))
    copies = FACT_ROWS // len(mixes) + 1
    facts = [f"F({i}, {', '.join(written for written, _ in mix)});"
             for i, mix in enumerate(mixes * copies)]
    variables = ", ".join(f"x{c}" for c in range(columns))
    program = "\n".join(facts) + f"\nQ(i, {variables}) :- F(i, {variables});"
    expected = [(i, *(value for _, value in mix)) for i, mix in enumerate(mixes * copies)]
    assert rows(program, "Q", engine, request) == normal_rows(expected)


def nested_record(depth, leaf):
    return "{a: " * depth + leaf + "}" * depth


def nested_record_facts(depth):
    return "".join(f'R(r: {nested_record(depth, f"{{v: {i}, w: [{i}, 1]}}")});\n'
                   for i in range(3))


# Record literals nested deeper than the parser cuts level by level, read back to their innermost
# fields: each level's type is named (PostgreSQL declares every one) and each literal is typed
# once.
@pytest.mark.parametrize("engine", ["duckdb", "psql"])
def test_deeply_nested_record_facts(engine, request):
    depth = 40
    path = "r" + ".a" * depth
    program = nested_record_facts(depth) + \
        f"Q(v, w) :- R(r:), v == {path}.v, w == Size({path}.w) + {path}.v;"
    assert rows(program, "Q", engine, request) == normal_rows([(i, 2 + i) for i in range(3)])


def test_deeply_nested_record_facts_on_sqlite(request):
    # SQLite's own parser takes records some 16 levels deep at most; they are written as JSON text.
    depth = 14
    expected = [{"v": i, "w": [i, 1]} for i in range(3)]
    for _ in range(depth):
        expected = [{"a": value} for value in expected]
    found = [json.loads(text)
             for (text,) in rows(nested_record_facts(depth), "R", "sqlite", request)]
    assert sorted(found, key=json.dumps) == sorted(expected, key=json.dumps)


# Many plain facts wait aside while recursion is unfolded and functors are applied, and come back
# to their places, between rules, after; facts that an annotation names stay in place, so a
# functor can still copy them (ECopy) or read them for an argument (E2).
FACTS_BETWEEN_RULES = " ".join(
    [f"E({i}, {i + 1});" for i in range(100)] +
    ["R(x) distinct :- E(0, x);", "R(y) distinct :- R(x), E(x, y), y < 20;"] +
    [f"E({i}, {i + 1});" for i in range(100, 300)] +
    ["@Recursive(R, -1);", "S(x) :- R(x), ~E(x, 5);", "T(x) += y :- E(x, y), x < 3;"] +
    [f"E({i}, {i + 1});" for i in range(300, FACT_ROWS)] +
    [f"E2({i}, {i + 2});" for i in range(FACT_ROWS)] +
    ["Edge(x, y) :- E(x, y);", "Step(y) :- Edge(x, y), x > 497;",
     "@Make(StepTwo, Step, {Edge: E2});"])
# The table that E becomes anyway.
E_IN_PLACE = FACTS_BETWEEN_RULES + " @Ground(E);"
FACTS_ASIDE = [
    ("R", [(i,) for i in range(1, 20)]),
    ("S", [(i,) for i in range(1, 20) if i != 4]),
    ("T", [(0, 1), (1, 2), (2, 3)]),
    ("Step", [(499,), (500,), (501,)]),
    ("StepTwo", [(500,), (501,), (502,)]),
]


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("predicate, expected", FACTS_ASIDE)
def test_facts_aside_while_rules_are_rewritten(predicate, expected, engine, request):
    assert rows(FACTS_BETWEEN_RULES, predicate, engine, request) == normal_rows(expected)
    # With E named by an annotation its facts stay in place: the plan is the same.
    assert _quorvel.plan(FACTS_BETWEEN_RULES, predicate, engine=engine) == _quorvel.plan(
        E_IN_PLACE, predicate, engine=engine)


@pytest.mark.parametrize("engine", ENGINES)
def test_a_functor_copies_many_facts(engine, request):
    expected = normal_rows([(i, i + 1) for i in range(FACT_ROWS)])
    program = FACTS_BETWEEN_RULES + " @Make(ECopy, E, {});"
    assert rows(program, "ECopy", engine, request) == expected


# The facts of a recursive predicate become a base predicate of their own as it is unfolded;
# more than 500 of them wait aside while functors are applied: links 0 -> 1 -> ... -> 501, and
# the shortcuts past 497.
MANY_SHORTCUTS = shortcuts(FACT_ROWS)


@pytest.mark.parametrize("engine", WITH_BIGQUERY)
@pytest.mark.parametrize("depth", ["", "@Recursive(Sub, -1);"])
def test_many_facts_of_a_recursive_predicate(engine, depth, request):
    assert rows(MANY_SHORTCUTS + depth, "Sub", engine, request) == shortcut_rows(FACT_ROWS)


def ring(n, based, extra=""):
    # Pi reads P(i-1) but for the value i; the members in `based` also read B's rows of their own.
    lines = [f"B({m}, {v});" for m in based for v in (m, m + 3, 100 + m)]
    lines += [f"P{i}(x) distinct :- P{(i - 1) % n}(x), x != {i};" for i in range(n)]
    lines += [f"P{m}(x) distinct :- B({m}, x);" for m in based]
    return "\n".join(lines + [extra, "@Recursive(P0, -1);"])


def ring_rows(n, based, member, own=None):
    rows = {i: set() for i in range(n)}
    for m in based:
        rows[m] |= {m, m + 3, 100 + m}
    for m, values in (own or {}).items():
        rows[m] |= values
    while True:
        more = {i: rows[i] | {x for x in rows[(i - 1) % n] if x != i} for i in range(n)}
        if more == rows:
            return normal_rows([(x,) for x in rows[member]])
        rows = more


def ontology(k, items):
    # Classes C0..C(k-1) and properties R0..R(k-1), two components iterated until nothing
    # changes, each member reading two or three others; Type and Prop give a few of each.
    lines = [f"Type(x: {j}, c: {j % k});" for j in range(items)]
    lines += [f"Prop(x: {j}, y: {(j * 5 + 1) % items}, p: {j % k});" for j in range(items)]
    for i in range(k):
        lines += [f"C{i}(x:) distinct :- Type(x:, c: {i});",
                  f"C{i}(x:) distinct :- C{(i + 1) % k}(x:), x > {i};",
                  f"C{i}(x:) distinct :- R{i}(x:, y:);",
                  f"R{i}(x:, y:) distinct :- Prop(x:, y:, p: {i});",
                  f"R{i}(x:, y:) distinct :- R{i}(x:, y: z), R{(i + 3) % k}(x: z, y:);",
                  f"C{i}(x:) distinct :- C{(i * 7 + 2) % k}(x:), R{(i + 5) % k}(x:, y: _);"]
    return "\n".join(lines + ["@Recursive(C0, -1);", "@Recursive(R0, -1);"])


def ontology_rows(k, items, predicate):
    c = {i: {j for j in range(items) if j % k == i} for i in range(k)}
    r = {i: {(j, (j * 5 + 1) % items) for j in range(items) if j % k == i} for i in range(k)}
    while True:
        more_r = {i: r[i] | {(x, y) for x, z in r[i] for z2, y in r[(i + 3) % k] if z == z2}
                  for i in range(k)}
        more_c = {i: c[i] | {x for x in c[(i + 1) % k] if x > i} | {x for x, _ in r[i]}
                  | (c[(i * 7 + 2) % k] & {x for x, _ in r[(i + 5) % k]}) for i in range(k)}
        if (more_c, more_r) == (c, r):
            break
        c, r = more_c, more_r
    if predicate.startswith("C"):
        return normal_rows([(x,) for x in c[int(predicate[1:])]])
    return normal_rows(r[int(predicate[1:])])


# Components iterated until nothing changes, small and past 16 members, where the loop starts
# after as many steps as the component has members, or once its empty start is past: members
# with rows of their own at every step, every fifth, or only through a predicate made by a
# functor application; and a ring of 220 members, once refused, whose steps agree at once.
ITERATED = [
    (ring(6, range(0, 6, 2)), "P3", ring_rows(6, range(0, 6, 2), 3)),
    (ring(20, range(20)), "P0", ring_rows(20, range(20), 0)),
    (ring(20, range(0, 20, 5)), "P7", ring_rows(20, range(0, 20, 5), 7)),
    (ring(20, [], "P4(x) distinct :- M(x); M := F(); F(x) :- B(4, x); B(4, 9);"), "P7",
     ring_rows(20, [], 7, {4: {9}})),
    ("B(1); B(2);" + "".join(f"P{i}(x) distinct :- B(x); P{i}(x) distinct :- P{(i - 1) % 220}(x);"
                             for i in range(220)) + "@Recursive(P0, -1);", "P0", [(1,), (2,)]),
    # Loops of more tables than one sum adds up: their changed query counts through a union.
    ("B(1); B(2);" + "".join(f"P{i}(x) distinct :- B(x); P{i}(x) distinct :- P{(i - 1) % 40}(x);"
                             for i in range(40)) + "@Recursive(P0, 100);", "P3", [(1,), (2,)]),
    (ontology(4, 12), "C0", ontology_rows(4, 12, "C0")),
    (ontology(20, 60), "C3", ontology_rows(20, 60, "C3")),
    (ontology(20, 60), "R1", ontology_rows(20, 60, "R1")),
]


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("program, predicate, expected", ITERATED)
def test_iterated_components_of_many_members(program, predicate, expected, engine, request):
    assert rows(program, predicate, engine, request) == expected


# Facts given to a member of a recursive component that rules also derive: the parser gathers
# them with the member's other rules, so that they once became one-row SELECTs in the union of
# those rules, copied into every step. `given` states the same facts in a predicate of their own.
def memberships(n, given=False):
    facts = [f'MemberOf("a{i}", "b{i % 7}")' for i in range(n)]
    lines = ([fact.replace("MemberOf", "Given") + ";" for fact in facts] +
             ["MemberOf(x, y) distinct :- Given(x, y);"] if given else
             [fact + " distinct;" for fact in facts])
    return "\n".join(lines + [
        'HeadOf("h", "v");', 'WorksFor("w", "v") distinct;',
        "WorksFor(x, y) distinct :- HeadOf(x, y);",
        "MemberOf(x, y) distinct :- Member(y, x);", "Member(x, y) distinct :- MemberOf(y, x);",
        "MemberOf(x, y) distinct :- WorksFor(x, y);",
        "@Recursive(Member, -1);", "@Recursive(MemberOf, -1);"])


def membership_rows(n):
    member_of = {(f"a{i}", f"b{i % 7}") for i in range(n)} | {("w", "v"), ("h", "v")}
    return normal_rows(sorted((y, x) for x, y in member_of))


@pytest.mark.parametrize("engine", WITH_BIGQUERY)
@pytest.mark.parametrize("given", [False, True])
def test_facts_of_a_recursive_predicate_with_rules(engine, given, request):
    program = memberships(FACT_ROWS + 99, given)
    assert rows(program, "Member", engine, request) == membership_rows(FACT_ROWS + 99)


@pytest.mark.parametrize("engine", WITH_BIGQUERY)
@pytest.mark.parametrize("program, predicate", [
    (memberships(FACT_ROWS), "Member"),
    # Not recursive: a predicate of many facts and one rule.
    ("".join(f'P("a{i}"); ' for i in range(FACT_ROWS)) + 'P(x) :- Q(x); Q("q");', "P"),
])
def test_facts_beside_rules_are_one_constant_table(engine, program, predicate):
    written = list(statements(_quorvel.plan(program, predicate, engine=engine)))
    last = f'a{FACT_ROWS - 1}'
    holding = [statement for statement in written if f"'{last}'" in statement or f'"{last}"' in statement]
    assert len(holding) == 1, "the facts are written once in the plan"
    form = {"bigquery": "UNNEST([", "duckdb": "unnest(["}.get(engine, "VALUES")
    assert form in holding[0]
    assert "UNION ALL" not in holding[0]
    assert holding[0].count("SELECT") == 1


def test_the_predicate_facts_move_to_is_not_the_programs():
    program = "".join(f'P("a{i}"); ' for i in range(FACT_ROWS)) + 'P(x) :- Q(x); Q("q");'
    scripts = _quorvel.compile_all(program)
    assert sorted(scripts) == ["P", "Q"]
    assert f"'a{FACT_ROWS - 1}'" in scripts["P"]


# An ontology of a university: most facts given for predicates that rules derive too, four
# components iterated until nothing changes (one of two predicates, one whose rule reads it twice).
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
@Recursive(Member, -1); @Recursive(MemberOf, -1); @Recursive(SubOrganizationOf, -1);
@Recursive(Type, -1);
"""


def university():
    given = {"SubOrganizationOf": set(), "MemberOf": set(), "WorksFor": set(), "Type": set()}
    head_of = set()
    sub_class = {("Undergraduate", "Student"), ("Student", "Person"), ("Professor", "Faculty"),
                 ("Faculty", "Person"), ("Department", "Organization")}
    for d in range(12):
        department = f"d{d}"
        given["SubOrganizationOf"].add((department, "u"))
        given["Type"].add((department, "Department"))
        for g in range(3):
            given["SubOrganizationOf"].add((f"{department}.g{g}", department))
        head_of.add((f"{department}.f0", department))
        for f in range(1, 4):
            given["WorksFor"].add((f"{department}.f{f}", department))
            given["Type"].add((f"{department}.f{f}", "Professor"))
        for s in range(45):
            given["MemberOf"].add((f"{department}.s{s}", department if s % 5 else
                                   f"{department}.g{s % 3}"))
            given["Type"].add((f"{department}.s{s}", "Undergraduate"))
    lines = [f'HeadOf("{x}", "{y}");' for x, y in sorted(head_of)]
    lines += [f'SubClassOf("{x}", "{y}");' for x, y in sorted(sub_class)]
    lines += [f'{name}("{x}", "{y}") distinct;' for name, rows in given.items()
              for x, y in sorted(rows)]

    def closure(rows, step):
        while True:
            more = rows | step(rows)
            if more == rows:
                return rows
            rows = more

    sub_org = closure(given["SubOrganizationOf"],
                      lambda r: {(x, z) for x, y in r for y2, z in r if y == y2})
    member_of = closure(given["MemberOf"] | given["WorksFor"] | head_of,
                        lambda r: {(x, z) for x, y in r for y2, z in sub_org if y == y2})
    types = closure(given["Type"] | {(x, "Person") for x, _ in member_of} |
                    {(y, "Organization") for _, y in member_of},
                    lambda r: {(x, d) for x, c in r for c2, d in sub_class if c == c2})
    expected = {"Member": {(y, x) for x, y in member_of},
                "Person": {(x,) for x, c in types if c == "Person"},
                "SubOrganizationOf": sub_org}
    return "\n".join(lines) + UNIVERSITY_RULES, expected


UNIVERSITY, UNIVERSITY_ROWS = university()


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("predicate", sorted(UNIVERSITY_ROWS))
def test_an_ontology_with_facts_given_for_derived_predicates(engine, predicate, request):
    assert rows(UNIVERSITY, predicate, engine, request) == \
        normal_rows(sorted(UNIVERSITY_ROWS[predicate]))


# A recursive predicate given more facts than every step copies, after components whose rules
# read their members twice: splitting those rules for their deltas once moved the given facts'
# places, so that other rules were taken for them.
def shared_base_after_split():
    lines = [f'Type("p{i}", "Student") distinct;' for i in range(100)]
    lines += ['SubClassOf("Student", "Person");', 'M("p1", "o1") distinct;']
    lines += [f'S("o{i}", "o{i + 1}") distinct;' for i in range(10)]
    lines += ["M(x, z) distinct :- M(x, y), S(y, z);",
              "S(x, z) distinct :- S(x, y), S(y, z);",
              "Type(x, d) distinct :- Type(x, c), SubClassOf(c, d);",
              'Type(x, "Member") distinct :- M(x, y);',
              "@Recursive(M, -1); @Recursive(S, -1); @Recursive(Type, -1);"]
    types = {(f"p{i}", c) for i in range(100) for c in ("Student", "Person")}
    return "\n".join(lines), normal_rows(sorted(types | {("p1", "Member")}))


@pytest.mark.parametrize("engine", ENGINES)
def test_given_facts_after_components_split_for_deltas(engine, request):
    program, expected = shared_base_after_split()
    assert rows(program, "Type", engine, request) == expected
