"""The faster forms of the shapes analysts write (counts, negations, conversions, winners per
group), each against rows worked out by hand on DuckDB, SQLite and PostgreSQL: where a form holds
only under a condition (a group holds a row; a key's list), the cases sit on both sides of it.
"""

import json

import pytest

import _quorvel
import form_differential
import sqlite_functions
from test_rows_on_engines import normal_rows, rows_on

ENGINES = ["duckdb", "sqlite", "psql"]

T = "T(1, 10); T(1, 20); T(2, 30); N(1); N(2); N(3); "
BIG = "Big(k, v) distinct :- T(k, v), v > 15; "
LISTS = "L(k: 1, l: [1, null, 1]); L(k: 2, l: []); L(k: 3, l: null); L(k: 4, l: [2]); "

# (program, expected rows of Q in any order)
CASES = [
    # `+= 1` over groups counts their rows; over no rows a rule without keys gives its one row
    # of null, and one grouped by a constant gives none.
    (T + "Q(k, n? += 1) distinct :- T(k, v);", [(1, 2), (2, 1)]),
    (T + "E(x) :- T(x, 99); Q(n? += 1) distinct :- E(x);", [(None,)]),
    (T + "Q(k: 1, n? += 1) distinct :- T(x, 99);", []),
    (T + "Q(k: 1, n? += 1) distinct :- T(x, v);", [(1, 3)]),
    # A combine counting rows: by key (joined grouped), by an inequality (a subquery for every
    # row), each null where it counts none.
    (T + "Q(k, n: (combine += 1 :- T(k, v))) :- N(k);", [(1, 2), (2, 1), (3, None)]),
    (T + "Q(k, n: Coalesce((combine += 1 :- T(k, v)), 0)) :- N(k);", [(1, 2), (2, 1), (3, 0)]),
    (T + "Q(k, n: (combine += 1 :- T(j, v), j >= k)) :- N(k);", [(1, 3), (2, 1), (3, None)]),
    (T + "Q(k, n: (combine += 1 :- T(j, v), j >= k, v > 15)) :- N(k);",
     [(1, 2), (2, 1), (3, None)]),
    # A negation over two keys and a literal, of a user's table and of the plan's own.
    (T + BIG + "Q(k, v) :- T(k, v), ~Big(k, v);", [(1, 10)]),
    (T + BIG + "@Ground(Big); Q(k, v) :- T(k, v), ~Big(k, v);", [(1, 10)]),
    (T + "Q(k, v) :- T(k, v), ~(T(k, w), w > v);", [(1, 20), (2, 30)]),
    (T + "Q(k) :- N(k), ~(T(k, v), v > 15);", [(3,)]),
    # A list whose element the rule only returns: a row per element, repeats and nulls too, none
    # for an empty or null list; beside a filter of the element, or a list gathered per group.
    (LISTS + "Q(k, x) :- L(k:, l:), x in l;", [(1, 1), (1, 1), (1, None), (4, 2)]),
    (LISTS + "Q(x) :- L(l:), x in l;", [(1,), (1,), (None,), (2,)]),
    (LISTS + "Q(k, x) :- L(k:, l:), x in l, x != 2;", [(1, 1), (1, 1)]),
    (T + "T(1, 10); G(g:, l? List= v) distinct :- T(g, v); Q(g, v) :- G(g:, l:), v in l;",
     [(1, 10), (1, 10), (1, 20), (2, 30)]),
]


@pytest.mark.parametrize("program, expected", CASES)
@pytest.mark.parametrize("engine", ENGINES)
def test_forms_give_the_plain_rows(engine, program, expected, request):
    rows = rows_on(engine, _quorvel.plan(program, "Q", engine=engine), request)
    assert normal_rows(rows) == normal_rows(expected)


# A count is a whole number on every engine, as an integer, not PostgreSQL's decimal.
COUNTS = [
    T + "Q(k, n: Count{v :- T(k, v)}) :- N(k);",
    T + "Q(k, n: Coalesce(Count{v :- T(k, v)}, 0)) :- N(k);",
    T + "Q(k, n: Count{v :- T(j, v), j >= k}) :- N(k);",
    T + "Q(k, n? += 1) distinct :- T(k, v);",
]


