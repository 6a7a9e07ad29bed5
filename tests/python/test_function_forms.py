"""Every aggregation and function of the function tables, called from a program on DuckDB, SQLite
and PostgreSQL: each runs and gives the value worked out here, or is refused at compile time with
a message that names the engine. The generic functions (BigQuery's names, data/functions/bulk.csv)
are refused exactly where the engine has no function of that name.
"""

import datetime
import json
import pathlib
import sqlite3

import duckdb
import pytest

import _quorvel
from differential import normal
from engines import plan_rows

ROOT = pathlib.Path(__file__).resolve().parents[2]
ENGINES = ["duckdb", "sqlite", "psql"]
FACTS = "T(1); T(2); T(3); T(4); N(null); N(2); N(3); L([1, 2]); L(null); L([3]);"
ANY = object()  # the value is one of the aggregated ones, checked by `within`

# (call, expected value or a test of it, engines that refuse it): the call is the value of Q.
CASES = [
    # Aggregations, as combines over T (1, 2, 3, 4) and N (null, 2, 3).
    ("Count{x :- T(x)}", 4, ()),
    ("ExactCount{x :- T(x)}", 4, ()),
    ("Sum{x :- T(x)}", 10, ()),
    ("Max{x :- T(x)}", 4, ()),
    ("Min{x :- T(x)}", 1, ()),
    ("Avg{x :- T(x)}", 2.5, ()),
    ("Median{x :- T(x)}", 2.5, ("sqlite",)),
    ("Median{x :- T(x), x < 4}", 2, ("sqlite",)),
    ("Median{x :- N(x)}", 2.5, ("sqlite",)),
    ("SomeValue{x :- T(x)}", ANY, ()),
    ("SomeValue{x :- N(x)}", ANY, ()),
    ("AnyValue{x :- N(x)}", ANY, ()),
    ("List{x :- T(x)}", [1, 2, 3, 4], ()),
    ("Set{x :- T(x)}", [1, 2, 3, 4], ()),
    # Functions.
    ("Abs(-2)", 2, ()),
    ("Exp(0)", 1, ()),
    ("Log(1)", 0, ()),
    ("Sin(0)", 0, ()),
    ("Cos(0)", 1, ()),
    ("Sqrt(4)", 2, ()),
    ("Floor(2.5)", 2, ()),
    ("Ceiling(2.1)", 3, ()),
    ("Round(2.6)", 3, ()),
    ("Pow(2, 3)", 8, ()),
    ("Trunc(-2.7)", -2, ()),
    ("Div(-7, 2)", -3, ()),
    ("ToFloat64(2)", 2, ()),
    ("ToInt64(2.6)", 3, ()),
    ("ToString(12)", "12", ()),
    ("Length(\"abc\")", 3, ()),
    ("Replace(\"a-b\", \"-\", \"+\")", "a+b", ()),
    ("Substr(\"hello\", 2, 3)", "ell", ()),
    ("Upper(\"ab\")", "AB", ()),
    ("Lower(\"AB\")", "ab", ()),
    ("Trim(\" a \")", "a", ()),
    ("Trim(\"xax\", \"x\")", "a", ()),
    ("StartsWith(\"hello\", \"he\")", True, ()),
    ("EndsWith(\"hello\", \"lo\")", True, ()),
    ("Strpos(\"hello\", \"l\")", 3, ()),
    ("Lpad(\"7\", 3, \"0\")", "007", ()),
    ("Rpad(\"7\", 3, \"0\")", "700", ()),
    ("Repeat(\"ab\", 2)", "abab", ()),
    ("Ifnull(null, 4)", 4, ()),
    ("IsNull(null)", True, ()),
    ("Like(\"abc\", \"a%\")", True, ()),
    ("RegexpContains(\"abc\", \"b\")", True, ()),
    ("RegexpReplace(\"a1b2\", \"[0-9]\", \"x\")", "axbx", ("sqlite",)),
    ("RegexpExtract(\"abc123\", \"[0-9]+\")", "123", ("sqlite",)),
    ("Element([10, 20, 30], 1)", 20, ()),
    ("Size([1, 2])", 2, ()),
    ("Range(3)", [0, 1, 2], ()),
    ("RangeOf([5, 6])", [0, 1], ()),
    ("Sort([3, 1, 2])", [1, 2, 3], ()),
    ("Unique([2, 1, 2])", [1, 2], ()),
    ("Split(\"a,b\", \",\")", ["a", "b"], ("sqlite",)),
    ("Join([\"a\", \"b\"], \"-\")", "a-b", ()),
    ("Concat([1], [2])", [1, 2], ()),
    ("Greatest(1, 5, 3)", 5, ()),
    ("Least(4, 2, 3)", 2, ()),
    ("Reverse(\"abc\")", "cba", ()),
    ("DateAddDay(\"2024-01-30\", 2)", "2024-02-01", ()),
    ("TimestampAddDays(\"2024-01-30 10:00:00\", 2)", "2024-02-01 10:00:00", ()),
    ("StringAgg{x :- T(x)}", lambda v: sorted(v.split(",")) == ["1", "2", "3", "4"], ()),
    ("Agg++{l :- L(l)}", [1, 2, 3], ("sqlite", "psql")),
    ("ToUInt64(2.4)", 2, ("psql",)),
    ("Format(\"%s-%d\", \"a\", 3)", "a-3", ()),
    ("Rand()", lambda v: 0 <= v < 1, ("sqlite",)),
    ("CurrentTimestamp()", lambda v: v is not None, ()),
    ("CurrentDate()", lambda v: v == datetime.date.today().isoformat(), ()),
    ("ArrayLength([1, 2])", 2, ("sqlite",)),
    ("DateDiffDay(\"2024-02-01\", \"2024-01-30\")", 2, ()),
]


