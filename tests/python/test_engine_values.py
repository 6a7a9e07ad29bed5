"""Values that each engine encodes its own way, run on DuckDB, SQLite and PostgreSQL against rows
worked out by hand: records and lists read from columns and nested again, arrow aggregations
over null values, texts holding the character NUL. The other engines' SQL is parsed by sqlglot.
"""

import decimal
import json
import re

import pytest
import sqlglot

import _quorvel
from engines import plan_rows
from test_compile import SQLGLOT_DIALECTS, normal

ENGINES = ["duckdb", "sqlite", "psql"]
P_OF_RECORDS = "T(1); P(r: {a: x}) :- T(x); P(r: {a: 5});"
P_OF_LISTS = "T(1); P(r: [x]) :- T(x); P(r: [5]);"


def canonical(value):
    return json.dumps(value, sort_keys=True)


# (program, predicate, rows in any order); a record column nested again keeps one shape for
# every row, the one a record literal has.
NESTED = [
    (P_OF_RECORDS + "R(s) :- P(r:), s == {z: r}; R(s) :- s == {z: {a: 9}};", "R",
     [{"z": {"a": 1}}, {"z": {"a": 5}}, {"z": {"a": 9}}]),
    (P_OF_RECORDS + "R(s) :- P(r:), s == [r]; R(s) :- s == [{a: 9}];", "R",
     [[{"a": 1}], [{"a": 5}], [{"a": 9}]]),
    (P_OF_RECORDS + "R(r: {z: r}) :- P(r:);", "R", [{"z": {"a": 1}}, {"z": {"a": 5}}]),
    (P_OF_RECORDS + "R(s) :- P(r:), s == {z: {y: r}};", "R",
     [{"z": {"y": {"a": 1}}}, {"z": {"y": {"a": 5}}}]),
    (P_OF_RECORDS + "R(s) :- P(r:), l == [r], s == {z: l};", "R",
     [{"z": [{"a": 1}]}, {"z": [{"a": 5}]}]),
    (P_OF_LISTS + "R(s) :- P(r:), s == {z: r}; R(s) :- s == {z: [9]};", "R",
     [{"z": [1]}, {"z": [5]}, {"z": [9]}]),
    (P_OF_LISTS + "R(s) :- P(r:), s == [r]; R(s) :- s == [[9]];", "R", [[[1]], [[5]], [[9]]]),
    (P_OF_RECORDS + "Q(l: List{r :- P(r:)});", "Q", [[{"a": 1}, {"a": 5}]]),
    # A field whose type the translator does not know may hold a record.
    (P_OF_RECORDS + "R(s) :- P(r:), s == {z: If(r.a > 1, {a: 7}, {a: 9}), n: r.a / 2};", "R",
     [{"z": {"a": 9}, "n": 0.5}, {"z": {"a": 7}, "n": 2.5}]),
]


@pytest.mark.parametrize("program, predicate, expected", NESTED)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite"])
def test_nested_records_and_lists_keep_one_shape(engine, program, predicate, expected):
    # SQLite returns JSON text: read back, a record held as a string of JSON would show.
    rows = plan_rows(engine, _quorvel.plan(program, predicate, engine=engine))
    values = [json.loads(row[0]) if engine == "sqlite" else row[0] for row in rows]
    assert sorted(map(canonical, values)) == sorted(map(canonical, expected))


def test_nested_records_on_psql(postgres):
    # PostgreSQL gives the text of a composite value: one shape for a column and a literal.
    program = P_OF_RECORDS + "R(s) :- P(r:), s == {z: r}; R(s) :- s == {z: {a: 9}};"
    rows = plan_rows("psql", _quorvel.plan(program, "R", engine="psql"), postgres=postgres)
    assert sorted(row[0] for row in rows) == ['("(1)")', '("(5)")', '("(9)")']


# A record column of a predicate that is not inlined, nested again: its declared PostgreSQL type
# is the one the predicate's own SQL writes. (program, rows as DuckDB gives them, on psql)
NOT_INLINED = [
    ("T(1); @NoInject(P); P(r: {a: x}) :- T(x); R(r: {z: r}) :- P(r:); Q(s) :- R(r: s);",
     [{"z": {"a": 1}}], ['("(1)")']),
    ("T(1); @Ground(P); P(r: {a: x}) :- T(x); R(r: {z: r}) :- P(r:); Q(s) :- R(r: s);",
     [{"z": {"a": 1}}], ['("(1)")']),
    ("T(1); @NoInject(P); @NoInject(R); P(r: {a: x}) :- T(x); R(r: {z: r}) :- P(r:);"
     "Q(s) :- R(r: s);", [{"z": {"a": 1}}], ['("(1)")']),
    ("T(1); @NoInject(P); P(r: [{a: x}]) :- T(x); R(r: {z: r}) :- P(r:); Q(s) :- R(r: s);",
     [{"z": [{"a": 1}]}], ['("{(1)}")']),
    ("T(1); @Ground(P); P(r: {a: x}) :- T(x); R(s) :- P(r:), s == {z: r}; Q(s) :- R(s);",
     [{"z": {"a": 1}}], ['("(1)")']),
    ("T(1); @NoInject(P); P(r: {a: x}) :- T(x); Q(y) :- P(r:), y == r.a + 1;", [2], [2]),
]


@pytest.mark.parametrize("program, rows, psql_rows", NOT_INLINED)
@pytest.mark.parametrize("engine", ENGINES)
def test_records_of_predicates_not_inlined(engine, program, rows, psql_rows, request):
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    got = [row[0] for row in plan_rows(engine, _quorvel.plan(program, "Q", engine=engine),
                                       postgres=postgres)]
    if engine == "psql":
        assert [normal(value) for value in got] == psql_rows
    elif engine == "sqlite":
        assert [json.loads(value) if isinstance(value, str) else value for value in got] == rows
    else:
        assert [normal(value) for value in got] == rows


# Empty lists that type inference does not reach still unnest to no rows on PostgreSQL.
EMPTY_LISTS = [
    ("Q(x) :- r == {l: []}, x in r.l;", []),
    ("Q(x) :- r == {l: [], m: 1}, x in r.l, x > 2;", []),
    ("P(l: []); Q(y) :- P(l:), y in l, y > 0;", []),
    ('P(l: []); Q(y) :- P(l:), y in l, y > "a";', []),
    ("Q(x) :- x in [], x > 2;", []),
    # A combine's rule is typed on its own: x is a record with the field a.
    ('Q(s) :- s == Max{y :- x in [], y == x.a ++ "s"};', [(None,)]),
    # What a combine sums is a number.
    ("Q(s) :- s == Sum{y :- x in [], y == x.a};", [(None,)]),
    ("Q(s) :- s == Sum{y :- y in []};", [(None,)]),
    ("Q(s) :- s == Count{x :- x in []};", [(0,)]),
    # An element set equal to another list's element takes the type that one was given.
    ("L(l: []); Q(k) :- L(l:), k in l, k > 0, x in [], x == k;", []),
    ("L(l: []); Q(k) :- L(l:), k in l, k > 0, r == {l: []}, x in r.l, x == k;", []),
    ("L(l: []); E(y) :- L(l:), y in l, y > 0; Q(k) :- E(k), r == {l: []}, x in r.l, x == k;",
     []),
    ("@NoInject(E); L(l: []); E(y) :- L(l:), y in l, y > 0;"
     "Q(k) :- E(k), r == {l: []}, x in r.l, x == k;", []),
    ('@NoInject(E); L(l: []); E(y) :- L(l:), y in l, y > "a"; Q(k) :- E(k), x in [], k == x;',
     []),
    ("@NoInject(E); L(l: []); E(y) :- L(l:), y in l, y > 0; Q(k) :- E(k), x in [], x > k;",
     []),
    ("L(l: []); Q(k) :- L(l:), k in l, k > 0, x in [], x <= k;", []),
    ("P(l: []); E(y) :- P(l:), y in l, y > 0; Q(k) :- E(k), k == 1;", []),
    ("@NoInject(E); P(l: []); E(y) :- P(l:), y in l, y > 0; Q(k) :- E(k), k == 1;", []),
]


@pytest.mark.parametrize("program, rows", EMPTY_LISTS)
@pytest.mark.parametrize("engine", ENGINES)
def test_empty_lists_give_no_rows(engine, program, rows, request):
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    got = plan_rows(engine, _quorvel.plan(program, "Q", engine=engine), postgres=postgres)
    assert [tuple(normal(value) for value in row) for row in got] == rows


