"""The engine harness itself runs: each engine answers a trivial query."""

from engines import run_duckdb, run_sqlite


def test_in_process_engines():
    assert run_duckdb("SELECT 1 + 1") == [(2,)]
    assert run_sqlite("SELECT 1 + 1") == [(2,)]


def test_postgres(postgres):
    assert postgres.run("SELECT 'it''s' || E'\\\\'") == [("it's\\",)]
