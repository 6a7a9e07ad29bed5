"""The engines' set-up scripts run on DuckDB, SQLite, PostgreSQL and Spark: each runs twice without
complaint (a runner may set up the same database again) and leaves behind what the compiled SQL
relies on: the schema of ground tables, the empty record type, the sequence, the thread count and
SQLite's attached database.

The scripts come from the test helper `quorvel_setup_scripts` (built with the C++ tests), which
reads a program and prints its set-up script and ground tables as JSON.
"""

import json
import sqlite3
import subprocess

import duckdb
import pytest
import sqlglot

import _quorvel
from build_tools import tool

HELPER = tool("quorvel_setup_scripts")


def setup_of(program, engine=None):
    command = [str(HELPER)] + ([engine] if engine else [])
    done = subprocess.run(command, input=program, capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def test_duckdb_setup_makes_schema_record_type_and_sequence():
    setup = setup_of("@Ground(Q); @Ground(Select);")
    connection = duckdb.connect()
    try:
        for _ in range(2):
            connection.execute(setup["preamble"])
        assert connection.execute(
            "SELECT count(*) FROM information_schema.schemata WHERE schema_name = 'pemora_home'"
        ).fetchone() == (1,)
        assert connection.execute(
            "SELECT ({'nirvana': 1}::pemorarecord893574736).nirvana").fetchone()[0] == 1
        assert connection.execute("SELECT nextval('eternal_logical_sequence')").fetchone() == (1,)
        assert setup["ground"] == {"Q": ["pemora_home.Q", True],
                                   "Select": ["pemora_home.Select_table", True]}
        for table, _ in setup["ground"].values():
            connection.execute(f"CREATE TABLE {table} AS SELECT 7 AS x")
            assert connection.execute(f"SELECT x FROM {table}").fetchall() == [(7,)]
    finally:
        connection.close()


def test_duckdb_setup_sets_threads_and_leaves_out_the_sequence_for_motherduck():
    setup = setup_of('@Engine("duckdb", threads: "3", motherduck: true);')
    connection = duckdb.connect()
    try:
        connection.execute(setup["preamble"])
        assert connection.execute("SELECT current_setting('threads')").fetchone()[0] == 3
        with pytest.raises(duckdb.Error):
            connection.execute("SELECT nextval('eternal_logical_sequence')")
    finally:
        connection.close()


def test_sqlite_setup_attaches_the_database_of_ground_tables():
    assert setup_of('@Engine("sqlite");')["preamble"] == ""
    setup = setup_of('@Engine("sqlite"); @Ground(Q); @Ground(Order);')
    connection = sqlite3.connect(":memory:")
    try:
        connection.executescript(setup["preamble"])
        assert setup["ground"] == {"Order": ["pemora_test.Order_table", True],
                                   "Q": ["pemora_test.Q", True]}
        for table, _ in setup["ground"].values():
            connection.execute(f"CREATE TABLE {table} AS SELECT 7 AS x")
            assert connection.execute(f"SELECT x FROM {table}").fetchall() == [(7,)]
    finally:
        connection.close()


def test_postgres_setup_makes_schema_and_record_type(postgres):
    setup = setup_of('@Engine("psql"); @Ground(Q);')
    with postgres.connect() as connection:
        for _ in range(2):
            connection.execute(setup["preamble"])
        assert connection.execute(
            "SELECT (ROW(1)::pemorarecord893574736).nirvana").fetchone()[0] == 1
        assert setup["ground"] == {"Q": ["pemora_home.Q", True]}
        connection.execute("DROP TABLE IF EXISTS pemora_home.Q")
        connection.execute("CREATE TABLE pemora_home.Q AS SELECT 7 AS x")
        assert connection.execute("SELECT x FROM pemora_home.Q").fetchall() == [(7,)]


def test_bigquery_needs_no_setup():
    assert setup_of("@Ground(Q);", "bigquery")["preamble"] == ""


@pytest.mark.parametrize("engine", ["trino", "presto"])
def test_trino_and_presto_setup_makes_the_schema_of_ground_tables(engine):
    # Tables the engine grounds by itself (R is read twice) go to the same schema.
    program = "E(1,2); E(2,3); R(x, y) :- E(x, y), x > 0; Q(x) :- R(x, y), R(y, z);"
    setup, *statements = _quorvel.plan(program, "Q", engine=engine)
    assert setup == {"kind": "setup", "sql": f"-- Initializing {engine.title()} environment.\n"
                                             "create schema if not exists pemora_test;\n"}
    assert "CREATE TABLE pemora_test.R AS" in statements[0]["sql"]
    for statement in [setup] + statements:
        sqlglot.parse(statement["sql"], read=engine)
    assert setup_of("Q(1);", engine)["preamble"] == ""
    assert setup_of('@Dataset("mine"); @Ground(Q);', engine)["preamble"] == ""


def test_databricks_setup_makes_the_schema_of_ground_tables(spark):
    # Spark's session catalog lets anyone make a schema. On Databricks with Unity Catalog the
    # schema is made in the current catalog, which takes the right to create schemas there.
    setup = setup_of("@Ground(Q); @Ground(Select);", "databricks")
    for _ in range(2):
        spark.run("SELECT 1", setup["preamble"])
    assert setup["ground"] == {"Q": ["pemora_test.Q", True],
                               "Select": ["pemora_test.Select_table", True]}
    for table, _ in setup["ground"].values():
        spark.execute(f"CREATE TABLE {table} AS SELECT 7 AS x")
        assert spark.rows(f"SELECT x FROM {table}") == [(7,)]
    # Without ground tables nothing is written, and a schema the program names is the user's.
    assert setup_of("Q(1);", "databricks")["preamble"] == ""
    assert setup_of('@Dataset("mine"); @Ground(Q);', "databricks")["preamble"] == ""


def test_the_helper_reports_annotation_errors():
    done = subprocess.run([str(HELPER)], input="@Dataset(\"a b\");", capture_output=True,
                          text=True)
    assert done.returncode == 1
    assert json.loads(done.stdout) == {
        "error": "Compile error in rule: @Dataset\n@Dataset: 'a b' is not a schema name: write "
                 "names of letters, digits, '_' and '-', joined by '.'"}
