"""Aggregates and list functions that order records and lists, run on DuckDB, SQLite and
PostgreSQL against rows worked out here: records compare field by field in the order they are
written, lists element by element. An engine that cannot order a value so refuses the call
rather than give another order. The other engines' SQL is parsed by sqlglot.
"""

import re

import pytest
import sqlglot

import _quorvel
from engines import plan_rows
from test_compile import SQLGLOT_DIALECTS, normal

ENGINES = ["duckdb", "sqlite", "psql"]

# Rows (x, y) whose records {b: x, a: y} order otherwise by b first than by a first.
PAIRS = [(1, 2), (2, 1), (3, 3), (4, -5)]
T = "".join(f"T({x}, {y});" for x, y in PAIRS)


def written(x, y):
    """The record {b: x, a: y} as it orders: b first."""
    return (x, y)


def negated(x, y):
    """The record {b: -x, a: y} as it orders."""
    return (-x, y)


BY_WRITTEN = sorted(PAIRS, key=lambda p: written(*p))
BY_NEGATED = sorted(PAIRS, key=lambda p: negated(*p))
# Lists of one number each, by value: 9 before 10 and 100, as JSON text would not have them.
NUMBERS = [10, 9, 10, 100, -1]
UNIQUE_NUMBERS = sorted(set(NUMBERS))

NULL_ROWS = [(1, None), (2, 5), (3, 7)]
NULLS = "".join(f"N({x}, {'null' if y is None else y});" for x, y in NULL_ROWS)

# Every pair of rows of PAIRS and of NULL_ROWS, the first row's x and the second's.
PAIR_PAIRS = [(p, q) for p in PAIRS for q in PAIRS]
NULL_PAIRS = [(p, q) for p in NULL_ROWS for q in NULL_ROWS]


def null_greater(x, y):
    """The record {b: y, a: x} as it orders: b first, a null b greater than any."""
    return (y is None, y or 0, x)


NO_ORDER = "has no form of the function {} over records and lists: it holds them as JSON text"
NAME_ORDER = "cannot take {} of lists of records of several fields: the engine keeps"
UNWRITTEN = "cannot take {} ordered by records whose fields are not written out"
UNWRITTEN_ARGUMENTS = "cannot take {} of records whose fields are not written out, in one order"

