"""The SQL forms of the sqlite, duckdb, psql and databricks dialects, run on the engines (databricks
on Spark) and compared by value.

The C++ test binary writes the forms (ExecutableForms.WrittenForTheHostTests) to a JSON file
that these tests read; expected values are computed here, independently of the SQL.
"""

import datetime
import json
import math
import os
import re
import sqlite3
import subprocess
from decimal import ROUND_HALF_UP, Decimal
from pathlib import Path

import duckdb
import pytest

ROOT = Path(__file__).resolve().parents[2]
TESTS_BINARY = ROOT / "build" / "dev" / "quorvel_tests"


@pytest.fixture(scope="module")
def forms(tmp_path_factory):
    if not TESTS_BINARY.exists():
        pytest.skip("the C++ test binary is not built")
    path = tmp_path_factory.mktemp("forms") / "forms.json"
    subprocess.run(
        [str(TESTS_BINARY), "--gtest_filter=ExecutableForms.*"],
        env={**os.environ, "QUORVEL_FORMS_FILE": str(path)},
        check=True, capture_output=True)
    return json.loads(path.read_text(encoding="utf-8"))


def sqlite_connection():
    connection = sqlite3.connect(":memory:")
    # SQLite calls regexp(pattern, text) for "text REGEXP pattern"; the host registers it.
    connection.create_function(
        "REGEXP", 2, lambda pattern, text: None if text is None or pattern is None
        else int(re.search(pattern, text) is not None))
    return connection


class SparkConnection:
    """The few calls of a DB-API connection that these tests make, on the Spark session."""

    def __init__(self, spark):
        self.spark = spark

    def execute(self, sql):
        frame = self.spark.session.sql(sql)
        rows = [tuple(row) for row in frame.collect()]
        return SparkCursor(rows, [(name,) for name in frame.columns])

    def close(self):
        pass


class SparkCursor:
    def __init__(self, rows, description):
        self.rows, self.description = rows, description

    def fetchall(self):
        return self.rows


class Engine:
    def __init__(self, name, postgres=None, spark=None):
        self.name = name
        if name == "databricks":
            self.connection = SparkConnection(spark)
        elif name == "sqlite":
            self.connection = sqlite_connection()
        elif name == "psql":
            self.connection = postgres.connect()
        else:
            self.connection = duckdb.connect()

    def rows(self, sql):
        return self.connection.execute(sql).fetchall()

    def value(self, sql):
        return self.rows("SELECT " + sql)[0][0]

    def column_name(self, sql):
        cursor = self.connection.execute(sql)
        return cursor.description[0][0]


@pytest.fixture(params=["sqlite", "duckdb", "psql", "databricks"])
def engine(request):
    postgres = request.getfixturevalue("postgres") if request.param == "psql" else None
    spark = request.getfixturevalue("spark") if request.param == "databricks" else None
    engine = Engine(request.param, postgres, spark)
    yield engine
    engine.connection.close()


def test_string_literals_read_back_as_the_text(forms, engine):
    for text, sql in forms[engine.name]["str_literal"]:
        assert engine.value(sql) == text, sql


def test_quoted_identifiers_name_the_column(forms, engine):
    for name, sql in forms[engine.name]["quote_identifier"]:
        if name == "":
            continue  # neither engine accepts an empty identifier
        assert engine.column_name(f"SELECT 1 AS {sql}") == name, sql
    for name, sql in forms[engine.name]["sql_column"]:
        if name == "":
            continue
        assert engine.column_name(f"SELECT 1 AS {sql}") == name, sql


TEXTS = ["a1'", "xa5'", "abc", "bxc", "$x", 'say "q"', "\\start", "nothing", ""]


def test_regex_conditions_match_like_a_search(forms, engine):
    for pattern, condition in forms[engine.name]["regex_match_condition"]:
        for text in TEXTS:
            query = f"SELECT {condition} FROM (SELECT {sql_text(text, engine.name)} AS col) AS t"
            got = engine.rows(query)[0][0]
            assert bool(got) == (re.search(pattern, text) is not None), (condition, text)


def sql_text(text, engine):
    if engine == "databricks":  # Spark reads backslash escapes in every string literal
        text = text.replace("\\", "\\\\")
    return "'" + text.replace("'", "''") + "'"


def test_float_literals_denote_the_same_double(forms, engine):
    for text, sql in forms[engine.name]["float_literal"]:
        assert engine.value(sql) == float(text), sql


def test_sqlite_float_literals_are_exact_where_written_digits_would_not_be(forms):
    written = dict(forms["sqlite"]["float_literal"])
    assert written["0.1"] == "0.1"
    assert written["0.30000000000000004"].startswith("(CAST(")
    assert written["123456789012345678901234567890"].startswith("(CAST(")