# PostgreSQL's array of arrays is one array of more dimensions: unnesting it gives its numbers,
# not its lists.
@pytest.mark.parametrize("program, rule", [
    ("Q(y) :- x in [[]], y in x;", "Q(y) :- x in [[]], y in x"),
    ("Q(x) :- x in [[1], [2]];", "Q(x) :- x in [[1], [2]]"),
    ("P(l: [[1], [2]]); Q(x) :- P(l:), x in l;", "Q(x) :- P(l:), x in l"),
])
def test_lists_of_lists_are_not_unnested_on_psql(program, rule):
    with pytest.raises(ValueError) as error:
        _quorvel.compile(program, "Q", engine="psql")
    assert str(error.value) == (
        f"Compile error in rule: {rule}\nEngine 'psql' cannot unnest a list of lists: its arrays "
        "of arrays are one array of more dimensions, whose elements are not lists. Hold each "
        "inner list in a record field instead.")


ONLY_NULLS = "T(a: 1, v: null); T(a: 2, v: null);"
SOME_NULLS = "T(a: 1, v: null); T(a: 2, v: 3); T(a: 3, v: 1);"

# Rows whose value is null take no part in ArgMin, ArgMax and their K forms: over only nulls
# they give what no rows give. (program, predicate, row on duckdb and psql, row on sqlite)
ARROWS = [
    (ONLY_NULLS + "Q(m: ArgMin{a -> v :- T(a:, v:)});", "Q", (None,), (None,)),
    (ONLY_NULLS + "Q(m: ArgMax{a -> v :- T(a:, v:)});", "Q", (None,), (None,)),
    (ONLY_NULLS + "Q(m? ArgMin= a -> v) distinct :- T(a:, v:);", "Q", (None,), (None,)),
    (ONLY_NULLS + "Y() = ArgMax(a -> v) :- T(a:, v:);", "Y", (None,), (None,)),
    (SOME_NULLS + "Y() = ArgMin(a -> v) :- T(a:, v:);", "Y", (3,), (3,)),
    (SOME_NULLS + "Y() = ArgMax(a -> v) :- T(a:, v:);", "Y", (2,), (2,)),
    (SOME_NULLS + "Y() = ArgMaxK(a -> v, 5) :- T(a:, v:);", "Y", ([2, 3],), ("[2,3]",)),
    # The row with the smallest value counts, whatever its arg.
    ("T(a: null, v: 0); T(a: 2, v: 3); Y() = ArgMin(a -> v) :- T(a:, v:);", "Y", (None,), (None,)),
    ("T(a: null, v: 4); T(a: 2, v: 3); Q(m: ArgMax{a -> v :- T(a:, v:)});", "Q", (None,), (None,)),
    (SOME_NULLS + "Y() = ArgMinK(a -> v, 5) :- T(a:, v:);", "Y", ([3, 2],), ("[3,2]",)),
    (ONLY_NULLS + "Y() = ArgMinK(a -> v, 2) :- T(a:, v:);", "Y", (None,), (None,)),
    # Array keeps the rows whose arg is null, last.
    (SOME_NULLS + "Q(m? Array= v -> a) distinct :- T(a:, v:);", "Q", ([3, 2, 1],), ("[3,2,1]",)),
    ("T(a: 1, v: null); Q(m: Array{v -> a :- T(a:, v:)});", "Q", ([1],), ("[1]",)),
]


@pytest.mark.parametrize("program, predicate, row, sqlite_row", ARROWS)
@pytest.mark.parametrize("engine", ENGINES + ["databricks"])
def test_arrow_aggregations_leave_null_values_out(engine, program, predicate, row, sqlite_row,
                                                  request):
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    spark = request.getfixturevalue("spark") if engine == "databricks" else None
    rows = plan_rows(engine, _quorvel.plan(program, predicate, engine=engine), postgres=postgres,
                     spark=spark)
    expected = sqlite_row if engine == "sqlite" else row
    assert [tuple(normal(value) if not isinstance(value, list) else [normal(item) for item in value]
                  for value in got) for got in rows] == [expected]


# A fact column that holds only nulls has the type its uses ask for: summed, averaged or taken
# into arithmetic, it is a number (PostgreSQL reads an untyped null as text). (program, rows in
# any order, the same on every engine)
SPARSE = "Sparse(k: 0, a: 1, v: null); Sparse(k: 0, a: 2, v: null); Sparse(k: 1, a: 3, v: null);"
SOME_SPARSE = "Sparse(k: 0, a: 1, v: null); Sparse(k: 0, a: 2, v: 5); Sparse(k: 1, a: 3, v: null);"
NO_VALUE = [(0, None), (1, None)]
NULL_COLUMNS = [
    (SPARSE + "Q(k, m: Sum{v :- Sparse(k:, v:)}) distinct :- Sparse(k:);", NO_VALUE),
    (SPARSE + "Q(k, m: Avg{v :- Sparse(k:, v:)}) distinct :- Sparse(k:);", NO_VALUE),
    (SPARSE + "Q(k, m: Max{v :- Sparse(k:, v:)}) distinct :- Sparse(k:);", NO_VALUE),
    (SPARSE + "Q(k, m: Min{v :- Sparse(k:, v:)}) distinct :- Sparse(k:);", NO_VALUE),
    (SPARSE + "Q(k, m: ArgMin{a -> v :- Sparse(k:, a:, v:)}) distinct :- Sparse(k:);", NO_VALUE),
    (SPARSE + "Q(k, m: ArgMax{a -> v :- Sparse(k:, a:, v:)}) distinct :- Sparse(k:);", NO_VALUE),
    (SPARSE + "Q(k, m: Sum{v + 1 :- Sparse(k:, v:)}) distinct :- Sparse(k:);", NO_VALUE),
    (SPARSE + "Q(k, s? += v) distinct :- Sparse(k:, v:);", NO_VALUE),
    (SPARSE + "Q(k, s? Avg= v) distinct :- Sparse(k:, v:);", NO_VALUE),
    (SPARSE + "Q(k, s? Max= v) distinct :- Sparse(k:, v:);", NO_VALUE),
    (SPARSE + "Q(a, w: v + 1) :- Sparse(a:, v:);", [(1, None), (2, None), (3, None)]),
    (SPARSE + "Q(a, w: v * 2 - 1) :- Sparse(a:, v:);", [(1, None), (2, None), (3, None)]),
    (SPARSE + "Q(a, w: -v, z: v % 2) :- Sparse(a:, v:);",
     [(1, None, None), (2, None, None), (3, None, None)]),
    (SOME_SPARSE + "Q(k, m: Sum{v :- Sparse(k:, v:)}) distinct :- Sparse(k:);", [(0, 5), (1, None)]),
    (SOME_SPARSE + "Q(k, s? += v) distinct :- Sparse(k:, v:);", [(0, 5), (1, None)]),
    (SOME_SPARSE + "Q(k, m: ArgMax{a -> v :- Sparse(k:, a:, v:)}) distinct :- Sparse(k:);",
     [(0, 2), (1, None)]),
    (SOME_SPARSE + "Q(a, w: v * 2 - 1) :- Sparse(a:, v:);", [(1, None), (2, 9), (3, None)]),
    (SOME_SPARSE + "Q(a) :- Sparse(a:, v:), v > 0;", [(2,)]),
    # Two combines' variables of one name are two variables.
    ('T("a"); S(1); Q(a: Max{y :- T(y)}, b: Max{y :- S(y)});', [("a", 1)]),
]


@pytest.mark.parametrize("program, rows", NULL_COLUMNS)
@pytest.mark.parametrize("engine", ENGINES)
def test_columns_of_only_nulls_take_their_type_from_their_use(engine, program, rows, request):
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    got = plan_rows(engine, _quorvel.plan(program, "Q", engine=engine), postgres=postgres)
    assert sorted(tuple(normal(value) for value in row) for row in got) == rows


@pytest.mark.parametrize("program, predicate, row, sqlite_row", ARROWS)
@pytest.mark.parametrize("engine", sorted(SQLGLOT_DIALECTS))
def test_arrow_aggregations_parse_on_other_engines(engine, program, predicate, row, sqlite_row):
    sqlglot.parse(_quorvel.compile(program, predicate, engine=engine),
                  read=SQLGLOT_DIALECTS[engine])


# `++=` concatenates the lists of a group and leaves null lists out, as the other aggregations
# leave null values out: a group of only null lists has no value. (key, list) rows of E.
CONCATENATED = [(1, None), (1, None), (2, [1]), (2, None), (3, []), (4, [2, 3]), (4, [4]),
                (4, None)]
CONCATENATED_FACTS = "".join(f"E({k}, {'null' if l is None else l});" for k, l in CONCATENATED)
CONCATENATIONS = [
    CONCATENATED_FACTS + "Q(k, l? ++= x) distinct :- E(k, x);",
    CONCATENATED_FACTS + "Q(k, l) distinct :- E(k), l == (combine ++= x :- E(k, x));",
]


def concatenated():
    """Each key's lists concatenated in Python, null where the key has no list; elements sorted,
    as the engines concatenate in no set order."""
    groups = {}
    for key, value in CONCATENATED:
        groups.setdefault(key, None)
        if value is not None:
            groups[key] = (groups[key] or []) + value
    return sorted((key, None if value is None else sorted(value)) for key, value in groups.items())