# (program, predicate, rows worked out here, {engine: text of the refusal} for the engines that
# refuse it).
CASES = [
    # The arrow's value or arg a record written out with its fields out of name order.
    (T + "Q(m) :- m == ArgMin{x -> {b: x, a: y} :- T(x, y)};", "Q", [(BY_WRITTEN[0][0],)],
     {"sqlite": NO_ORDER.format("ArgMin")}),
    (T + "Q(m) :- m == ArgMax{x -> {b: -x, a: y} :- T(x, y)};", "Q", [(BY_NEGATED[-1][0],)],
     {"sqlite": NO_ORDER.format("ArgMax")}),
    (T + "M(m? ArgMin= x -> {b: -x, a: y}) distinct :- T(x, y);", "M", [(BY_NEGATED[0][0],)],
     {"sqlite": NO_ORDER.format("ArgMin")}),
    (T + "M(m? ArgMax= y -> {b: x, a: y}) distinct :- T(x, y);", "M", [(BY_WRITTEN[-1][1],)],
     {"sqlite": NO_ORDER.format("ArgMax")}),
    (T + "Q(e) :- m == Array{{b: -x, a: y} -> y :- T(x, y)}, e == Element(m, 0);", "Q",
     [(BY_NEGATED[0][1],)], {"sqlite": NO_ORDER.format("Array")}),
    (T + "M(m? Array= {b: x, a: y} -> y) distinct :- T(x, y); Q(e) :- M(m:), e == Element(m, 1);",
     "Q", [(BY_WRITTEN[1][1],)], {"sqlite": NO_ORDER.format("Array")}),
    # Nested: the outer record's one field holds a record of two.
    (T + "Q(m) :- m == ArgMin{x -> {r: {b: -x, a: y}} :- T(x, y)};", "Q", [(BY_NEGATED[0][0],)],
     {"sqlite": NO_ORDER.format("ArgMin")}),
    # A record that is not written out: its fields' order is not known where the engine keeps
    # them in name order.
    ("R({b: 1, a: 2}); R({b: 2, a: 1}); M(m? ArgMin= r.b -> r) distinct :- R(r);", "M", [(1,)],
     {"sqlite": NO_ORDER.format("ArgMin"), "psql": UNWRITTEN.format("ArgMin")}),
    # Sort and Unique of records of several fields.
    (T + "Q(e) :- m == Sort(List{{b: -x, a: y} :- T(x, y)}), e == Element(m, 0).a;", "Q",
     [(BY_NEGATED[0][1],)], {"sqlite": NO_ORDER.format("Sort"), "psql": NAME_ORDER.format("Sort")}),
    (T + "Q(e) :- m == Unique(List{{b: x, a: y} :- T(x, y)}), e == Element(m, 0).a;", "Q",
     [(BY_WRITTEN[0][1],)],
     {"sqlite": NO_ORDER.format("Unique"), "psql": NAME_ORDER.format("Unique")}),
    # Records of one field order alike everywhere but on SQLite.
    ("Q(e) :- m == Unique([{a: 10}, {a: 9}, {a: 10}]), e == Element(m, 0).a;", "Q", [(9,)],
     {"sqlite": NO_ORDER.format("Unique")}),
    # Lists kept by Unique in order element by element, not as text.
    ("Q(e, n) :- m == Unique([" + ", ".join(f"[{v}]" for v in NUMBERS) + "]), "
     "e == Element(Element(m, 2), 0), n == Size(m);", "Q",
     [(UNIQUE_NUMBERS[2], len(UNIQUE_NUMBERS))],
     {"psql": "has no form of the function Unique over lists of lists"}),
    ("L(" + ", ".join(f"[{v}, null]" for v in NUMBERS) + "); "
     "Q(e) :- L(a, b, c, d, f), m == Unique([a, b, c, d, f]), e == Element(Element(m, 3), 0);",
     "Q", [(UNIQUE_NUMBERS[3],)], {"psql": "has no form of the function Unique over lists of lists"}),
    # A null field is greater than any value; a record of null fields is itself no null.
    (NULLS + "Q(m) :- m == ArgMax{x -> {b: y, a: x} :- N(x, y)};", "Q",
     [(max(NULL_ROWS, key=lambda p: (p[1] is None, p[1] or 0, p[0]))[0],)],
     {"sqlite": NO_ORDER.format("ArgMax")}),
    (NULLS + "M(m? ArgMax= x -> {a: y}) distinct :- N(x, y);", "M",
     [(max(NULL_ROWS, key=lambda p: (p[1] is None, p[1] or 0))[0],)],
     {"sqlite": NO_ORDER.format("ArgMax")}),
    (NULLS + "Q(x) :- N(x, y), r == {a: y}, r is null;", "Q", [], {}),
    (NULLS + "Q(x) :- N(x, y), r == {a: y}, r is not null;", "Q", [(x,) for x, _ in NULL_ROWS],
     {}),
    (NULLS + "Q(x) :- N(x, y), IsNull({a: y, b: y});", "Q", [], {}),
    # Min and Max of such records.
    (T + "Q(m) :- m == Max{{b: x, a: y} :- T(x, y)}.a;", "Q", [(BY_WRITTEN[-1][1],)],
     {"sqlite": NO_ORDER.format("Max")}),
    (T + "M(m? Min= {b: -x, a: y}) distinct :- T(x, y); Q(e) :- M(m:), e == m.a;", "Q",
     [(BY_NEGATED[0][1],)], {"sqlite": NO_ORDER.format("Min")}),
    # Least and Greatest of records written out with their fields out of name order.
    (T + "Q(x, z, m) :- T(x, y), T(z, w), m == Greatest({b: x, a: y}, {b: z, a: w}).a;", "Q",
     [(p[0], q[0], max(p, q, key=lambda r: written(*r))[1]) for p, q in PAIR_PAIRS],
     {"sqlite": NO_ORDER.format("Greatest")}),
    (T + "Q(x, z, m) :- T(x, y), T(z, w), m == Least({b: -x, a: y}, {b: -z, a: w}, "
     "{b: -4, a: 0}).a;", "Q",
     [(p[0], q[0], min(p, q, (4, 0), key=lambda r: negated(*r))[1]) for p, q in PAIR_PAIRS],
     {"sqlite": NO_ORDER.format("Least")}),
    (T + "Q(x, z, m) :- T(x, y), T(z, w), m == Least({r: {b: x, a: y}}, {r: {b: z, a: w}}).r.a;",
     "Q", [(p[0], q[0], min(p, q, key=lambda r: written(*r))[1]) for p, q in PAIR_PAIRS],
     {"sqlite": NO_ORDER.format("Least")}),
    # A null field is greater than any value; a null argument gives null, a record of null
    # fields does not.
    (NULLS + "Q(x, z, m) :- N(x, y), N(z, w), m == Greatest({b: y, a: x}, {b: w, a: z}).a;",
     "Q", [(p[0], q[0], max(p, q, key=lambda r: null_greater(*r))[0]) for p, q in NULL_PAIRS],
     {"sqlite": NO_ORDER.format("Greatest")}),
    (NULLS + "Q(x) :- N(x, y), m == Least({b: y, a: x}, null), m is null;", "Q",
     [(x,) for x, _ in NULL_ROWS], {"sqlite": NO_ORDER.format("Least")}),
    (NULLS + "Q(x) :- N(x, y), m == Least({b: null, a: null}, {b: y, a: null}), m is not null;",
     "Q", [(x,) for x, _ in NULL_ROWS], {"sqlite": NO_ORDER.format("Least")}),
    # Records not written out, or written in two orders: the order to compare them in is not
    # known where the engine keeps their fields in name order.
    ("R({b: 1, a: 2}); R({b: 2, a: 1}); Q(m) :- R(r), R(s), m == Greatest(r, s).b;", "Q",
     [(1,), (2,), (2,), (2,)],
     {"sqlite": NO_ORDER.format("Greatest"), "psql": UNWRITTEN_ARGUMENTS.format("Greatest")}),
    ("Q(m) :- m == Greatest({b: 1, a: 2}, {a: 3, b: 0}).a;", "Q", [(2,)],
     {"sqlite": NO_ORDER.format("Greatest"), "psql": UNWRITTEN_ARGUMENTS.format("Greatest")}),
    # Unique of numbers, a null last.
    ("Q(e, n) :- m == Unique([10, 9, null, 10]), e == Element(m, 1), n == Size(m);", "Q",
     [(10, 3)], {}),
]


