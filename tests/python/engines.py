"""Real engines for the tests: run SQL that the compiler wrote and return its rows.

DuckDB and SQLite run in process. PostgreSQL is Debian's server, started once per test session
in a temporary directory on a Unix socket (no TCP port), as the `postgres` user when the tests
run as root, since the server refuses to run as root. Apache Spark, which reads the SQL we write
for databricks, runs in local mode in a JVM started once per test session, bound to the loopback
address.
"""

import os
import pwd
import shutil
import sqlite3
import subprocess
import tempfile
import time
from pathlib import Path


def run_plan(plan, execute, fetch):
    """Runs a plan's steps; a loop stops early once its changed query reports no change. Returns
    the rows of the last step, the predicate's."""
    for step in plan[:-1]:
        if step["kind"] in ("setup", "sql"):
            execute(step["sql"])
            continue
        for _ in range(step["repetitions"]):
            for statement in step["body"]:
                execute(statement)
            if fetch(step["changed"])[0][0] == 0:
                break
    return fetch(plan[-1]["sql"])


def plan_rows(engine, plan, postgres=None, spark=None):
    """The rows of a plan run on a fresh connection of `engine` ("databricks" on Spark)."""
    if engine == "databricks":
        def execute(script):  # a step may drop a table and make it again
            for statement in split_statements(script):
                spark.execute(statement)

        return run_plan(plan, execute, lambda sql: spark.rows(split_statements(sql)[0]))
    if engine == "duckdb":
        import duckdb

        connection = duckdb.connect()
        # The one macro that SQL written for DuckDB calls and the host defines.
        connection.execute("CREATE MACRO SortList(l) AS list_sort(l)")
        try:
            return run_plan(plan, connection.execute,
                            lambda sql: connection.execute(sql).fetchall())
        finally:
            connection.close()
    if engine == "sqlite":
        import sqlite_functions

        connection = sqlite_functions.connect()
        try:
            return run_plan(plan, connection.executescript,
                            lambda sql: connection.execute(sql).fetchall())
        finally:
            connection.close()
    with postgres.connect() as connection:
        return run_plan(plan, connection.execute, lambda sql: connection.execute(sql).fetchall())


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


class SparkEngine:
    """One local Spark session for a test session: two worker threads, few shuffle partitions
    (the tables are tiny), no web UI, its warehouse in a temporary directory.

    Spark's defaults stand otherwise. Spark 4 evaluates SQL in ANSI mode (errors where a value is
    out of range, instead of NULL), as Databricks SQL warehouses do by default; Databricks
    clusters of older runtimes default to the lenient mode, in which the same SQL errs less.
    Tables made here are Parquet files; Databricks makes Delta tables from the same statements.
    """

    def __init__(self):
        if shutil.which("java") is None and not os.environ.get("JAVA_HOME"):
            raise RuntimeError("no Java runtime: install openjdk-17-jre-headless")
        try:
            from pyspark.sql import SparkSession
        except ImportError as error:
            raise RuntimeError(f"pyspark is not installed ({error})") from None
        # The JVM inherits the environment: keep Spark on the loopback address.
        os.environ.setdefault("SPARK_LOCAL_IP", "127.0.0.1")
        self.directory = Path(tempfile.mkdtemp(prefix="quorvel-spark-"))
        try:
            self.session = (
                SparkSession.builder.master("local[2]").appName("quorvel-tests")
                .config("spark.ui.enabled", "false")
                .config("spark.ui.showConsoleProgress", "false")
                .config("spark.sql.shuffle.partitions", "2")
                .config("spark.default.parallelism", "2")
                # Re-planning at run time costs more than it saves on tables this small.
                .config("spark.sql.adaptive.enabled", "false")
                .config("spark.driver.bindAddress", "127.0.0.1")
                .config("spark.driver.host", "127.0.0.1")
                .config("spark.sql.warehouse.dir", str(self.directory / "warehouse"))
                .config("spark.driver.extraJavaOptions",
                        f"-Dderby.system.home={self.directory} -Djava.io.tmpdir={self.directory}")
                .getOrCreate())
        except Exception as error:  # the JVM did not start: say why in the skip
            shutil.rmtree(self.directory, ignore_errors=True)
            first = str(error).strip().splitlines()[0] if str(error).strip() else repr(error)
            raise RuntimeError(f"Spark did not start: {first}") from None
        self.session.sparkContext.setLogLevel("ERROR")

    def execute(self, sql):
        """Runs one statement; Spark takes no scripts."""
        self.session.sql(sql).collect()

    def rows(self, sql):
        return [tuple(spark_value(value) for value in row) for row in self.session.sql(sql).collect()]

    def run(self, sql, setup=None):
        for statement in split_statements(setup or ""):
            self.execute(statement)
        return self.rows(sql)

    def reset(self):
        """Drops what earlier tests left behind: temporary views and the schemas of tables."""
        for view in self.session.catalog.listTables():
            if view.isTemporary:
                self.session.catalog.dropTempView(view.name)
        for database in self.session.catalog.listDatabases():
            if database.name != "default":
                self.execute(f"DROP SCHEMA IF EXISTS `{database.name}` CASCADE")

    def stop(self):
        try:
            self.session.stop()
        finally:
            shutil.rmtree(self.directory, ignore_errors=True)


def spark_value(value):
    """Spark's values as the other engines' drivers give them: structs as dictionaries."""
    from pyspark.sql import Row

    if isinstance(value, Row):
        return {key: spark_value(item) for key, item in value.asDict().items()}
    if isinstance(value, list):
        return [spark_value(item) for item in value]
    if isinstance(value, dict):
        return {key: spark_value(item) for key, item in value.items()}
    return value


def split_statements(script):
    """The statements of a script, split at semicolons outside quotes and comments."""
    statements, current, quote, index = [], [], None, 0
    while index < len(script):
        char = script[index]
        if quote:
            current.append(char)
            if char == "\\" and quote != "`" and index + 1 < len(script):
                current.append(script[index + 1])
                index += 1
            elif char == quote:
                quote = None
        elif char in "'\"`":
            quote = char
            current.append(char)
        elif script.startswith("--", index):
            end = script.find("\n", index)
            index = len(script) if end < 0 else end
            continue
        elif char == ";":
            statements.append("".join(current))
            current = []
        else:
            current.append(char)
        index += 1
    statements.append("".join(current))
    return [statement.strip() for statement in statements if statement.strip()]
