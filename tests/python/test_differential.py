"""Random programs from tests/python/program_generator.py run on DuckDB, SQLite and PostgreSQL:
every predicate's rows agree across the three, and every text the facts state comes back
unchanged. A fixed set of seeds runs here, the first of them on Spark (for databricks) as well;
scripts/differential.py runs as many as asked.
"""

import pytest

import differential
import program_generator

SEEDS = range(20)
# Predicates of the corner templates each program adds.
CORNERS = 2


@pytest.mark.parametrize("seed", SEEDS)
def test_engines_agree_on_random_programs(seed, postgres):
    program = program_generator.generate(seed, corners=CORNERS)
    assert differential.disagreements(program, postgres) == [], program.text


# Spark's statements are slow enough that a few programs make the point.
SPARK_SEEDS = range(4)


@pytest.mark.parametrize("seed", SPARK_SEEDS)
def test_spark_agrees_on_random_programs(seed, postgres, spark):
    program = program_generator.generate(seed, corners=CORNERS)
    assert differential.disagreements(program, postgres, spark) == [], program.text


def test_spark_on_a_count_grouped_by_position_over_a_union(postgres, spark):
    # A combine in the select list over a union whose rules filter.
    program = program_generator.generate(12)
    assert differential.disagreements(program, postgres, spark) == [], program.text


def test_generated_programs_cover_every_construct():
    text = "".join(program_generator.generate(seed, corners=CORNERS).text for seed in SEEDS)
    # Every template, and texts with each awkward character.
    for construct in ("Join", "Calc", "~", "m: ", "s? ", "Twice", "r.s.inner", " in [", "Union",
                      "@Recursive", "(k) = y", "..r", "(b: k, a: v)", "Either", "\\n", "\\\\", "\\'", '\\"', "{0}", "%s", "ï", "🙂"):
        assert construct in text, construct
