"""Where a rule's join is written as a filter the engines plan better: a distinct predicate that
only filters a rule's rows, and whose body reads stored tables, as EXISTS over its body (a
semi-join), `x in [literals]` with `x` bound as an IN list, and the rules of one rule's
disjunction, when no row can meet two of its alternatives, as that rule with the alternatives as
a condition (on DuckDB and PostgreSQL; SQLite plans the union better). Each case runs on DuckDB, SQLite, PostgreSQL and Spark against rows written
down by hand, the cases where the join must stay (it multiplies rows, or reads a column) beside
those where it goes; the other engines' SQL is parsed by sqlglot. Inside such a test for rows, a
table of a stored predicate whose columns all equal those of a table the rule joins is read from
that table's row instead. A table the rule joins by no column, in a rule that keeps one of
each row, is a test for rows too, one truth value for the whole rule.
"""

import re

import pytest
import sqlglot

import _quorvel
from test_compile import SQLGLOT_DIALECTS, statements_of
from test_rows_on_engines import normal_rows, rows_on
from test_subquery_forms import rows_over_tables

TEXTS = 'T(a: 1, b: "x"); T(a: 2, b: "y"); T(a: 3, b: "z"); T(a: 4, b: null); '
NUMBERS = "N(v: 1); N(v: 2.5); N(v: 3); "
# Lines of orders, a stored table: order 1 is late twice, order 2 never, order 3 has no line.
ORDERS = ('L(k: 1, d: 1); L(k: 1, d: 2); L(k: 2, d: 0); @Ground(L); '
          'O(k: 1, p: "a"); O(k: 2, p: "b"); O(k: 3, p: "a"); '
          "Late(k:) distinct :- L(k:, d:), d > 0; "
          "Line(k:, d:) distinct :- L(k:, d:); "
          "Total(k:, t? += d) distinct :- L(k:, d:); ")

IN_LIST = re.compile(r" IN \(")
EXISTS = re.compile(r"EXISTS \(")

# The shape of a list of texts: a join alone on DuckDB, an IN list elsewhere.
TEXT_LIST = {"duckdb": None, "other": IN_LIST}


def shape_on(shape, engine):
    """The shape a case asks of `engine`'s SQL: one for every engine, or one by engine."""
    return shape.get(engine, shape["other"]) if isinstance(shape, dict) else shape


