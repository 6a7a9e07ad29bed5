"""Values that PostgreSQL once gave of a wrong type, or failed on, run on DuckDB, SQLite and
PostgreSQL against the rows DuckDB gives: the value of a combine or of an aggregating predicate,
in a record or read back; lists aggregated or written out that PostgreSQL's arrays cannot hold;
records holding lists that hold nothing; columns of only nulls or only empty lists.

PostgreSQL's rows are read as JSON (`to_json` of each row), so that a number held as a text, or a
record's field of the wrong type, shows as the string it is.
"""

import json

import pytest
import sqlglot

import _quorvel
from engines import run_plan
from test_compile import SQLGLOT_DIALECTS, normal

ENGINES = ["duckdb", "sqlite", "psql"]


def plain(value):
    if isinstance(value, list):
        return [plain(item) for item in value]
    if isinstance(value, dict):
        return {key: plain(item) for key, item in value.items()}
    return normal(value)


def rows(engine, program, predicate, request, setup=()):
    """The predicate's rows as JSON values would give them, sorted by their text; `setup` is run
    first (on PostgreSQL, a table of the same name is dropped before)."""
    plan = _quorvel.plan(program, predicate, engine=engine)
    if setup and engine == "psql":
        setup = ["DROP TABLE IF EXISTS " + setup[0].split()[2]] + list(setup)
    plan = [{"kind": "sql", "sql": statement} for statement in setup] + plan
    if engine == "psql":
        # Each row as the JSON of its columns, in their order: a text stays a string.
        last = plan[-1]["sql"].rstrip().rstrip(";")
        plan = plan[:-1] + [{"kind": "sql", "sql": f"SELECT to_json(q) FROM ({last}) AS q;"}]
        with request.getfixturevalue("postgres").connect() as connection:
            got = run_plan(plan, connection.execute,
                           lambda sql: connection.execute(sql).fetchall())
        got = [tuple(row[0].values()) for row in got]
    elif engine == "sqlite":
        from engines import plan_rows
        got = [tuple(json.loads(value) if isinstance(value, str) and value[:1] in "[{" else value
                     for value in row) for row in plan_rows(engine, plan)]
    else:
        from engines import plan_rows
        got = plan_rows(engine, plan)
    return sorted((plain(list(row)) for row in got), key=lambda row: json.dumps(row))


F = "F(x: 1, s: 9); F(x: 2, s: 10);"
R = "R(1, 2); R(2, 3);"
NULLS = "N(2, null); N(3, null); Nd(x, y) distinct :- N(x, y);"
E3 = "E(1, 5); E(2, 7); E(3, 6);"
EMPTY = "N(2, []); N(3, []); Nd(x, y) distinct :- N(x, y);"
RB = "R(1, {a: 4, b: [3]}); R(2, {a: 4, b: []});"
RS = ("R(3, {s: [{a: 2.5, b: []}], k: 1}); R(4, {s: [{a: 2.5, b: []}], k: 1.0});"
      "R(5, {s: [{a: 1, b: [3]}], k: 2.5}); R(6, {s: [], k: 2.5});")