@pytest.mark.parametrize("program", COUNTS)
@pytest.mark.parametrize("engine", ENGINES)
def test_counts_are_integers(engine, program, request):
    rows = rows_on(engine, _quorvel.plan(program, "Q", engine=engine), request)
    assert rows and all(type(n) is int for _, n in rows if n is not None), rows


# The k best per group: a null arg kept in its place, null values left out, a group of none null
# (as no rows; SQLite's host alone would give the empty list), k of 0 the empty list, fewer than k
# all there are, whatever the size of k (DuckDB's heap takes fewer than 1,000,000, PostgreSQL's
# subscript fewer than 2^31); a k computed to no whole number of 0 or more null. With the forms
# and without.
BEST = 'T(1, "a", 5); T(1, null, 9); T(1, "c", 7); T(1, "d", null); T(2, "e", null); T(3, "f", 1); '
KEPT = [
    ("Top(x) = ArgMaxK(x, 2);", [(1, [None, "c"]), (2, None), (3, ["f"])]),
    ("Top(x) = ArgMinK(x, 2);", [(1, ["a", "c"]), (2, None), (3, ["f"])]),
    ("Top(x) = ArgMaxK(x, 0);", [(1, []), (2, None), (3, [])]),
    ("Top(x) = ArgMaxK(x, 9);", [(1, [None, "c", "a"]), (2, None), (3, ["f"])]),
    ("Top(x) = ArgMaxK(x, 999999);", [(1, [None, "c", "a"]), (2, None), (3, ["f"])]),
    ("Top(x) = ArgMaxK(x, 1000000);", [(1, [None, "c", "a"]), (2, None), (3, ["f"])]),
    ("Top(x) = ArgMinK(x, 2147483648);", [(1, ["a", "c", None]), (2, None), (3, ["f"])]),
    ("Top(x) = ArgMinK(x, 2.0);", [(1, ["a", "c"]), (2, None), (3, ["f"])]),
    ("Top(x) = ArgMaxK(x, 3 - 4);", [(1, None), (2, None), (3, None)]),
    ("Top(x) = ArgMaxK(x, 3 / 2);", [(1, None), (2, None), (3, None)]),
]


@pytest.mark.parametrize("plain", [None, "all"])
@pytest.mark.parametrize("top, expected", KEPT)
@pytest.mark.parametrize("engine", ENGINES)
def test_the_k_best_of_each_group(engine, top, expected, plain, request):
    program = BEST + top + " Q(g, m? Top= a -> v) distinct :- T(g, a, v);"
    with form_differential.plain_forms(plain):
        plan = _quorvel.plan(program, "Q", engine=engine)
    rows = rows_on(engine, plan, request)
    assert sorted((g, json.loads(m) if isinstance(m, str) else m) for g, m in rows) == expected


@pytest.mark.parametrize("count", ["-1", "1.5", "null", '"2"', "-0.5", "1e30"])
@pytest.mark.parametrize("engine", ENGINES)
def test_a_constant_count_of_no_values_is_refused(engine, count):
    program = BEST + f"Top(x) = ArgMinK(x, {count}); Q(g, m? Top= a -> v) distinct :- T(g, a, v);"
    with pytest.raises(ValueError, match="ArgMinK keeps a whole number of values, 0 or more"):
        _quorvel.compile(program, "Q", engine=engine)


# The k best unnested into rows, as top-N per group is written: a null arg is a row, a null value
# none; a tie within the k both rows; a group of fewer than k all it has. Group 4 ties g and h.
TIED = BEST + 'T(4, "g", 3); T(4, "h", 3); T(4, "i", null); '
BEST_ROWS = [
    ("Top(x) = ArgMaxK(x, 2);", [(1, None), (1, "c"), (3, "f"), (4, "g"), (4, "h")]),
    ("Top(x) = ArgMinK(x, 2);", [(1, "a"), (1, "c"), (3, "f"), (4, "g"), (4, "h")]),
    ("Top(x) = ArgMaxK(x, 1 + 1);", [(1, None), (1, "c"), (3, "f"), (4, "g"), (4, "h")]),
    ("Top(x) = ArgMaxK(x, 9);",
     [(1, None), (1, "c"), (1, "a"), (3, "f"), (4, "g"), (4, "h")]),
    ("Top(x) = ArgMaxK(x, 0);", []),
]


