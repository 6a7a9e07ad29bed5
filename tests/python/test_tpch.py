"""The 22 TPC-H queries of bench/tpch and the analytics queries of bench/analytics, our
translation against the standard SQL, on every engine that runs here, at a tiny scale factor: the
same rows (numbers up to rounding). The data is made by tpchgen-cli at test time, deterministic
and without network; speed is bench/tpch_bench.py's and bench/analytics_bench.py's.
"""

import shutil
import sys
from pathlib import Path

import pytest

import quorvel

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench" / "tpch"))
sys.path.insert(0, str(ROOT / "bench" / "analytics"))

import analytics  # noqa: E402
import tpch  # noqa: E402

# Large enough that every query has rows, Q17's average and Q21's waiting suppliers among them,
# and every analytics query too.
SCALE = 0.02
ENGINES = ["duckdb", "sqlite", "psql"]


@pytest.fixture(scope="module")
def data(tmp_path_factory):
    if shutil.which("tpchgen-cli") is None and not (Path(sys.executable).parent /
                                                    "tpchgen-cli").exists():
        pytest.skip("tpchgen-cli is not installed (requirements-dev.txt)")
    return tpch.generate(SCALE, tmp_path_factory.mktemp("tpch"))


class Loaded:
    """One engine's connection with the tables loaded, and how to run a plan and a query."""

    def __init__(self, engine, data, postgres):
        self.engine = engine
        if engine == "duckdb":
            import duckdb

            self.connection = duckdb.connect()
            tpch.load_duckdb(self.connection, data)
            self.execute = self.connection.execute
        elif engine == "sqlite":
            import sqlite_functions

            self.connection = sqlite_functions.connect()
            tpch.load_sqlite(self.connection, data)
            self.execute = self.connection.executescript
        else:
            import psycopg

            with postgres.connect() as admin:
                admin.execute("DROP DATABASE IF EXISTS tpch_rows")
                admin.execute("CREATE DATABASE tpch_rows")
            self.connection = psycopg.connect(host=str(postgres.socket), user="postgres",
                                              dbname="tpch_rows", autocommit=True)
            tpch.load_postgres(self.connection, data)
            self.execute = self.connection.execute

    def fetch(self, sql):
        return self.connection.execute(sql).fetchall()

    def close(self):
        self.connection.close()


@pytest.fixture(scope="module")
def loaded(request, data):
    engines = {}

    def get(engine):
        if engine not in engines:
            postgres = request.getfixturevalue("postgres") if engine == "psql" else None
            engines[engine] = Loaded(engine, data, postgres)
        return engines[engine]

    yield get
    for engine in engines.values():
        engine.close()


def same_rows_as_standard(connection, suite, query):
    standard = connection.fetch(suite.standard_sql(query, connection.engine))
    steps = quorvel.plan(suite.program(query), suite.predicate(query), engine=connection.engine)
    ours = suite.run_plan(steps, connection.execute, connection.fetch)
    assert standard, "the standard query has no rows at this scale"
    assert suite.same_rows(ours, standard), (suite.normal_rows(ours)[:5],
                                             suite.normal_rows(standard)[:5])


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("query", tpch.QUERIES)
def test_query_gives_the_standard_rows(loaded, engine, query):
    same_rows_as_standard(loaded(engine), tpch, query)


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("query", analytics.QUERIES)
def test_analytics_query_gives_the_standard_rows(loaded, engine, query):
    same_rows_as_standard(loaded(engine), analytics, query)