@pytest.mark.parametrize("program", CONCATENATIONS)
@pytest.mark.parametrize("engine", ["duckdb", "databricks"])
def test_list_concatenation_leaves_null_lists_out(engine, program, request):
    spark = request.getfixturevalue("spark") if engine == "databricks" else None
    rows = plan_rows(engine, _quorvel.plan(program, "Q", engine=engine), spark=spark)
    got = sorted((normal(key), None if value is None else sorted(normal(item) for item in value))
                 for key, value in rows)
    assert got == concatenated()


@pytest.mark.parametrize("program", CONCATENATIONS)
@pytest.mark.parametrize("engine", ["bigquery", "trino", "presto"])
def test_list_concatenation_parses_on_other_engines(engine, program):
    sqlglot.parse(_quorvel.compile(program, "Q", engine=engine), read=SQLGLOT_DIALECTS[engine])


NUL_TEXTS = [
    ('Q("a\0b\'\0"); Q("\0");', "Q", [("\0",), ("a\0b'\0",)]),
    ('Q(x) :- x == "a\0b" ++ "c";', "Q", [("a\0bc",)]),
    ('Q(s) :- s == {t: "\0"}.t;', "Q", [("\0",)]),
]


@pytest.mark.parametrize("program, predicate, expected", NUL_TEXTS)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite"])
def test_nul_in_a_text_is_the_engines_own_character(engine, program, predicate, expected):
    rows = plan_rows(engine, _quorvel.plan(program, predicate, engine=engine))
    assert sorted(rows) == expected


@pytest.mark.parametrize("program, predicate, shown", [
    (NUL_TEXTS[0][0], "Q", "a\\0b'\\0"),
    (NUL_TEXTS[1][0], "Q", "a\\0b"),
    (NUL_TEXTS[2][0], "Q", "\\0"),
])
def test_nul_in_a_text_is_refused_on_psql(program, predicate, shown):
    with pytest.raises(ValueError) as error:
        _quorvel.compile(program, predicate, engine="psql")
    assert str(error.value) == ("Compile error: Engine 'psql' cannot hold the character NUL "
                                f'(code 0) in a text: leave it out of "{shown}".')


@pytest.mark.parametrize("program", ['Q("a\0b");', 'Q(x) :- x == Format("a\0%s\0", "b");'])
@pytest.mark.parametrize("engine", ["bigquery", "databricks", "trino", "presto"])
def test_nul_in_a_text_on_other_engines(engine, program):
    sql = _quorvel.compile(program, "Q", engine=engine)
    assert "\0" not in sql
    sqlglot.parse(sql, read=SQLGLOT_DIALECTS[engine])


def test_nul_in_a_format_string_where_format_is_written_out():
    # Trino's SQL for this program is plain enough for DuckDB to run.
    sql = _quorvel.compile('Q(x) :- x == Format("a\0%s\0", "b");', "Q", engine="trino")
    assert plan_rows("duckdb", [{"kind": "sql", "sql": sql}]) == [("a\0b\0",)]


def test_nul_in_a_search_pattern_is_refused_on_psql():
    with pytest.raises(ValueError, match="Engine 'psql' cannot hold the character NUL"):
        _quorvel.search('Q("a");', "Q", "a\0", engine="psql")


def plain(engine, value):
    """A column's value as DuckDB gives it: SQLite's JSON text read back, numbers without their
    type. Only the column's own text is read: a record or list that SQLite nested as a string of
    JSON stays a string, as the fault it is."""
    if engine == "sqlite" and isinstance(value, str) and value[:1] in ("[", "{"):
        value = json.loads(value)
    return plain_parts(value)


def plain_parts(value):
    if isinstance(value, list):
        return [plain_parts(item) for item in value]
    if isinstance(value, dict):
        return {key: plain_parts(item) for key, item in value.items()}
    return normal(value)


def plain_row(engine, row):
    return [plain(engine, value) for value in row]


WITH_EMPTY = "R(1, {a: 1, b: [3]}); R(2, {a: 1, b: []});"
LISTED = "R(1, [{a: 1, b: [3]}]); R(2, [{a: 1, b: []}]);"
ONLY_NULL = "N(1, null); N(2, null);"
ONLY_EMPTY = "L(1, []); L(2, []);"
TWO = "E(1, 2); E(2, 3);"
NESTED_EMPTY = ("R(1, {a: 1, b: [[3]]}); R(2, {a: 1, b: [[]]});"
                "Q(x) :- R(x, r), r == {a: 1, b: [[]]};")

# A record or list has one form on every engine however it was written: an empty list takes the
# type its place needs at any depth, in facts and in conditions; a column that holds only nulls
# or only empty lists has one type in every row. (program, rows in any order, as DuckDB gives
# them)
ONE_FORM = [
    (WITH_EMPTY + "Q(x) :- R(x, r), r == {a: 1, b: []};", [(2,)]),
    (WITH_EMPTY + "Q(x) :- R(x, r), r != {a: 1, b: []};", [(1,)]),
    (WITH_EMPTY + "Q(x) :- R(x, r), r in [{a: 1, b: []}, {a: 2, b: [3]}];", [(2,)]),
    ("R(1, {a: 1, b: [3]}); Q(x) :- R(x, r), r == {a: 1, b: []};", []),
    (NESTED_EMPTY, [(2,)]),
    ("R(1, {a: 1, b: {c: []}}); R(2, {a: 1, b: {c: [1]}});"
     "Q(x) :- R(x, r), r == {a: 1, b: {c: []}};", [(1,)]),
    # Records compare their null fields as values.
    ("R(1, {a: 1, b: [3]}); Q(x) :- R(x, r), r != {a: 1, b: null};", [(1,)]),
    ("R(1, {a: 1, b: [{c: []}]}); R(2, {a: 1, b: [{c: [3]}]});"
     "Q(x) :- R(x, r), r == {a: 1, b: [{c: []}]};", [(1,)]),
    ("R(1, {a: 1, b: []}); R(2, {a: 1, b: [true]});"
     "Q(x) :- R(x, r), r in [{a: 1, b: []}, {a: 1, b: [false]}];", [(1,)]),
    (WITH_EMPTY + "Q(x) :- R(x, r), r == (if x == 1 then {a: 1, b: [3]} else {a: 1, b: []});",
     [(1,), (2,)]),
    (LISTED + "Q(x) :- R(x, l), l == [{a: 1, b: []}];", [(2,)]),
    # ... and so does `is`, in a condition, in a combine and in a negation.
    *[(WITH_EMPTY + rule, rows) for rule, rows in (
        ("Q(x) :- R(x, r), r is {a: 1, b: []};", [(2,)]),
        ("Q(x) :- R(x, r), r is not {b: [], a: 1};", [(1,)]),
        ("Q(n) :- n == Count{x :- R(x, r), r is {a: 1, b: []}};", [(1,)]),
        ("Q(x) :- R(x, _), ~(R(x, r), r is {a: 1, b: []});", [(1,)]))],
    (LISTED + "Q(x) :- R(x, l), l is [{a: 1, b: []}];", [(2,)]),
    ("Q(x) :- x == 1, [{a: 1, b: [3]}] != [{a: 1, b: []}];", [(1,)]),
    ("Q(n) :- l == [{a: 1, b: [3]}, {a: 1, b: []}], n == Size(l);", [(2,)]),
    # The record of a fact and the one written in a rule are one row.
    (WITH_EMPTY + "S(r) distinct :- R(_, r); S(r) distinct :- r == {a: 1, b: []};"
     "Q(n) :- S(r), n == Size(r.b);", [(0,), (1,)]),
    (ONLY_NULL + "Q(x, [y, 1]) :- N(x, y);", [(1, [None, 1]), (2, [None, 1])]),
    (ONLY_NULL + "Q(x, z) :- N(x, y), z == Coalesce(y, 1);", [(1, 1), (2, 1)]),
    (ONLY_NULL + "N(3, {a: 1}); Q(x) :- N(x, y), y == {a: 1};", [(3,)]),
    (ONLY_NULL + "N(3, {a: 1}); Q(x, a) :- N(x, y), a == y.a;", [(1, None), (2, None), (3, 1)]),
    (ONLY_EMPTY + "S(l) distinct :- L(_, l); Q(n) :- S(l), n == Size(l);", [(0,)]),
    # A record whose list holds nothing, listed or chosen with one whose list holds numbers.
    ("L(1, {a: []}); L(2, null); Q(x, n) :- L(x, r), n == Size([r, {a: [1]}]);",
     [(1, 2), (2, 2)]),
    ("L(1, {a: [], b: null}); L(2, {a: [], b: null});"
     "Q(x, n) :- L(x, r), n == Size([r, {a: [1], b: 2}]);", [(1, 2), (2, 2)]),
    ("L(1, {a: []}); L(2, {a: []}); Q(x, n) :- L(x, r), s == Coalesce(r, {a: [1]}),"
     "n == Size(s.a);", [(1, 0), (2, 0)]),
    (ONLY_EMPTY + "Q(x) :- L(x, l), l == [];", [(1,), (2,)]),
    (ONLY_EMPTY + "Q(x) :- L(x, l), [1] != l;", [(1,), (2,)]),
    (ONLY_EMPTY + "Q(x, l) :- L(x, l);", [(1, []), (2, [])]),
]