@pytest.mark.parametrize("top, expected", BEST_ROWS)
@pytest.mark.parametrize("engine", ENGINES)
def test_the_k_best_of_each_group_as_rows(engine, top, expected, request):
    program = (TIED + top + " Best(g:, top? Top= a -> v) distinct :- T(g, a, v);"
               " Q(g, a) :- Best(g:, top:), a in top;")
    rows = rows_on(engine, _quorvel.plan(program, "Q", engine=engine), request)
    assert normal_rows(rows) == normal_rows(expected)


# A combine tied by key over a user's tables whose key columns group apart values that the
# combine's equation compares equal, or the other way round: the grouped join must give each
# row of the rule around the rows its own equation meets, as the subquery of the plain form does.
# SQLite keeps the subquery over such tables. (engine, set-up statements of K(k) and T(k, v))
KEYED_TABLES = [
    # NOCASE around, BINARY inside, which wins as the left operand: 'a' and 'A' meet apart.
    ("sqlite", ["CREATE TABLE K (k TEXT COLLATE NOCASE)", "INSERT INTO K VALUES ('a'), ('A')",
                "CREATE TABLE T (k TEXT, v INTEGER)",
                "INSERT INTO T VALUES ('a', 1), ('A', 2), ('A', 3)"]),
    # Texts '1' and '01' around both meet the number 1.
    ("sqlite", ["CREATE TABLE K (k TEXT)", "INSERT INTO K VALUES ('1'), ('01'), (NULL)",
                "CREATE TABLE T (k INTEGER, v INTEGER)",
                "INSERT INTO T VALUES (1, 1), (1, 2), (2, 5)"]),
    # An untyped column holds numbers and texts of one value, which a text column inside meets
    # apart.
    ("sqlite", ["CREATE TABLE K (k)", "INSERT INTO K VALUES (1), (1.0), ('1'), ('1.0')",
                "CREATE TABLE T (k TEXT, v INTEGER)",
                "INSERT INTO T VALUES ('1', 1), ('1.0', 2), ('1.0', 3)"]),
    ("duckdb", ["CREATE TABLE K (k VARCHAR COLLATE NOCASE)", "INSERT INTO K VALUES ('a'), ('A')",
                "CREATE TABLE T (k VARCHAR, v INTEGER)",
                "INSERT INTO T VALUES ('a', 1), ('A', 2), ('A', 3)"]),
    ("duckdb", ["CREATE TABLE K (k VARCHAR)", "INSERT INTO K VALUES ('1'), ('01'), (NULL)",
                "CREATE TABLE T (k INTEGER, v INTEGER)",
                "INSERT INTO T VALUES (1, 1), (1, 2), (2, 5)"]),
    # A nondeterministic collation around compares 'a' and 'A' equal inside too.
    ("psql", ["CREATE COLLATION IF NOT EXISTS ci (provider = icu, locale = 'und-u-ks-level2', "
              "deterministic = false)",
              "CREATE TABLE K (k text COLLATE ci)", "INSERT INTO K VALUES ('a'), ('A'), ('b')",
              "CREATE TABLE T (k text, v integer)",
              "INSERT INTO T VALUES ('a', 1), ('A', 2), ('A', 3)"]),
    ("psql", ["CREATE TABLE K (k char(3))", "INSERT INTO K VALUES ('a'), ('a  '), (NULL)",
              "CREATE TABLE T (k text, v integer)", "INSERT INTO T VALUES ('a', 1), ('a', 2)"]),
    ("psql", ["CREATE TABLE K (k numeric)", "INSERT INTO K VALUES (1.0), (1.00), (2)",
              "CREATE TABLE T (k integer, v integer)",
              "INSERT INTO T VALUES (1, 1), (1, 2), (3, 5)"]),
]
KEYED_PROGRAM = ("Q(k:, n: Coalesce(Count{v :- T(k:, v:)}, 0), s: (combine += v :- T(k:, v:)), "
                 "m: (combine Max= v :- T(k:, v:))) :- K(k:);")