def value_of(engine, call, request):
    program = FACTS + f"Q(v) :- v == {call};"
    plan = _quorvel.plan(program, "Q", engine=engine)
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    rows = plan_rows(engine, plan, postgres)
    assert len(rows) == 1, rows
    value = rows[0][0]
    if isinstance(value, str) and value.startswith("["):
        value = json.loads(value)  # SQLite's lists are JSON texts
    if isinstance(value, datetime.datetime):
        value = value.isoformat(" ")
    elif isinstance(value, datetime.date):
        value = value.isoformat()
    return [normal(v) for v in value] if isinstance(value, list) else normal(value)


@pytest.mark.parametrize("call, expected, refusing", CASES, ids=[case[0] for case in CASES])
@pytest.mark.parametrize("engine", ENGINES)
def test_each_function_gives_its_value_or_is_refused(engine, call, expected, refusing, request):
    name = call.split("{")[0].split("(")[0]
    if engine in refusing:
        with pytest.raises(ValueError) as error:
            value_of(engine, call, request)
        assert f"Engine '{engine}' has no form of the function {name}." in str(error.value)
        return
    value = value_of(engine, call, request)
    if expected is ANY:
        assert value in (1, 2, 3, 4)
    elif callable(expected):
        assert expected(value), value
    elif isinstance(expected, list) and name in ("List", "Set"):
        assert sorted(value) == expected
    else:
        assert value == expected


# (call, function, fewest and most arguments it takes): each place of a function's form holds one
# argument, so a call of another count is refused on every engine rather than by the engine.
MISCOUNTED = [
    ('Lower("A", "B")', "Lower", 1, 1),
    ("Lower()", "Lower", 1, 1),
    ("Log(8, 2)", "Log", 1, 1),
    ("Abs(1, 2)", "Abs", 1, 1),
    ("ToString(1, 2)", "ToString", 1, 1),
    ("IsNull(1, 2)", "IsNull", 1, 1),
    ("Range(1, 2)", "Range", 1, 1),
    ('Trim("a", "b", "c")', "Trim", 1, 2),
    ("Replace(\"a\", \"b\", \"c\", \"d\")", "Replace", 3, 3),
]


@pytest.mark.parametrize("call, name, fewest, most", MISCOUNTED, ids=[c[0] for c in MISCOUNTED])
@pytest.mark.parametrize("engine", _quorvel.SUPPORTED_ENGINES)
def test_a_call_of_the_wrong_count_is_refused(engine, call, name, fewest, most):
    got = call.count(",") + 1 if call[-2] != "(" else 0
    with pytest.raises(ValueError) as error:
        _quorvel.compile(f"Q(v) :- v == {call};", "Q", engine=engine)
    assert str(error.value) == (f"Compile error: Built-in function {name} expects {fewest}-{most} "
                                f"arguments, got {got}")


def test_a_generic_function_called_without_arguments_is_written_without_any():
    import sqlglot

    sql = _quorvel.compile("Q(v) :- v == GenerateUuid();", "Q", engine="bigquery")
    assert "GENERATE_UUID() AS col0" in sql
    sqlglot.parse(sql, read="bigquery")


@pytest.mark.parametrize("engine", ["bigquery", "trino", "presto", "databricks"])
def test_aggregations_parse_on_other_engines(engine):
    import sqlglot

    for call in ("Median{x :- T(x)}", "SomeValue{x :- N(x)}", "AnyValue{x :- N(x)}"):
        for step in _quorvel.plan(FACTS + f"Q(v) :- v == {call};", "Q", engine=engine):
            sqlglot.parse(step["sql"], read=engine)


@pytest.mark.parametrize("engine", ENGINES)
def test_aggregations_of_groups(engine, request):
    # The same aggregations in a head, over groups: G 1 holds 1, 2, 3, 4 and null, G 2 only null.
    program = ("G(g: 1, x: 1); G(g: 1, x: 2); G(g: 1, x: 4); G(g: 1, x: 3); G(g: 1, x: null);"
               "G(g: 2, x: null); Q(g:, m? Median= x, s? SomeValue= x) distinct :- G(g:, x:);")
    if engine == "sqlite":
        with pytest.raises(ValueError, match="Engine 'sqlite' has no form of the function Median"):
            _quorvel.plan(program, "Q", engine=engine)
        program = program.replace("m? Median= x, ", "")
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    rows = sorted(tuple(normal(v) for v in row)
                  for row in plan_rows(engine, _quorvel.plan(program, "Q", engine=engine), postgres))
    medians = [(1, 2.5), (2, None)] if engine != "sqlite" else [(1,), (2,)]
    assert [row[:-1] for row in rows] == medians
    assert rows[0][-1] in (1, 2, 3, 4) and rows[1][-1] is None