# (program, predicate, expected rows in any order, the shape DuckDB's SQL has or must not have)
CASES = [
    # x in [literals], x bound: an IN list, whose null matches nothing. Texts on DuckDB, where a
    # session's collation may make two of them one value, stay a join, which DuckDB's scan is
    # filtered by, with no IN list beside it.
    (TEXTS + 'Q(a:) :- T(a:, b:), b in ["x", "y"];', "Q", [(1,), (2,)], TEXT_LIST),
    (TEXTS + 'Q(a:, c:) :- T(a:, b:), b in ["x", "y"], c == b;', "Q", [(1, "x"), (2, "y")],
     TEXT_LIST),
    (NUMBERS + "Q(v:) :- N(v:), v in [1, 2.5, 7];", "Q", [(1,), (2.5,)], IN_LIST),
    # In a condition of its own, and negated: a null is in no list and out of none.
    (TEXTS + 'Q(a:) :- T(a:, b:), !(b in ["x", "y"]);', "Q", [(3,)], IN_LIST),
    (TEXTS + 'Q(a:) :- T(a:, b:), b in ["x", "y"] || a > 3;', "Q", [(1,), (2,), (4,)], IN_LIST),
    # A value twice in the list gives the row twice: the join stays.
    (TEXTS + 'Q(a:) :- T(a:, b:), b in ["x", "x"];', "Q", [(1,), (1,)], None),
    (NUMBERS + "Q(v:) :- N(v:), v in [1, 1.0];", "Q", [(1,), (1,)], None),
    ('Z(0); Z(1); Q(x) :- Z(x), x in [0, -0];', "Q", [(0,), (0,)], None),
    ('Z(0); Z(1); Q(x) :- Z(x), x in [0.0, -0.0, 1];', "Q", [(0,), (0,), (1,)], None),
    # An element bound by the list alone is each of its values.
    ('Q(x:) :- x in ["a", "b"];', "Q", [("a",), ("b",)], None),
    # A distinct predicate that only filters: a semi-join, each row of the rule once.
    (ORDERS + "Q(p:, n? += 1) distinct :- O(k:, p:), Late(k:);", "Q", [("a", 1)], EXISTS),
    (ORDERS + "Q(k:, p:) :- Late(k:), O(k:, p:);", "Q", [(1, "a")], EXISTS),
    # A bag given a value the engine may cast to the column's type (computed, or a literal)
    # meets the rows as the join does; where the engine has no cheap form for that (DuckDB's
    # ran 2-3x the join), the join stays.
    (ORDERS + "Q(p:) :- O(k:, p:), Late(k: k + 0);", "Q", [("a",)], None),
    (ORDERS + "Q(p:) :- O(k:, p:), Late(k: 1);", "Q", [("a",), ("b",), ("a",)], None),
    # A column equated twice, once by the semi-join, once with a fact's value: the other equation
    # stays, holding or not. The semi-join's body, a fact, reads no table: it is its condition.
    ('H(a: "d", b: "e"); C(a: "e"); A(a: "e"); B(a:) distinct :- A(a:); '
     "Q(a: x) :- H(a: x, b: y), C(a: y), B(a: y);", "Q", [("d",)], None),
    ('H(a: "d", b: "e"); C(a: "f"); A(a: "e"); B(a:) distinct :- A(a:); '
     "Q(a: x) :- H(a: x, b: y), C(a: y), B(a: y);", "Q", [], None),
    # Its aggregated column not read: the groups are the keys.
    (ORDERS + "Q(p:) :- O(k:, p:), Total(k:);", "Q", [("a",), ("b",)], EXISTS),
    # A grouped column left free matches a row once per value: a join, unless the rule keeps one
    # of each row and aggregates nothing.
    (ORDERS + "Q(p:) :- O(k:, p:), Line(k:);", "Q", [("a",), ("a",), ("b",)], None),
    (ORDERS + "Q(p:) distinct :- O(k:, p:), Line(k:);", "Q", [("a",), ("b",)], EXISTS),
    (ORDERS + "Q(p:, n? += 1) distinct :- O(k:, p:), Line(k:);", "Q", [("a", 2), ("b", 1)],
     None),
    # A column read by the head or another condition: a join.
    (ORDERS + "Q(p:, t:) :- O(k:, p:), Total(k:, t:);", "Q", [("a", 3), ("b", 0)], None),
    (ORDERS + "Q(p:) :- O(k:, p:), Line(k:, d:), d > 1;", "Q", [("a",)], None),
    # Bound by the element of a list it unnests, which not every engine lets a subquery read.
    (ORDERS + "Q(p:) :- O(k:, p:), j in [1, 1], Late(k: j);", "Q", [("a",)] * 4 + [("b",)] * 2,
     None),
    # A body reading a table the engine derives (a WITH table) could be computed again for
    # every row probed: a join.
    (ORDERS + "Late2(k:) distinct :- Line(k:, d:), d > 0; Q(p:) :- O(k:, p:), Late2(k:);", "Q",
     [("a",)], None),
    # A predicate of bags multiplies the rows it matches: a join.
    (ORDERS + "Lines(k:) :- L(k:); @NoInject(Lines); Q(p:) :- O(k:, p:), Lines(k:);", "Q",
     [("a",), ("a",), ("b",)], None),
]


# A bag's semi-join on DuckDB holds a test of the types of both sides, `typeof(a) IN (...)`,
# which is no IN list of the rule's.
TYPE_TESTS = re.compile(r"typeof\([^()]*\) IN \(")


def query_of(plan):
    return TYPE_TESTS.sub("", plan[-1]["sql"])