@pytest.mark.parametrize("engine, setup", KEYED_TABLES)
def test_keyed_combines_over_user_tables_give_the_plain_rows(engine, setup, request):
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    if postgres is not None:
        setup = ["DROP TABLE IF EXISTS K", "DROP TABLE IF EXISTS T"] + setup
    forms = form_differential.plan_of(KEYED_PROGRAM, "Q", engine, None)
    plain = form_differential.plan_of(KEYED_PROGRAM, "Q", engine, "all")
    assert ("quorvel_keys" in forms[-1]["sql"]) == (engine != "sqlite")
    found = form_differential.run(engine, forms, setup, postgres)
    assert found[0] == "rows" and found == form_differential.run(engine, plain, setup, postgres)


# An aggregating predicate read by the keys of a table that a condition of its own filters: the
# aggregate's rows kept to the keys the filtered table holds. Its key column and the caller's of
# two types or collations, where a group's key meets the caller's values as each of its rows does.
RESTRICTED_TABLES = [
    # Texts '1' and '01' of the caller both meet the number 1.
    ("sqlite", ["CREATE TABLE K (k TEXT, f INTEGER)",
                "INSERT INTO K VALUES ('1', 1), ('01', 1), ('2', 0), (NULL, 1)",
                "CREATE TABLE T (k INTEGER, v INTEGER)",
                "INSERT INTO T VALUES (1, 1), (1, 2), (2, 5), (NULL, 7)"]),
    # Groups '1' and '01' inside both meet the caller's 1; an untyped 1 and '1' group apart.
    ("sqlite", ["CREATE TABLE K (k INTEGER, f INTEGER)", "INSERT INTO K VALUES (1, 1), (2, 0)",
                "CREATE TABLE T (k TEXT, v INTEGER)",
                "INSERT INTO T VALUES ('1', 1), ('01', 2), ('01', 3), ('2', 5)"]),
    ("sqlite", ["CREATE TABLE K (k INTEGER, f INTEGER)", "INSERT INTO K VALUES (1, 1), (2, 0)",
                "CREATE TABLE T (k, v INTEGER)",
                "INSERT INTO T VALUES (1, 1), ('1', 2), ('1', 3), (2, 5)"]),
    # A NOCASE key inside groups 'a' and 'A' and meets 'a'; a BINARY one inside keeps them apart
    # against a NOCASE caller, its own collation deciding as the left operand.
    ("sqlite", ["CREATE TABLE K (k TEXT, f INTEGER)", "INSERT INTO K VALUES ('a', 1), ('b', 0)",
                "CREATE TABLE T (k TEXT COLLATE NOCASE, v INTEGER)",
                "INSERT INTO T VALUES ('a', 1), ('A', 2), ('b', 5)"]),
    ("sqlite", ["CREATE TABLE K (k TEXT COLLATE NOCASE, f INTEGER)",
                "INSERT INTO K VALUES ('a', 1), ('b', 0)",
                "CREATE TABLE T (k TEXT, v INTEGER)",
                "INSERT INTO T VALUES ('a', 1), ('A', 2), ('A', 3), ('b', 5)"]),
    ("duckdb", ["CREATE TABLE K (k VARCHAR COLLATE NOCASE, f INTEGER)",
                "INSERT INTO K VALUES ('a', 1), ('b', 0)",
                "CREATE TABLE T (k VARCHAR, v INTEGER)",
                "INSERT INTO T VALUES ('a', 1), ('A', 2), ('A', 3), ('b', 5)"]),
    ("duckdb", ["CREATE TABLE K (k VARCHAR, f INTEGER)",
                "INSERT INTO K VALUES ('a', 1), ('b', 0)",
                "CREATE TABLE T (k VARCHAR COLLATE NOCASE, v INTEGER)",
                "INSERT INTO T VALUES ('a', 1), ('A', 2), ('A', 3), ('b', 5)"]),
    ("duckdb", ["CREATE TABLE K (k BIGINT, f INTEGER)", "INSERT INTO K VALUES (1, 1), (2, 0)",
                "CREATE TABLE T (k DOUBLE, v INTEGER)",
                "INSERT INTO T VALUES (1.0, 1), (1.0, 2), (-0.0, 3), (2, 5)"]),
    ("psql", ["CREATE COLLATION IF NOT EXISTS ci (provider = icu, locale = 'und-u-ks-level2', "
              "deterministic = false)",
              "CREATE TABLE K (k text COLLATE ci, f integer)",
              "INSERT INTO K VALUES ('a', 1), ('b', 0)",
              "CREATE TABLE T (k text, v integer)",
              "INSERT INTO T VALUES ('a', 1), ('A', 2), ('A', 3), ('b', 5)"]),
    ("psql", ["CREATE TABLE K (k char(3), f integer)",
              "INSERT INTO K VALUES ('a', 1), ('a  ', 1), ('b', 0)",
              "CREATE TABLE T (k text, v integer)",
              "INSERT INTO T VALUES ('a', 1), ('a  ', 2), ('b', 5)"]),
    ("psql", ["CREATE TABLE K (k numeric, f integer)",
              "INSERT INTO K VALUES (1.0, 1), (1.00, 1), (2, 0)",
              "CREATE TABLE T (k integer, v integer)",
              "INSERT INTO T VALUES (1, 1), (1, 2), (2, 5)"]),
]
RESTRICTED_PROGRAMS = [
    # Count over a key without rows has no group: the join drops the caller's row.
    "A(k:) Count= v :- T(k:, v:); Q(k:, n:) :- K(k:, f:), f > 0, n == A(k:);",
    "A(k:) += v :- T(k:, v:); Q(k:, f:) :- K(k:, f:), f > 0, f < A(k:);",
    # The key met through the aggregate's own table, read first: the caller's column compares
    # first, by its collation, and the test reads the table too.
    "A(k:) += v :- T(k:, v:); Q(k:, n:) :- T(k:), K(k:, f:), f > 0, n == A(k:);",
    # The caller a set whose own rule filters by a literal, the rule itself filtering nothing.
    "A(k:) += v :- T(k:, v:); F(k:) distinct :- K(k:, f:), f > 0; Q(k:, n:) :- F(k:), n == A(k:);",
    # The filter a distinct predicate of the caller's column.
    "A(k:) Max= v :- T(k:, v:); P(f:) distinct :- K(f:), f > 0; "
    "Q(k:, m:) :- K(k:, f:), P(f:), m == A(k:);",
]


