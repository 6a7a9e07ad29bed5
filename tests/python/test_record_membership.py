"""`x in l` where x is a record or a list, as a value and as a condition, on DuckDB, SQLite and
PostgreSQL against rows worked out here: records and lists are members as values, whatever the
order their fields are written in; the answer is null only for a null element or list. The other
engines' SQL is parsed by sqlglot.
"""

import pytest
import sqlglot

import _quorvel
from engines import plan_rows
from test_compile import SQLGLOT_DIALECTS, normal

ENGINES = ["duckdb", "sqlite", "psql"]

R = "R(1, {a: 1}); R(2, {a: 2}); R(3, {a: null}); "
L = "L(1, [1]); L(2, [2, 3]); L(3, [null]); "
LISTS = "M(1, [{a: 1}, {a: 2}]); M(2, [{a: 3}, null]); "
S = "S(1, {a: 1, b: null}); S(2, {a: 2, b: 3}); S(3, {a: null, b: null}); "
# PostgreSQL's arrays of arrays are arrays of more dimensions.
NO_LISTS_OF_LISTS = "over lists of lists: its arrays of arrays are one array of more dimensions"

# (program, rows of Q, {engine: text of the refusal})
CASES = [
    ("Q(x) :- x == ({a: 1} in [{a: 1}]);", [(True,)], {}),
    ("Q(x) :- x == ({b: 2, a: 1} in [{a: 1, b: 2}]);", [(True,)], {}),
    ("Q(x) :- x == ({a: 1} in [{a: 2}, null]);", [(False,)], {}),
    ("Q(x) :- x == ({a: null} in [{a: null}]);", [(True,)], {}),
    ('Q(x) :- x == ({a: {b: [1, 2]}, c: "x"} in [{c: "x", a: {b: [1, 2]}}]);', [(True,)], {}),
    # A null element or list gives null.
    (R + "Q(i, x) :- R(i, r), x == (r in [{a: 1}, {a: null}]);",
     [(1, True), (2, False), (3, True)], {}),
    (R + "Q(i, x) :- R(i, r), r2 == (if i == 2 then null else r), x == (r2 in [{a: 1}]);",
     [(1, True), (2, None), (3, False)], {}),
    (LISTS + "Q(i, x) :- M(i, m), x == ({a: 3} in m);", [(1, False), (2, True)], {}),
    (LISTS + "Q(i, x) :- M(i, m), m2 == (if i == 2 then null else m), x == ({a: 1} in m2);",
     [(1, True), (2, None)], {}),
    # A list gathered by a subquery.
    (R + "Q(x) :- x == ({a: 2} in List{r :- R(i, r)});", [(True,)], {}),
    (R + "Q(i, x) :- R(i, r), x == ({b: i, a: r} in Set{{b: j, a: s} :- R(j, s), j > 1});",
     [(1, False), (2, True), (3, True)], {}),
    # In a condition, negated, and beside another.
    (R + "Q(i) :- R(i, r), r in [{a: 2}, {a: 5}];", [(2,)], {}),
    (R + "Q(i) :- R(i, r), !(r in [{a: 2}, {a: 5}]);", [(1,), (3,)], {}),
    (R + "Q(i) :- R(i, r), r in [{a: 2}] || i == 1;", [(1,), (2,)], {}),
    # A null field or element is equal to a null one, in a membership and in a comparison.
    ("Q(x) :- x == ({a: 1, b: null} in [{a: 1, b: null}]);", [(True,)], {}),
    (S + "Q(i, x) :- S(i, r), x == (r in [{a: 1, b: null}, {a: null, b: null}]);",
     [(1, True), (2, False), (3, True)], {}),
    (S + "Q(i) :- S(i, r), r in [{a: 1, b: null}, {a: 2, b: 3}];", [(1,), (2,)], {}),
    (S + "Q(i, x, y) :- S(i, r), x == (r == {a: 1, b: null}), y == (r != {a: 1, b: null});",
     [(1, True, False), (2, False, True), (3, False, True)], {}),
    ("Q(x, y) :- x == ([1, null] == [1, null]), y == ([1, null] != [1, 2]);", [(True, True)], {}),
    # Lists of lists.
    ("Q(x) :- x == ([1] in [[1], [2]]);", [(True,)], {"psql": NO_LISTS_OF_LISTS}),
    (L + "Q(i, x) :- L(i, l), x == (l in [[2, 3], [null]]);",
     [(1, False), (2, True), (3, True)], {"psql": NO_LISTS_OF_LISTS}),
    (L + "Q(i) :- L(i, l), !(l in [[1], [4]]);", [(2,), (3,)], {"psql": NO_LISTS_OF_LISTS}),
]


def value(v):
    """SQLite gives its truth values as 0 and 1."""
    return int(v) if isinstance(v, bool) else normal(v)


@pytest.mark.parametrize("program, rows, refusals", CASES)
@pytest.mark.parametrize("engine", ENGINES)
def test_records_and_lists_are_members(engine, program, rows, refusals, request):
    if engine in refusals:
        with pytest.raises(ValueError, match=refusals[engine]):
            _quorvel.plan(program, "Q", engine=engine)
        return
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    got = plan_rows(engine, _quorvel.plan(program, "Q", engine=engine), postgres=postgres)
    expected = [tuple(value(v) for v in row) for row in rows]
    assert sorted((tuple(value(v) for v in row) for row in got), key=repr) == sorted(
        expected, key=repr)


@pytest.mark.parametrize("program, rows, refusals", CASES)
@pytest.mark.parametrize("engine", sorted(SQLGLOT_DIALECTS))
def test_membership_parses_on_other_engines(engine, program, rows, refusals):
    sql = _quorvel.compile(program, "Q", engine=engine)
    sqlglot.parse(sql, read=SQLGLOT_DIALECTS[engine])


@pytest.mark.parametrize("program", [case[0] for case in CASES if case[0].startswith(S)])
@pytest.mark.parametrize("engine", ["trino", "presto"])
def test_rows_compare_null_fields_as_equal_on_trino(engine, program):
    # There a ROW compared with "=", or looked for by CONTAINS, is unknown where a field is null.
    tree = sqlglot.parse_one(_quorvel.compile(program, "Q", engine=engine),
                             read=SQLGLOT_DIALECTS[engine])
    assert tree.find(sqlglot.exp.NullSafeEQ) or tree.find(sqlglot.exp.NullSafeNEQ)
    assert not tree.find(sqlglot.exp.ArrayContains)
