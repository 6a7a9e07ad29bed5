"""Random programs from tests/python/program_generator.py run on DuckDB, SQLite and PostgreSQL:
every predicate's rows agree across the three, and every text the facts state comes back
unchanged. A fixed set of seeds runs here, the first of them on Spark (for databricks) as well;
scripts/differential.py runs as many as asked.
"""

import pytest

import differential
import program_generator

SEEDS = range(20)


@pytest.mark.parametrize("seed", SEEDS)
def test_engines_agree_on_random_programs(seed, postgres):
    program = program_generator.generate(seed)
    assert differential.disagreements(program, postgres) == [], program.text


# Record patterns read twice, numbers with exponents, fractional functor arguments, grouped
# record fields, rests of calls and imported files, whose rows the generator works out itself.
RECORD_SEEDS = range(20)


@pytest.mark.parametrize("seed", RECORD_SEEDS)
def test_engines_give_the_worked_out_rows(seed, postgres):
    program = program_generator.generate(seed, records=True)
    assert differential.disagreements(program, postgres) == [], (program.text, program.files)


# Spark's statements are slow enough that a few programs make the point.
SPARK_SEEDS = range(4)


@pytest.mark.parametrize("seed", SPARK_SEEDS)
def test_spark_agrees_on_random_programs(seed, postgres, spark):
    program = program_generator.generate(seed)
    assert differential.disagreements(program, postgres, spark) == [], program.text


@pytest.mark.xfail(strict=True, reason="Spark 4.x stops with an internal error (NoSuchElement"
                   "Exception: key not found: col0) on this statement; not seen on its smaller "
                   "forms, not known for Databricks")
def test_spark_on_a_count_grouped_by_position_over_a_union(postgres, spark):
    program = program_generator.generate(12)
    assert differential.disagreements(program, postgres, spark) == [], program.text


def test_generated_programs_cover_every_construct():
    text = "".join(program_generator.generate(seed).text for seed in SEEDS)
    # Every template, and texts with each awkward character.
    for construct in ("Join", "Calc", "~", "m: ", "s? ", "Twice", "r.s.inner", " in [", "Union",
                      "@Recursive", "\\n", "\\\\", "\\'", '\\"', "{0}", "%s", "ï", "🙂"):
        assert construct in text, construct


def test_record_templates_cover_every_construct():
    programs = [program_generator.generate(seed, records=True) for seed in RECORD_SEEDS]
    text = "".join(program.text for program in programs)
    for construct in ("Twice", "d: {e: ", "e-", "E-", "Abs(v * -", "in [v + ", " := Gen",
                      "r.b) distinct", "r.b, s? += k", "..a), ", "import pkg.", "Column"):
        assert construct in text, construct
    assert any("Meta(Pairs: x" in "".join(program.files.values()) for program in programs)