@pytest.mark.parametrize("program, predicate, expected, shape", CASES)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql", "databricks"])
def test_filters_give_the_rows_of_joins(engine, program, predicate, expected, shape, request):
    plan = _quorvel.plan(program, predicate, engine=engine)
    assert normal_rows(rows_on(engine, plan, request)) == normal_rows(expected)
    if engine == "duckdb":
        expected_shape = shape_on(shape, engine)
        for written in (IN_LIST, EXISTS):
            assert bool(written.search(query_of(plan))) == (written is expected_shape), \
                query_of(plan)


@pytest.mark.parametrize("program, predicate, expected, shape", CASES)
@pytest.mark.parametrize("engine", sorted(SQLGLOT_DIALECTS))
def test_other_engines_write_them_as_sql(engine, program, predicate, expected, shape):
    _, statements = statements_of(_quorvel.plan(program, predicate, engine=engine))
    for statement in statements:
        sqlglot.parse(statement, read=SQLGLOT_DIALECTS[engine])
    if shape_on(shape, engine) is not None:
        assert shape_on(shape, engine).search(statements[-1])


# (program, predicate, expected rows in any order, whether SQLite's query joins a list it unnests)
# SQLite joins an unnested list by reading the rule's tables once per element: where the rule
# reads the element elsewhere (an output column), x in [literals] is still an IN list there, the
# element read as the literal x equals.
ELEMENT_CASES = [
    (TEXTS + 'Q(a:, e:) :- T(a:, b:), e in ["x", "y", "w"], e == b;', "Q",
     [(1, "x"), (2, "y")], False),
    (TEXTS + 'Q(e:, n? += 1) distinct :- T(b:), e in ["z", "x"], e == b;', "Q",
     [("x", 1), ("z", 1)], False),
    (TEXTS + 'Q(a:, s:) :- T(a:, b:), e in ["x", "y"], e == b, s == e ++ "!";', "Q",
     [(1, "x!"), (2, "y!")], False),
    (TEXTS + 'Q(a:, e:) :- T(a:, b:), e in ["Y"], e == Upper(b);', "Q", [(2, "Y")], False),
    (NUMBERS + "Q(v:, e:) :- N(v:), e in [7, 2.5, 1], e == v;", "Q", [(1, 1), (2.5, 2.5)],
     False),
    # A value twice in the list gives the row twice: the join stays.
    (TEXTS + 'Q(a:, e:) :- T(a:, b:), e in ["x", "x"], e == b;', "Q", [(1, "x"), (1, "x")],
     True),
]


@pytest.mark.parametrize("program, predicate, expected, joins", ELEMENT_CASES)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_an_element_read_elsewhere_gives_the_rows_of_the_join(engine, program, predicate,
                                                              expected, joins, request):
    plan = _quorvel.plan(program, predicate, engine=engine)
    assert normal_rows(rows_on(engine, plan, request)) == normal_rows(expected)
    if engine == "sqlite":
        assert bool(UNNESTED.search(query_of(plan))) == joins, query_of(plan)


# A list joined as a table; SQLite's membership test `x IN (SELECT value FROM JSON_EACH(…))`
# reads a list without joining it.
UNNESTED = re.compile(r"unnest\(|(?<!SELECT value FROM )JSON_EACH", re.IGNORECASE)


def in_chain(steps):
    """S0 the numbers 1 to 9, each further step those of the step before in 2 to 9: 2 to 9."""
    rules = ["S0(x) :- x in [1, 2, 3, 4, 5, 6, 7, 8, 9];"]
    rules += [f"S{i}(x) :- S{i - 1}(x), x in [2, 3, 4, 5, 6, 7, 8, 9];" for i in range(1, steps)]
    return " ".join(rules) + f" Q(x) :- S{steps - 1}(x), x in [2, 3, 4, 5, 6, 7, 8, 9];"