@pytest.mark.parametrize("program, predicate, rows, refusals", CASES)
@pytest.mark.parametrize("engine", ENGINES)
def test_ordered_values(engine, program, predicate, rows, refusals, request):
    if engine in refusals:
        with pytest.raises(ValueError, match=refusals[engine]):
            _quorvel.plan(program, predicate, engine=engine)
        return
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    got = plan_rows(engine, _quorvel.plan(program, predicate, engine=engine), postgres=postgres)
    assert sorted(tuple(normal(v) for v in row) for row in got) == sorted(rows)


@pytest.mark.parametrize("program, predicate, rows, refusals", CASES)
@pytest.mark.parametrize("engine", sorted(SQLGLOT_DIALECTS))
def test_ordered_values_parse_on_other_engines(engine, program, predicate, rows, refusals):
    try:
        sql = _quorvel.compile(program, predicate, engine=engine)
    except ValueError as error:
        # Engines that keep a record's fields in name order refuse what they cannot order, and
        # BigQuery what it cannot order by scalars.
        assert "name order" in str(error) or "it orders no structs and no arrays" in str(error)
        return
    sqlglot.parse(sql, read=SQLGLOT_DIALECTS[engine])


@pytest.mark.parametrize("program, predicate, rows, refusals", CASES)
def test_ordered_values_on_spark(program, predicate, rows, refusals, spark):
    # Spark keeps a struct's fields in name order, as PostgreSQL keeps a composite's.
    psql_refusal = refusals.get("psql", "")
    if psql_refusal.startswith("cannot take"):
        with pytest.raises(ValueError, match=psql_refusal):
            _quorvel.plan(program, predicate, engine="databricks")
        return
    got = plan_rows("databricks", _quorvel.plan(program, predicate, engine="databricks"),
                    spark=spark)
    assert sorted(tuple(normal(v) for v in row) for row in got) == sorted(rows)