# What PostgreSQL refuses of them: an empty list inside a list, which its arrays of arrays drop
# (written typed or not, [[]] would read back as [], and equal it).
ONE_FORM_REFUSED_ON_PSQL = {NESTED_EMPTY: "cannot hold an empty list inside a list"}


@pytest.mark.parametrize("program, rows", ONE_FORM)
@pytest.mark.parametrize("engine", ENGINES + ["databricks"])
def test_records_and_lists_have_one_form(engine, program, rows, request):
    if engine == "psql" and program in ONE_FORM_REFUSED_ON_PSQL:
        with pytest.raises(ValueError, match="Engine 'psql' " + ONE_FORM_REFUSED_ON_PSQL[program]):
            _quorvel.plan(program, "Q", engine=engine)
        return
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    spark = request.getfixturevalue("spark") if engine == "databricks" else None
    got = plan_rows(engine, _quorvel.plan(program, "Q", engine=engine), postgres=postgres,
                    spark=spark)
    assert sorted(map(canonical, [plain_row(engine, row) for row in got])) == sorted(
        map(canonical, [list(row) for row in rows]))


@pytest.mark.parametrize("program, rows", [case for case in ONE_FORM if " is " in case[0]])
def test_records_compared_by_is_in_the_plain_forms(program, rows, monkeypatch, postgres):
    monkeypatch.setenv("QUORVEL_PLAIN_FORMS", "all")
    got = plan_rows("psql", _quorvel.plan(program, "Q", engine="psql"), postgres=postgres)
    assert sorted(got) == rows


# A list column of only empty lists joined to a list of numbers (SQLite has no ArrayConcat).
@pytest.mark.parametrize("program, rows", [
    (ONLY_EMPTY + "Q(x, m) :- L(x, l), m == ArrayConcat(l, [1]);", [(1, [1]), (2, [1])]),
    (ONLY_EMPTY + "Q(x, m) :- L(x, l), m == ArrayConcat([1], l);", [(1, [1]), (2, [1])]),
])
@pytest.mark.parametrize("engine", ["duckdb", "psql", "databricks"])
def test_lists_of_only_empty_lists_joined(engine, program, rows, request):
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    spark = request.getfixturevalue("spark") if engine == "databricks" else None
    got = plan_rows(engine, _quorvel.plan(program, "Q", engine=engine), postgres=postgres,
                    spark=spark)
    assert sorted(plain_row(engine, row) for row in got) == [list(row) for row in rows]


@pytest.mark.parametrize("program, rows", ONE_FORM)
@pytest.mark.parametrize("engine", sorted(SQLGLOT_DIALECTS))
def test_records_and_lists_of_one_form_parse_on_other_engines(engine, program, rows):
    sqlglot.parse(_quorvel.compile(program, "Q", engine=engine), read=SQLGLOT_DIALECTS[engine])


# Min and Max of records compare them field by field in the order the record is written, a null
# field greater than any value; the records of a list and lists compare alike. (program, rows)
EXTREMES = [
    (TWO + "M(m: Max{{a: y} :- E(x, y)}); Q(a) :- M(m:), a == m.a;", [(3,)]),
    (TWO + "M(x, m? Min= {a: y}) distinct :- E(x, y); Q(x, a) :- M(x, m:), a == m.a;",
     [(1, 2), (2, 3)]),
    (TWO + "M(m? Max= {a: y}) distinct :- E(x, y); Q(a) :- M(m:), a == m.a;", [(3,)]),
    # Written in another order than by name, b decides first.
    (TWO + "M(m: Min{{b: y, a: -x} :- E(x, y)}); Q(b, a) :- M(m:), b == m.b, a == m.a;",
     [(2, -1)]),
    (TWO + "M(m: Max{{a: y, b: -x} :- E(x, y)}); Q(a, b) :- M(m:), a == m.a, b == m.b;",
     [(3, -2)]),
    ('E(1, "b"); E(2, "a"); M(m: Max{{z: y, a: [x]} :- E(x, y)});'
     "Q(z, a) :- M(m:), z == m.z, a == m.a;", [("b", [1])]),
    (TWO + "M(m: Max{{b: {d: x, c: -y}, a: y} :- E(x, y)});"
     "Q(d, c, a) :- M(m:), d == m.b.d, c == m.b.c, a == m.a;", [(2, -3, 3)]),
    ("E(1, 2); E(2, null); M(m: Max{{b: x, a: y} :- E(x, y)}); Q(b, a) :- M(m:), b == m.b, "
     "a == m.a;", [(2, None)]),
    ("R({b: 2, a: 1}); R({b: 1, a: 3}); M(m: Max{{b: r.b, a: r.a} :- R(r)});"
     "Q(b, a) :- M(m:), b == m.b, a == m.a;", [(2, 1)]),
    ("R({a: 1}); R({a: 3}); M(m: Max{r :- R(r)}); Q(a) :- M(m:), a == m.a;", [(3,)]),
    (TWO + "Q(m: Min{{a: x} :- E(x, y), x > 5});", [(None,)]),
    (TWO + "Q(m: Max{[{a: y}] :- E(x, y)});", [([{"a": 3}],)]),
    (TWO + "Q(m: Min{[x, y] :- E(x, y)}, n: Max{[y, x] :- E(x, y)});", [([1, 2], [3, 2])]),
]


@pytest.mark.parametrize("program, rows", EXTREMES)
@pytest.mark.parametrize("engine", ENGINES + ["databricks"])
def test_min_and_max_of_records(engine, program, rows, request):
    if engine == "sqlite":
        with pytest.raises(ValueError, match="has no form of the function M(ax|in) over records"):
            _quorvel.plan(program, "Q", engine=engine)
        return
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    spark = request.getfixturevalue("spark") if engine == "databricks" else None
    got = plan_rows(engine, _quorvel.plan(program, "Q", engine=engine), postgres=postgres,
                    spark=spark)
    if engine == "psql" and isinstance(rows[0][0], list):
        pytest.skip("PostgreSQL gives a list of records as the text of its array")
    assert sorted(plain_row(engine, row) for row in got) == [list(row) for row in rows]


# A null field decides as a value greater than any other (Spark's own order of structs puts it
# first). SQLite refuses them, as above.
@pytest.mark.parametrize("program, rows", [
    ("E(1, 2); E(2, null); M(m: Min{{a: y, b: x} :- E(x, y)}); Q(a, b) :- M(m:), a == m.a, "
     "b == m.b;", [(2, 1)]),
    ("E(1, 2); E(2, null); M(m: Max{{a: y, b: x} :- E(x, y)}); Q(a, b) :- M(m:), a == m.a, "
     "b == m.b;", [(None, 2)]),
])
@pytest.mark.parametrize("engine", ["duckdb", "psql", "databricks"])
def test_min_and_max_of_records_with_a_null_field(engine, program, rows, request):
    assert rows_of(engine, program, "Q", request) == rows


def literal(value):
    """A value written in the language."""
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, list):
        return "[" + ", ".join(map(literal, value)) + "]"
    if isinstance(value, dict):
        return "{" + ", ".join(f"{key}: {literal(item)}" for key, item in value.items()) + "}"
    if isinstance(value, str):
        return f"'{value}'" if "'" not in value else f'"{value}"'
    return str(value)


def in_order(value):
    """The key that orders values as the language does: lists element by element, a list before
    the longer lists it begins, records field by field as written, a null element or field after
    any value."""
    if isinstance(value, (list, dict)):
        items = value.values() if isinstance(value, dict) else value
        return tuple((item is None, None if item is None else in_order(item)) for item in items)
    return value


# Lists holding nulls at several places, and records holding such lists, each set all distinct:
# Spark's own order of arrays and structs puts a null element or field first, the language's puts
# it last. (values, engines that cannot hold them)
NULL_ELEMENTS = [
    ([[1, 2], [1, None]], ()),
    ([[None, 2], [1, 2], [0, 5]], ()),
    ([[1], [1, None], [1, 0]], ()),
    ([[None, None], [None], [3], [], None], ()),
    ([["b", None], ["b", "a"], ["a"], [None, "a"]], ()),
    ([[True], [None], [False, None]], ()),
    # PostgreSQL compares arrays of arrays as one run of elements, whatever their inner lists'
    # lengths: it refuses to order them (test_postgres_values.py). Its arrays of arrays are
    # rectangular too: no inner array is null or shorter.
    ([[[1, None]], [[1, 2]], [[None, 0]]], ("psql",)),
    ([[[1], None], [[1], [2]], [[1], [None]], [[None]]], ("psql",)),
    # PostgreSQL gives a list of records as the text of its array.
    ([[{"a": 1}], [{"a": None}], [None], [{"a": 1}, None]], ("psql",)),
    ([{"a": [1, None]}, {"a": [1, 2]}, {"a": None}, {"a": [None]}], ("psql",)),
]


