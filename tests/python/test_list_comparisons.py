"""Lists compared with lists: lists of numbers of different engine types meet on PostgreSQL, and a
variable that only a list pattern would bind is refused in the user's own names, on DuckDB, SQLite
and PostgreSQL alike.
"""

import re

import pytest

import _quorvel
from test_compile import normal_rows, run_duckdb, run_psql, run_sqlite

ENGINES = ["duckdb", "sqlite", "psql"]

# N holds a fraction, so its column is a fractional type on PostgreSQL while [2] is integer[].
N = "N(1.5); N(2); @NoInject(N); "

H = "H(x / 2) :- x in [3, 4]; @NoInject(H); "

# (program, rows of G, or per engine its rows or the text of the error it gives)
ROWS = [
    (N + "F(w: [2]); G(x) :- N(x), F(w:), w == [x];", [(2,)]),
    (N + "@NoInject(F); F(w: [2]); G(x) :- N(x), F(w:), w == [x];", [(2,)]),
    # A list argument is compared with the column it is passed to.
    (N + "@NoInject(F); F(w: [2]); G(x) :- N(x), F(w: [x]);", [(2,)]),
    (N + "G(x) :- N(x), [x] != [2];", [(1.5,)]),
    (N + "G(x) :- N(x), [x, 1] == [2, 1];", [(2,)]),
    (N + "G(x) :- N(x), [[x]] == [[2]];", [(2,)]),
    # Equal records compare their fields: a list field of numbers is such a comparison.
    (N + "G(x) :- N(x), {a: [x]} == {a: [2]};", [(2,)]),
    (N + "G(x) :- N(x), x in [1, 2];", [(2,)]),
    (N + "A(a? ArgMin= x -> x) distinct :- N(x); G(y) :- A(a: y), [y] == [1.5];", [(1.5,)]),
    (N + "A(l? List= x) distinct :- N(x), x > 1.6; G(1) :- A(l:), l == [2];", [(1,)]),
    (N + "A(l? List= x) distinct :- N(x), x > 1.6; G(1) :- A(l:), l != [2];", []),
    # H's 2 is a fraction on every engine (4 / 2): SQLite writes it 2.0 in a list or record.
    (H + "G(x) :- H(x), [x] == [2];", [(2,)]),
    (H + "G(x) :- H(x), [x] != [2];", [(1.5,)]),
    (H + "G(x) :- H(x), [[x, 1.0]] == [[2, 1]];", [(2,)]),
    # PostgreSQL's arrays of arrays are arrays of more dimensions: it refuses this unnesting.
    (H + "G(x) :- H(x), [x] in [[1], [2]];",
     {"duckdb": [(2,)], "sqlite": [(2,)], "psql": "cannot unnest a list of lists"}),
    (H + "R(r: {a: [x]}) :- H(x); @NoInject(R); G(1) :- R(r:), r == {a: [2]};", [(1,)]),
    (H + "R(r: {a: x, b: true}) :- H(x); @NoInject(R); G(1) :- R(r:), r == {a: 2, b: true};",
     [(1,)]),
]


def rows_on(engine, plan, request):
    if engine == "duckdb":
        return run_duckdb(plan)
    if engine == "sqlite":
        return run_sqlite(plan)
    return run_psql(plan, request.getfixturevalue("postgres"))


@pytest.mark.parametrize("program, expected", ROWS)
@pytest.mark.parametrize("engine", ENGINES)
def test_lists_of_numbers_compare_on_every_engine(engine, program, expected, request):
    if isinstance(expected, dict):
        expected = expected[engine]
    if isinstance(expected, str):
        with pytest.raises(ValueError, match=expected):
            _quorvel.plan(program, "G", engine=engine)
        return
    rows = rows_on(engine, _quorvel.plan(program, "G", engine=engine), request)
    assert normal_rows(rows) == normal_rows(expected)


LIST_PATTERN = ("Variable {} gets its value only from inside a list pattern (in this rule or in "
                "one it reads), and lists are not taken apart by equations.")
NOT_BOUND = ("Variable {} is not bound: no predicate, `in` or equation with a bound value gives it "
             "a value.")

# (program, the rule named in the error, the start of the message)
ERRORS = [
    ("L(l: [1]); G(x) :- L(l:), [x] == l;", "G(x) :- L(l:), [x] == l", LIST_PATTERN.format("x")),
    ("L(l: [1, 2]); G(x, y) :- L(l:), l == [x, y];", "G(x, y) :- L(l:), l == [x, y]",
     LIST_PATTERN.format("x")),
    ("L(l: [[1]]); G(x) :- L(l:), [[x]] == l;", "G(x) :- L(l:), [[x]] == l",
     LIST_PATTERN.format("x")),
    ("G(x) :- {a: [x]} == {a: [1]};", "G(x) :- {a: [x]} == {a: [1]}", LIST_PATTERN.format("x")),
    # Not in the head: the condition itself reads the variable.
    ("L(l: [1]); G(y: 1) :- L(l:), [x] == l;", "G(y: 1) :- L(l:), [x] == l",
     LIST_PATTERN.format("x")),
    # An inlined rule's pattern: that rule is refused as itself, as compiling it does.
    ("L(l: [1]); H(x) :- L(l:), [x] == l; G(y) :- H(y);", "H(x) :- L(l:), [x] == l",
     LIST_PATTERN.format("x")),
    ("L(1); G(x: Sum{y :- [y] == [1]}) :- L(x);", "Sum{y :- [y] == [1]}", LIST_PATTERN.format("y")),
    ("G(x) :- x == y;", "G(x) :- x == y", NOT_BOUND.format("x")),
    ("G(x) :- x > 1;", "G(x) :- x > 1", NOT_BOUND.format("x")),
    ("P(Sum{x});", "Sum{x}", NOT_BOUND.format("x")),
    # A list that is no side of an equation is no pattern.
    ("G(x) :- x in [y];", "G(x) :- x in [y]", NOT_BOUND.format("y")),
    ("L(l: [1]); G(x) :- L(l:), Element([x], 0) == 1;", "G(x) :- L(l:), Element([x], 0) == 1",
     NOT_BOUND.format("x")),
]


@pytest.mark.parametrize("program, rule, message", ERRORS)
@pytest.mark.parametrize("engine", ENGINES)
def test_unbound_variables_are_named_as_written(engine, program, rule, message):
    predicate = "P" if program.startswith("P(") else "G"
    with pytest.raises(ValueError) as error:
        _quorvel.compile(program, predicate, engine=engine)
    text = str(error.value)
    assert text.startswith(f"Compile error in rule: {rule}\n{message}")
    assert not re.search(r"\bx_\d|vocab|disambiguated", text)