# (program, predicate, rows as DuckDB gives them)
CASES = [
    # A combine's value is of its own type: a list of numbers, ordered, summed and picked from as
    # numbers; a list of records read field by field.
    (F + "Q(m:) :- a == Array{x -> s :- F(x:, s:)}, m == Max{v :- v in a};", "Q", [[10]]),
    (F + "Q(m:) :- a == Array{x -> s :- F(x:, s:)}, m == Sort(a);", "Q", [[[9, 10]]]),
    (F + "Q(m:) :- a == Array{x -> s :- F(x:, s:)}, m == Element(a, 0) + 1;", "Q", [[10]]),
    (F + "Q(y:) :- s == List{{a: x} :- F(x:)}, r in s, y == r.a;", "Q", [[1], [2]]),
    # ... and so is a record's field holding it, or holding a column of an aggregating predicate.
    (R + "Q({m: a}) :- a = Max{x :- R(x, _)};", "Q", [[{"m": 2}]]),
    (R + "Q({m: a}) :- a = Array{x -> x :- R(x, _)};", "Q", [[{"m": [1, 2]}]]),
    (R + "A(a? Max= x) distinct :- R(x, _); Q({m: a}) :- A(a:);", "Q", [[{"m": 2}]]),
    (R + "A(a? Min= x) distinct :- R(x, _); Q({m: a, n: b}) :- A(a:), b == Max{y :- R(_, y)};",
     "Q", [[{"m": 1, "n": 3}]]),
    # The one list an aggregate picks, of any length, is that list (PostgreSQL's array of arrays
    # would be one array of more dimensions, whose elements are no lists).
    ("R(1, [2]); R(2, [3]); Q(a) :- a = ArgMin{l -> x :- R(x, l)};", "Q", [[[2]]]),
    ("E(x: 1); E(x: 2); Q(a? ArgMin= [x] -> x) distinct :- E(x:);", "Q", [[[1]]]),
    ("E(x: 1); E(x: 2); Q(a? ArgMax= [x, x] -> x) distinct :- E(x:);", "Q", [[[2, 2]]]),
    ("R(1, [2]); R(2, [3, 4]); R(3, []); Q(a, b) :- a = ArgMax{l -> x :- R(x, l)},"
     "b = ArgMin{l -> x :- R(x, l)};", "Q", [[[], [2]]]),
    ("R(1, [[2], [1]]); R(2, [[3, 4]]); Q(a) :- a = ArgMax{l -> x :- R(x, l)};", "Q",
     [[[[3, 4]]]]),
    ('R(1, ["a"]); R(2, ["b", "c"]); Q(a) :- a = AnyValue{l :- R(x, l), x == 2};', "Q",
     [[["b", "c"]]]),
    ('R(1, ["a"]); R(2, ["b", "c"]); Q(x, a? SomeValue= l) distinct :- R(x, l);', "Q",
     [[1, ["a"]], [2, ["b", "c"]]]),
    # A list of records, one of whose lists holds nothing, in a record: the records of the list
    # are of one type, in a fact, in a condition and in a union of facts.
    ("R(1, {s: [{a: 1, b: []}, {a: 2, b: [1]}]}); Q(r) distinct :- R(_, r);", "Q",
     [[{"s": [{"a": 1, "b": []}, {"a": 2, "b": [1]}]}]]),
    ("R(1, {s: [{a: 3, b: []}, {a: 3, b: [2, 3]}]}); R(2, {s: [{a: 1, b: []}]});"
     "Q(x) :- R(x, r), r.s == [{b: [], a: 3}, {a: 3, b: [2.0, 3]}];", "Q", [[1]]),
    ("Q({s: [{a: 1, b: []}, {a: 2, b: [1]}]}); Q({s: [{a: 5, b: []}]});", "Q",
     [[{"s": [{"a": 1, "b": []}, {"a": 2, "b": [1]}]}], [{"s": [{"a": 5, "b": []}]}]]),
    ("R(1, {s: [{a: 1, b: []}, {a: 2, b: [1]}]}); R(2, {s: [{a: 3, b: []}]});"
     "Q(r) distinct :- R(_, r);", "Q",
     [[{"s": [{"a": 1, "b": []}, {"a": 2, "b": [1]}]}], [{"s": [{"a": 3, "b": []}]}]]),
    # A column of only nulls or only empty lists that one rule compares and another lists or
    # reads whole: the facts keep the type the lists want.
    (NULLS + "Q0(x) :- Nd(x, y), y <= 1; Q(x, [y, 1]) :- Nd(x, y);", "Q",
     [[2, [None, 1]], [3, [None, 1]]]),
    (NULLS + 'Q0(x) :- Nd(x, y), y <= "a"; Q(x, [y, "b"]) :- Nd(x, y);', "Q",
     [[2, [None, "b"]], [3, [None, "b"]]]),
    (EMPTY + 'Q(x) :- Nd(x, l), y in l, y < "b"; Q2(x, l) :- Nd(x, l);', "Q", []),
    (EMPTY + "Q(x) :- Nd(x, l), y in l, y < 1; Q2(x, l) :- Nd(x, l);", "Q", []),
    (EMPTY + 'Q0(x) :- Nd(x, l), y in l, y < "b"; Q(x, l) :- Nd(x, l);', "Q",
     [[2, []], [3, []]]),
    # Lists of lists of one length hold there.
    ("E(l: [[1, 2], [3, 4]]); Q(n) :- E(l:), n == Size(l);", "Q", [[2]]),
    # Their length is the outer list's, not the count of every inner element.
    ("E(1, [[1, 2], [3, 4], [5, 6]]); E(2, []); E(3, null); Q(k, n) :- E(k, l), n == Size(l);",
     "Q", [[1, 3], [2, 0], [3, None]]),
    # A list built from values into a list is held in a record field, as PostgreSQL asks.
    ("E(1, [1]); E(2, [2, 3]); E(3, []); H(k, h: [{l: m}]) :- E(k, m);"
     "Q(k, v) :- H(k, h:), v in Element(h, 0).l;", "Q", [[1, 1], [2, 2], [2, 3]]),
    # A function that wraps an aggregate gives what the aggregate gives, in every call of it and
    # in a combine: its elements are read back as numbers and records, not as their texts.
    (E3 + "Top2(x) = ArgMaxK(x, 2); Q(m? Top2= x -> v) distinct :- E(x, v);"
     "R(y) :- Q(m:), y in m;", "R", [[2], [3]]),
    (E3 + "Top2(x) = ArgMinK(x, 2); Q(m? Top2= {a: x} -> v) distinct :- E(x, v);"
     "R(y) :- Q(m:), y in m;", "R", [[{"a": 1}], [{"a": 3}]]),
    (E3 + "A(x) = Array(x); Q(m? A= x -> v) distinct :- E(x, v); R(y) :- Q(m:), y in m;", "R",
     [[5], [6], [7]]),
    (E3 + "Q0(m? L= x) distinct :- E(x, v); Q(m? L= x) distinct :- E(x, v);"
     "R(y) :- Q(m:), y in m; L(x) = List(x);", "R", [[1], [2], [3]]),
    (E3 + "TopK(x, k) = ArgMaxK(x, k); Top2(x) = TopK(x, 2); Q(m? Top2= x -> v) distinct :- "
     "E(x, v); R(y) :- Q(m:), y == Element(m, 1);", "R", [[3]]),
    (E3 + "A(x) = ArgMax(x); Q0(m? A= x -> v) distinct :- E(x, v);"
     "Q(m? A= [x] -> v) distinct :- E(x, v); R(y) :- Q(m:), y in m;", "R", [[2]]),
    (E3 + "Top2(x) = ArgMaxK(x, 2); Q({m: Top2{x -> v :- E(x, v)}});", "Q", [[{"m": [2, 3]}]]),
    (E3 + "S(x) = Sum(x); Q0(m? S= x) distinct :- E(x, v); Q(m? S= x) distinct :- E(x, v);"
     "R({a: m}) :- Q(m:);", "R", [[{"a": 6}]]),
    (E3 + "A(x) = Avg(x); Q0(m? A= v) distinct :- E(x, v); Q(m? A= v) distinct :- E(x, v);"
     "R({a: m}) :- Q(m:);", "R", [[{"a": 6}]]),
    # A list gathered into a list is held in a record field, as PostgreSQL asks.
    ("E(1, [1]); E(1, [2, 3]); E(1, []); Q(x, m? List= {l:}) distinct :- E(x, l);"
     "R(x, n) :- Q(x, m:), n == Size(m);", "R", [[1, 3]]),
    # ... and a record's field holding an aggregate of a field of a record column.
    *[(RB + f"P({{m: a}}) :- a = {combine};", "P", [[{"m": value}]])
      for combine, value in (("Sum{r.a :- R(x, r)}", 8), ("Max{r.a :- R(x, r)}", 4),
                             ("ArgMax{r.b -> x :- R(x, r)}", []),
                             ("ArgMin{r.b -> x :- R(x, r)}", [3]),
                             ("ArgMax{x -> r.a :- R(x, r)}", 1))],
    # A record column whose records hold lists that only hold nothing, compared with a literal
    # whose lists hold numbers.
    *[(RS + f"Q(x) :- R(x, r), r {test} {{s: [{{a: {a}, b: {b}}}], k: {k}}};", "Q", expected)
      for test, a, b, k, expected in (("!=", 1, "[3]", 2.5, [[3], [4], [6]]),
                                      ("==", 1, "[3]", 2.5, [[5]]),
                                      ("==", 2.5, "[]", 1, [[3], [4]]))],
    # A text that reads as JSON is a text in what Array and ArgMaxK gather.
    *[('T(1, "[1, 2]"); T(2, "{}"); T(3, "x"); T(null, "y");' + program, "M", [[value]])
      for program, value in (("M(m? Array= x -> t) distinct :- T(x, t);",
                              ["[1, 2]", "{}", "x", "y"]),
                             ("M(m:) :- m = Array{x -> t :- T(x, t), x > 1};", ["{}", "x"]),
                             ("Top2(x) = ArgMaxK(x, 2); M(m? Top2= t -> x) distinct :- T(x, t);",
                              ["x", "{}"]))],
    # A constant that an aggregate gathers or orders by is a value of its own type.
    *[(f"E(x: 1); E(x: 2); R(s? {aggregate}) distinct :- E(x:);", "R", [[value]])
      for aggregate, value in (('Set= "a"', ["a"]), ("Set= null", [None]), ("Set= 2.5", [2.5]),
                               ('List= "a"', ["a", "a"]), ('Array= 1 -> "a"', ["a", "a"]),
                               ('ArgMax= "a" -> 1', "a"), ('ArgMin= "a" -> x', "a"),
                               ("ArgMin= null -> x", None), ('ArgMax= x -> "a"', 1))],
    ('E(x: 1); E(x: 2); R(x, s? Set= "a") distinct :- E(x:);', "R", [[1, ["a"]], [2, ["a"]]]),
    ('E(x: 1); E(x: 2); R(s:) :- s = ArgMax{"a" -> x :- E(x:)};', "R", [["a"]]),
    ('E(x: 1); E(x: 2); R(s:) :- s = Array{x -> "a" :- E(x:)};', "R", [[["a", "a"]]]),
    ('E(x: 1); E(x: 2); Top2(x) = ArgMaxK(x, 2); R(s? Top2= "a" -> x) distinct :- E(x:);', "R",
     [[["a", "a"]]]),
    # ... and so is a record, which Set lists once: SQLite and PostgreSQL read back, or order,
    # what their aggregate gives in a subquery, where an aggregate that reads no column of the
    # query around it would be the subquery's own.
    *[(f"E(x: 1); E(x: 2); R(s? {aggregate}) distinct :- E(x:);", "R", [[value]])
      for aggregate, value in (("Set= {a: 1}", [{"a": 1}]),
                               ("Set= {b: 1, a: 2}", [{"b": 1, "a": 2}]),
                               ("Set= {b: 1, a: [2], c: {d: []}}",
                                [{"b": 1, "a": [2], "c": {"d": []}}]),
                               ("Set= {a: 1.5, b: 't', c: null}",
                                [{"a": 1.5, "b": "t", "c": None}]),
                               ("List= {b: 1, a: 2}", [{"b": 1, "a": 2}] * 2),
                               ("Array= x -> {b: 1, a: 2}", [{"b": 1, "a": 2}] * 2),
                               ("ArgMax= {b: 1, a: 2} -> x", {"b": 1, "a": 2}),
                               ("ArgMin= [1, 2] -> 1", [1, 2]))],
    ("E(x: 1); E(x: 2); R(x, s? Set= {b: 1, a: 2}) distinct :- E(x:);", "R",
     [[1, [{"b": 1, "a": 2}]], [2, [{"b": 1, "a": 2}]]]),
    ("E(x: 1); E(x: 2); R(s:) :- s = Set{{b: 1, a: 2} :- E(x:)};", "R", [[[{"b": 1, "a": 2}]]]),
    ("E(x: 1); E(x: 2); R(s:) :- s = Set{{b: 1, a: 2} :- E(x:), x > 5};", "R", [[None]]),
    ("E(x: 1); E(x: 2); R(s? Set= r) distinct :- E(x:), r == {b: 1, a: 2};", "R",
     [[[{"b": 1, "a": 2}]]]),
    ("E(x: 1); E(x: 2); Top2(x) = ArgMaxK(x, 2); R(s? Top2= {b: 1, a: 2} -> x) distinct :- "
     "E(x:);", "R", [[[{"b": 1, "a": 2}] * 2]]),
    # A value that holds a combine, a subquery the engine writes once inside the aggregate.
    ("E(x: 1); E(x: 2); R(s? Set= x + Count{y :- E(x: y)}) distinct :- E(x:);", "R",
     [[[3, 4]]]),
]


