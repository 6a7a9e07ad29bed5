"""Analytics over the TPC-H schema beyond the 22 TPC-H queries: the shapes analysts write (EXISTS
and NOT EXISTS over two keys, nested EXISTS, aggregates of aggregates, top-N and the arg-max row
per group, a filter on an aggregate, distinct counts, a self-join, a share of a total, IN and NOT
IN, both kinds of disjunction, a date window, every row with a count that may be zero, a union,
two grouping keys, a comparison with a per-group average).

Each `aNN.q` is written as a user writes it, its predicate `ANN`; `aNN.sql` is the standard SQL
of the same question. Data, loaders and row comparison are bench/tpch's.
"""

import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tpch"))

from tpch import (generate, load_duckdb, load_postgres, load_sqlite, normal_rows,  # noqa: E402,F401
                  run_plan, same_rows)

QUERIES = sorted(path.stem for path in HERE.glob("a*.q"))


def standard_sql(query, engine):
    text = (HERE / f"{query}.sql").read_text()
    if engine == "sqlite":
        text = re.sub(r"extract\(year from (\w+)\)", r"CAST(SUBSTR(\1, 1, 4) AS INTEGER)", text)
    return text


def program(query):
    return (HERE / f"{query}.q").read_text()


def predicate(query):
    return "A" + query[1:]