def facts(values):
    return "".join(f"E({i}, {literal(value)}); " for i, value in enumerate(values, 1))


@pytest.mark.parametrize("values, unheld", NULL_ELEMENTS)
@pytest.mark.parametrize("engine", ["duckdb", "psql", "databricks"])
def test_min_and_max_of_lists_with_null_elements(engine, values, unheld, request):
    if engine in unheld:
        pytest.skip(f"{engine} does not hold these values")
    program = facts(values) + (
        "Q(m: Max{l :- E(x, l)}, n: Min{l :- E(x, l)}, a: ArgMax{x -> l :- E(x, l)}, "
        "b: ArgMin{x -> l :- E(x, l)});")
    ranked = sorted((in_order(value), i) for i, value in enumerate(values, 1)
                    if value is not None)
    greatest, least = values[ranked[-1][1] - 1], values[ranked[0][1] - 1]
    got = rows_of(engine, program, "Q", request)
    assert [plain(engine, list(row)) for row in got] == [
        [greatest, least, ranked[-1][1], ranked[0][1]]]


@pytest.mark.parametrize("values, unheld", NULL_ELEMENTS)
@pytest.mark.parametrize("engine", ["duckdb", "psql", "databricks"])
def test_lists_with_null_elements_in_order(engine, values, unheld, request):
    # Least and Greatest of the values, Array ordered by them (a null one last), ArgMin of an
    # arrow written out, and Min, Max and Sort over a list of them, which PostgreSQL cannot take:
    # its arrays of arrays are not lists.
    if engine in unheld:
        pytest.skip(f"{engine} does not hold these values")
    held = ", ".join(literal(value) for value in values if value is not None)
    ranked = sorted((value for value in values if value is not None), key=in_order)
    order = sorted(range(1, len(values) + 1), key=lambda i: (
        values[i - 1] is None, None if values[i - 1] is None else in_order(values[i - 1])))
    program = facts(values) + (f"Q(g: Greatest({held}), s: Least({held}), "
                               "o: Array{l -> x :- E(x, l)}, "
                               "a: ArgMin{{arg: x, value: l} :- E(x, l)}")
    expected = [ranked[-1], ranked[0], order, order[0]]
    if engine != "psql":
        listed = literal(values)
        program += (f", c: Max{{l :- l in {listed}}}, d: Min{{l :- l in {listed}}},"
                    f" t: Sort({listed})")
        expected += [ranked[-1], ranked[0], ranked + [None] * (len(values) - len(ranked))]
    got = [plain(engine, list(row)) for row in rows_of(engine, program + ");", "Q", request)]
    assert got == [expected]


@pytest.mark.parametrize("function, rows", [("Max", [[[1, None], 2]]), ("Min", [[[1, 2], 1]])])
@pytest.mark.parametrize("engine", ["duckdb", "psql", "databricks"])
def test_min_and_max_of_records_with_a_list_field(engine, function, rows, request):
    # The list field, written first, decides element by element.
    program = (f"E(1, [1, 2]); E(2, [1, null]); M(m: {function}{{{{b: l, a: x}} :- E(x, l)}});"
               "Q(b, a) :- M(m:), b == m.b, a == m.a;")
    got = rows_of(engine, program, "Q", request)
    assert [plain(engine, list(row)) for row in got] == rows


def test_sort_of_lists_of_lists_is_refused_on_psql():
    # PostgreSQL would sort the inner arrays' elements, all in one.
    with pytest.raises(ValueError, match=re.escape(
            "Engine 'psql' has no form of the function Sort over lists of lists: its arrays of "
            "arrays are one array of more dimensions, whose elements are not lists.")):
        _quorvel.compile("E([[2], [1]]); Q(s) :- E(l), s == Sort(l);", "Q", engine="psql")


@pytest.mark.parametrize("program", [
    "R({b: 2, a: 1}); R({b: 1, a: 3}); Q(m: Max{r :- R(r)});",
    "E(1, 2); Q(m: Max{[{b: x, a: y}] :- E(x, y)});",
    "R({b: 2, a: 1}); R({b: 1, a: 3}); Q(m: Max{{a: r} :- R(r)});",
])
@pytest.mark.parametrize("engine", ["psql", "databricks"])
def test_min_and_max_of_records_in_an_unknown_field_order(engine, program):
    # These engines keep fields in name order; the order they were written in is lost here.
    with pytest.raises(ValueError) as error:
        _quorvel.compile(program, "Q", engine=engine)
    assert str(error.value).endswith(
        f"Engine '{engine}' cannot take Max of records whose fields are not written out in the "
        "aggregated value, or of lists of records: the engine keeps a record's fields in name "
        "order, while records compare field by field in the order they are written. Write the "
        "record out, as in Max({b: r.b, a: r.a}).")


@pytest.mark.parametrize("program, rows", EXTREMES)
@pytest.mark.parametrize("engine", sorted(SQLGLOT_DIALECTS))
def test_min_and_max_of_records_parse_on_other_engines(engine, program, rows):
    try:
        sql = _quorvel.compile(program, "Q", engine=engine)
    except ValueError as error:
        # BigQuery orders records by their scalar fields alone, and no lists.
        assert engine == "bigquery" and "it orders no structs and no arrays" in str(error)
        return
    sqlglot.parse(sql, read=SQLGLOT_DIALECTS[engine])


def rows_of(engine, program, predicate, request):
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    spark = request.getfixturevalue("spark") if engine == "databricks" else None
    plan = _quorvel.plan(program, predicate, engine=engine)
    return sorted(tuple(normal(value) for value in row)
                  for row in plan_rows(engine, plan, postgres, spark))


# One value has one form: a record written with its fields in any order, and a number written 3
# or 3.0 inside a record or a list, is one value to joins, comparisons, `in` and `distinct`; a
# text that reads like a number stays a text. (program, predicate, rows as DuckDB gives them)
ONE_VALUE = [
    ("R(1, {a: 1, b: [2]}); R(2, {b: [2], a: 1}); A(x, y) :- R(x, r), R(y, r);", "A",
     [(1, 1), (1, 2), (2, 1), (2, 2)]),
    ("R(1, {a: 1, b: 'x'}); R(2, {b: 'x', a: 1}); A(x) :- R(x, r), r != {b: 'x', a: 1};", "A",
     []),
    ("R(1, {a: 1, b: 'x'}); R(2, {b: 'x', a: 1}); A(x) :- R(x, r), r in [{b: 'x', a: 1}];",
     "A", [(1,), (2,)]),
    ("R(1, {a: 1, b: 'x'}); R(2, {b: 'x', a: 1}); D(r) distinct :- R(x, r);"
     "A(n? += 1) distinct :- D(r);", "A", [(1,)]),
    ('E(1, "1.0", 3.0); E(2, "1", 3); E(3, "x", 3.0); A(i: x, r: {k: s, n: n}) :- E(x, s, n);'
     'B(r: {k: "1", n: 3}); B(r: {k: "x", n: 3}); @Ground(A); @Ground(B);'
     "R(x) :- A(i: x, r:), B(r:);", "R", [(2,), (3,)]),
    ("E(1, '3.0'); E(2, '3'); A(x) :- E(x, s), {k: s, n: 1.0} == {n: 1, k: '3'};", "A",
     [(2,)]),
    ("E(1, 3.0); E(2, 3); E(3, 4 / 2 + 1); A(x) :- E(x, y), {l: [y, 1.0]} == {l: [3, 1]};",
     "A", [(1,), (2,), (3,)]),
    ("E(1, 3.0); E(2, 3); L(x, l? List= y) distinct :- E(x, y); A(x) :- L(x, l:), l == [3];",
     "A", [(1,), (2,)]),
    ("E(1, 3.0); E(2, 3); L(x, l? Set= y) distinct :- E(x, y); A(x) :- L(x, l:), l == [3];",
     "A", [(1,), (2,)]),
    ("E(1, 3.0); E(2, 3); L(x, l? Array= 1 -> y) distinct :- E(x, y);"
     "A(x) :- L(x, l:), l == [3];", "A", [(1,), (2,)]),
    ("E(a: 1, y: 3.0, z: 'a'); E(a: 2, z: 'a', y: 3); A(a) :- E(a:, ..r), r == {z: 'a', y: 3};",
     "A", [(1,), (2,)]),
]


@pytest.mark.parametrize("program, predicate, rows", ONE_VALUE)
@pytest.mark.parametrize("engine", ENGINES)
def test_one_value_has_one_form(engine, program, predicate, rows, request):
    assert rows_of(engine, program, predicate, request) == rows