@pytest.mark.parametrize("engine", ENGINES)
def test_a_set_of_a_value_holding_a_combine_that_reads_no_column(engine, request):
    """The combine is a subquery that reads nothing of the rule's query: written once inside the
    aggregate on DuckDB, it is the aggregate's own there. SQLite reads its Set back through a
    subquery in which an aggregate of an uncorrelated value is taken for the subquery's own: the
    value is listed once where there are rows, as any value that reads no column."""
    program = "E(x: 1); E(x: 2); R(s? Set= {a: Count{y :- E(x: y)}}) distinct :- E(x:);"
    assert rows(engine, program, "R", request) == [[[{"a": 2}]]]
    # A combine that reads the rule's variable is a value of each row.
    program = "E(x: 1); E(x: 2); R(s? Set= {a: Count{y :- E(x: y), y >= x}}) distinct :- E(x:);"
    assert rows(engine, program, "R", request) == [[[{"a": 1}, {"a": 2}]]]


@pytest.mark.parametrize("program, predicate, expected", CASES)
@pytest.mark.parametrize("engine", ENGINES)
def test_values_of_their_own_type(engine, program, predicate, expected, request):
    assert rows(engine, program, predicate, request) == expected


@pytest.mark.parametrize("program, predicate, expected", CASES)
@pytest.mark.parametrize("engine", sorted(SQLGLOT_DIALECTS))
def test_values_of_their_own_type_parse_on_other_engines(engine, program, predicate, expected):
    sqlglot.parse(_quorvel.compile(program, predicate, engine=engine),
                  read=SQLGLOT_DIALECTS[engine])