# (program, expected rows in any order, how many lists the query unnests on DuckDB and
# PostgreSQL, and on SQLite, which reads an output element as the literal its value equals)
# Rules inlined into one another equate each step's element with the next: a list of distinct
# literals is then a condition on the element bound before it, however many steps the chain has.
CHAIN_CASES = [
    ("S0(x) :- x in [1, 2, 3]; S1(x) :- S0(x), x in [2, 3, 4]; Q(x) :- S1(x), x in [4, 3];",
     [(3,)], (1, 1)),
    (in_chain(6), [(x,) for x in range(2, 10)], (1, 1)),
    # DuckDB keeps both lists joined: a session's default collation may make two of the
    # program's texts equal there.
    (TEXTS + 'S1(b:) :- T(b:), b in ["x", "y"]; Q(b:) :- S1(b:), b in ["z", "y"];', [("y",)],
     {"duckdb": 2, "psql": 1, "sqlite": 0}),
    ("S0(x) :- x in [1, 2]; Q(x) :- S0(x), x in [1.0, 3];", [(1,)], (1, 1)),
    ("S0(x) :- x in [1, 2, 3]; S1(x) :- S0(x), x in [2, 3]; "
     "Q(y) distinct :- S1(x), x in [3, 4], y == x * 10;", [(30,)], (1, 1)),
    # A value twice in a list gives its rows twice: that list stays joined.
    ("S0(x) :- x in [1, 2]; S1(x) :- S0(x), x in [2, 2, 1]; Q(x) :- S1(x), x in [2, 3];",
     [(2,), (2,)], (2, 1)),
]


@pytest.mark.parametrize("program, expected, lists", CHAIN_CASES)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_a_chain_of_lists_unnests_one(engine, program, expected, lists, request):
    plan = _quorvel.plan(program, "Q", engine=engine)
    assert normal_rows(rows_on(engine, plan, request)) == normal_rows(expected)
    unnested = (lists[engine] if isinstance(lists, dict) else
                lists[1] if engine == "sqlite" else lists[0])
    assert len(UNNESTED.findall(query_of(plan))) == unnested, query_of(plan)
    # A choice among a list's literals made again inside another grows with every step.
    assert "WHEN (CASE" not in query_of(plan), query_of(plan)


# Lines, stored: key 1 twice, a null key, key 3 only with d 0. Orders: a null key among them.
# Big: the keys of lines with d > 0, 1 and null; None: no key at all; Over: a line's own columns
# compared, no literal.
MEMBERS = ("L(k: 1, d: 1); L(k: 1, d: 2); L(k: null, d: 5); L(k: 3, d: 0); @Ground(L); "
           'O(k: 1, p: "a"); O(k: 2, p: "b"); O(k: null, p: "c"); O(k: 3, p: "d"); '
           "Big(k:) distinct :- L(k:, d:), d > 0; "
           "None(k:) distinct :- L(k:, d:), d > 9; "
           "Over(k:) distinct :- L(k:, d:), d > k; ")
NOT_IN = re.compile(r"NOT IN \(SELECT")
KEY_IN = re.compile(r"(?<!NOT) IN \(SELECT")
CORRELATED = re.compile(r"EXISTS \(|IS NULL\)")