def expected_round(value, digits):
    """Rounds half away from zero to `digits` decimals, keeping at most 15 significant digits."""
    if value is None or digits is None:
        return None
    if value == 0:
        return 0.0
    exact = Decimal(repr(value))
    magnitude = exact.adjusted()
    exponent = magnitude - 14 if magnitude - 14 + digits >= 0 else -digits
    return float(exact.quantize(Decimal(1).scaleb(exponent), rounding=ROUND_HALF_UP))


ROUND_CASES = [
    (3.14159, 2), (2.5, 0), (-2.5, 0), (2.675, 2), (1.005, 2), (0.125, 2), (-0.125, 2),
    (1234.5678, 1), (123456789.123456789, 10), (0.000123456, 5), (9.995, 2), (12345, -2),
    (1e20 + 12345, 3), (-7.0000000000000005, 20), (0.1 + 0.2, 15), (None, 2), (1.5, None), (0, 3),
]


def test_rounding_template(forms, engine):
    template = forms[engine.name]["round_to_digits"]
    for value, digits in ROUND_CASES:
        sql = template.replace("{0}", literal(value)).replace("{1}", literal(digits))
        got = engine.value(sql)
        want = expected_round(value, digits)
        if want is None:
            assert got is None, (value, digits)
        else:
            assert math.isclose(float(got), want, rel_tol=1e-15, abs_tol=0), (value, digits, got)


def literal(value):
    if value is None:
        return "NULL"
    return repr(float(value)) if isinstance(value, float) else str(value)


def test_arrays_unnest_and_pagination(forms, engine):
    f = forms[engine.name]
    column = {"sqlite": "u.value", "duckdb": "u.unnested_pod", "psql": "u", "databricks": "u"}[
        engine.name]

    def unnested(elements):
        # An empty array needs its element type on psql, as typed_array gives it.
        empty = f["typed_number_array"] or f["empty_array_literal"]
        array = f["array_phrase"].replace("%s", elements) if elements else empty
        unnest = f["unnest_phrase"].replace("{0}", array).replace("{1}", "u")
        return f"SELECT {column} FROM {unnest}"

    assert [row[0] for row in engine.rows(unnested("3, 1, 2") + " ORDER BY 1")] == [1, 2, 3]
    assert engine.rows(unnested("")) == []
    for clause, want in [("pagination_limit_offset", [2, 3]), ("pagination_limit", [1, 2]),
                         ("pagination_offset", [4, 5])]:
        rows = engine.rows(unnested("5, 4, 3, 2, 1") + " ORDER BY 1" + f[clause])
        assert [row[0] for row in rows] == want, clause


def test_today_and_now_are_utc(forms, engine):
    f = forms[engine.name]
    before = datetime.datetime.now(datetime.timezone.utc)
    (today,) = engine.rows(f"SELECT date FROM {f['today_relation_sql']} AS t")[0]
    (now,) = engine.rows(f"SELECT timestamp FROM {f['now_relation_sql']} AS t")[0]
    after = datetime.datetime.now(datetime.timezone.utc)
    assert today in {before.date().isoformat(), after.date().isoformat()}
    if isinstance(now, str):
        now = datetime.datetime.fromisoformat(now)
    if isinstance(today, datetime.date):
        today = today.isoformat()
    now = now.replace(tzinfo=datetime.timezone.utc) if now.tzinfo is None else now
    assert before - datetime.timedelta(seconds=5) <= now <= after + datetime.timedelta(seconds=5)


def test_string_cast(forms, engine):
    cast = forms[engine.name]["string_cast"]
    assert engine.rows(f"SELECT {cast} FROM (SELECT 12 AS x) AS t")[0][0] == "12"


def test_record_literals_hold_their_fields(forms, engine):
    f = forms[engine.name]
    if engine.name == "psql":
        # The driver defines the composite type under the name the literal casts to.
        engine.connection.execute(f'DROP TYPE IF EXISTS {f["record_type_name"]}')
        engine.connection.execute(
            f'CREATE TYPE {f["record_type_name"]} AS ({f["psql_record_columns"]})')
    record = f"(SELECT {f['record_literal']} AS r) AS t"
    assert engine.rows(f"SELECT {f['subscript_a']} FROM {record}")[0][0] == "x"
    assert engine.rows(f"SELECT {f['subscript_quoted']} FROM {record}")[0][0] == 3
    if engine.name == "sqlite":
        assert json.loads(engine.value(f["record_literal"])) == {"b": 2, "a": "x", "it's": 3}
    if engine.name == "duckdb":
        assert engine.value(f["record_literal"]) == {"b": 2, "a": "x", "it's": 3}


def test_typed_empty_array(forms, postgres):
    engine = Engine("psql", postgres)
    assert engine.value(forms["psql"]["typed_number_array"]) == []
