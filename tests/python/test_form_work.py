"""Programs whose speed hung on a form, held to the work the engine does against a fixed
workload run in the same process, never to the clock: SQLite's virtual machine instructions
against hand SQL's, DuckDB's rows passed between operators against the rows of the tables read.
Both measures count what the engine does, so a loaded machine moves neither. bench/forms_bench.py
times the same programs at larger sizes.
"""

import json

import duckdb

import _quorvel
import sqlite_functions
from engines import run_plan


def existential_program(nodes):
    """A rule over eleven recursive predicates, each reached from node 0 along a chain of
    `nodes` nodes: the head reads one of them, two more are read through predicates that test
    for a row, one is negated and the other seven share no column with anything. Joined with the
    head's, they are a product of nodes**8 rows made distinct again."""
    text = "".join(f"Node({i});" for i in range(nodes))
    text += "".join(f"Edge({i}, {i + 1});" for i in range(nodes - 1))
    for name, arity in [("C", 3), ("D", 1), ("E", 1), ("F", 2), ("H", 1), ("I", 1), ("K", 1),
                        ("L", 1)]:
        columns = ", ".join(f"c{j}" for j in range(arity))
        same = "".join(f", c{j} == c0" for j in range(1, arity))
        kept = "".join(f", c{j}" for j in range(1, arity))
        text += (f"{name}({columns}) distinct :- Node(c0), c0 == 0{same};"
                 f"{name}({columns}) distinct :- {name}(p{kept}), Edge(p, c0);"
                 f"@Recursive({name}, -1);")
    # G reaches nothing: its first rule finds no node.
    text += ("G(h) distinct :- Node(h), h < 0; G(h) distinct :- G(p), Edge(p, h);"
             "@Recursive(G, -1);")
    text += f"A() distinct :- D({nodes - 1}); B() distinct :- E({nodes // 2});"
    text += ("Query(col0: x) distinct :- A(), B(), C(a, b, c), D(d), E(e), F(f, g), ~G(h), "
             "H(i), I(x), K(j), L(l);")
    return text


# The numbers 1 to 200 that are no product of two others: 1 and the primes.
NEGATED_PRODUCT = (
    "Gen(col0: x) distinct :- i in Range(200), x == i + 1;"
    "Prod(col0: x) distinct :- Gen(col0: x), Gen(col0: a), Gen(col0: b), b != x, a != x, "
    "x == a * b;"
    "Q(col0: x) :- Gen(col0: x), ~Prod(col0: x);")
# The same by hand: the product computed once.
HAND_NEGATED_PRODUCT = """
WITH RECURSIVE N(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM N WHERE i + 1 < 200),
Gen AS MATERIALIZED (SELECT DISTINCT i + 1 AS x FROM N),
Prod AS MATERIALIZED (SELECT DISTINCT g.x FROM Gen AS g, Gen AS a, Gen AS b
                      WHERE b.x != g.x AND a.x != g.x AND g.x = a.x * b.x)
SELECT x FROM Gen WHERE x NOT IN (SELECT x FROM Prod)"""


def sqlite_work(connection, run):
    """What `run` gives, and the thousands of instructions SQLite ran for it."""
    ticks = [0]

    def tick():
        ticks[0] += 1
        return 0

    connection.set_progress_handler(tick, 1000)
    try:
        return run(), ticks[0]
    finally:
        connection.set_progress_handler(None, 0)


def test_a_negated_product_is_computed_once_on_sqlite():
    # The negation's body joins three tables: probed for every row around, that join ran once
    # per number (some 170 times the hand SQL's work); computed once, it is looked up.
    plan = _quorvel.plan(NEGATED_PRODUCT, "Q", engine="sqlite")
    connection = sqlite_functions.connect()
    try:
        rows, work = sqlite_work(
            connection,
            lambda: run_plan(plan, connection.executescript,
                             lambda sql: connection.execute(sql).fetchall()))
        hand_rows, hand_work = sqlite_work(
            connection, lambda: connection.execute(HAND_NEGATED_PRODUCT).fetchall())
    finally:
        connection.close()
    assert sorted(rows) == sorted(hand_rows) and len(rows) == 47
    assert work <= 3 * hand_work, (work, hand_work)


def operator_rows(profile):
    """The rows every operator of a DuckDB profile passed on."""
    total = 0
    stack = list(profile["children"] if "children" in profile else profile["operator"])
    while stack:
        node = stack.pop()
        total += node.get("intermediate_rows", 0)
        stack.extend(node.get("children", []))
    return total


def test_tables_that_share_no_column_are_tested_once_on_duckdb(tmp_path):
    # Five nodes: were the seven tables joined, 5**8 rows, which the engine still runs quickly.
    nodes = 5
    plan = _quorvel.plan(existential_program(nodes), "Query", engine="duckdb")
    connection = duckdb.connect()
    try:
        for step in plan[:-1]:
            run_plan([step, {"sql": "SELECT 1"}], connection.execute,
                     lambda sql: connection.execute(sql).fetchall())
        read = sum(connection.execute(f"SELECT COUNT(*) FROM {table}").fetchone()[0]
                   for table in connection.execute(
                       "SELECT schema_name || '.' || table_name FROM duckdb_tables()").fetchall()
                   for table in table)
        profile = tmp_path / "profile.json"
        connection.execute("PRAGMA enable_profiling = 'json'")
        connection.execute(f"PRAGMA profiling_output = '{profile}'")
        rows = connection.execute(plan[-1]["sql"]).fetchall()
        connection.execute("PRAGMA disable_profiling")
    finally:
        connection.close()
    assert sorted(rows) == [(i,) for i in range(nodes)]
    # Each test reads no column of the row around: it is one truth value, and the query passes
    # on a few rows for each row of the tables, where the product passes on 5**8.
    assert operator_rows(json.loads(profile.read_text())) <= 10 * read