# (program, expected rows of Q, the form of SQLite's test) SQLite tests a row against a body
# correlated with it by one equation alone, whose values are likely few (a body filtering by a
# literal; for a negation also one table read whole), as `key IN (...)`, `NOT IN` for a negation:
# the list computed once, where a correlated test probes the body per row with no index of its own;
# but not under a caller a condition of its own filters to values it names, whose few rows are
# probed for less.
MEMBER_CASES = [
    # A null key is in no list; a null among the values matches nothing.
    (MEMBERS + "Q(p:) :- O(k:, p:), Big(k:);", [("a",)], KEY_IN),
    (MEMBERS + "Q(p:) :- O(k:, p:), None(k:);", [], KEY_IN),
    (MEMBERS + "Q(p:) :- O(k:, p:), Big(k: k - 1);", [("b",)], KEY_IN),
    # Out of a list that holds a null, as out of one that holds nothing: the null key too.
    (MEMBERS + "Q(p:) :- O(k:, p:), ~Big(k:);", [("b",), ("c",), ("d",)], NOT_IN),
    (MEMBERS + "Q(p:) :- O(k:, p:), ~None(k:);", [("a",), ("b",), ("c",), ("d",)], NOT_IN),
    (MEMBERS + "Q(p:) :- O(k:, p:), ~Big(k: k - 1);", [("a",), ("c",), ("d",)], NOT_IN),
    (MEMBERS + "Q(p:) :- O(k:, p:), ~(L(k:, d:), d == 2);", [("b",), ("c",), ("d",)], NOT_IN),
    # A whole table, with a key twice and a null key.
    (MEMBERS + "Q(p:) :- O(k:, p:), ~L(k:);", [("b",), ("c",)], NOT_IN),
    # No literal: most of a large table, probed per row instead.
    (MEMBERS + "Q(p:) :- O(k:, p:), Over(k:);", [("a",)], CORRELATED),
    (MEMBERS + "Q(p:) :- O(k:, p:), ~Over(k:);", [("b",), ("c",), ("d",)], CORRELATED),
    # Read by a second condition: correlated.
    (MEMBERS + "Q(p:) :- O(k:, p:), ~(L(k:, d:), d > k + 0.5);", [("b",), ("c",), ("d",)],
     CORRELATED),
    # A caller filtered to values a condition of its own names keeps few rows: each probed
    # costs less.
    (MEMBERS + 'Q(p:) :- O(k:, p:), p == "a", Big(k:);', [("a",)], CORRELATED),
    (MEMBERS + 'Q(p:) :- O(k:, p:), p == "b", ~Big(k:);', [("b",)], CORRELATED),
    # A comparison may keep most of the caller's rows: the list.
    (MEMBERS + 'Q(p:) :- O(k:, p:), p != "b", Big(k:);', [("a",)], KEY_IN),
    (MEMBERS + 'Q(p:) :- O(k:, p:), p != "a", ~Big(k:);', [("b",), ("c",), ("d",)], NOT_IN),
    (MEMBERS + 'Q(p:) :- O(k:, p:), ~(L(k:, d:), d > 0, p == "a");',
     [("b",), ("c",), ("d",)], CORRELATED),
]


@pytest.mark.parametrize("program, expected, form", MEMBER_CASES)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_a_key_looked_up_among_values_gives_the_rows_of_the_test(engine, program, expected, form,
                                                                 request):
    plan = _quorvel.plan(program, "Q", engine=engine)
    assert normal_rows(rows_on(engine, plan, request)) == normal_rows(expected)
    query = query_of(plan)
    if engine == "sqlite":
        assert form.search(query), query
        for other in {NOT_IN, KEY_IN, CORRELATED} - {form}:
            assert not other.search(query), query
    else:
        assert not NOT_IN.search(query) and not KEY_IN.search(query), query


# Orders' lines by supplier, stored: order 3 has one supplier, the others two.
LINES = ("L(k: 1, s: 1, d: 1); L(k: 1, s: 2, d: 0); L(k: 2, s: 1, d: 2); L(k: 2, s: 2, d: 3); "
         "L(k: 3, s: 3, d: 1); L(k: 4, s: 1, d: 0); L(k: 4, s: 4, d: 2); @Ground(L); "
         "M(k: 1, s: 9); M(k: 2, s: 1); @Ground(M); "
         "Other(k:, s:) distinct :- L(k:, s:), L(k:, s: t), t != s; "
         "LateOther(k:, s:) distinct :- L(k:, s:), L(k:, s: t, d:), t != s, d > 0; ")
READ_OF_L = re.compile(r"\.L AS \w+")

# (program, expected rows, how many tables of L DuckDB's query reads, subqueries included)
WITNESSED_CASES = [
    # Each column of a test's own row of L equals one of the rule's row of L: that row stands
    # for it, in the semi-join and in the negation alike.
    (LINES + "Q(k:, s:) :- L(k:, s:, d:), d > 0, Other(k:, s:), ~LateOther(k:, s:);",
     [(1, 1), (4, 4)], 3),
    # The columns crossed: another row, which the test must find itself.
    (LINES + "Q(k:, s:) :- L(k:, s:), Other(k: s, s: k);",
     [(1, 1), (1, 2), (2, 1), (2, 2), (4, 4)], 3),
    # A column the test reads that the rule does not give: its own row stays.
    (LINES + "LateSelf(k:, s:) distinct :- L(k:, s:, d:), d > 1, L(k:, s: t), t != s; "
     "Q(k:, s:) :- L(k:, s:), LateSelf(k:, s:);", [(2, 1), (2, 2), (4, 4)], 3),
    # A table of another predicate with the same columns witnesses nothing.
    (LINES + "Q(k:, s:) :- M(k:, s:), ~LateOther(k:, s:);", [(1, 9)], 2),
]