@pytest.mark.parametrize("program, predicate, rows", ONE_VALUE[:3])
def test_struct_fields_in_any_order_on_spark(program, predicate, rows, request):
    # A struct's type holds its fields in order: written apart, {a, b} and {b, a} would not unite.
    assert rows_of("databricks", program, predicate, request) == rows


# Rows of facts, or of rules without a body table, that hold expressions: the engine folds a
# VALUES list while it reads the query and refuses what it cannot fold there (the NULLIF of a
# division, a lambda, an array sort). (program, rows of Q)
COMPUTED_ROWS = [
    ("F(0, 6 / 2, 'x'); F(1, 0, 'y'); Q(x, n) :- F(x, n, _);", [(0, 3), (1, 0)]),
    ("F(0, Sort([2, 1])); F(1, [3]); Q(x, l) :- F(x, l);", [(0, [1, 2]), (1, [3])]),
    ("F(0, Range(3)); F(1, [7]); Q(x, l) :- F(x, l);", [(0, [0, 1, 2]), (1, [7])]),
    ("F(0, 'ab' ++ 'c'); F(1, Substr('hello', 2, 3)); Q(x, l) :- F(x, l);",
     [(0, "abc"), (1, "ell")]),
    ("Q(x) :- x == 6 / 3; Q(x) :- x == 1;", [(1,), (2,)]),
]


@pytest.mark.parametrize("program, rows", COMPUTED_ROWS)
@pytest.mark.parametrize("engine", ENGINES + ["databricks"])
def test_constant_rows_holding_expressions(engine, program, rows, request):
    got = rows_of(engine, program, "Q", request)
    if engine == "sqlite":  # lists are JSON texts there
        got = [tuple(json.loads(v) if isinstance(v, str) and v.startswith("[") else v
                     for v in row) for row in got]
    assert got == rows


PICKED = 'R({a: 1, b: "x"}, 1); R({a: 2, b: "y"}, 2);'
X, Y, N = {"a": 1, "b": "x"}, {"a": 2, "b": "y"}, {"a": 0, "b": "n"}

# A record or list keeps its form whatever carries it into a record or a list: a choice written
# as a call, a column computed by one, an aggregate that picks one of its values, a function
# inlined. A text that reads like JSON stays a text. (program, values of Q(z) as DuckDB gives
# them)
CARRIED = [
    (PICKED + "Q(z:) :- R(r, c), z == {w: If(c == 1, r, {a: 0, b: 'n'})};",
     [{"w": X}, {"w": N}]),
    (PICKED + "Q(z:) :- R(r, c), z == [If(c == 1, r, {a: 0, b: 'n'})];", [[X], [N]]),
    (PICKED + "Q(z:) :- R(r, c), z == {w: If(c == 1, If(c == 2, r, r), r)};",
     [{"w": X}, {"w": Y}]),
    ("L([1, 2], 1); L([3], 2); Q(z:) :- L(l, c), z == {w: If(c == 1, l, [0])};",
     [{"w": [1, 2]}, {"w": [0]}]),
    (PICKED + "R(null, 3); Q(z:) :- R(r, c), z == {w: Ifnull(r, {a: 0, b: 'n'}), c: c};",
     [{"w": X, "c": 1}, {"w": Y, "c": 2}, {"w": N, "c": 3}]),
    (PICKED + "@NoInject(M); M(k: If(c == 1, r, {a: 0, b: 'n'})) :- R(r, c);"
     "Q(z:) :- M(k:), z == [k, k];", [[X, X], [N, N]]),
    (PICKED + "R(null, 3); @NoInject(M); M(k: Coalesce(r, {a: 0, b: 'n'})) :- R(r, c);"
     "Q(z:) :- M(k:), z == {w: k};", [{"w": X}, {"w": Y}, {"w": N}]),
    (PICKED + "F(x, y) = {v: If(y == 1, x, {a: 0, b: 'n'})}; Q(z:) :- R(r, c), z == F(r, c);",
     [{"v": X}, {"v": N}]),
    (PICKED + "M(m? ArgMax= r -> c) distinct :- R(r, c); Q(z:) :- M(m:), z == {w: m};",
     [{"w": Y}]),
    (PICKED + "M(m? ArgMin= {l: [r]} -> c) distinct :- R(r, c); Q(z:) :- M(m:), z == [m];",
     [[{"l": [X]}]]),
    (PICKED + "M(m? AnyValue= r) distinct :- R(r, c), c == 1; Q(z:) :- M(m:), z == [m];",
     [[X]]),
    (PICKED + "M(m? Array= c -> r) distinct :- R(r, c); Q(z:) :- M(m:), z == {w: m};",
     [{"w": [X, Y]}]),
    (PICKED + "Q(z: {w: AnyValue{r :- R(r, c), c == 1}});", [{"w": X}]),
    (PICKED + "Q(z: [ArgMax{r -> c :- R(r, c)}]);", [[Y]]),
    (PICKED + "Q(z:) :- R(r, c), z == [r, r];", [[X, X], [Y, Y]]),
    ("T('{\"a\":1}', 1); T('y', 2); Q(z:) :- T(t, c), z == {w: If(c == 1, t, 'n'), v: [t]};",
     [{"w": '{"a":1}', "v": ['{"a":1}']}, {"w": "n", "v": ["y"]}]),
]


@pytest.mark.parametrize("program, values", CARRIED)
@pytest.mark.parametrize("engine", ENGINES)
def test_records_and_lists_keep_their_form_whatever_carries_them(engine, program, values,
                                                                request):
    if engine != "psql":
        got = plan_rows(engine, _quorvel.plan(program, "Q", engine=engine))
        assert sorted(canonical(plain(engine, value)) for (value,) in got) == sorted(
            map(canonical, values))
        return
    # PostgreSQL gives the text of a composite value: the text of the same values written out.
    wanted = program + "".join(f"Want({literal(value)});" for value in values)
    assert rows_of(engine, program, "Q", request) == rows_of(engine, wanted, "Want", request)


# Each call's value has its own type: fields of two choices, or of two picked values, read in two
# rules are of two types.
@pytest.mark.parametrize("choice", ["Coalesce({}, {})", "If(true, {}, {})", "ArgMax{{{} -> 1}}"])
@pytest.mark.parametrize("engine", ENGINES)
def test_fields_of_two_calls_have_two_types(engine, choice, request):
    first, second = (choice.format(*[v] * choice.count("{}")) for v in ("r", "s"))
    program = (f'R({{x: 1}}, {{x: "s"}}); A(a) :- R(r, s), a == {first}.x;'
               f'B(b) :- R(r, s), b == {second}.x; Q(a, b) :- A(a), B(b), a > 0, b > "a";')
    assert rows_of(engine, program, "Q", request) == [(1, "s")]


# A choice's values are one value: of two types, they are a type error, as they are when the
# choice is written out (DuckDB and PostgreSQL would refuse them when they run).
@pytest.mark.parametrize("choice", ['If(c == 1, r, "a")', '(if c == 1 then r else "a")',
                                    'Coalesce(r, "a")', 'Ifnull(r, "a")', 'Greatest(r, "a")'])
@pytest.mark.parametrize("engine", ENGINES)
def test_a_choice_of_two_types_is_a_type_error(engine, choice):
    with pytest.raises(ValueError, match=re.escape(
            "Type inference error: Type mismatch: cannot match number with string")):
        _quorvel.compile(f"R(1, 1); Q(z:) :- R(r, c), z == {choice};", "Q", engine=engine)


# Records of other fields are no one value either, in a list literal as in a choice: DuckDB would
# fill the missing fields with nulls, SQLite keep two shapes and PostgreSQL refuse the list.
# (the value, where it is written)
RAGGED = "{a: 1}, {a: 2, b: 3}"


@pytest.mark.parametrize("program, at", [
    (f"Q(l) :- l == [{RAGGED}];", f"[{RAGGED}]"),
    (f"Q(l: [{RAGGED}]);", f"[{RAGGED}]"),
    (f"Q(x) :- x in [{RAGGED}];", f"[{RAGGED}]"),
    (f"Q(l) :- l == [[{{a: 1}}], [{{a: 2, b: 3}}]];", "[[{a: 1}], [{a: 2, b: 3}]]"),
    (f"Q(x) :- x == If(1 > 0, {RAGGED});", f"If(1 > 0, {RAGGED})"),
    (f"Q(x) :- x == Coalesce({RAGGED});", f"Coalesce({RAGGED})"),
])
@pytest.mark.parametrize("engine", _quorvel.SUPPORTED_ENGINES)
def test_records_of_other_fields_in_one_list_are_a_type_error(engine, program, at):
    with pytest.raises(ValueError) as error:
        _quorvel.compile(program, "Q", engine=engine)
    assert str(error.value) == (
        f"Compile error in rule: {program[:-1]}\nType inference error: Type mismatch: cannot "
        f"match {{a: number}} with {{a: number, b: number}} in `{at}`")


