"""Shared fixtures: the PostgreSQL server and the Spark session are started once, and only when a
test asks for them."""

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
