"""Values of functions that one engine once gave otherwise than the others, run on DuckDB, SQLite
and PostgreSQL against values worked out here: Substr with a negative start or length, membership
in a list holding a null, ToInt64 of a text that is no integer, Sort and Unique of records beside
a null, list functions over a column of only nulls, and limits and offsets past the largest signed
64-bit count. The other engines' SQL is parsed by sqlglot.
"""

import itertools
import json
import re

import pytest
import sqlglot

import _quorvel
from differential import normal
from engines import plan_rows, run_plan
from test_compile import SQLGLOT_DIALECTS

ENGINES = ["duckdb", "sqlite", "psql"]
INT64_MAX = 2**63 - 1


def rows(engine, program, request, predicate="Q", **pagination):
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    spark = request.getfixturevalue("spark") if engine == "databricks" else None
    plan = _quorvel.plan(program, predicate, engine=engine, **pagination)
    return sorted((tuple(plain(v) for v in row)
                   for row in plan_rows(engine, plan, postgres, spark)), key=repr)


def plain(value):
    if isinstance(value, str) and value[:1] in ("[", "{") and value[-1:] in ("]", "}"):
        try:
            value = json.loads(value)  # SQLite's lists and records are JSON texts
        except ValueError:
            pass
    if isinstance(value, list):
        return [plain(v) for v in value]
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    return normal(value)


def substr(text, start, length):
    """A negative start counts from the end; a negative length takes the characters before the
    start; the positions before the first character hold nothing."""
    if text is None or start is None or length is None:
        return None
    first = start + len(text) + 1 if start < 0 else start
    low = first + min(length, 0)
    high = low + abs(length)
    return text[max(low, 1) - 1:max(high - 1, 0)]


SUBSTR_CASES = list(itertools.product(["", "abc", "héllo"], range(-7, 8), range(-4, 5)))
SUBSTR_CASES += [(None, 1, 1), ("abc", None, 1), ("abc", 1, None)]
# Starts and lengths past what 32 bits hold, alone and against each other.
FAR = [2**31, 2**32 + 1, INT64_MAX, -(2**31) - 1, -(2**32) - 1, -INT64_MAX]
SUBSTR_CASES += list(itertools.product(["héllo"], FAR + [1, -2, 0], FAR + [2, -2]))


def literal(value):
    return "null" if value is None else json.dumps(value, ensure_ascii=False)


@pytest.mark.parametrize("engine", ENGINES + ["databricks"])
def test_substr_counts_a_negative_start_from_the_end(engine, request):
    facts = "".join(f"S(n: {i}, s: {literal(s)}, p: {literal(p)}, k: {literal(k)});"
                    for i, (s, p, k) in enumerate(SUBSTR_CASES))
    program = facts + "Q(n, v) :- S(n:, s:, p:, k:), v == Substr(s, p, k);"
    expected = sorted(((i, substr(*case)) for i, case in enumerate(SUBSTR_CASES)), key=repr)
    assert rows(engine, program, request) == expected


# Literal starts and lengths, written as the engine's own SUBSTR where they allow it: the bounds of
# 32 bits and the start past the text's end, beside those just outside what that form takes.
LITERAL_BOUNDS = list(itertools.product([1, 2, 5, 6, 2**31 - 1], [0, 1, 3, 2**31 - 1]))
LITERAL_BOUNDS += [(0, 2), (-2, 1), (2**31, 1), (1, 2**31), (3, -1)]


@pytest.mark.parametrize("engine", ENGINES)
def test_substr_with_literal_bounds(engine, request):
    texts = ["", "abc", "héllo", None]
    facts = "".join(f"S(n: {i}, s: {literal(s)});" for i, s in enumerate(texts))
    program = facts + "".join(f"Q(n, {j}, v) :- S(n:, s:), v == Substr(s, {p}, {k});"
                              for j, (p, k) in enumerate(LITERAL_BOUNDS))
    expected = sorted(((i, j, substr(s, p, k)) for i, s in enumerate(texts)
                       for j, (p, k) in enumerate(LITERAL_BOUNDS)), key=repr)
    assert rows(engine, program, request) == expected


# (membership, its value): false where the list holds a null and not the element; null only for
# a null element or list.
MEMBERSHIP = [
    ("2 in [1, null]", False),
    ("1 in [1, null]", True),
    ('"b" in ["a", null]', False),
    ("null in [1, 2]", None),
    ("2 in []", False),
    ("2 in l", False),
    ("3 in l", True),
    ("2 in m", None),
]