# Aggregates that would gather lists into a list, or order lists of lists, and lists of lists
# written out of several lengths or beside a null, where PostgreSQL's arrays of arrays are one
# array of more dimensions: rectangular, compared as one run of elements. (program, predicate,
# what PostgreSQL's refusal says)
ARRAYS_OF_ARRAYS = [
    ("E(1, [1]); E(1, [2, 3]); Q(x, m? List= l) distinct :- E(x, l);", "Q",
     "function List over lists:"),
    ("E(1, [1]); E(1, []); Q(x, m? Set= l) distinct :- E(x, l);", "Q",
     "function Set over lists"),
    ("E(1, [1]); E(1, [2, 3]); Q(x, m? Array= x -> l) distinct :- E(x, l);", "Q",
     "function Array over lists"),
    ("E(1, [1]); E(1, [2, 3]); Q(m: List{l :- E(x, l)});", "Q", "function List over lists"),
    ("Top2(x) = ArgMaxK(x, 2); E(1, [1]); E(2, [2, 3]); Q(m? Top2= l -> x) distinct :- E(x, l);",
     "Q", "function ArgMaxK over lists"),
    ("E(1, [[1, 2]]); E(1, [[1], [2]]); Q(x, m? Max= l) distinct :- E(x, l);", "Q",
     "function Max over lists of lists"),
    ("E(1, [[1]]); E(2, [[2, 3]]); Q(m? ArgMax= x -> l) distinct :- E(x, l);", "Q",
     "function ArgMax over lists of lists"),
    ("E(1, [[1]]); E(2, [[2, 3]]); Q(m: Array{l -> x :- E(x, l)});", "Q",
     "function Array over lists of lists"),
    ("Q(l) :- l == [null, [1]];", "Q", "cannot hold a list of lists"),
    ("Q(l) :- l == [[], [1]];", "Q", "cannot hold a list of lists"),
    ("E(l: [[1, 2], [3]]); Q(l) :- E(l:);", "Q", "cannot hold a list of lists"),
    ("E(l: [[[1]], [[1, 2]]]); Q(l) :- E(l:);", "Q", "cannot hold a list of lists"),
    ("Q(l) :- x in [1, 2], l == {a: [[x], null]};", "Q", "cannot hold a list of lists"),
    # A list whose length, or nullness, only the rows tell: the engine drops an empty or null
    # inner array, and subscripts no inner list.
    ("E(1, [1]); E(2, []); E(3, null); Q(k, h: [m]) :- E(k, m);", "Q",
     "cannot hold a list of lists built from values"),
    ("E(1, [1]); E(2, [2, 3]); Q(k, h: [m, [1]]) :- E(k, m);", "Q",
     "cannot hold a list of lists built from values"),
    ("E(1, [1]); E(2, [2, 3]); H(k, h: [m]) :- E(k, m); Q(k, v) :- H(k, h:), v in Element(h, 0);",
     "Q", "function Element over lists of lists"),
    ("Q(v) :- v == Element([[1, 2], [3, 4]], 1);", "Q", "function Element over lists of lists"),
    ("E(l: [[1]]); F(l: [[1, 2]]); Q(v) :- E(l:), F(l: m), v == ArrayConcat(l, m);", "Q",
     "function ArrayConcat over lists of lists"),
]


