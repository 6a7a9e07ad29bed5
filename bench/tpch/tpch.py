"""TPC-H data, the 22 queries and their rows on DuckDB, SQLite and PostgreSQL.

Beside each query's standard SQL (`qNN.sql`) stands our own translation into Quorvel (`qNN.q`),
written as a user writes it: an auxiliary predicate for each EXISTS and each correlated subquery,
`~` for NOT EXISTS. The standard SQL takes the validation parameters with the date arithmetic on
constants folded (`date '1998-12-01' - interval '90' day` is '1998-09-02'), so that one text runs
on all three engines; only `extract(year from d)` is rewritten for SQLite, which lacks it.

The data comes from `tpchgen-cli` (a pip package) as CSV. The tables take the standard types
(DECIMAL(15,2), DATE) on DuckDB and PostgreSQL; SQLite keeps dates as ISO text and decimals as
REAL. SQLite and PostgreSQL get an index on every join key, as a user would make.
"""

import csv
import datetime
import decimal
import math
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
QUERIES = [f"q{number:02d}" for number in range(1, 23)]

# Column name, standard type. Decimals are DECIMAL(15,2) and dates DATE in the standard schema.
TABLES = {
    "region": [("r_regionkey", "INTEGER"), ("r_name", "CHAR(25)"), ("r_comment", "VARCHAR(152)")],
    "nation": [("n_nationkey", "INTEGER"), ("n_name", "CHAR(25)"), ("n_regionkey", "INTEGER"),
               ("n_comment", "VARCHAR(152)")],
    "part": [("p_partkey", "INTEGER"), ("p_name", "VARCHAR(55)"), ("p_mfgr", "CHAR(25)"),
             ("p_brand", "CHAR(10)"), ("p_type", "VARCHAR(25)"), ("p_size", "INTEGER"),
             ("p_container", "CHAR(10)"), ("p_retailprice", "DECIMAL(15,2)"),
             ("p_comment", "VARCHAR(23)")],
    "supplier": [("s_suppkey", "INTEGER"), ("s_name", "CHAR(25)"), ("s_address", "VARCHAR(40)"),
                 ("s_nationkey", "INTEGER"), ("s_phone", "CHAR(15)"),
                 ("s_acctbal", "DECIMAL(15,2)"), ("s_comment", "VARCHAR(101)")],
    "partsupp": [("ps_partkey", "INTEGER"), ("ps_suppkey", "INTEGER"), ("ps_availqty", "INTEGER"),
                 ("ps_supplycost", "DECIMAL(15,2)"), ("ps_comment", "VARCHAR(199)")],
    "customer": [("c_custkey", "INTEGER"), ("c_name", "VARCHAR(25)"),
                 ("c_address", "VARCHAR(40)"), ("c_nationkey", "INTEGER"),
                 ("c_phone", "CHAR(15)"), ("c_acctbal", "DECIMAL(15,2)"),
                 ("c_mktsegment", "CHAR(10)"), ("c_comment", "VARCHAR(117)")],
    "orders": [("o_orderkey", "INTEGER"), ("o_custkey", "INTEGER"), ("o_orderstatus", "CHAR(1)"),
               ("o_totalprice", "DECIMAL(15,2)"), ("o_orderdate", "DATE"),
               ("o_orderpriority", "CHAR(15)"), ("o_clerk", "CHAR(15)"),
               ("o_shippriority", "INTEGER"), ("o_comment", "VARCHAR(79)")],
    "lineitem": [("l_orderkey", "INTEGER"), ("l_partkey", "INTEGER"), ("l_suppkey", "INTEGER"),
                 ("l_linenumber", "INTEGER"), ("l_quantity", "DECIMAL(15,2)"),
                 ("l_extendedprice", "DECIMAL(15,2)"), ("l_discount", "DECIMAL(15,2)"),
                 ("l_tax", "DECIMAL(15,2)"), ("l_returnflag", "CHAR(1)"),
                 ("l_linestatus", "CHAR(1)"), ("l_shipdate", "DATE"), ("l_commitdate", "DATE"),
                 ("l_receiptdate", "DATE"), ("l_shipinstruct", "CHAR(25)"),
                 ("l_shipmode", "CHAR(10)"), ("l_comment", "VARCHAR(44)")],
}

PRIMARY_KEYS = {
    "region": ["r_regionkey"], "nation": ["n_nationkey"], "part": ["p_partkey"],
    "supplier": ["s_suppkey"], "partsupp": ["ps_partkey", "ps_suppkey"],
    "customer": ["c_custkey"], "orders": ["o_orderkey"],
    "lineitem": ["l_orderkey", "l_linenumber"],
}

# The other join keys, each with an index of its own (the foreign keys of the standard schema).
JOIN_KEYS = {
    "nation": [["n_regionkey"]], "supplier": [["s_nationkey"]],
    "partsupp": [["ps_suppkey"]], "customer": [["c_nationkey"]], "orders": [["o_custkey"]],
    "lineitem": [["l_partkey", "l_suppkey"], ["l_suppkey"]],
}


