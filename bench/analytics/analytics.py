"""Analytics over the TPC-H schema beyond the 22 TPC-H queries: the shapes analysts write (EXISTS
and NOT EXISTS over two keys, nested EXISTS, aggregates of aggregates, top-N and the arg-max row
per group, a filter on an aggregate, distinct counts, a self-join, a share of a total, IN and NOT
IN, both kinds of disjunction, a date window, every row with a count that may be zero, a union,
two grouping keys, a comparison with a per-group average).

Each `aNN.q` is written as a user writes it, its predicate `ANN`; `aNN.sql` is the standard SQL
of the same question. Data, loaders and row comparison are bench/tpch's.
"""

import functools
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tpch"))

import tpch  # noqa: E402
from tpch import (generate, load_duckdb, load_postgres, load_sqlite, normal_rows,  # noqa: E402,F401
                  run_plan, same_rows)

QUERIES = sorted(path.stem for path in HERE.glob("a*.q"))

standard_sql = functools.partial(tpch.standard_sql, folder=HERE)
program = functools.partial(tpch.program, folder=HERE)


def predicate(query):
    return "A" + query[1:]