# Lists of lists that DuckDB and SQLite hold and PostgreSQL refuses: an empty inner array is no
# element of an array of more dimensions. (program, predicate, rows, PostgreSQL's refusal)
HELD_BUT_ON_PSQL = [
    *[(f"R(l:) :- l == {value};", "R", [[rows]], "cannot hold an empty list inside a list")
      for value, rows in (("[[]]", [[]]), ("[[], []]", [[], []]), ("[[[]]]", [[[]]]))],
    ("R(l: [[]]);", "R", [[[[]]]], "cannot hold an empty list inside a list"),
    # Written where a type is known for it too: an empty typed array inside an array is dropped
    # as well, and [[]] would read back as [], equal to it.
    *[(program, predicate, expected, "cannot hold an empty list inside a list")
      for program, predicate, expected in (
          ("E(l: [[1]]); E(l: [[]]); Q(l:) :- E(l:);", "Q", [[[[1]]], [[[]]]]),
          ("E(1, [[1]]); E(2, [[]]); Q(x, n) :- E(x, l), n == Size(l);", "Q", [[1, 1], [2, 1]]),
          ("R(1, {a: 1, b: [[3]]}); R(2, {a: 1, b: [[]]}); R(3, {a: 1, b: []});"
           "Q(x) :- R(x, r), r == {a: 1, b: [[]]};", "Q", [[2]]),
          ("E(1, [[1]]); E(2, [[]]); Q(m? ArgMax= l -> x) distinct :- E(x, l);", "Q", [[[[]]]]),
          ("E(1, {a: [[1]]}); E(2, {a: [[]]}); Q(m? ArgMax= r.a -> x) distinct :- E(x, r);", "Q",
           [[[[]]]]),
          ("E(1, {a: [[1]]}); E(2, {a: [[]]}); Q(x, r) :- E(x, r);", "Q",
           [[1, {"a": [[1]]}], [2, {"a": [[]]}]]))],
    # Lists gathered into a list, or a list of lists picked by ArgMax: no form at all.
    ("E(x: 1); E(x: 2); Q(m? List= [[]]) distinct :- E(x:);", "Q", [[[[[]], [[]]]]],
     "has no form of the function List over lists"),
    ("E(x: 1); E(x: 2); Q(m? Array= x -> []) distinct :- E(x:);", "Q", [[[[], []]]],
     "has no form of the function Array over lists"),
    ("E(x: 1); E(x: 2); Q(m? ArgMax= [[]] -> x) distinct :- E(x:);", "Q", [[[[]]]],
     "cannot hold an empty list inside a list"),
    (RB + "P({m: [a]}) :- a = ArgMax{r.b -> x :- R(x, r)};", "P", [[{"m": [[]]}]],
     "cannot hold a list of lists built from values"),
    # A constant list that Set lists once (see the constant records above).
    ("E(x: 1); E(x: 2); R(s? Set= [1]) distinct :- E(x:);", "R", [[[[1]]]],
     "has no form of the function Set over lists"),
    ("E(x: 1); E(x: 2); R(s? Set= {a: [1, 2]}.a) distinct :- E(x:);", "R", [[[[1, 2]]]],
     "has no form of the function Set over lists"),
    ("E(x: 1); E(x: 2); R(s:) :- s = Set{[{a: 1}] :- E(x:)};", "R", [[[[{"a": 1}]]]],
     "has no form of the function Set over lists"),
    ("E(x: 1); E(x: 2); R(s? Set= [Count{y :- E(x: y)}]) distinct :- E(x:);", "R", [[[[2]]]],
     "has no form of the function Set over lists"),
]