def generate(scale, directory):
    """Writes the eight tables at `scale` as CSV into `directory` (kept when already there)."""
    directory = Path(directory)
    if all((directory / f"{table}.csv").exists() for table in TABLES):
        return directory
    program = shutil.which("tpchgen-cli") or str(Path(sys.executable).parent / "tpchgen-cli")
    directory.mkdir(parents=True, exist_ok=True)
    subprocess.run([program, "csv", "-s", str(scale), "-o", str(directory), "--overwrite"],
                   check=True, capture_output=True)
    return directory


def _rows(directory, table):
    with open(Path(directory) / f"{table}.csv", newline="") as stream:
        reader = csv.reader(stream)
        next(reader)
        yield from reader


def _sqlite_type(standard):
    if standard.startswith("DECIMAL"):
        return "REAL"
    if standard == "INTEGER":
        return "INTEGER"
    return "TEXT"


def _ddl(table, engine):
    columns = ", ".join(f"{name} {_sqlite_type(kind) if engine == 'sqlite' else kind}"
                        for name, kind in TABLES[table])
    return f"CREATE TABLE {table} ({columns}, PRIMARY KEY ({', '.join(PRIMARY_KEYS[table])}))"


def _indexes(table):
    return [f"CREATE INDEX {table}_{'_'.join(key)} ON {table} ({', '.join(key)})"
            for key in JOIN_KEYS.get(table, [])]


def load_duckdb(connection, directory):
    """DuckDB: the standard types; no indexes but the primary keys, as DuckDB plans without."""
    for table in TABLES:
        connection.execute(_ddl(table, "duckdb"))
        connection.execute(f"INSERT INTO {table} SELECT * FROM read_csv(?, header=true, "
                           f"columns={{{', '.join(repr(n) + ': ' + repr(k) for n, k in TABLES[table])}}})",
                           [str(Path(directory) / f"{table}.csv")])
    connection.execute("CREATE OR REPLACE MACRO SortList(l) AS list_sort(l)")


def load_sqlite(connection, directory):
    for table in TABLES:
        connection.execute(_ddl(table, "sqlite"))
        kinds = [_sqlite_type(kind) for _, kind in TABLES[table]]
        convert = [int if kind == "INTEGER" else float if kind == "REAL" else str
                   for kind in kinds]
        marks = ", ".join("?" for _ in kinds)
        connection.executemany(
            f"INSERT INTO {table} VALUES ({marks})",
            ([f(value) for f, value in zip(convert, row)] for row in _rows(directory, table)))
        for statement in _indexes(table):
            connection.execute(statement)
    connection.commit()
    connection.execute("ANALYZE")


def load_postgres(connection, directory):
    for table in TABLES:
        connection.execute(f"DROP TABLE IF EXISTS {table} CASCADE")
        connection.execute(_ddl(table, "psql"))
        with connection.cursor().copy(
                f"COPY {table} FROM STDIN WITH (FORMAT csv, HEADER true)") as copy:
            with open(Path(directory) / f"{table}.csv", "rb") as stream:
                while chunk := stream.read(1 << 20):
                    copy.write(chunk)
        for statement in _indexes(table):
            connection.execute(statement)
    connection.execute("ANALYZE")


def standard_sql(query, engine, folder=HERE):
    """The standard SQL of `query` in `folder` (this suite's or another over the same schema),
    its year of a date written as SQLite reads it."""
    text = (folder / f"{query}.sql").read_text()
    if engine == "sqlite":
        text = re.sub(r"extract\(year from (\w+)\)", r"CAST(SUBSTR(\1, 1, 4) AS INTEGER)", text)
    return text


def program(query, folder=HERE):
    return (folder / f"{query}.q").read_text()


def predicate(query):
    return "Q" + query[1:]


def normal(value):
    """One value as rows are compared: numbers as floats, dates as ISO text, text unpadded."""
    if isinstance(value, bool):
        return value
    if isinstance(value, (int, float, decimal.Decimal)):
        return float(value)
    if isinstance(value, datetime.date):
        return value.isoformat()
    if isinstance(value, str):
        return value.rstrip()
    return value


def normal_rows(rows):
    return sorted((tuple(normal(v) for v in row) for row in rows),
                  key=lambda row: tuple((v is None, str(type(v)), v if v is not None else 0)
                                        for v in row))


def _close(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return math.isclose(a, b, rel_tol=1e-9, abs_tol=1e-6)
    return a == b


def same_rows(ours, standard):
    """Whether two row lists hold the same rows, in any order, numbers equal up to rounding."""
    ours, standard = normal_rows(ours), normal_rows(standard)
    return len(ours) == len(standard) and all(
        len(a) == len(b) and all(_close(x, y) for x, y in zip(a, b))
        for a, b in zip(ours, standard))


def run_plan(steps, execute, fetch):
    """Runs a plan's steps (set-up, statements, loops) and returns the rows of the last one."""
    # The tests' runner, which both callers of this module have on their path.
    from engines import run_plan as run_steps

    return run_steps(steps, execute, fetch)