@pytest.mark.parametrize("engine", ENGINES)
def test_membership_beside_a_null_is_false(engine, request):
    facts = "L(l: [1, null, 3], m: null);"
    program = facts + "".join(f"Q({i}, v) :- L(l:, m:), v == ({member});"
                              for i, (member, _) in enumerate(MEMBERSHIP))
    expected = sorted(((i, value) for i, (_, value) in enumerate(MEMBERSHIP)), key=repr)
    got = [(i, None if v is None else bool(v)) for i, v in rows(engine, program, request)]
    assert got == expected
    # Negated, it keeps the rows whose value is missing from the list.
    program = "T(1); T(2); T(null); R(x) :- T(x), !(x in [1, null]);"
    assert rows(engine, program, request, "R") == [(2,)]


# (text, its integer or None where every engine stops with an error)
INTEGER_TEXTS = [
    ("12", 12), (" 12 ", 12), ("+7", 7), ("-0012", -12), ("9223372036854775807", INT64_MAX),
    ("-9223372036854775808", -INT64_MAX - 1),
    ("abc", None), ("", None), ("12a", None), ("1 2", None), ("9223372036854775808", None),
    ("-9223372036854775809", None), ("--1", None), ("1.5", None), ("1e3", None), ("0x10", None),
    # Up to 18 digits SQLite casts without the full test; 19 take it, leading zeros or not.
    ("0", 0), ("123456789012345678", 123456789012345678), ("0000000000000000042", 42),
    ("1234567890123456789", 1234567890123456789), ("99999999999999999999", None), ("12 ", 12),
]


@pytest.mark.parametrize("text, expected", INTEGER_TEXTS)
@pytest.mark.parametrize("engine", ENGINES)
def test_to_int64_of_a_text_is_its_integer_or_an_error(engine, text, expected, request):
    program = f"S(s: {json.dumps(text)}); Q(v) :- S(s:), v == ToInt64(s);"
    if expected is None:
        with pytest.raises(Exception) as error:
            rows(engine, program, request)
        assert not isinstance(error.value, ValueError) or "ompile" not in str(error.value)
    else:
        assert rows(engine, program, request) == [(expected,)]


# (the text's expression over a table T with s = "12", its integer): a null is null; a text read
# more than once by DuckDB's form, and one bound once as a subquery would be run at each read.
TEXTS_READ = [
    ("s", 12), ("null", None), ("Substr(s, 1, 1)", 1),
    ("Substr(ToString(Count{x :- T(s: x)}), 1, 1)", 1),
]


@pytest.mark.parametrize("text, expected", TEXTS_READ)
@pytest.mark.parametrize("engine", ENGINES)
def test_to_int64_of_a_text_read_once_or_more(engine, text, expected, request):
    program = f"T(s: \"12\"); Q(v) :- T(s:), v == ToInt64({text});"
    assert rows(engine, program, request) == [(expected,)]


# (DuckDB's type and value of x in a table, ToInt64(Substr(ToString(x), 1, 4)) or None for an
# error): the year of a date or a timestamp is read where its text begins with it, the text's
# first four characters otherwise, a time zone's text read in the session's zone.
DATED_YEARS = [
    ("DATE", "DATE '1994-01-05'", 1994), ("DATE", "DATE '0044-03-15'", 44),
    ("DATE", "DATE '0001-01-01'", 1), ("DATE", "DATE '9999-12-31'", 9999),
    ("DATE", "DATE '10000-01-01'", 1000), ("DATE", "DATE '0044-03-15 (BC)'", 44),
    ("DATE", "DATE '0001-01-01' - 1", 1), ("DATE", "NULL", None), ("DATE", "'infinity'", "error"),
    ("DATE", "'-infinity'", "error"),
    ("TIMESTAMP", "TIMESTAMP '1994-01-05 23:59:59'", 1994),
    ("TIMESTAMP", "TIMESTAMP '9999-12-31 23:59:59.999999'", 9999),
    ("TIMESTAMP", "TIMESTAMP '10000-01-01'", 1000), ("TIMESTAMP", "TIMESTAMP '0002-01-01 (BC)'", 2),
    ("TIMESTAMP", "'infinity'", "error"), ("TIMESTAMP", "NULL", None),
    ("TIMESTAMPTZ", "TIMESTAMPTZ '1994-01-01 00:30:00+05'", 1993),
    ("TIMESTAMP_S", "TIMESTAMP_S '1994-01-05 01:02:03'", 1994),
    ("VARCHAR", "' 1994-01-05'", 199), ("VARCHAR", "'1994'", 1994), ("VARCHAR", "'ab'", "error"),
    ("INTEGER", "1994", 1994), ("INTEGER", "12345", 1234), ("DOUBLE", "1.5", "error"),
]


