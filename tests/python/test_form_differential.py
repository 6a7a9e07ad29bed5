"""Programs of the shapes the speed forms rewrite (form_generator.py) give the same bags of rows
with the forms and in the plain form (QUORVEL_PLAIN_FORMS=all), on DuckDB, SQLite and PostgreSQL, over
their own facts and over user tables of awkward types and collations; every tenth seed compares
each form alone as well. scripts/forms_differential.py runs as many seeds as asked.
"""

import pytest

import _quorvel
import form_differential
import form_generator

SEEDS = range(80)
# Faults of the forms already reported, and the seeds that show them.
NOT_IN_COLLATION = (
    "SQLite, negation_inlining (and membership_tests): `x NOT IN (...)` compares under the "
    "NOCASE collation of the outer column where the plain form's `inner = outer` compares under "
    "the inner column's BINARY one")
KNOWN = {50: NOT_IN_COLLATION, 70: NOT_IN_COLLATION, 74: NOT_IN_COLLATION, 76: NOT_IN_COLLATION}


def seed_case(seed):
    if seed in KNOWN:
        return pytest.param(seed, marks=pytest.mark.xfail(reason=KNOWN[seed], strict=False))
    return seed


@pytest.mark.parametrize("seed", [seed_case(seed) for seed in SEEDS])
def test_forms_keep_the_plain_forms_rows(seed, postgres):
    program = form_generator.generate(seed)
    found = form_differential.disagreements(program, postgres, each_form=seed % 10 == 0)
    assert [str(disagreement) for disagreement in found] == [], program.text()


def test_each_form_rewrites_some_generated_program():
    """The generator reaches every form on some engine: with only that form the SQL of some
    predicate differs from the plain form's, or with every form but that one from the SQL of
    every form (some forms take effect only beside others)."""
    reached = set()
    for seed in SEEDS:
        program = form_generator.generate(seed)
        for mode in form_differential.MODES:
            for engine in form_differential.ENGINES:
                text, _, _ = form_differential.setting_of(program, mode, engine)
                for predicate in program.predicates:
                    plain = form_differential.plan_of(text, predicate, engine, "all")
                    forms = form_differential.plan_of(text, predicate, engine, None)
                    for form in set(form_differential.FORMS) - reached:
                        alone = form_differential.plan_of(text, predicate, engine,
                                                          form_differential.only(form))
                        but = form_differential.plan_of(text, predicate, engine, form)
                        if alone != plain or but != forms:
                            reached.add(form)
    assert reached == set(form_differential.FORMS)


def test_an_unknown_form_name_is_refused():
    # A misspelt switch must not pass for a comparison of the plain form.
    with form_differential.plain_forms("semi_join"):
        with pytest.raises(ValueError, match="semi_join"):
            _quorvel.plan("Q(x: 1);", "Q")


# Lists and alternatives over a column whose collation, type or affinity decides equality: the
# table T(s, v) of the case's column type for s, its rows, then the program. The plain form joins
# the list's values (a row once for every value equal to its s) and unites the alternatives (a
# row once for every alternative it meets); the forms must keep those bags and compare as it does.
COLLATED_ROWS = ["'a', 1", "'A', 2", "'b', 3", "'a ', 4"]
NUMBER_TEXT_ROWS = ["'1', 1", "'01', 2", "'x', 3"]
COLLATED_PROGRAMS = [
    'Q(x:) :- T(s: x), x in ["a", "A"];',
    'Q(x:, y:) :- T(s: x, v: y), x in ["a", "b"];',
    'Q(x:, y:) :- T(s: x, v: y), (x == "a" | x == "A");',
    'Q(y:) :- T(s: x, v: y), (x in ["a", "A"], y > 0 | x == "b", y > 2);',
    'Q(y:) :- T(s: x, v: y), (x in ["a", "b"], y > 1 | y > 2);',
    'Q(z:) :- T(s: x), z == Upper(x), z in ["A", "B"];',
]
NUMBER_PROGRAMS = [
    "Q(x:, y:) :- T(s: x, v: y), x in [1, 2];",
    "Q(y:) :- T(s: x, v: y), x in [1];",
    'Q(y:) :- T(s: x, v: y), x in ["1", "01"];',
    "Q(y:) :- T(s: x, v: y), (x == 1, y > 0 | x == 2, y > 1);",
    "Q(y:) :- T(s: x, v: y), (x in [1, 2], y > 0 | y > 1);",
]
COLUMN_CASES = [
    ("duckdb", "VARCHAR COLLATE NOCASE", COLLATED_ROWS, COLLATED_PROGRAMS),
    ("duckdb", "VARCHAR", ["'1', 1", "'01', 2", "'2', 3"], NUMBER_PROGRAMS),
    ("psql", "text COLLATE ci", COLLATED_ROWS, COLLATED_PROGRAMS),
    ("psql", "char(3)", COLLATED_ROWS,
     COLLATED_PROGRAMS + ['Q(y:) :- T(s: x, v: y), x in ["a ", "b"];']),
    ("psql", "integer", ["1, 1", "2, 2"], NUMBER_PROGRAMS),
    ("sqlite", "TEXT COLLATE NOCASE", COLLATED_ROWS, COLLATED_PROGRAMS),
    ("sqlite", "TEXT COLLATE RTRIM", COLLATED_ROWS, COLLATED_PROGRAMS),
    ("sqlite", "TEXT", NUMBER_TEXT_ROWS, NUMBER_PROGRAMS),
    ("sqlite", "", NUMBER_TEXT_ROWS + ["1, 4"], NUMBER_PROGRAMS),
    ("sqlite", "INTEGER", ["1, 1", "2, 2", "'x', 3"], NUMBER_PROGRAMS),
]


@pytest.mark.parametrize("engine, column_type, rows, program", [
    pytest.param(engine, column_type, rows, program,
                 id=f"{engine}-{column_type or 'untyped'}-{n}")
    for engine, column_type, rows, programs in COLUMN_CASES
    for n, program in enumerate(programs)])
def test_lists_and_alternatives_keep_the_joins_bag_over_any_column(engine, column_type, rows,
                                                                     program, postgres):
    setup = ([form_generator.PSQL_PREAMBLE] if engine == "psql" else []) + [
        "DROP TABLE IF EXISTS T", f"CREATE TABLE T (s {column_type}, v integer)"] + [
        f"INSERT INTO T VALUES ({row})" for row in rows]
    outcomes = [form_differential.run(engine, form_differential.plan_of(program, "Q", engine,
                                                                        plain), setup, postgres)
                for plain in (None, "all")]
    assert form_differential.agree(*outcomes), outcomes