@pytest.mark.parametrize("program", RESTRICTED_PROGRAMS)
@pytest.mark.parametrize("engine, setup", RESTRICTED_TABLES)
def test_restricted_aggregates_over_user_tables_give_the_plain_rows(engine, setup, program,
                                                                   request):
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    if postgres is not None:
        setup = ["DROP TABLE IF EXISTS K", "DROP TABLE IF EXISTS T"] + setup
    forms = form_differential.plan_of(program, "Q", engine, None)
    unrestricted = form_differential.plan_of(program, "Q", engine, "restricted_aggregates")
    plain = form_differential.plan_of(program, "Q", engine, "all")
    # A bag rule over a user's tables joins the distinct predicate that filters it rather than
    # testing it for rows (PostgreSQL too, where its gate would run for every row of a rule that
    # filters nothing else): the caller keeps no condition of its own to restrict by.
    assert (forms != unrestricted) == ("P(f:)" not in program)
    found = form_differential.run(engine, forms, setup, postgres)
    assert found[0] == "rows" and found == form_differential.run(engine, plain, setup, postgres)


# Where the restriction could change the rows, or keeps every key, the table is written whole.
UNRESTRICTED = [
    # A limit or an ordering picks rows of the predicate's own.
    "A(k:) += v :- T(k:, v:); @Limit(A, 1); Q(k:, n:) :- K(k:, f:), f > 0, n == A(k:);",
    # The only condition reads another table besides the caller.
    "A(k:) += v :- T(k:, v:); Q(k:, n:) :- K(k:, f:), T(k:, v:), f > v, n == A(k:);",
    # A caller read twice: which of its reads the key equals is the other one's filter.
    "A(k:) += v :- T(k:, v:); Q(k:, n:) :- K(k:, f:), K(k: j, f:), j == 2, n == A(k:);",
]


@pytest.mark.parametrize("program", UNRESTRICTED)
def test_aggregates_stay_whole_where_a_restriction_could_change_rows(program):
    for engine in ENGINES:
        assert (form_differential.plan_of(program, "Q", engine, None) ==
                form_differential.plan_of(program, "Q", engine, "restricted_aggregates"))


# Texts the program writes compare under the connection's default collation, which DuckDB lets a
# session set: 'a' and 'A' are then one text to both alternatives and to both values of the list,
# and the rule keeps each row once for each, as the union of its alternatives does.
COLLATED_SESSION = 'T(s: "a", y: 1); T(s: "A", y: 2); '


