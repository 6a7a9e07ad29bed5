"""Analytics beyond TPC-H: our own queries over the TPC-H schema (bench/analytics), our Quorvel
beside the standard SQL, on DuckDB, SQLite and PostgreSQL: rows compared and both timed side by
side in one run, exactly as bench/tpch_bench.py (same engines, data, options and table).

    PYTHONPATH=build/dev/python:python .venv/bin/python bench/analytics_bench.py
        [--engines duckdb:1 sqlite:0.1 psql:0.1] [--queries a01 a18] [--repeat 3]
        [--timeout 120] [--data /tmp/quorvel-tpch] [--explain]
"""

import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "bench" / "analytics"))

import analytics  # noqa: E402
import tpch_bench  # noqa: E402

if __name__ == "__main__":
    tpch_bench.main(analytics, __doc__)
