"""The engine harness itself runs: each engine answers a trivial query."""

from engines import run_duckdb, run_sqlite, split_statements


def test_in_process_engines():
    assert run_duckdb("SELECT 1 + 1") == [(2,)]
    assert run_sqlite("SELECT 1 + 1") == [(2,)]


def test_postgres(postgres):
    assert postgres.run("SELECT 'it''s' || E'\\\\'") == [("it's\\",)]


def test_spark(spark):
    assert spark.run("SELECT 'it''s', 1 + 1 AS n", "CREATE TEMPORARY VIEW v AS SELECT 1") == [
        ("it's", 2)]


def test_scripts_split_at_semicolons_outside_quotes_and_comments():
    script = "-- a; comment\nSELECT 'a;''b';\nSELECT \"c\\\";\" , `d;`;\n\n"
    assert split_statements(script) == ["SELECT 'a;''b'", 'SELECT "c\\";" , `d;`']
