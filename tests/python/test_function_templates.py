"""Engine function, operator and value templates, filled by our template routine and run on
DuckDB, SQLite, PostgreSQL and Spark (for databricks): each row names a template, gives the SQL of
its arguments and the value we expect.

The templates are filled by the test helper `quorvel_fill_templates` (built with the C++ tests),
which reads "engine, kind, name, arguments" lines and prints one filled template per line.
"""

import sqlite3
import subprocess

import pytest

from build_tools import tool

HELPER = tool("quorvel_fill_templates")

# Rows: (kind, name, argument SQL, expected value); a template given the single argument x is an
# aggregate and reads the column x of ROWS.
ROWS = "WITH t(x) AS (VALUES (3), (1), (2), (2)) "

DUCKDB_CASES = [
    ("function", "Element", ["[10, 20, 30]", "1"], 20),
    ("function", "Element", ["[10, 20, 30]", "-1"], None),
    ("function", "Div", ["-7", "2"], -3),
    ("function", "Div", ["7", "2"], 3),
    ("function", "Div", ["7", "0"], None),
    ("function", "Greatest", ["1", "5", "3"], 5),
    ("function", "Least", ["4", "2", "3"], 2),
    ("function", "Join", ["['a', 'b', 'c']", "'-'"], "a-b-c"),
    ("function", "Size", ["[1, 2, 3]"], 3),
    ("function", "Range", ["3"], [0, 1, 2]),
    ("function", "ToInt64", ["2.5"], 3),
    ("function", "ToString", ["12"], "12"),
    ("function", "Lpad", ["'7'", "3", "'0'"], "007"),
    ("function", "StartsWith", ["'hello'", "'he'"], True),
    ("function", "EndsWith", ["'hello'", "'llo'"], True),
    ("function", "EndsWith", ["'lo'", "'hello'"], False),
    ("function", "RegexpExtract", ["'abc123'", "'[0-9]+'"], "123"),
    ("function", "RegexpExtract", ["'abc'", "'[0-9]+'"], None),
    ("function", "RegexpReplace", ["'a1b2'", "'[0-9]'", "'x'"], "axbx"),
    ("function", "Like", ["'a_c'", r"'a\_c'"], True),
    ("function", "Like", ["'abc'", r"'a\_c'"], False),
    ("function", "Trunc", ["-2.7"], -2),
    ("function", "Ifnull", ["NULL", "4"], 4),
    ("function", "Replace", ["'a-b-c'", "'-'", "'+'"], "a+b+c"),
    ("function", "Count", ["x"], 3),
    ("function", "Set", ["x"], [1, 2, 3]),
    ("function", "Sum", ["x"], 8),
    ("operator", "%", ["-7", "3"], -1),
    ("operator", "%", ["7", "0"], None),
    ("operator", "/", ["7", "2"], 3.5),
    ("operator", "/", ["7", "0"], None),
    ("operator", "++", ["'a'", "'b'"], "ab"),
    ("operator", "in", ["2", "[1, 2]"], True),
    ("operator", "in", ["3", "[1, 2]"], False),
    ("operator", "^", ["2", "10"], 1024),
    ("value", "number_to_string", ["12.0"], "12"),
    ("value", "number_to_string", ["0.1"], "0.1"),
    ("value", "number_to_string", ["1e-16"], "0"),
    ("value", "number_to_string", ["0"], "0"),
    ("value", "number_to_string", ["-2.5"], "-2.5"),
    ("value", "number_to_string", ["1.0 / 3"], "0.333333333333333"),
    ("value", "number_to_string", ["20.0 / 3"], "6.66666666666667"),
    ("value", "number_to_string", ["123456.789"], "123456.789"),
    ("value", "number_to_string", ["CAST(NULL AS DOUBLE)"], None),
    ("value", "number_to_string", ["1e20"], "100000000000000000000"),
    ("value", "number_to_string", ["123456789012345678901.0"], "123456789012346000000"),
    ("value", "number_to_string", ["1234567.891234567891"], "1234567.89123457"),
    ("value", "number_to_string", ["-0.000123456789012345678"], "-0.000123456789012"),
    ("value", "int64_of_text", ["'42'"], 42),
]