# Set of lists and records: its distinct values in order element by element and field by field,
# as the engines that hold them as arrays and structs give them (PostgreSQL refuses lists of
# lists).
SET_OF_LISTS = "".join(f"V({v});" for v in NUMBERS) + "V(null);"
IN_ORDER = list(enumerate(UNIQUE_NUMBERS + [None]))
NO_SET_OF_LISTS = {"psql": "has no form of the function (Set|Element) over lists"}
SET_CASES = [
    (SET_OF_LISTS + "Q(i, e) :- m == Set{[v] :- V(v)}, i in [0, 1, 2, 3, 4], "
     "e == Element(Element(m, i), 0);", IN_ORDER, NO_SET_OF_LISTS),
    (SET_OF_LISTS + "S(m? Set= [v, 1]) distinct :- V(v); Q(i, e) :- S(m:), i in [0, 1, 2, 3, 4], "
     "e == Element(Element(m, i), 0);", IN_ORDER, NO_SET_OF_LISTS),
    # Records too, a null field last.
    (SET_OF_LISTS + "Q(i, e) :- m == Set{{a: v} :- V(v)}, i in [0, 1, 2, 3, 4], "
     "e == Element(m, i).a;", IN_ORDER, {}),
    (SET_OF_LISTS + 'S(m? Set= {r: {a: v}, s: "x"}) distinct :- V(v); '
     "Q(i, e) :- S(m:), i in [0, 1, 2, 3, 4], e == Element(m, i).r.a;", IN_ORDER, {}),
    # Records of several fields in the order they are written, at any depth, a null field last.
    (T + "S(m? Set= {b: x, a: y}) distinct :- T(x, y); "
     "Q(i, e) :- S(m:), i in [0, 1, 2, 3], e == Element(m, i).a;",
     [(i, y) for i, (_, y) in enumerate(BY_WRITTEN)], {}),
    (T + "Q(i, e) :- m == Set{{r: {b: -x, a: y}} :- T(x, y)}, i in [0, 1, 2, 3], "
     "e == Element(m, i).r.a;", [(i, y) for i, (_, y) in enumerate(BY_NEGATED)], {}),
    (NULLS + "Q(i, e) :- m == Set{{b: y, a: x} :- N(x, y)}, i in [0, 1, 2], e == Element(m, i).a;",
     [(i, x) for i, (x, _) in enumerate(sorted(NULL_ROWS, key=lambda p: null_greater(*p)))], {}),
    # A combine over a list alone, which some engines write with array functions.
    ("Q(i, e) :- m == Set{{b: x, a: -x} :- x in [3, 1, 10, 2, 1]}, i in [0, 1, 2, 3], "
     "e == Element(m, i).b;", list(enumerate([1, 2, 3, 10])), {}),
    ("Q(i, e) :- m == Set{x :- x in [3, 1, 10, 2, 1]}, i in [0, 1, 2, 3], e == Element(m, i);",
     list(enumerate([1, 2, 3, 10])), {}),
    # Over no rows a Set is null, not an empty list.
    (T + "Q(x) :- T(x, y), m == Set{[z] :- T(z, w), z < x}, m is null;", [(1,)], NO_SET_OF_LISTS),
    (T + "Q(x) :- T(x, y), m == Set{{b: z, a: w} :- T(z, w), z < x}, m is null;", [(1,)], {}),
]


@pytest.mark.parametrize("program, rows, refusals", SET_CASES)
@pytest.mark.parametrize("engine", ENGINES)
def test_set_of_lists_and_records_in_order(engine, program, rows, refusals, request):
    if engine in refusals:
        with pytest.raises(ValueError, match=refusals[engine]):
            _quorvel.plan(program, "Q", engine=engine)
        return
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    got = plan_rows(engine, _quorvel.plan(program, "Q", engine=engine), postgres=postgres)
    assert sorted((tuple(normal(v) for v in row) for row in got), key=repr) == sorted(
        rows, key=repr)