@pytest.mark.parametrize("program, expected", [
    ('Q(y:) :- T(s:, y:), (s == "a" | s == "A");', [(1,), (1,), (2,), (2,)]),
    ('Q(y:) :- T(s:, y:), s in ["a", "A"];', [(1,), (1,), (2,), (2,)]),
    ('Q(y:) :- T(s:, y:), (s == "a" | s == "b");', [(1,), (2,)]),
    ('Q(y:) :- T(s:, y:), s in ["a", "b"];', [(1,), (2,)]),
])
def test_program_texts_under_a_session_collation(program, expected):
    setup = ["SET default_collation = 'nocase'"]
    for plain in (None, "all"):
        plan = form_differential.plan_of(COLLATED_SESSION + program, "Q", "duckdb", plain)
        found = form_differential.run("duckdb", plan, setup, None)
        assert found[0] == "rows" and normal_rows(found[1]) == normal_rows(expected), plain


# SQLite's automatic index ignores a column's RTRIM collation, and the one-row join of a
# combine over one table invites one (the README's SQLite notes): without automatic indexes the
# forms give the plain rows.
def test_a_combine_over_an_rtrim_key_on_sqlite():
    setup = ["CREATE TABLE tin (k TEXT COLLATE RTRIM, v INT)",
             "INSERT INTO tin VALUES ('a', 1), ('a ', 2)", "CREATE TABLE tout (o INT, k TEXT)",
             "INSERT INTO tout VALUES (1, 'a'), (2, 'a  ')"]
    program = "Q(o:, n:) :- tout(o:, k:), n == Count{v :- tin(k:, v:)};"
    plain = form_differential.plan_of(program, "Q", "sqlite", "all")
    assert form_differential.run("sqlite", plain, setup, None) == ("rows", [(1, 2), (2, 2)])
    forms = form_differential.plan_of(program, "Q", "sqlite", None)
    assert form_differential.run("sqlite", forms, ["PRAGMA automatic_index = OFF"] + setup,
                                 None) == ("rows", [(1, 2), (2, 2)])


