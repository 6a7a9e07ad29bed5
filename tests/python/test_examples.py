"""The example programs of examples/ run on DuckDB as `make run` runs them, and give the rows a
reader of their source expects."""

import shutil
from pathlib import Path

import pytest

import _quorvel
import run_example

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
PROGRAMS = sorted(EXAMPLES.glob("*.p"))

# (program, predicate, its rows), worked out by hand from the program's facts.
ROWS = [
    ("facts_and_joins.p", "Grandparent", {("ann", "cid"), ("ann", "dee")}),
    ("facts_and_joins.p", "Sibling", {("cid", "dee"), ("dee", "cid")}),
    ("negation.p", "DebtFree", {("ann",), ("cid",)}),
    ("negation.p", "Involved", {("ann",), ("bob",)}),
    ("aggregation.p", "RegionTotal", {("north", 8, 2, 5), ("south", 10, 2, 6)}),
    ("aggregation.p", "Item", {("ink",), ("pen",)}),
    ("functions_and_records.p", "Label", [("pen", {"name": "pen", "euros": 2.5}),
                                          ("ink", {"name": "ink", "euros": 12})]),
    ("functions_and_records.p", "Expensive", {("ink",)}),
    ("recursion.p", "Reaches", {("a", "b"), ("a", "c"), ("a", "d"), ("b", "c"), ("b", "d"),
                                ("c", "d")}),
    ("functor.p", "TwoHops", {("a", "c")}),
    ("functor.p", "TwoFlights", {("x", "z")}),
    ("imports.p", "OnSale", {("desk", 90)}),
]


def rows(program, predicate):
    source = (EXAMPLES / program).read_text(encoding="utf-8")
    connection = run_example.connect()
    try:
        relation = run_example.run_plan(
            connection, _quorvel.plan(source, predicate, import_root=[str(EXAMPLES)]))
        return relation.fetchall()
    finally:
        connection.close()


def frozen(rows):
    """Rows as a sorted list of hashable tuples: records become their sorted items."""
    return sorted(tuple(tuple(sorted(v.items())) if isinstance(v, dict) else v for v in row)
                  for row in rows)


@pytest.mark.parametrize("program, predicate, expected", ROWS, ids=[f"{r[0]}:{r[1]}" for r in ROWS])
def test_example_gives_its_rows(program, predicate, expected):
    assert frozen(rows(program, predicate)) == frozen(expected)


def test_every_example_is_checked_and_runs(capsys):
    assert {program for program, _, _ in ROWS} == {path.name for path in PROGRAMS}
    assert run_example.main(["--sql", "DebtFree", *map(str, PROGRAMS)]) == 0
    out = capsys.readouterr().out
    # Each program's derived predicates, each once, as tables; the facts stay in the source.
    assert out.count("== ") == len(PROGRAMS)
    assert "\nRegionTotal\n  region  total  sales  biggest\n  north   8      2      5\n" in out
    assert "\nSale\n" not in out and "Reaches_r" not in out
    assert "-- The SQL of DebtFree:" in out


def test_derived_predicates_are_the_ones_the_program_names():
    source = (EXAMPLES / "recursion.p").read_text(encoding="utf-8")
    assert run_example.derived_predicates(source, [str(EXAMPLES)]) == ["Reaches"]
    assert len(_quorvel.compile_all(source)) > 5  # the unfolded steps, which make run hides
    source = (EXAMPLES / "imports.p").read_text(encoding="utf-8")
    assert run_example.derived_predicates(source, [str(EXAMPLES)]) == ["OnSale"]
    source = (EXAMPLES / "functor.p").read_text(encoding="utf-8")
    assert run_example.derived_predicates(source, [str(EXAMPLES)]) == ["TwoHops", "TwoFlights"]


def test_make_run_runs_the_guide_functor_import(tmp_path, capsys):
    # The library declares Link with nil for the importer to replace: only what the program
    # itself names is shown.
    shutil.copytree(EXAMPLES / "graph", tmp_path / "graph")
    program = tmp_path / "flights.p"
    program.write_text('import graph.hops.TwoHops;\nFlight(from: "x", to: "y");\n'
                       'Flight(from: "y", to: "z");\nTwoFlights := TwoHops(Link: Flight);\n',
                       encoding="utf-8")
    assert run_example.main([str(program)]) == 0
    assert capsys.readouterr().out.endswith("TwoFlights\n  from  to\n  x     z\n")


def test_plan_runner_runs_loops_and_comment_only_steps():
    # Deep recursion: the plan holds a loop that stops once nothing changes.
    source = ('Road(from: 1, to: 2); Road(from: 2, to: 3); Road(from: 3, to: 1);'
              'Reaches(from:, to:) distinct :- Road(from:, to:);'
              'Reaches(from:, to:) distinct :- Reaches(from:, to: s), Road(from: s, to:);'
              '@Recursive(Reaches, -1);')
    plan = _quorvel.plan(source, "Reaches")
    assert any(step["kind"] == "loop" for step in plan)
    assert any(step["kind"] == "sql" and step["sql"].lstrip().startswith("--")
               and "\n" not in step["sql"].strip() for step in plan), "a comment-only step"
    connection = run_example.connect()
    try:
        got = set(run_example.run_plan(connection, plan).fetchall())
    finally:
        connection.close()
    assert got == {(a, b) for a in (1, 2, 3) for b in (1, 2, 3)}


@pytest.mark.parametrize("program", PROGRAMS, ids=[path.name for path in PROGRAMS])
def test_example_passes_check(program):
    source = program.read_text(encoding="utf-8")
    assert _quorvel.check(source, import_root=[str(EXAMPLES)]) == ([], [])