# Elements that do meet keep their list: a null beside a record, numbers whole and not.
@pytest.mark.parametrize("program, rows", [
    ("Q(l) :- l == [null, {a: 1}];", [([None, {"a": 1}],)]),
    ("Q(x) :- x in [1, 2.5];", [(1,), (2.5,)]),
])
def test_lists_of_elements_that_meet(program, rows, request):
    assert rows_of("duckdb", program, "Q", request) == sorted(
        tuple(normal(value) for value in row) for row in rows)


# BigQuery unites an INT64 with a FLOAT64 but no ARRAY<INT64> with an ARRAY<FLOAT64>: a short
# table of such lists is typed as a long one is.
def test_a_short_table_of_lists_of_whole_numbers_and_fractions_on_bigquery():
    sql = _quorvel.compile("F(l: [7]); F(l: [1.5, 1]); F(l: null); Q(l) :- F(l:);", "F",
                           engine="bigquery")
    assert "ARRAY<FLOAT64>[7] AS l" in sql and "CAST(NULL AS ARRAY<FLOAT64>) AS l" in sql
    sqlglot.parse(sql, read="bigquery")
    # Whole numbers alone, or a fraction beside a whole number as scalars, stay a union.
    for program in ("F(l: [7]); F(l: [1]);", "F(l: [7], x: 1); F(l: [2], x: 1.5);"):
        assert "UNION ALL" in _quorvel.compile(program, "F", engine="bigquery")


# The least or greatest record or list, field by field and element by element, as DuckDB finds
# it; SQLite orders their JSON text as text ({"a":10} before {"a":5}), and refuses them by name.
# (program, the function SQLite names, DuckDB's rows)
ORDERED = [
    ("E(1, 10); E(1, 5); R(x, m? Max= {a: y}) distinct :- E(x, y);", "Max", [(1, {"a": 10})]),
    ("E(1, 10); E(1, 9); R(x, m? Max= [y]) distinct :- E(x, y);", "Max", [(1, [10])]),
    ("E(1, -1); E(1, -5); R(x, m? Min= {a: y}) distinct :- E(x, y);", "Min", [(1, {"a": -5})]),
    ("E(1, -1); E(1, -5); R(x, m: Min{{a: y} :- E(x, y)}) distinct :- E(x);", "Min",
     [(1, {"a": -5})]),
    ("E(1, -1); E(1, -5); H(r: {a: y}) :- E(x, y); R(m? Max= r) distinct :- H(r:);", "Max",
     [({"a": -1},)]),
    ("E(1, -1); E(2, -5); R(m? ArgMax= x -> {a: y}) distinct :- E(x, y);", "ArgMax", [(1,)]),
    ("E(1, -1); E(2, -5); R(m: ArgMax{x -> [y] :- E(x, y)}) distinct :- E(z);", "ArgMax",
     [(1,)]),
    ("E(1, 10); E(2, 9); R(m? ArgMin= x -> [y]) distinct :- E(x, y);", "ArgMin", [(2,)]),
    ("E(1, 10); E(2, 9); R(m? Array= [y] -> x) distinct :- E(x, y);", "Array", [([2, 1],)]),
    ("E(1, 10); R(m) :- E(x, y), m == Greatest([y], [11]);", "Greatest", [([11],)]),
]


@pytest.mark.parametrize("program, function, rows", ORDERED)
def test_least_and_greatest_records_and_lists(program, function, rows, request):
    assert rows_of("duckdb", program, "R", request) == rows
    message = (f"Engine 'sqlite' has no form of the function {function} over records and "
               "lists: it holds them as JSON text, which does not order as they do.")
    with pytest.raises(ValueError, match=re.escape(message)):
        _quorvel.compile(program, "R", engine="sqlite")


def test_least_and_greatest_scalars_stay_on_sqlite(request):
    program = ("E(1, 10); E(1, 5); E(2, 7); R(x, m? Max= y, a? ArgMax= {a: y} -> y) distinct :- "
               "E(x, y);")
    assert rows_of("sqlite", program, "R", request) == [(1, 10, '{"a":10}'), (2, 7, '{"a":7}')]


# A field read from a number, a text or a list is a type error on every engine, whether the
# value comes from a fact or from a rule.
@pytest.mark.parametrize("program, shown", [
    ("E(1); R(x, y) :- E(x), y == x.nofield;", "number"),
    ("F(x) :- x == 1; R(x, y) :- F(x), y == x.nofield;", "number"),
    ("E(1); R(x) :- E(x), x.nofield == 2;", "number"),
    ('E("a"); R(x, y) :- E(x), y == x.nofield;', "string"),
    ("E([1]); R(x, y) :- E(x), y == x.a.b;", "[number]"),
])
@pytest.mark.parametrize("engine", ENGINES)
def test_a_field_of_no_record_is_a_type_error(engine, program, shown):
    with pytest.raises(ValueError, match=re.escape(f"Type mismatch: cannot match {shown} with {{}}")):
        _quorvel.compile(program, "R", engine=engine)


def nested(depth, outer):
    text = "x"
    for _ in range(depth):
        text = outer.format(text)
    return text


# SQLite's parser holds 100 symbols at once. A path of fields is read in one call; what still
# nests deeper is refused at compile time. The count is one SQLite cannot go below, exact for
# these but for the conditions joined by AND, where SQLite holds a little more. (program of a
# depth, a depth SQLite takes with the rows it gives, a depth refused)
DEPTHS = [
    (lambda n: f"R({nested(n, '{{a: {}}}').replace('x', '1')}); A(y) :- R(r), "
               f"y == r{'.a' * n};", 19, [(1,)], 20),
    (lambda n: f"E(1); A(y) :- E(x), y == {' + '.join(['x'] * n)};", 46, [(46,)], 47),
    (lambda n: f"E(1); A(y) :- E(x), y == ({' && '.join(['x == 1'] * n)});", 90, [(1,)], 92),
    (lambda n: f"E(1); A(y) :- E(x), y == {nested(n, 'Abs({})')};", 31, [(1,)], 32),
    # Each sign and NOT before an operand holds a symbol, and so does IS.
    (lambda n: f"E(1); A(y) :- E(x), y == {'- ' * n}x;", 94, [(1,)], 95),
    (lambda n: f"E(true); A(y) :- E(x), y == {nested(n, '!({})')};", 94, [(1,)], 95),
    (lambda n: f"E(1); A(y) :- E(x), y == {nested(n, 'IsNull({})')};", 92, [(0,)], 93),
    # The same in a condition of the body, over a table: WHERE holds a symbol more than a column
    # of the SELECT, and the table's column (E.x) two more than a number.
    # (The condition holds at either depth: DuckDB gives rows where SQLite refuses.)
    (lambda n: f"E(2); @Ground(E); A(y) :- E(y), "
               f"{nested(n, '!({})').replace('x', 'y > 1' if n % 2 == 0 else 'y < 1')};",
     90, [(2,)], 91),
    (lambda n: f"E(2); @Ground(E); A(y) :- E(y), {'- ' * n}y == {2 - 4 * (n % 2)};", 90, [(2,)],
     91),
    (lambda n: f"E(2); @Ground(E); A(y) :- E(y), !{nested(n, 'IsNull({})').replace('x', 'y')};",
     90, [(2,)], 91),
    # A field after the nested one, and a number made whole inside a record (CAST(x AS INTEGER)
    # and the = under AND of the test whether it is whole).
    (lambda n: f"E(1); A(y) :- E(x), y == {nested(n, '{{b: 1, a: {}}}').replace('x', '2')};",
     18, [(nested(18, '{{"a":{},"b":1}}').replace('x', '2'),)], 19),
    (lambda n: f"E(1); A(y) :- E(x), y == {nested(n, '{{a: {}}}').replace('x', '(x + 1)')};",
     15, [(nested(15, '{{"a":{}}}').replace('x', '2'),)], 16),
]


@pytest.mark.parametrize("program, taken, rows, refused", DEPTHS)
def test_sqlite_parser_depth(program, taken, rows, refused, request):
    assert rows_of("sqlite", program(taken), "A", request) == rows
    assert rows_of("duckdb", program(refused), "A", request)
    with pytest.raises(ValueError, match="SQLite's parser holds at most 100 symbols at once, and "
                       "the SQL of this rule nests its expressions deeper: at least 10[1-9]"):
        _quorvel.compile(program(refused), "A", engine="sqlite")


RECORDS = "R(1, {a: 1}); R(2, {a: 2});"
NUMBERS = "R(1, 2); R(2, 1);"
NUL_LIST = 'T(x:) :- x in ["a\0b"];'
NUL_REFUSED = ("Engine '{}' cannot hold the character NUL (code 0) in a text inside a list or a "
               'record: leave it out of "a\\0b".')
PSQL_NUL = 'Engine \'psql\' cannot hold the character NUL (code 0) in a text: leave it out of "a\\0b".'


def type_error(shown):
    return f"Type inference error: Type mismatch: cannot match {shown}"