SQLITE_CASES = [
    ("function", "Element", ["'[10, 20, 30]'", "1"], 20),
    ("function", "Element", ["'[10, 20, 30]'", "-1"], None),
    ("function", "Div", ["-7", "2"], -3),
    ("function", "Div", ["7", "2"], 3),
    ("function", "Div", ["7", "0"], None),
    ("function", "Greatest", ["1", "5", "3"], 5),
    ("function", "Least", ["4", "2", "3"], 2),
    ("function", "Join", ["'[\"a\", null, \"b\"]'", "'-'"], "a-b"),
    ("function", "Join", ["'[]'", "'-'"], ""),
    ("function", "Size", ["'[1, 2, 3]'"], 3),
    ("function", "Range", ["3"], "[0,1,2]"),
    ("function", "ToInt64", ["2.5"], 3),
    ("function", "ToInt64", ["'7'"], 7),
    ("function", "Lpad", ["'7'", "3", "'0'"], "007"),
    ("function", "Rpad", ["'7'", "3", "'0'"], "700"),
    ("function", "Lpad", ["'12345'", "3", "'0'"], "123"),
    ("function", "Repeat", ["'ab'", "3"], "ababab"),
    ("function", "Reverse", ["'abc'"], "cba"),
    ("function", "Strpos", ["'hello'", "'l'"], 3),
    ("function", "EndsWith", ["'hello'", "'llo'"], 1),
    ("function", "Like", ["'a_c'", r"'a\_c'"], 1),
    ("function", "Like", ["'abc'", r"'a\_c'"], 0),
    ("function", "DateAddDay", ["'2024-01-30'", "3"], "2024-02-02"),
    ("function", "DateDiffDay", ["'2024-03-01'", "'2024-02-01'"], 29),
    ("function", "Count", ["x"], 3),
    ("function", "List", ["x"], "[3,1,2,2]"),
    ("function", "Sum", ["x"], 8),
    ("operator", "/", ["7", "2"], 3.5),
    ("operator", "/", ["7", "0"], None),
    ("operator", "%", ["-7", "3"], -1),
    ("operator", "%", ["7", "0"], None),
    ("operator", "++", ["'a'", "'b'"], "ab"),
    ("value", "int64_of_text", ["'42'"], 42),
    ("value", "boolean_to_string", ["1 = 1"], "true"),
    ("value", "boolean_to_string", ["1 = 0"], "false"),
]

PSQL_CASES = [
    ("function", "Element", ["ARRAY[10, 20, 30]", "1"], 20),
    ("function", "Div", ["-7", "2"], -3),
    ("function", "Div", ["7", "2"], 3),
    ("function", "Div", ["7", "0"], None),
    ("function", "Range", ["3"], [0, 1, 2]),
    ("function", "Range", ["0"], []),
    ("function", "RangeOf", ["ARRAY['a', 'b']"], [0, 1]),
    ("function", "RegexpContains", ["'abc123'", "'[0-9]'"], True),
    ("function", "RegexpExtract", ["'abc123'", "'[0-9]+'"], "123"),
    ("function", "RegexpReplace", ["'a1b2'", "'[0-9]'", "'x'"], "axbx"),
    ("function", "Split", ["'a,b'", "','"], ["a", "b"]),
    ("function", "Split", ["''", "','"], [""]),
    ("function", "Size", ["ARRAY[1, 2, 3]"], 3),
    ("function", "ToInt64", ["2.5"], 3),
    ("function", "Round", ["2.5"], 3),
    ("function", "ArrayConcat", ["ARRAY[1]", "ARRAY[2, 3]"], [1, 2, 3]),
    ("function", "Like", ["'a_c'", r"'a\_c'"], True),
    ("function", "Like", ["'abc'", r"'a\_c'"], False),
    ("function", "EndsWith", ["'hello'", "'llo'"], True),
    ("function", "Count", ["x"], 3),
    ("function", "Set", ["x"], [1, 2, 3]),
    ("operator", "/", ["7", "2"], 3.5),
    ("operator", "/", ["7", "0"], None),
    ("operator", "%", ["-7", "3"], -1),
    ("operator", "%", ["7", "0"], None),
    ("operator", "++", ["'a'", "'b'"], "ab"),
    ("operator", "in", ["2", "ARRAY[1, 2]"], True),
    ("value", "number_to_string", ["12.0"], "12"),
    ("value", "number_to_string", ["0.1"], "0.1"),
    ("value", "number_to_string", ["1e-16"], "0"),
    ("value", "number_to_string", ["-2.5"], "-2.5"),
    ("value", "number_to_string", ["1.0 / 3"], "0.333333333333333"),
    ("value", "number_to_string", ["20.0 / 3"], "6.66666666666667"),
    ("value", "int64_of_text", ["'42'"], 42),
    ("value", "boolean_min", ["x > 1"], False),
    ("value", "boolean_max", ["x > 1"], True),
]


