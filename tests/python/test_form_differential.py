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
COUNT_WITHOUT_GROUP = (
    "keyed_aggregates: a Count read by key in a comparison gives 0 for a key without a group, "
    "which the join with the predicate's table drops")
NOT_IN_COLLATION = (
    "SQLite, negation_inlining (and membership_tests): `x NOT IN (...)` compares under the "
    "NOCASE collation of the outer column where the plain form's `inner = outer` compares under "
    "the inner column's BINARY one")
KNOWN = {18: COUNT_WITHOUT_GROUP, 30: COUNT_WITHOUT_GROUP, 62: COUNT_WITHOUT_GROUP,
         50: NOT_IN_COLLATION, 70: NOT_IN_COLLATION, 74: NOT_IN_COLLATION, 76: NOT_IN_COLLATION}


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