# Null lists and null members, alike on every engine: a function of a null list is null, a null
# element sorts after every value, and Set keeps one null member as List keeps each.
NULL_MEMBERS = [
    ("M(g: 1, l: [3, null, 1, 3]); M(g: 2, l: null); M(g: 3, l: []); "
     "Q(g:, s: Sort(l), u: Unique(l)) :- M(g:, l:);",
     [(1, [1, 3, 3, None], [1, 3, None]), (2, None, None), (3, [], [])]),
    ('M(g: 1, l: ["b", null, "a"]); Q(g:, s: Sort(l)) :- M(g:, l:);', [(1, ["a", "b", None])]),
    ("G(g: 1, x: 2); G(g: 1, x: null); G(g: 1, x: 2); G(g: 2, x: null); G(g: 3, x: 1); "
     "Q(g:, s? Set= x) distinct :- G(g:, x:);", [(1, [2, None]), (2, [None]), (3, [1])]),
]


@pytest.mark.parametrize("program, expected", NULL_MEMBERS)
@pytest.mark.parametrize("engine", ENGINES)
def test_null_lists_and_null_members(engine, program, expected, request):
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    rows = plan_rows(engine, _quorvel.plan(program, "Q", engine=engine), postgres)

    def plain(value):
        if isinstance(value, str) and value.startswith("["):
            value = json.loads(value)
        return [normal(v) for v in value] if isinstance(value, list) else normal(value)

    assert sorted(tuple(plain(v) for v in row) for row in rows) == expected


def test_sqlite_refuses_sort_of_records():
    # The host's sort would meet JSON objects, which have no order of their own.
    with pytest.raises(ValueError, match="Engine 'sqlite' has no form of the function Sort over "
                                         "records and lists"):
        _quorvel.plan("M(l: [{a: 2}, {a: 1}]); Q(s: Sort(l)) :- M(l:);", "Q", engine="sqlite")


def generic_functions():
    """(engine, name, SQL name) of every generic function that no table of ours writes."""
    functions = ROOT / "data" / "functions"
    own = {engine: {line.split("\t")[0]
                    for path in (functions / "base.tsv", functions / f"{engine}.tsv")
                    for line in path.read_text().splitlines() if line}
           for engine in ENGINES}
    for line in (functions / "bulk.csv").read_text().splitlines():
        name, sql_name = line.split(",", 1)
        key = "".join(p[:1].upper() + p[1:] for p in name.replace(".", "_").split("_") if p)
        for engine in ENGINES:
            if key not in own[engine] and key != "If":
                yield engine, key, sql_name


NO_FORM = {tuple(line.split("\t")) for line in
           (ROOT / "data" / "functions" / "no_form.tsv").read_text().splitlines()}
# The functions that only aggregate.
AGGREGATES = {"Sum", "Count", "ExactCount", "Min", "Max", "Avg", "List", "Set", "Array", "StringAgg",
              "Median", "SomeValue", "AnyValue", "ArgMax", "ArgMin", "ArgMaxK", "ArgMinK",
              "ArrayConcatAgg"}
# Calls that are the engine's grammar rather than functions of its catalog.
GRAMMAR = {"duckdb": {"coalesce"}, "sqlite": set(),
           "psql": {"coalesce", "nullif", "greatest", "least"}}


def test_generic_functions_are_refused_where_the_engine_lacks_them(request):
    with request.getfixturevalue("postgres").connect() as connection:
        catalogs = {
            "duckdb": {n for (n,) in duckdb.connect().execute(
                "SELECT function_name FROM duckdb_functions()").fetchall()},
            "sqlite": {n for (n,) in sqlite3.connect(":memory:").execute(
                "SELECT name FROM pragma_function_list").fetchall()},
            "psql": {n for (n,) in connection.execute("SELECT proname FROM pg_proc").fetchall()},
        }
    for engine, name in NO_FORM:
        # A form of the engine's own replaces a refusal.
        own = (ROOT / "data" / "functions" / f"{engine}.tsv").read_text().splitlines()
        assert name not in {line.split("\t")[0] for line in own}, (engine, name)
    for engine, name, sql_name in generic_functions():
        has = "." not in sql_name and sql_name.lower() in catalogs[engine] | GRAMMAR[engine]
        assert ((engine, name) not in NO_FORM) == has, (engine, name)
        if not has:
            # An aggregate is called where it aggregates.
            program = (f"Q(v? {name}= 1) distinct;" if name in AGGREGATES else
                       f"Q(v) :- v == {name}(1);")
            with pytest.raises(ValueError) as error:
                _quorvel.compile(program, "Q", engine=engine)
            assert str(error.value) == (f"Compile error: Engine '{engine}' has no form of the "
                                        f"function {name}.")