# Records and lists gathered by the aggregates that pick or list values keep their form, nested
# or not; a text is compared with no aggregate's number, and Size takes no record. (program,
# predicate, rows in any order as DuckDB gives them, or the text of the compile error, by
# engine; an engine not named gives DuckDB's)
AGGREGATED = [
    (RECORDS + "S(l? Set= r) distinct :- R(_, r);", "S",
     {"duckdb": [([{"a": 1}, {"a": 2}],)], "psql": [("{(1),(2)}",)]}),
    # PostgreSQL's arrays of arrays are one array of more dimensions: lists are not gathered there.
    ("R(1, [1]); R(2, [2]); S(l? Set= r) distinct :- R(_, r);", "S",
     {"duckdb": [([[1], [2]],)], "psql": "Engine 'psql' has no form of the function Set over lists"}),
    (RECORDS + "Q([a]) :- a = ArgMax{r -> x :- R(x, r)};", "Q",
     {"duckdb": [([{"a": 2}],)], "psql": [("{(2)}",)]}),
    (RECORDS + "S(l: {m: Set{r :- R(x, r)}});", "S",
     {"duckdb": [({"m": [{"a": 1}, {"a": 2}]},)], "psql": [('("{(1),(2)}")',)]}),
    (NUMBERS + "S(l: {m: Set{x :- R(x, _)}});", "S",
     {"duckdb": [({"m": [1, 2]},)], "psql": [('("{1,2}")',)]}),
    (NUMBERS + "S(l: {m: Array{x -> y :- R(x, y)}});", "S",
     {"duckdb": [({"m": [2, 1]},)], "psql": [('("{2,1}")',)]}),
    (RECORDS + "S(l? Set= r) distinct :- R(_, r); Q({m: l}) :- S(l:);", "Q",
     {"duckdb": [({"m": [{"a": 1}, {"a": 2}]},)], "psql": [('("{(1),(2)}")',)]}),
    # A list the host gives equals the same list written out, texts beyond ASCII too.
    (NUMBERS + "S(l? Set= x) distinct :- R(x, _); Q(1) :- S(l:), l == [1, 2];", "Q",
     {"duckdb": [(1,)]}),
    ('R(1, "é"); R(2, "b"); S(l? Set= x) distinct :- R(_, x); Q(1) :- S(l:), l == ["b", "é"];',
     "Q", {"duckdb": [(1,)]}),
    # A text that reads like JSON stays a text.
    ('R(1, "[1]"); R(2, "{x"); Q(m: ArgMax{r -> x :- R(x, r)});', "Q", {"duckdb": [("{x",)]}),
    ("E(r: {a: 1}); R(n:) :- E(r:), n == Size(r);", "R",
     {"duckdb": type_error("[any] with {a: number}")}),
    ('R(n:) :- n == Size("abc");', "R", {"duckdb": type_error("string with [any]")}),
    ("E(r: {a: 1}); R(n:) :- E(r:), n == Element(r, 0);", "R",
     {"duckdb": type_error("[any] with {a: number}")}),
    ("E(r: {a: 1}); R(n:) :- E(r:), n == Sort(r);", "R",
     {"duckdb": type_error("[any] with {a: number}")}),
    ('E(r: {a: 1}); R(n:) :- E(r:), n == Join(r, ",");', "R",
     {"duckdb": type_error("[any] with {a: number}")}),
    ('E(x: 1); R(n:) :- n == Sum{x :- E(x:)}, n > "0";', "R",
     {"duckdb": type_error("number with string")}),
    ('E(x: 1); R(n:) :- n == Count{x :- E(x:)}, n > "0";', "R",
     {"duckdb": type_error("number with string")}),
    ('E(x: 1); R(n:) :- n == Max{x :- E(x:)}, n > "0";', "R",
     {"duckdb": type_error("number with string")}),
    ('E(x: 1); R(n? Sum= x) distinct :- E(x:); Q(n) :- R(n:), n > "0";', "Q",
     {"duckdb": type_error("number with string")}),
    ('E(x: "a"); R(n:) :- n == Max{x :- E(x:)}, n > "0";', "R", {"duckdb": [("a",)]}),
    (NUL_LIST, "T", {"duckdb": [("a\0b",)], "sqlite": NUL_REFUSED.format("sqlite"),
                     "psql": PSQL_NUL}),
    ('L(["a\0b"]); T(x:) :- L(l), x in l;', "T",
     {"duckdb": [("a\0b",)], "sqlite": NUL_REFUSED.format("sqlite"), "psql": PSQL_NUL}),
    ('T(x:) :- x == Element(["a\0b"], 0);', "T",
     {"duckdb": [("a\0b",)], "sqlite": NUL_REFUSED.format("sqlite"), "psql": PSQL_NUL}),
    ('R({t: "a\0b"}); R({t: "c"}); @NoInject(R); T(x:) :- R(r), x == r.t;', "T",
     {"duckdb": [("a\0b",), ("c",)], "sqlite": NUL_REFUSED.format("sqlite"), "psql": PSQL_NUL}),
]


@pytest.mark.parametrize("program, predicate, expected", AGGREGATED)
@pytest.mark.parametrize("engine", ENGINES)
def test_aggregated_values_keep_their_form(engine, program, predicate, expected, request):
    wanted = expected.get(engine, expected["duckdb"])
    if isinstance(wanted, str):
        with pytest.raises(ValueError) as error:
            _quorvel.compile(program, predicate, engine=engine)
        assert wanted in str(error.value)
        return
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    got = plan_rows(engine, _quorvel.plan(program, predicate, engine=engine), postgres=postgres)
    assert sorted(map(canonical, [[value_of(engine, value) for value in row] for row in got])) == \
        sorted(map(canonical, [list(row) for row in wanted]))


def value_of(engine, value):
    """`plain`, but a text that only begins as JSON does stays a text."""
    try:
        return plain(engine, value)
    except ValueError:
        return value


# Many facts are one constant table, written in the form the engine reads fastest (DuckDB: a list
# literal a column); a few are a union of SELECTs. Both give the same rows, each value of the
# same type (an integer stays one beside texts, turns into a fraction beside fractions as the
# union has it). (rows of F's columns after the key, written as in the program)
FACT_TABLE_CASES = [
    ['"it\'s"', "'say \"hi\"'", "'back\\slash'", '""', "'a, b) ] ('", "'naïve ✓'"],
    ["'SELECT 1 FROM t;'", "'x'"],  # read back as SQL, it stays a union
    ["1", "2.5", "-3", "0.0", "-0.125", "1e3"],
    ["null", "'x'"],
    ["null", "1.5", "2"],
    ["null", "null"],
    ["true", "false"],
    ["9007199254740993", "-2147483649", "0"],
    ["[1, 2]", "[]", "[3]"],
    ["{a: 1, b: 'x'}", "{a: 2, b: 'y'}"],
    ["'x', 1", "\"y'\", 2.5", "null, null"],
]


def typed(value):
    if isinstance(value, decimal.Decimal):
        value = float(value)
    return type(value).__name__, value


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("values", FACT_TABLE_CASES, ids=range(len(FACT_TABLE_CASES)))
def test_a_table_of_facts_gives_the_rows_of_their_union(engine, values, request):
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    width = values[0].count(",") + 2 if values[0].startswith("'x'") else 2
    names = ", ".join(f"c{i}" for i in range(width))

    def rows(count):
        facts = "".join(f"F({key}, {values[key % len(values)]});\n" for key in range(count))
        program = facts + f"Q({names}) :- F({names}), c0 < {len(values)};"
        got = plan_rows(engine, _quorvel.plan(program, "Q", engine=engine), postgres)
        return sorted((tuple(typed(value) for value in row) for row in got), key=repr)

    assert rows(len(values)) == rows(600)  # past 500 facts, a table


# A column named as a truth value or as another keyword, read by another rule. SQLite (3.40)
# names a subquery's column `true` or `false` by its position, whatever its alias or a column
# list says: a rule reading it there is refused, naming the column.
@pytest.mark.parametrize("column", ["true", "false", "null", "select"])
@pytest.mark.parametrize("engine", ENGINES)
def test_columns_named_as_keywords(engine, column, request):
    program = f"E(1, 2); T(x:, {column}: y) distinct :- E(x, y); Q(x, y) :- T(x:, {column}: y);"
    if engine == "sqlite" and column in ("true", "false"):
        with pytest.raises(ValueError, match=f"Engine 'sqlite' cannot read the column '{column}' "
                                             "of 'T' from the table its query makes"):
            _quorvel.plan(program, "Q", engine=engine)
        assert plan_rows(engine, _quorvel.plan(program, "T", engine=engine)) == [(1, 2)]
        return
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    rows = plan_rows(engine, _quorvel.plan(program, "Q", engine=engine), postgres=postgres)
    assert [tuple(normal(value) for value in row) for row in rows] == [(1, 2)]