@pytest.mark.parametrize("program, expected, reads", WITNESSED_CASES)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_a_test_for_rows_reads_the_row_the_rule_joins(engine, program, expected, reads, request):
    check_rows_and_reads(engine, program, expected, READ_OF_L, reads, request)


def check_rows_and_reads(engine, program, expected, written, times, request):
    """Q's rows on the engine are `expected`; on DuckDB its query holds `written` `times`."""
    plan = _quorvel.plan(program, "Q", engine=engine)
    assert normal_rows(rows_on(engine, plan, request)) == normal_rows(expected)
    if engine == "duckdb":
        assert len(written.findall(query_of(plan))) == times, query_of(plan)


# A row twice and a null among the rows of tables that the rule joins by no column.
LONE = ("T(a: 1); T(a: 2); T(a: 2); U(b: 1); U(b: null); U(b: 1); "
        "Empty(b:) distinct :- U(b:), b > 5; ")

# (program, expected rows of Q, how many tests for rows DuckDB's query holds)
LONE_CASES = [
    # A table whose columns nothing else reads, in a rule that keeps one of each row: whether
    # it has a row is all that counts, tested once.
    (LONE + "Q(a:) distinct :- T(a:), U(b:);", [(1,), (2,)], 1),
    (LONE + "Q(a:) distinct :- T(a:), Empty(b:);", [], 1),
    (LONE + "Q(x: 1) distinct :- T(a:), U(b:);", [(1,)], 2),
    # A bag, or a count, meets each row of the rule once for every row of the table: joined.
    (LONE + "Q(a:) :- T(a:), U(b:);", [(1,)] * 3 + [(2,)] * 6, 0),
    (LONE + "Q(a:, n? += 1) distinct :- T(a:), U(b:);", [(1, 3), (2, 6)], 0),
    # A column read by a condition: joined.
    (LONE + "Q(a:) distinct :- T(a:), U(b:), b == 1;", [(1,), (2,)], 0),
]


@pytest.mark.parametrize("program, expected, tests", LONE_CASES)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_a_table_joined_by_no_column_is_tested_once(engine, program, expected, tests, request):
    check_rows_and_reads(engine, program, expected, EXISTS, tests, request)


# Stored rows with a null in the column the alternatives equate with literals, and a table of
# one row that the rules share too: DuckDB reads one table alone through each rule's filters.
ITEMS = ('I(k: 1, b: "x", q: 5); I(k: 2, b: "y", q: 15); I(k: 3, b: "z", q: 25); '
         'I(k: 4, b: null, q: 5); I(k: 5, b: "x", q: 15); @Ground(I); J(j: 1); @Ground(J); ')

