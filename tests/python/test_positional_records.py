"""Positional entries of record literals: entry i is the field col{i}, as a positional column is,
for type inference, variable elimination and the SQL alike; every call answers with a result or
a ValueError, never an internal fault."""

import pytest

import _quorvel
from test_recursion import rows_on

ENGINES = list(_quorvel.SUPPORTED_ENGINES)


def call(kind, program, engine):
    if kind == "compile":
        return _quorvel.compile(program, "Q", engine=engine)
    if kind == "compile_all":
        return _quorvel.compile_all(program, engine=engine)
    if kind == "plan":
        return _quorvel.plan(program, "Q", engine=engine)
    return _quorvel.search(program, "Q", "1", engine=engine)


# (program, None when every call answers, else the start of the ValueError's text)
PROGRAMS = [
    # A positional entry unified field by field with a named one.
    ("Q(r) :- {a: {1}} == {a: r};", None),
    ("Q(a:, b:) :- {a, b} == {1, 2};", None),
    ("Q(y) :- {a: {1, 2}} == {a: r}, y == r.col1;", None),
    # A record with a positional entry as an argument, and one that an aggregation takes.
    ("A(1); Q(y) :- A(x), y == Foo({x});", None),
    ("Q() Foo= {b};", None),
    ("A(1); Q(r? List= {x}) distinct :- A(x);", None),
    ("A(1); Q(y? ArgMax= {arg: {x}, value: x}) distinct :- A(x);", None),
    # Through a variable, a positional entry has its column name only.
    ("Q(y) :- r == {5, 6}, y == r.0;", "Compile error in rule: Q(y) :- r == {5, 6}, y == r.0\n"
     "Type inference error: Type mismatch"),
]


@pytest.mark.parametrize("kind", ["compile", "compile_all", "plan", "search"])
@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("program, error", PROGRAMS)
def test_positional_record_entries_compile_or_give_a_value_error(program, error, engine, kind):
    if error is None:
        assert call(kind, program, engine)
    else:
        with pytest.raises(ValueError) as raised:
            call(kind, program, engine)
        assert str(raised.value).startswith(error)


# Programs that read positional entries back, with the rows they give.
ROWS = [
    ("Q(y) :- {a: {1, 2}} == {a: r}, y == r.col1;", [(2,)]),
    ("Q(a:, b:) :- {a, b} == {1, 2};", [(1, 2)]),
    ("Q(x, y) :- {x, b: y} == {3, b: 4};", [(3, 4)]),
    # The record travels through a column before its field is read.
    ("R(x: {5, 6}); Q(y) :- R(x:), y == x.col0;", [(5,)]),
    ("R(x: {5, {7, 8}}); Q(y) :- R(x:), y == x.col1.col0;", [(7,)]),
    # A literal read by position keeps its meaning.
    ("Q(y) :- y == {5, 6}.1;", [(6,)]),
    # A pattern read from a fact's record: constants, a constant beside a computed field, a
    # nested record, and a field read again by a condition.
    ("R(r: {5, 6}); Q(a:, b:) :- R(r:), {a, b} == r;", [(5, 6)]),
    ("S(3); S(4); R(r: {a: 5, b: x + 1}) :- S(x); Q(a:, b:) :- R(r:), {a:, b:} == r;",
     [(5, 4), (5, 5)]),
    ("R(r: {a: 5, b: {c: 6}}); Q(a:, c:) :- R(r:), {a:, b: {c:}} == r;", [(5, 6)]),
    ("R(r: {a: 5, b: 6}); R(r: {a: 7, b: 6}); Q(a:) :- R(r:), {a:, b:} == r, a + b > 12;",
     [(7,)]),
    # A positional record as a named field of a table's record, read by a pattern and by
    # subscripts: its type declares its columns, not none.
    ("R(r: {a: {1, 2}, b: 3}); R(r: {a: {4, 5}, b: 6}); Q(x, y) :- R(r:), {a: {x, _}, b: y} == r;",
     [(1, 3), (4, 6)]),
    ("R(r: {a: {1, {2, 3}}}); R(r: {a: {4, {5, 6}}}); Q(y) :- R(r:), y == r.a.col1.col0;",
     [(2,), (5,)]),
]


@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql", "databricks"])
@pytest.mark.parametrize("program, expected", ROWS)
def test_positional_record_entries_read_back(program, expected, engine, request):
    rows = rows_on(engine, _quorvel.plan(program, "Q", engine=engine), request)
    assert sorted(tuple(int(value) for value in row) for row in rows) == sorted(expected)