@pytest.mark.parametrize("program, predicate, expected, refusal", HELD_BUT_ON_PSQL)
def test_lists_held_but_on_psql(program, predicate, expected, refusal, request):
    for engine in ("duckdb", "sqlite"):
        assert rows(engine, program, predicate, request) == expected, engine
    with pytest.raises(ValueError, match=f"Engine 'psql' {refusal}"):
        _quorvel.plan(program, predicate, engine="psql")


@pytest.mark.parametrize("program, predicate, refusal", ARRAYS_OF_ARRAYS)
def test_arrays_of_arrays_are_refused_on_psql(program, predicate, refusal, request):
    with pytest.raises(ValueError, match=f"Engine 'psql' (has no form of the )?{refusal}"):
        _quorvel.plan(program, predicate, engine="psql")
    # DuckDB holds them.
    rows("duckdb", program, predicate, request)


@pytest.mark.parametrize("engine", ENGINES)
def test_a_record_field_read_from_a_database_column(engine, request):
    """A record's field of no type the program knows keeps the type of the column it was read
    from."""
    import form_differential

    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    setup = ["CREATE TABLE T (g integer, k integer, v numeric)",
             "INSERT INTO T VALUES (1, 11, 5), (1, 12, 3)"]
    if postgres is not None:
        setup = ["DROP TABLE IF EXISTS T"] + setup
    program = ("Q(g:, top? ArgMax= {k:} -> v) distinct :- T(g:, k:, v:);"
               "R(g:, k: top.k) :- Q(g:, top:);")
    plan = _quorvel.plan(program, "R", engine=engine)
    assert form_differential.run(engine, plan, setup, postgres) == ("rows", [(1, 11)])


