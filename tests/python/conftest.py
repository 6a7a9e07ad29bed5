"""Shared fixtures: the PostgreSQL server and the Spark session are started once per test process
(each worker of `pytest -n`), and only when a test asks for them."""

import re

import pytest

from engines import PostgresServer, SparkEngine


@pytest.fixture(scope="session")
def postgres():
    server = PostgresServer()
    yield server
    server.stop()


@pytest.fixture(scope="session")
def spark_session():
    try:
        engine = SparkEngine()
    except RuntimeError as error:
        pytest.skip(str(error))
    yield engine
    engine.stop()


@pytest.fixture
def spark(spark_session):
    """The Spark session, cleared of the views and schemas that earlier tests made."""
    spark_session.reset()
    return spark_session


def pytest_configure(config):
    # Known without pytest-xdist too, where the mark groups nothing.
    config.addinivalue_line("markers", "xdist_group(name): the tests of one worker of `pytest -n`")
    config.addinivalue_line(
        "markers", "slow: an engine case of more than 40 s; `-m 'not slow'` leaves them out")
    config.addinivalue_line(
        "markers", "slow_on(*engines, **params): slow on these engines (with these parameters)")


@pytest.hookimpl(tryfirst=True)  # before `-m` selects by the marks given here
def pytest_collection_modifyitems(items):
    """Under `pytest -n N --dist loadgroup` the tests that run on Spark go to one worker, so that
    one JVM serves them all, as in a run without workers, and the rows of Spark that a module
    works out once serve all its tests. The others spread over every worker, the slow ones first:
    started last, one of them would run alone at the end."""
    for item in items:
        params = item.callspec.params if hasattr(item, "callspec") else {}
        if any(params.get("engine") in mark.args and
               all(params.get(name) == value for name, value in mark.kwargs.items())
               for mark in item.iter_markers("slow_on")):
            item.add_marker(pytest.mark.slow)
    items.sort(key=lambda item: item.get_closest_marker("slow") is None)
    for item in items:
        if "spark" in getattr(item, "fixturenames", ()) or re.search(r"databricks|spark",
                                                                      item.nodeid):
            item.add_marker(pytest.mark.xdist_group("spark"))