# One ArgMax or ArgMin of a SQLite statement with no MIN or MAX of its own reads the row of a lone
# MAX() or MIN() (the form extreme_rows) and gives what the host's aggregate over every row gives:
# the first of tied rows in either order of the table's rows, no row of a null value and null
# where all are null, texts above numbers, texts by bytes under a NOCASE column, and the arg as
# the host writes it back (a whole real an integer, a real to 15 digits, JSON text a list). A
# group of texts that a collation the program does not know takes for one keeps the host: SQLite
# would give its grouped column from the extreme row, where the plain form gives another's.
EXTREME_SETUP = [
    "CREATE TABLE X (g INTEGER, a, v)",
    *(f"INSERT INTO X VALUES ({row})" for row in [
        "1, 'x', 5", "1, 'y', 5", "1, 'z', 3", "2, 'p', NULL", "2, 'q', 1", "2, 'r', NULL",
        "3, 's', NULL", "4, 'm', 10", "4, 'n', '5'", "5, 3.0, 2", "5, 1, 1",
        "6, 0.30000000000000004, 2", "7, '[1, 2]', 1", "8, NULL, 4", "8, 't', 2",
        "9, 7, 1.5", "9, 'u', 1.5"]),
    "CREATE TABLE Y (g INTEGER, a TEXT, v TEXT COLLATE NOCASE)",
    "INSERT INTO Y VALUES (1, 'upper', 'B')", "INSERT INTO Y VALUES (1, 'lower', 'a')",
    # An index on the value, through which SQLite would read a lone extreme alone.
    "CREATE TABLE Z (a, v)", "CREATE INDEX zv ON Z(v)",
    *(f"INSERT INTO Z VALUES ({row})" for row in ["'one', 9", "'two', 9", "'three', 1"]),
    "CREATE TABLE W (s TEXT COLLATE NOCASE, v INTEGER)",
    *(f"INSERT INTO W VALUES ({row})" for row in ["'B', 2", "'b', 1", "'B', 3"]),
]
EXTREMES = [
    # Grouped by a database table's column, whose collation the program does not know.
    ("Q(g:, t? ArgMax= a -> v) distinct :- X(g:, a:, v:);", False),
    ("Q(g:, t? ArgMax= a -> v) distinct :- Y(g:, a:, v:);", False),
    ("Q(s:, t? ArgMin= {s:, v:} -> v, n? += 1) distinct :- W(s:, v:);", False),
    # Grouped by values that compare bytes: arithmetic, a computed text.
    ("Q(g: h + 0, t? ArgMax= a -> v) distinct :- X(g: h, a:, v:);", True),
    ("Q(g: h + 0, t? ArgMin= a -> v) distinct :- X(g: h, a:, v:);", True),
    ("Q(t? ArgMax= a -> v) distinct :- X(a:, v:);", True),
    ("Q(t? ArgMax= a -> v) distinct :- Z(a:, v:);", True),
    ("Q(g: h + 0, t? ArgMax= {a:, g: h} -> v) distinct :- X(g: h, a:, v:);", True),
    ("Q(g: h + 0, t? ArgMax= ToString(h) -> v) distinct :- X(g: h, v:);", True),
    ("Q(g: h + 0, t? ArgMin= a -> v, n? += 1, s? Sum= v) distinct :- X(g: h, a:, v:);", True),
    ("Q(g:, t: (combine ArgMax= a -> v :- X(g:, a:, v:))) distinct :- X(g:);", True),
    ("Q(g: h + 0, t? ArgMax= a -> v) distinct :- Y(g: h, a:, v:);", True),
    ("Q(s: Lower(w), t? ArgMin= {s: w, v:} -> v, n? += 1) distinct :- W(s: w, v:);", True),
    # The second keeps the host; beside a MAX of the statement's own, each does.
    ("Q(g: h + 0, t? ArgMax= a -> v, b? ArgMin= a -> v) distinct :- X(g: h, a:, v:);", True),
    ("Top(x) = ArgMaxK(x, 2); Q(g: h + 0, t? ArgMin= a -> v, k? Top= a -> v) distinct :- "
     "X(g: h, a:, v:);", True),
    ("Q(g:, t? ArgMax= a -> v, m? Max= a) distinct :- X(g:, a:, v:);", False),
    ('M(x) = SqlExpr("max({x})", {x:}); Q(g:, t? ArgMax= a -> v, m? M= a) distinct :- '
     "X(g:, a:, v:);", False),
]


# ArgMaxK and ArgMinK of a SQLite statement without groups read the first k rows in order (the
# form top_rows) and give the host's list over the same rows: ties in either order of the table's
# rows, no row of a null value and null where none is left, texts by bytes under NOCASE, a count
# of none, of more than the rows and of one, args of each kind as the host writes them back.
TOPS = [
    *((f"Top(x) = {best}(x, {k}); Q(t? Top= {arg} -> v) distinct :- X(a:, v:);", True)
      for best, k, arg in [("ArgMaxK", 2, "a"), ("ArgMinK", 3, "a"), ("ArgMaxK", 0, "a"),
                           ("ArgMaxK", 100, "a"), ("ArgMinK", 4, "{a:, v:}"),
                           ("ArgMaxK", 5, "v"), ("ArgMinK", 2, "[a]")]),
    ("Top(x) = ArgMaxK(x, 2); Q(t? Top= a -> v) distinct :- Z(a:, v:);", True),
    ("Top(x) = ArgMinK(x, 2); Q(t? Top= v -> s) distinct :- W(s:, v:);", True),
    ("Top(x) = ArgMaxK(x, 3); Q(t? Top= a -> v) distinct :- X(a:, v:), v != 2;", True),
    ("Top(x) = ArgMaxK(x, 3); Q(t? Top= a -> v) distinct :- X(g:, a:, v:), g > 100;", True),
    # A combine's, of the rows of each key around.
    ("Top(x) = ArgMaxK(x, 2); Q(g:, t:) :- X(g:), t == Top{a -> v :- X(g:, a:, v:)};", True),
    # Groups, a computed count, two lists: the host's.
    ("Top(x) = ArgMaxK(x, 2); Q(g:, t? Top= a -> v) distinct :- X(g:, a:, v:);", False),
    ("Top(x) = ArgMaxK(x, 1 + 1); Q(t? Top= a -> v) distinct :- X(a:, v:);", False),
    ("Top(x) = ArgMaxK(x, 2); Q(t? Top= a -> v, u? Top= v -> a) distinct :- X(a:, v:);", False),
]