# Records of a database table's columns, made by an aggregate, a combine or a head, read by
# another predicate: passed on, added to, compared with a text, joined. Each maker with the
# records it gives, as (g, k, s); each reader with the row it makes of one, or None.
TABLE_T = [(1, 11, 5, "a"), (1, 12, 3, "b"), (2, 20, 1, "c")]
RECORD_MAKERS = [
    ("Q(g:, top? ArgMax= {k:, s:} -> v) distinct :- T(g:, k:, v:, s:);", [(1, 11, "a"), (2, 20, "c")]),
    ("Q(g:, top? Max= {k:, s:}) distinct :- T(g:, k:, s:);", [(1, 12, "b"), (2, 20, "c")]),
    ("Q(g:, top:) distinct :- T(g:), top == ArgMax{{k:, s:} -> v :- T(g:, k:, s:, v:)};",
     [(1, 11, "a"), (2, 20, "c")]),
    ("Q(g:, top: {k:, s:}) :- T(g:, k:, s:);", [(g, k, s) for g, k, _, s in TABLE_T]),
    ("L(g:, l? List= {k:, s:}) distinct :- T(g:, k:, s:); Q(g:, top:) :- L(g:, l:), top in l;",
     [(g, k, s) for g, k, _, s in TABLE_T]),
]


def table_t(engine, request):
    """The PostgreSQL fixture on psql, and the statements that make TABLE_T as T."""
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    setup = ["CREATE TABLE T (g integer, k integer, v numeric, s text)",
             "INSERT INTO T VALUES " + ", ".join(f"({g}, {k}, {v}, '{s}')" for g, k, v, s in TABLE_T)]
    if postgres is not None:
        setup = ["DROP TABLE IF EXISTS T"] + setup
    return postgres, setup


RECORD_READERS = [
    ("R(g:, k: top.k) :- Q(g:, top:);", lambda g, k, s: (g, k)),
    ("R(g:, k: top.k + 1) :- Q(g:, top:);", lambda g, k, s: (g, k + 1)),
    ('R(g:) :- Q(g:, top:), top.s == "a";', lambda g, k, s: (g,) if s == "a" else None),
    ('R(g:, u: top.s ++ "x") :- Q(g:, top:);', lambda g, k, s: (g, s + "x")),
    ("R(g:, k: top.k) :- Q(g:, top:), T(g:, s: top.s);", lambda g, k, s: (g, k)),
    # A field passed on whole into a column, which another rule compares with a text.
    ("P(s: top.s) distinct :- Q(top:); R(g:, k:) :- P(s:), T(g:, k:, s:);", lambda g, k, s: (g, k)),
    ("P(s: top.s) distinct :- Q(top:); R(g:, k:) :- T(g:, k:, s:), P(s:);", lambda g, k, s: (g, k)),
    ('P(s: top.s) distinct :- Q(top:); R(s:) :- P(s:), s in ["a", "b"];',
     lambda g, k, s: (s,) if s in "ab" else None),
    ('P(s: top.s) distinct :- Q(top:); R(s:) :- P(s:), s != "a";',
     lambda g, k, s: (s,) if s != "a" else None),
    ("P(s: top.s) distinct :- Q(top:); R(s:) :- P(s:), T(g: 2, s: t), s < t;",
     lambda g, k, s: (s,) if s < "c" else None),
    ("P(s: top.s) distinct :- Q(top:); R(s:) :- P(s:), ~T(g: 1, s:);",
     lambda g, k, s: (s,) if s == "c" else None),
]


