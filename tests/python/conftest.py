"""Shared fixtures: the PostgreSQL server is started once, and only when a test asks for it."""

import pytest

from engines import PostgresServer


@pytest.fixture(scope="session")
def postgres():
    server = PostgresServer()
    yield server
    server.stop()