@pytest.mark.parametrize("program, rows, refusals", SET_CASES)
def test_set_of_lists_and_records_in_order_on_spark(program, rows, refusals, spark):
    # Spark gathers the distinct values in the order the rows come, and keeps a struct's fields
    # in name order.
    got = plan_rows("databricks", _quorvel.plan(program, "Q", engine="databricks"), spark=spark)
    assert sorted((tuple(normal(v) for v in row) for row in got), key=repr) == sorted(
        rows, key=repr)


@pytest.mark.parametrize("program, rows, refusals", SET_CASES)
@pytest.mark.parametrize("engine", sorted(SQLGLOT_DIALECTS))
def test_set_in_order_parses_on_other_engines(engine, program, rows, refusals):
    # Their distinct aggregates give values in no order of their own: the SQL sorts them (BigQuery
    # holds no arrays of arrays).
    sql = _quorvel.compile(program, "Q", engine=engine)
    sqlglot.parse(sql, read=SQLGLOT_DIALECTS[engine])
    assert "ARRAY_SORT(" in sql or "ORDER BY" in sql or (
        engine == "bigquery" and re.search(r"Set(\{|= )\[", program))


# BigQuery orders no STRUCT and no ARRAY, and compares STRUCTs with "=" as null where a field is
# null: records go by their scalar fields in the order they are written, a null field greater
# than any value, and are compared as distinct values; what it cannot order is refused.
# (program, predicate, pattern of its SQL, or None where it is refused)
BIGQUERY_ORDERS = [
    (T + "M(m? Max= {b: x, a: y}) distinct :- T(x, y);", "M",
     r"ORDER BY .*\.b IS NULL DESC, .*\.b DESC, .*\.a IS NULL DESC, .*\.a DESC LIMIT 1"),
    (T + "M(m? Min= {b: -x, a: {c: y}}) distinct :- T(x, y);", "M",
     r"ORDER BY .*\.b IS NULL, .*\.b, .*\.a\.c IS NULL, .*\.a\.c LIMIT 1"),
    (T + "S(m? Set= {b: x, a: y}) distinct :- T(x, y);", "S",
     r"ORDER BY quorvel_s\.b IS NULL, quorvel_s\.b, quorvel_s\.a IS NULL, quorvel_s\.a\)"),
    (T + "S(m? Set= x) distinct :- T(x, y);", "S", r"ORDER BY quorvel_s IS NULL, quorvel_s\)"),
    ('P(r: {a: null, b: 1}); P(r: {a: 2, b: 1}); Q(x) :- P(r:), P(r: s), x == (r == s);', "Q",
     r"\.r IS NOT DISTINCT FROM \S+\.r"),
    ('P(r: {a: null, b: 1}); Q(x) :- P(r:), x == r in [{a: null, b: 1}];', "Q",
     r"quorvel_m IS NOT DISTINCT FROM"),
    (T + "Q(m) :- m == ArgMax{x -> {b: x, a: y} :- T(x, y)};", "Q", None),
    (T + "M(m? Array= {a: x} -> y) distinct :- T(x, y);", "M", None),
    (T + "Top2(x) = ArgMaxK(x, 2); M(m? Top2= x -> {a: y}) distinct :- T(x, y);", "M", None),
    (T + "M(m? Max= [x]) distinct :- T(x, y);", "M", None),
    (T + "M(m? Max= {a: [x]}) distinct :- T(x, y);", "M", None),
    (T + "Q(m) :- T(x, y), m == Least({b: x, a: y}, {b: y, a: x});", "Q", None),
    (T + "Q(m) :- m == Sort(List{{b: x, a: y} :- T(x, y)});", "Q", None),
]


@pytest.mark.parametrize("program, predicate, pattern", BIGQUERY_ORDERS)
def test_bigquery_orders_records_by_scalar_fields(program, predicate, pattern):
    if pattern is None:
        with pytest.raises(ValueError, match="it orders no structs and no arrays"):
            _quorvel.compile(program, predicate, engine="bigquery")
        return
    sql = _quorvel.compile(program, predicate, engine="bigquery")
    sqlglot.parse(sql, read="bigquery")
    assert re.search(pattern, sql)