def assert_the_hosts_pick(program, form, taken):
    plans = {plain: form_differential.plan_of(program, "Q", "sqlite", plain)
             for plain in (None, form)}
    assert (plans[None] != plans[form]) == taken
    for setup in (EXTREME_SETUP, form_differential.reversed_rows(EXTREME_SETUP)):
        forms, plain = (form_differential.run("sqlite", plan, setup, None)
                        for plan in plans.values())
        assert plain[0] == "rows" and forms == plain, (forms, plain)


@pytest.mark.parametrize("program, taken", EXTREMES)
def test_the_row_of_a_lone_extreme_is_the_hosts_pick(program, taken):
    assert_the_hosts_pick(program, "extreme_rows", taken)


@pytest.mark.parametrize("program, taken", TOPS)
def test_the_first_rows_in_order_are_the_hosts_pick(program, taken):
    assert_the_hosts_pick(program, "top_rows", taken)


# A SQLite grouping whose table a condition of its own filters by a column it does not group by
# sorts (the form sorted_groups), where an index of the grouped columns would give the rows in
# group order, each then read from the table and tested: the same groups, each given by the same
# value, under a NOCASE column, over values of no type (1, 1.0 and '1') and nulls, beside a lone
# MAX, in either order of the table's rows. A rule that reads no column but those it groups by,
# joins, or reads every row, leaves SQLite's choice of an index.
GROUPS_SETUP = [
    "CREATE TABLE G (k INTEGER, c TEXT COLLATE NOCASE, u, v)",
    *(f"INSERT INTO G VALUES ({row})" for row in [
        "1, 'a', 1, 5", "1, 'A', 1.0, 6", "2, 'b', '1', NULL", "2, 'B', NULL, 2",
        "3, NULL, 2, 0", "NULL, 'c', 2.5, 7", "3, 'C', NULL, 1"]),
    "CREATE INDEX gk ON G(k)", "CREATE INDEX gc ON G(c)", "CREATE INDEX gu ON G(u)",
    "CREATE TABLE H (v INTEGER)", "INSERT INTO H VALUES (5)", "INSERT INTO H VALUES (2)",
]
SORTED_GROUPS = [
    ("Q(k:) distinct :- G(k:, v:), v > 1;", True),
    ("Q(k:) distinct :- G(k:, v: 5);", True),
    ("Q(c:, n? += 1) distinct :- G(c:, v:), v > 0;", True),
    ("Q(u:, s? += v) distinct :- G(u:, v:), v != 2;", True),
    ("Q(c:, m? Max= v) distinct :- G(c:, u:, v:), u > 0;", True),
    ("Q(c:, t? ArgMax= u -> v) distinct :- G(c:, u:, v:), v > 0;", True),
    ("Q(k:, c:) distinct :- G(k:, c:, u:, v:), u < v;", True),
    ("Q(k:) distinct :- G(k:);", False),
    ("Q(k:, c:) distinct :- G(k:, c:), k > 1;", False),
    ("Q(u:, s? += v) distinct :- G(u:, v:);", False),
    ("Q(k:) distinct :- G(k:, v:), H(v:);", False),
]


@pytest.mark.parametrize("program, taken", SORTED_GROUPS)
def test_a_grouping_filtered_beyond_its_columns_sorts_into_the_same_groups(program, taken):
    plans = {plain: form_differential.plan_of(program, "Q", "sqlite", plain)
             for plain in (None, "sorted_groups")}
    assert (plans[None] != plans["sorted_groups"]) == taken
    connection = sqlite_functions.connect()
    for statement in GROUPS_SETUP:
        connection.execute(statement)
    plan = [row[3] for row in connection.execute("EXPLAIN QUERY PLAN " + plans[None][-1]["sql"])]
    connection.close()
    assert not taken or any("B-TREE FOR GROUP BY" in step for step in plan), plan
    for setup in (GROUPS_SETUP, form_differential.reversed_rows(GROUPS_SETUP)):
        forms, plain = (form_differential.run("sqlite", plan, setup, None)
                        for plan in plans.values())
        assert plain[0] == "rows" and forms == plain, (forms, plain)
