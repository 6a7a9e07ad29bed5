"""Each engine's library program, as the data file holds it, parses as a whole program and
defines the predicates every program compiled for that engine may call."""

import json
import pathlib

import pytest

import _quorvel

LIBRARY = pathlib.Path(__file__).resolve().parents[2] / "data" / "library"

AGGREGATES = ["ArgMin", "ArgMax", "ArgMaxK", "ArgMinK", "Array"]
DEFINES = {
    "duckdb.p": ["->", "=", "Arrow", "ArgMin", "ArgMax", "ArgMaxK", "ArgMinK", "Array",
                 "RecordAsJson", "Fingerprint", "Chr", "Ord", "Num", "Str", "Epoch",
                 "TimeDiffSeconds", "ToTime", "NaturalHash", "UnsafeToUseUniqueNumber",
                 "UniqueNumber", "MergeList", "ProverChoice"],
    "sqlite.p": ["->", "=", "Arrow", "ArgMin", "ArgMax", "ArgMinK", "ArgMaxK", "Array",
                 "Fingerprint", "AssembleRecord", "DisassembleRecord", "Char"],
    "psql.p": ["->", "=", *AGGREGATES, "RecordAsJson", "Fingerprint", "Chr", "Num", "Str"],
    "bigquery.p": ["->", "=", *AGGREGATES],
    "trino_presto.p": ["->", "=", *AGGREGATES],
    "databricks.p": ["->", "=", "ArgMin", "ArgMax", "ArgMaxK", "ArgMinK", "RMatch", "RExtract",
                     "Array"],
}


@pytest.mark.parametrize("file_name", sorted(DEFINES))
def test_library_program_parses_whole(file_name):
    text = (LIBRARY / file_name).read_text(encoding="utf-8")
    assert text.startswith("\n") and text.endswith(";\n")
    tree = json.loads(_quorvel.parse(text))
    assert [rule["head"]["predicate_name"] for rule in tree["rule"]] == DEFINES[file_name]


def test_every_library_file_is_listed():
    assert sorted(path.name for path in LIBRARY.iterdir()) == sorted(DEFINES)
