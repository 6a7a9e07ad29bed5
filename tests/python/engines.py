"""Real engines for the tests: run SQL that the compiler wrote and return its rows.

DuckDB and SQLite run in process. PostgreSQL is Debian's server, started once per test session
in a temporary directory on a Unix socket (no TCP port), as the `postgres` user when the tests
run as root, since the server refuses to run as root.
"""

import os
import pwd
import shutil
import sqlite3
import subprocess
import tempfile
import time
from pathlib import Path


def run_duckdb(sql, setup=None):
    import duckdb

    connection = duckdb.connect()
    try:
        if setup:
            connection.execute(setup)
        return connection.execute(sql).fetchall()
    finally:
        connection.close()


def run_sqlite(sql, setup=None):
    connection = sqlite3.connect(":memory:")
    try:
        if setup:
            connection.executescript(setup)
        return connection.execute(sql).fetchall()
    finally:
        connection.close()


def _postgres_bin():
    root = Path("/usr/lib/postgresql")
    versions = sorted(root.glob("*/bin/initdb")) if root.exists() else []
    return versions[-1].parent if versions else None


class PostgresServer:
    """A throwaway PostgreSQL cluster for one test session."""

    def __init__(self):
        self.bin = _postgres_bin()
        if self.bin is None:
            raise RuntimeError("PostgreSQL server binaries are not installed")
        self.directory = Path(tempfile.mkdtemp(prefix="quorvel-pg-"))
        self.data = self.directory / "data"
        self.socket = self.directory
        self.user = None
        if os.geteuid() == 0:
            self.user = "postgres"
            record = pwd.getpwnam(self.user)
            os.chown(self.directory, record.pw_uid, record.pw_gid)
        self._run("initdb", "-D", str(self.data), "-A", "trust", "-U", "postgres",
                  "--encoding=UTF8", "--locale=C")
        self._run("pg_ctl", "-D", str(self.data), "-w", "-l", str(self.directory / "log"),
                  "-o", f"-k {self.socket} -c listen_addresses='' -c fsync=off", "start")

    def _run(self, program, *args):
        command = [str(self.bin / program), *args]
        if self.user:
            command = ["runuser", "-u", self.user, "--", *command]
        subprocess.run(command, check=True, capture_output=True)

    def connect(self):
        import psycopg

        return psycopg.connect(host=str(self.socket), user="postgres", dbname="postgres",
                               autocommit=True)

    def run(self, sql, setup=None):
        with self.connect() as connection:
            if setup:
                connection.execute(setup)
            return connection.execute(sql).fetchall()

    def stop(self):
        try:
            self._run("pg_ctl", "-D", str(self.data), "-m", "immediate", "stop")
        finally:
            time.sleep(0.1)
            shutil.rmtree(self.directory, ignore_errors=True)
