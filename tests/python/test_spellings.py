"""A sample of bench/spelling_bench.py: programs in other spellings (tests/python/spellings.py)
give the rows of the program as written, on DuckDB and SQLite, TPC-H at a tiny scale factor and a
few generated programs over their own facts. Rows only; speed is the bench's.
"""

import shutil
import sys
from pathlib import Path

import pytest

import quorvel

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "bench" / "tpch"))
sys.path.insert(0, str(ROOT / "bench" / "analytics"))

import analytics  # noqa: E402
import form_generator  # noqa: E402
import spellings  # noqa: E402
import tpch  # noqa: E402

ENGINES = ["duckdb", "sqlite"]
# Q17's average restricted by the part table, Q20's set read through a predicate, Q2's and Q21's
# keys named by either table, an EXISTS over two keys.
QUERIES = [(tpch, "q02"), (tpch, "q17"), (tpch, "q20"), (tpch, "q21"), (analytics, "a01")]


def connect(engine):
    import bench_engines

    return bench_engines.DuckDb() if engine == "duckdb" else bench_engines.Sqlite()


@pytest.fixture(scope="module")
def loaded(tmp_path_factory):
    if shutil.which("tpchgen-cli") is None and not (Path(sys.executable).parent /
                                                    "tpchgen-cli").exists():
        pytest.skip("tpchgen-cli is not installed (requirements-dev.txt)")
    data = tpch.generate(0.02, tmp_path_factory.mktemp("tpch"))
    engines = {}
    for engine in ENGINES:
        engines[engine] = connect(engine)
        load = tpch.load_duckdb if engine == "duckdb" else tpch.load_sqlite
        load(engines[engine].connection, data)
    yield engines
    for connection in engines.values():
        connection.close()


def rows_of(connection, program, predicate):
    steps = quorvel.plan(program, predicate, engine=connection.name)
    return tpch.run_plan(steps, connection.script, connection.fetch)


def test_the_spellings_are_other_texts_of_the_query():
    written = tpch.program("q17")
    made = dict(spellings.spellings(written, keep=["Q17"]))
    assert set(made) >= {"reversed", "renamed", "all"}
    assert "part(p_partkey: l_partkey" in made["renamed"]
    assert "AvgQuantity(partkey: l_partkey)" in made["renamed"]
    forest = dict(spellings.spellings(tpch.program("q20"), keep=["Q20"]))["distinct"]
    assert "ForestPart(p_partkey:) :-" in forest


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("suite, query", QUERIES, ids=[query for _, query in QUERIES])
def test_every_spelling_of_a_query_gives_its_rows(loaded, engine, suite, query):
    connection = loaded[engine]
    predicate = suite.predicate(query)
    written = rows_of(connection, suite.program(query), predicate)
    assert written
    for name, text in spellings.spellings(suite.program(query), keep=[predicate]):
        assert tpch.same_rows(rows_of(connection, text, predicate), written), (name, text)


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("seed", [3, 11, 17])
def test_every_spelling_of_a_generated_program_gives_its_rows(engine, seed):
    program = form_generator.generate(seed)
    text = program.text()

    def fresh_rows(spelled, predicate):  # a ground table is made once per connection
        connection = connect(engine)
        try:
            return rows_of(connection, spelled, predicate)
        finally:
            connection.close()

    for predicate in program.predicates:
        try:
            written = fresh_rows(text, predicate)
        except ValueError:
            continue  # refused as written: nothing to compare
        for name, spelled in spellings.spellings(text, keep=program.predicates):
            assert tpch.same_rows(fresh_rows(spelled, predicate), written), (
                predicate, name, spelled)