# Spark reads 1.5 as a decimal and 1.5E0 as a double; our numbers are doubles. Aggregates over
# ROWS collect in the order of the rows, which a single small VALUES list keeps.
DATABRICKS_CASES = [
    ("function", "Element", ["ARRAY(10, 20, 30)", "1"], 20),
    ("function", "Element", ["ARRAY(10, 20, 30)", "-1"], None),
    ("function", "Element", ["ARRAY(10, 20, 30)", "3"], None),
    ("function", "Div", ["-7", "2"], -3),
    ("function", "Div", ["7", "0"], None),
    ("function", "Greatest", ["1", "NULL", "3"], 3),
    ("function", "Join", ["ARRAY('a', 'b', 'c')", "'-'"], "a-b-c"),
    ("function", "Size", ["ARRAY(1, 2, 3)"], 3),
    ("function", "Range", ["3"], [0, 1, 2]),
    ("function", "Range", ["0"], []),
    ("function", "RangeOf", ["ARRAY('a', 'b')"], [0, 1]),
    ("function", "ToInt64", ["2.5E0"], 3),
    ("function", "ToInt64", ["'7'"], 7),
    ("function", "ToFloat64", ["'2.5'"], 2.5),
    ("function", "RegexpContains", ["'abc123'", "'[0-9]'"], True),
    ("function", "RegexpExtract", ["'abc123'", "'[0-9]+'"], "123"),
    ("function", "RegexpExtract", ["'abc'", "'[0-9]+'"], None),
    ("function", "Like", ["'a_c'", r"'a\\_c'"], True),
    ("function", "Like", ["'abc'", r"'a\\_c'"], False),
    ("function", "ILike", ["'A_C'", r"'a\\_c'"], True),
    ("function", "Split", ["'a.b'", "'.'"], ["a", "b"]),
    ("function", "Strpos", ["'hello'", "'l'"], 3),
    ("function", "Replace", ["'a-b-c'", "'-'", "'+'"], "a+b+c"),
    ("function", "ArrayConcat", ["ARRAY(1)", "ARRAY(2, 3)"], [1, 2, 3]),
    ("function", "Format", ["'%s-%05d'", "'a'", "3"], "a-00003"),
    ("function", "JsonExtract", ["'{\"a\": {\"b\": 2}}'", "'$.a.b'"], "2"),
    ("function", "Count", ["x"], 3),
    ("function", "Set", ["x"], [3, 1, 2]),
    ("function", "List", ["x"], [3, 1, 2, 2]),
    ("function", "StringAgg", ["x"], "3,1,2,2"),
    ("function", "Agg++", ["ARRAY(x)"], [3, 1, 2, 2]),
    ("function", "Median", ["x"], 2),
    ("function", "SomeValue", ["x"], 3),
    ("function", "AnyValue", ["x"], 3),
    ("operator", "%", ["-7", "3"], -1),
    ("operator", "%", ["7", "0"], None),
    ("operator", "/", ["7", "2"], 3.5),
    ("operator", "/", ["7", "0"], None),
    ("operator", "++", ["'a'", "'b'"], "ab"),
    ("operator", "in", ["2", "ARRAY(1, 2)"], True),
    ("operator", "in", ["3", "ARRAY(1, 2)"], False),
    ("value", "number_to_string", ["12.0E0"], "12"),
    ("value", "number_to_string", ["0.1E0"], "0.1"),
    ("value", "number_to_string", ["1e-16"], "0"),
    ("value", "number_to_string", ["-0.25E0"], "-0.25"),
    ("value", "number_to_string", ["1.0E0 / 3"], "0.333333333333333"),
    ("value", "number_to_string", ["20.0E0 / 3"], "6.66666666666667"),
    ("value", "number_to_string", ["123456.789E0"], "123456.789"),
    ("value", "number_to_string", ["CAST(NULL AS DOUBLE)"], None),
    ("value", "number_to_string", ["1e20"], "100000000000000000000"),
    ("value", "number_to_string", ["-1e20"], "-100000000000000000000"),
    ("value", "number_to_string", ["123456789012345678901.0E0"], "123456789012346000000"),
    ("value", "number_to_string", ["1234567.891234567891E0"], "1234567.89123457"),
    ("value", "number_to_string", ["-0.000123456789012345678E0"], "-0.000123456789012"),
    ("value", "number_to_string", ["1e300"], "1.0E300"),
]


