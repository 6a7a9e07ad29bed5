"""The engines the benches run SQL on, each a connection with a guard of the clock: DuckDB and
SQLite in process, PostgreSQL on a server of the tests' (tests/python/engines.py). A run past its
time is stopped and raises `Timeout`. `execute` runs one statement, `script` a step of a plan
(SQLite runs several statements only as a script).
"""

import sqlite3
import threading
import time


class Timeout(Exception):
    pass


class Connection:
    """What the three engines share: a DB-API connection read and written one statement at a
    time."""

    def execute(self, sql):
        self.connection.execute(sql)

    script = execute

    def fetch(self, sql):
        return self.connection.execute(sql).fetchall()

    def close(self):
        self.connection.close()


class DuckDb(Connection):
    name = "duckdb"

    def __init__(self, connection=None):
        import duckdb

        self.connection = connection or duckdb.connect()
        # The one macro that SQL written for DuckDB calls and the host defines.
        self.connection.execute("CREATE OR REPLACE MACRO SortList(l) AS list_sort(l)")

    def guarded(self, timeout, work):
        timer = threading.Timer(timeout, self.connection.interrupt)
        timer.start()
        try:
            return work()
        except Exception as error:
            if "INTERRUPT" in str(error).upper():
                raise Timeout from None
            raise
        finally:
            timer.cancel()

    def explain(self, sql):
        return "\n".join(row[1] for row in self.fetch("EXPLAIN " + sql))


class Sqlite(Connection):
    name = "sqlite"

    def __init__(self, connection=None):
        import sqlite_functions

        self.connection = connection or sqlite_functions.connect()

    def script(self, sql):
        self.connection.executescript(sql)

    def guarded(self, timeout, work):
        deadline = time.monotonic() + timeout
        self.connection.set_progress_handler(lambda: int(time.monotonic() > deadline), 10000)
        try:
            return work()
        except sqlite3.OperationalError as error:
            if "interrupted" in str(error):
                raise Timeout from None
            raise
        finally:
            self.connection.set_progress_handler(None, 0)

    def explain(self, sql):
        return "\n".join(f"{row[0]:>3} {row[1]:>3} {row[3]}"
                         for row in self.fetch("EXPLAIN QUERY PLAN " + sql))


class Postgres(Connection):
    name = "psql"

    def __init__(self, server):
        self.connection = server.connect()

    def guarded(self, timeout, work):
        import psycopg

        self.connection.execute(f"SET statement_timeout = {int(timeout * 1000)}")
        try:
            return work()
        except psycopg.errors.QueryCanceled:
            raise Timeout from None
        finally:
            self.connection.execute("SET statement_timeout = 0")

    def explain(self, sql):
        return "\n".join(row[0] for row in self.fetch("EXPLAIN " + sql))