@pytest.mark.parametrize("reader, row_of", RECORD_READERS)
@pytest.mark.parametrize("maker, records", RECORD_MAKERS)
@pytest.mark.parametrize("engine", ENGINES)
def test_record_fields_of_database_columns_read_by_another_predicate(
        engine, maker, records, reader, row_of, request):
    import form_differential

    if engine == "sqlite" and "Max=" in maker:
        pytest.skip("SQLite holds records as JSON text, which orders no records")
    postgres, setup = table_t(engine, request)
    plan = _quorvel.plan(maker + reader, "R", engine=engine)
    expected = sorted(row for row in map(lambda record: row_of(*record), records) if row)
    kind, got = form_differential.run(engine, plan, setup, postgres)
    assert (kind, sorted(got)) == ("rows", expected)


# A record holding a record column beside a number, where the column's record is made from a
# database table's columns and another predicate reads its field as a number: the record is of
# the column's type wherever it was made. (the record column's predicate D0, its records' a)
RECORD_COLUMNS = [
    ("D0(rec: {a: x}) :- T(x:);", [1, 2]),
    ("D0(rec? ArgMax= {a: x} -> y) distinct :- T(x:, y:);", [2]),
    ("D0(rec:) distinct :- rec == ArgMax{{a: x} -> y :- T(x:, y:)};", [2]),
    ("L(l? List= {a: x}) distinct :- T(x:); D0(rec:) :- L(l:), rec in l;", [1, 2]),
    ("L(l? Set= {a: x}) distinct :- T(x:); D0(rec:) :- L(l:), rec in l;", [1, 2]),
    ("D0(rec: {a: x}) :- T(x:), x > 5;", []),
    ("F(1); D0(rec: {a: x}) :- F(x);", [1]),
    ("D0(rec: {a: x}) distinct :- T(x:); D0(rec: {a: x + 1}) distinct :- D0(rec:), x == rec.a,"
     " x < 3;", [1, 2, 3]),
]


@pytest.mark.parametrize("nested", [False, True])
@pytest.mark.parametrize("maker, fields", RECORD_COLUMNS)
@pytest.mark.parametrize("engine", ENGINES)
def test_a_record_beside_a_number_holds_a_record_column(engine, maker, fields, nested, request):
    setup = ["CREATE TABLE T (x integer, y integer)", "INSERT INTO T VALUES (1, 5), (2, 6)"]
    program = (maker + "D2({x: v10, y: -1}) :- D0(rec: v10); D3(z) :- D0(rec:), z == rec.a + 1;")
    expected = [[{"x": {"a": a}, "y": -1}] for a in fields]
    if nested:  # two deep: the record column inside a record inside the record
        program = program.replace("D2({x: v10, y: -1})", "D2({x: {b: v10}, y: -1})")
        expected = [[{"x": {"b": row[0]["x"]}, "y": -1}] for row in expected]
    assert rows(engine, program, "D2", request, setup) == expected


@pytest.mark.parametrize("maker, records", RECORD_MAKERS)
@pytest.mark.parametrize("engine", ENGINES)
def test_a_search_matches_a_record_field_of_a_database_column_by_its_text(
        engine, maker, records, request):
    import form_differential

    if engine == "sqlite" and "Max=" in maker:
        pytest.skip("SQLite holds records as JSON text, which orders no records")
    postgres, setup = table_t(engine, request)
    program = maker + "R(k: top.k, s: top.s) :- Q(top:);"
    searched = _quorvel.search(program, "R", "^a$", engine=engine)
    plan = _quorvel.plan(program, "R", engine=engine)
    plan[-1] = {"kind": "sql", "sql": searched[searched.rindex("SELECT * FROM (\n"):]}
    kind, got = form_differential.run(engine, plan, setup, postgres)
    assert (kind, sorted(got)) == ("rows", [(k, s) for _, k, s in records if s == "a"])