@pytest.mark.parametrize("kind, value, expected", DATED_YEARS)
def test_year_of_a_date_text_on_duckdb(kind, value, expected):
    import duckdb

    program = "Year(d) = ToInt64(Substr(ToString(d), 1, 4)); Q(y) :- D(x:), y == Year(x);"
    plan = _quorvel.plan(program, "Q", engine="duckdb")
    connection = duckdb.connect()
    try:
        connection.execute("SET TimeZone = 'UTC'")
        connection.execute(f"CREATE TABLE D (x {kind})")
        connection.execute(f"INSERT INTO D VALUES ({value})")
        if expected == "error":
            with pytest.raises(duckdb.Error, match="ToInt64 of a text that is no whole number"):
                run_plan(plan, connection.execute, lambda sql: connection.execute(sql).fetchall())
        else:
            assert run_plan(plan, connection.execute,
                            lambda sql: connection.execute(sql).fetchall()) == [(expected,)]
    finally:
        connection.close()


def test_to_int64_error_names_the_text_on_duckdb(request):
    program = "T(s: \"12\"); T(s: \" 4x\"); Q(v) :- T(s:), v == ToInt64(s);"
    with pytest.raises(Exception, match=r'ToInt64 of a text that is no whole number: " 4x"'):
        rows("duckdb", program, request)


# (function, the list it gives): a null element stays null, after every record, when records
# are sorted or made unique; PostgreSQL gives the text of its array of composite values, where a
# record of nulls would show as "()".
NULL_RECORDS = [
    ("Sort", [{"a": 1}, {"a": 2}, {"a": 2}, None], "{(1),(2),(2),NULL}"),
    ("Unique", [{"a": 1}, {"a": 2}, None], "{(1),(2),NULL}"),
]


@pytest.mark.parametrize("function, expected, psql_text", NULL_RECORDS)
@pytest.mark.parametrize("engine", ENGINES)
def test_sort_and_unique_keep_a_null_record_null(engine, function, expected, psql_text, request):
    program = f"M(l: [{{a: 2}}, null, {{a: 1}}, {{a: 2}}]); Q(s) :- M(l:), s == {function}(l);"
    if engine == "sqlite":
        pytest.skip("SQLite refuses Sort and Unique of records (test_value_orders)")
    got = rows(engine, program, request)
    assert got == [(psql_text if engine == "psql" else expected,)]


# (call over l, a column of only nulls, and its value)
OF_NULL_LISTS = [
    ("Sort(l)", None), ("Unique(l)", None), ("RangeOf(l)", None), ("Size(l)", None),
    ("Join(l, \"-\")", None), ("Element(l, 0)", None), ("1 in l", None), ("Concat(l, l)", None),
    ("Concat(l, [1])", [1]),
]


@pytest.mark.parametrize("facts", ["T(l: null);", "@NoInject(T); T(l: null);"])
@pytest.mark.parametrize("engine", ENGINES)
def test_list_functions_over_a_column_of_only_nulls(engine, facts, request):
    # A predicate each, as the values are of several types.
    program = facts + "".join(f"Q{i}(v) :- T(l:), v == ({call});"
                              for i, (call, _) in enumerate(OF_NULL_LISTS))
    got = [rows(engine, program, request, f"Q{i}")
           for i in range(len(OF_NULL_LISTS))]
    assert got == [[(value,)] for _, value in OF_NULL_LISTS]


# (limit, offset, rows of 1, 2, 3 kept): counts past the largest signed 64-bit count keep or skip
# every row, as the engines cannot count that far.
PAGES = [
    (2**64 - 1, None, [1, 2, 3]),
    (INT64_MAX + 1, 1, [2, 3]),
    (None, INT64_MAX + 1, []),
    (2**64 - 1, 2**64 - 1, []),
    (2**64 - 1, 2, [3]),
]


@pytest.mark.parametrize("limit, offset, kept", PAGES)
@pytest.mark.parametrize("engine", ENGINES)
def test_limits_and_offsets_past_the_engines_count(engine, limit, offset, kept, request):
    program = "T(1); T(2); T(3); @OrderBy(Q, \"x\"); Q(x:) :- T(x);"
    got = rows(engine, program, request, limit=limit, offset=offset)
    assert got == [(x,) for x in kept]


def test_numbered_rows_bound_does_not_wrap():
    # An engine without OFFSET keeps the rows numbered past the offset up to a bound that is the
    # largest count, not the sum wrapped around.
    sql = _quorvel.compile("T(1); Q(x) :- T(x);", "Q", limit=2**64 - 1, offset=5,
                           engine="presto")
    assert re.search(r"quorvel_row > 5 AND quorvel_row <= 9223372036854775807\b", sql), sql


@pytest.mark.parametrize("engine", sorted(SQLGLOT_DIALECTS))
def test_other_engines_parse_these_forms(engine):
    program = ("L(l: [1, null, 3]); S(s: \"abc\");"
               "Q(a, b, c) :- L(l:), S(s:), a == (2 in l), b == Substr(s, -1, 2), c == !(4 in l);")
    for step in _quorvel.plan(program, "Q", engine=engine):
        sqlglot.parse(step["sql"], read=SQLGLOT_DIALECTS[engine])