# (program, expected rows of Q, whether DuckDB and PostgreSQL join the tables once; "duckdb":
# DuckDB alone, where the rule joins its alternatives' numbers, which PostgreSQL plans slower;
# "psql": PostgreSQL alone, over one table that DuckDB reads once a rule)
ALTERNATIVE_CASES = [
    # Each alternative equates b with its own text: at most one holds, a null meets none.
    (ITEMS + 'Q(k:) :- I(k:, b:, q:), J(j:), (b == "x", q < 10 | b == "y", q in [15, 16]);',
     [(1,), (2,)], True),
    (ITEMS + 'Q(k:) :- I(k:, b:, q:), (b == "x", q < 10 | b == "y", q in [15, 16]);',
     [(1,), (2,)], "psql"),
    (ITEMS + 'Q(s? += q, n? += 1) distinct :- I(k:, b:, q:), J(j:), k > 0, '
     '(b == "x" | b == "y" | b == "z", q > 20);', [(60, 4)], True),
    # Two alternatives that may both hold keep the row twice: the tables are joined once with
    # the alternatives' numbers, a row kept for each alternative it meets.
    (ITEMS + "Q(k:) :- I(k:, q:), J(j:), (q > 10 | q > 20);", [(2,), (3,), (3,), (5,)], "duckdb"),
    # Texts apart by a trailing blank, which a padded column does not tell apart.
    (ITEMS + 'Q(k:) :- I(k:, b:), J(j:), (b == "x" | b == "x ");', [(1,), (5,)], "duckdb"),
    (ITEMS + "Q(k:) :- I(k:, q:), J(j:), (q == 5 | q == 5.0);", [(1,), (1,), (4,), (4,)],
     "duckdb"),
    ("I(k: 0); I(k: 1); Q(k:) :- I(k:), (k == 0 | k == -0);", [(0,), (0,)], False),
    # A list holding a value twice joins a row twice: a number for each of its values.
    (ITEMS + 'Q(k:) :- I(k:, b:, q:), J(j:), (b == "x", q in [5, 5] | b == "y");',
     [(1,), (1,), (2,)], "duckdb"),
    # An alternative that gives a variable its value: the union stays.
    (ITEMS + 'Q(k:, c:) :- I(k:, b:), (b == "x", c == 1 | b == "y", c == 2);',
     [(1, 1), (2, 2), (5, 1)], False),
]


@pytest.mark.parametrize("program, expected, merged", ALTERNATIVE_CASES)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_exclusive_alternatives_give_the_rows_of_the_union(engine, program, expected, merged,
                                                           request):
    plan = _quorvel.plan(program, "Q", engine=engine)
    assert normal_rows(rows_on(engine, plan, request)) == normal_rows(expected)
    joined_once = merged == engine or (merged is True and engine != "sqlite")
    assert ("UNION ALL" not in query_of(plan)) == joined_once, query_of(plan)


# A database table's texts under a collation that takes "a" and "A" for one value: both
# alternatives (both elements of a list) hold for each row, which the union (the join) keeps
# twice. (engine, the user's tables)
COLLATED_TABLES = [
    ("duckdb", ["CREATE TABLE tt(s VARCHAR COLLATE NOCASE, y INT)"]),
    ("sqlite", ["CREATE TABLE tt(s TEXT COLLATE NOCASE, y INT)"]),
    ("psql", ["CREATE COLLATION IF NOT EXISTS quorvel_ci "
              "(provider = icu, locale = 'und-u-ks-level2', deterministic = false)",
              "CREATE TEMP TABLE tt(s TEXT COLLATE quorvel_ci, y INT)"]),
]


@pytest.mark.parametrize("program", ['Q(y:) :- tt(s:, y:), (s == "a" | s == "A");',
                                     'Q(y:) :- tt(s:, y:), s in ["a", "A"];'])
@pytest.mark.parametrize("engine, tables", COLLATED_TABLES)
def test_alternatives_over_texts_of_unknown_collation(engine, tables, program, request):
    plan = _quorvel.plan(program, "Q", engine=engine)
    rows = rows_over_tables(engine, tables + ["INSERT INTO tt VALUES ('a', 1), ('A', 2)"], plan,
                            request)
    assert normal_rows(rows) == [(1,), (1,), (2,), (2,)]


@pytest.mark.parametrize("rule", ["Q(x:, y:) :- E(a: x, b: y), (x == 4 | x == -3);",
                                  "Q(x:, y:) :- E(a: x, b: y), x == 4;"])
@pytest.mark.parametrize("engine", _quorvel.SUPPORTED_ENGINES)
def test_a_fact_stating_a_variable_is_refused_where_it_is_read(engine, rule):
    # Whether the rule gives the fact's variable a value hangs on its form (alternatives as rules
    # bind it, merged into a condition they do not): refused as the fact, as check refuses it.
    program = "E(a:, b: 0); " + rule
    assert _quorvel.check(program)[0]
    with pytest.raises(ValueError) as error:
        _quorvel.compile(program, "Q", engine=engine)
    assert str(error.value).startswith("Compile error in rule: E(a:, b: 0)\nVariable a is not bound")