def fill(engine, cases):
    lines = "".join(
        "\t".join([engine, kind, name, *arguments]) + "\n" for kind, name, arguments, _ in cases)
    result = subprocess.run([HELPER], input=lines, capture_output=True, text=True, check=True)
    filled = result.stdout.split("\n")[:-1]
    assert len(filled) == len(cases)
    return filled


def query(sql, case):
    aggregate = case[2] in (["x"], ["ARRAY(x)"]) or case[1] in ("boolean_min", "boolean_max")
    return f"{ROWS}SELECT {sql} FROM t" if aggregate else f"SELECT {sql}"


def check(engine, cases, run):
    for case, sql in zip(cases, fill(engine, cases)):
        assert run(query(sql, case)) == case[3], (case, sql)


def test_duckdb_templates_compute_expected_values():
    duckdb = pytest.importorskip("duckdb")
    connection = duckdb.connect()
    check("duckdb", DUCKDB_CASES, lambda sql: connection.execute(sql).fetchone()[0])


def test_sqlite_templates_compute_expected_values():
    connection = sqlite3.connect(":memory:")
    check("sqlite", SQLITE_CASES, lambda sql: connection.execute(sql).fetchone()[0])


# (SQL of a value SQLite may hold, its ToInt64 or None for an error): a text of up to 18 digits is
# cast at once, which must agree with the full test on what SQLite reads as that text; a blob is
# read as its text up to a NUL, and its length counts bytes.
SQLITE_WHOLE_NUMBERS = [
    ("x'3132'", 12), ("x'00'", None), ("x''", None), ("x'3100'", 1), ("x'0031'", None),
    ("'1' || CHAR(0) || 'x'", 1), ("12", 12), ("-12", -12), ("12.0", None), ("NULL", None),
    ("'٣'", None), ("'123456789012345678'", 123456789012345678),
]


@pytest.mark.parametrize("value, expected", SQLITE_WHOLE_NUMBERS)
def test_sqlite_whole_number_of_any_value(value, expected):
    (sql,) = fill("sqlite", [("value", "int64_of_text", [value], expected)])
    connection = sqlite3.connect(":memory:")
    if expected is None and value != "NULL":
        with pytest.raises(sqlite3.OperationalError):
            connection.execute(f"SELECT {sql}").fetchone()
    else:
        assert connection.execute(f"SELECT {sql}").fetchone()[0] == expected


def test_psql_templates_compute_expected_values(postgres):
    with postgres.connect() as connection:
        check("psql", PSQL_CASES, lambda sql: connection.execute(sql).fetchone()[0])


def test_databricks_templates_compute_expected_values(spark):
    check("databricks", DATABRICKS_CASES, lambda sql: spark.rows(sql)[0][0])


def test_argument_holding_a_placeholder_reaches_the_engine_as_written():
    duckdb = pytest.importorskip("duckdb")
    cases = [("function", "Replace", ["'a{1}b'", "'{1}'", "'{2}'"], "a{2}b")]
    (sql,) = fill("duckdb", cases)
    assert sql == "REPLACE('a{1}b', '{1}', '{2}')"
    assert duckdb.connect().execute(f"SELECT {sql}").fetchone()[0] == "a{2}b"
