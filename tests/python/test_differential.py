"""Random programs from tests/python/program_generator.py run on DuckDB, SQLite and PostgreSQL:
every predicate's rows agree across the three, and every text the facts state comes back
unchanged. A fixed set of seeds runs here, the first of them on Spark (for databricks) as well;
scripts/differential.py runs as many as asked.
"""

import pytest

import _quorvel

import differential
import program_generator

SEEDS = range(20)
# Predicates of the corner templates each program adds.
CORNERS = 2


@pytest.mark.parametrize("seed", SEEDS)
def test_engines_agree_on_random_programs(seed, postgres):
    program = program_generator.generate(seed, many_facts=True, corners=CORNERS)
    assert differential.disagreements(program, postgres) == [], program.text


# Record patterns read twice, numbers with exponents, fractional functor arguments, grouped
# record fields, rests of calls (their pattern variables read back into record literals) and
# imported files, whose rows the generator works out itself.
RECORD_SEEDS = range(20)


@pytest.mark.parametrize("seed", RECORD_SEEDS)
def test_engines_give_the_worked_out_rows(seed, postgres):
    program = program_generator.generate(seed, records=True)
    assert differential.disagreements(program, postgres) == [], (program.text, program.files)


# Records built from record columns, aggregations over null-only groups, empty lists, more
# constant rows than one VALUES list holds, assertions with awkward variable names, columns of
# nothing but nulls compared with numbers, and predicates that are tables of their own
# (@NoInject, @Ground); every program is also run with each derived predicate a table of its own,
# which must not change its rows.
SHAPE_SEEDS = range(20)


@pytest.mark.parametrize("seed", SHAPE_SEEDS)
def test_engines_agree_on_shapes_that_broke_before(seed, postgres):
    program = program_generator.generate(seed, shapes=3)
    assert differential.disagreements(program, postgres) == [], program.text


def test_shape_templates_cover_every_construct():
    text = "".join(program_generator.generate(seed, shapes=3).text for seed in SHAPE_SEEDS)
    for construct in ("s == {z: r}", "s == [r]", "ArgM", "v: null", "r == {l: []}",
                      "[{l: []}]", "Sum{y :- x in []", "(l: [])", "Many", "@Assert", "'",
                      "__", "@NoInject", "@Ground", "NullCol"):
        assert construct in text, construct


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
    text = "".join(program_generator.generate(seed, many_facts=True, corners=CORNERS).text
                   for seed in SEEDS)
    # Every template, and texts with each awkward character.
    for construct in ("Join", "Calc", "~", "m: ", "s? ", "Twice", "r.s.inner", " in [", "Union",
                      "@Recursive", "Many(", "(k) = y", "..r", "(b: k, a: v)", "Either", "Mixed",
                      "\\n", "\\\\", "\\'", '\\"', "{0}", "%s", "ï", "🙂"):
        assert construct in text, construct


def test_record_templates_cover_every_construct():
    programs = [program_generator.generate(seed, records=True) for seed in RECORD_SEEDS]
    text = "".join(program.text for program in programs)
    for construct in ("Twice", "d: {e: ", "e-", "E-", "Abs(v * -", "in [v + ", " := Gen",
                      "r.b) distinct", "r.b, s? += k", "..a), ", "import pkg.", "Column",
                      "Stored(w: {a: x})", "~RestRead", "w == {a: x}", "{a: x} == w",
                      "{a: x} in l", "@NoInject(RestRead"):
        assert construct in text, construct
    assert any("Meta(Pairs: x" in "".join(program.files.values()) for program in programs)


# Values that have one form on every engine: records written with their fields in several
# orders, whole numbers written 3 and 3.0 beside texts that read like numbers, empty lists one to
# three levels down in records and lists, columns of only nulls or only empty lists, and the
# least and greatest record or list of a group (which SQLite refuses by name).
VALUE_SEEDS = range(25)
VALUE_ENGINES = ("duckdb", "sqlite", "psql")


@pytest.mark.parametrize("seed", VALUE_SEEDS)
def test_engines_agree_on_value_shapes(seed, postgres):
    program = program_generator.generate(seed, size=1, values=4)
    assert differential.disagreements(program, postgres, engines=VALUE_ENGINES) == [], \
        program.text


def test_value_shapes_cover_every_construct():
    text = "".join(program_generator.generate(seed, size=1, values=4).text
                   for seed in VALUE_SEEDS)
    for construct in ("{b: ", "{c: ", "3.0, ", "'3.0'", "6 / 2", "{r: {s: {l: []}}}",
                      "[{r: {l: []}}]", "{l: [[]]}", "{l: [{m: []}]}", "[{l: []}]", "v: null",
                      "l: []", "Max= {a: a, s: s}", "Min= [a, a * 2]", "@Ground(Built",
                      "+= 1) distinct", " in [{"):
        assert construct in text, construct


# Aggregates whose values are values: Max, Min, Sum, Count, List, Set, Array, ArgMax and ArgMin
# over numbers, texts, records and lists, put in the head plain, in a record or in a list and read
# back by another rule, against rows worked out here; and distinct heads passing on a rest. The
# shapes PostgreSQL still gets wrong are left out here (`only_settled`); scripts/differential.py
# runs them all.
AGGREGATE_SEEDS = range(25)


@pytest.mark.parametrize("seed", AGGREGATE_SEEDS)
def test_engines_agree_on_aggregate_shapes(seed, postgres):
    program = program_generator.generate(seed, size=1, aggregates=4, only_settled=True)
    assert differential.disagreements(program, postgres, engines=VALUE_ENGINES) == [], \
        program.text


def test_aggregate_shapes_cover_every_construct():
    text = "".join(program_generator.generate(seed, size=1, aggregates=4, only_settled=True).text
                   for seed in AGGREGATE_SEEDS)
    for construct in ("Max= ", "Min= ", "+= n", "Count= ", "List= ", "Set= ", "Array= n -> ",
                      "ArgMax= ", "ArgMin= ", "{a: n, s: t}", "[n, n + 1]", "h: {w: m}",
                      "h: [m]", "v in m", "(k:, ..r) distinct", "(..r) distinct",
                      "(n? += 1, ..r) distinct", "n -> {s: t, a: ", "Array= {s: t, a: ",
                      "Unique([["):
        assert construct in text, construct


# Each form written for speed gives the plain form's rows: a program that takes it, run with the
# forms and with QUORVEL_PLAIN_FORMS naming it, on every engine here. Nulls among the keys, keys
# without rows and keys of several rows are where a form may lose or repeat a row.
FORM_FACTS = ("@Ground(T); T(a: 1, b: 1); T(a: 2, b: 1); T(a: 2, b: 2); T(a: 3, b: 5); "
              "T(a: null, b: 1); @Ground(U); U(x: 1, y: 1); U(x: 2, y: 7); U(x: 2, y: 2); "
              "U(x: 4, y: 1); U(x: null, y: 2); ")
FORM_PROGRAMS = [
    ("semi_joins", "D(a:, b:) distinct :- T(a:, b:); Q(x:, y:) :- U(x:, y:), D(a: x, b: 1);"),
    ("semi_joins", "L(a:) distinct :- T(a:, b: 1); D(x:) distinct :- U(x:, y:), L(a: y); "
                   "Q(x:, y:) :- U(x:, y:), D(x:);"),
    ("not_exists", "Q(x:) :- U(x:), ~T(a: x);"),
    ("membership_tests", "Q(x:, y:) :- U(x:, y:), ~(T(a: x, b: 5));"),
    ("membership_tests", "D(a:) distinct :- T(a:, b: 1); Q(x:, y:) :- U(x:, y:), D(a: x);"),
    ("negation_inlining", "D(a:) distinct :- T(a:, b: 1); Q(x:) :- U(x:), ~D(a: x);"),
    ("keyed_aggregates", "S(a:) += b :- T(a:, b:); Q(x:, y:) :- U(x:, y:), y < S(a: x);"),
    ("keyed_aggregates", "C(a:) += 1 :- T(a:); Q(x:, y:) :- U(x:, y:), y > C(a: x);"),
    ("keyed_combines", "Q(x:, y:, s:) :- U(x:, y:), s = Count{b :- T(a: x, b:)};"),
    ("keyed_combines", "Q(x:, y:, s:) :- U(x:, y:), s = Sum{b :- T(a: x, b:)};"),
    ("merged_alternatives", "Q(x:) :- U(x:, y:), (y == 1 | y == 7);"),
    ("in_lists", "Q(x:) :- U(x:, y:), y in [1, 2];"),
    ("literal_list_elements", "Q(x:, z:) :- U(x:, y:), z in [1, 2], y == z;"),
    ("selected_unnest", "Q(x:, z:) :- U(x:), z in [1, null, 1];"),
    ("selected_unnest", "L(a:, l? List= b) distinct :- T(a:, b:); Q(a:, z:) :- L(a:, l:), z in l;"),
    ("ordered_lookups", "Q(x:, s:) :- U(x:), s = Count{b :- T(a:, b:), a <= x};"),
    ("sorted_groups", "Q(a:, n? += 1) distinct :- T(a:, b:), b > 0;"),
    ("sorted_groups", "Q(x:, s? += y) distinct :- U(x:, y:), y != 7;"),
    ("counted_rows", "Q(a:, n? += 1) distinct :- T(a:);"),
    ("k_best", "Top(x) = ArgMaxK(x, 2); Q(a:, t? Top= b -> b) distinct :- T(a:, b:);"),
    ("extreme_rows", "Q(x:, t? ArgMax= {y:} -> y, n? += 1) distinct :- U(x:, y:);"),
    ("extreme_rows", "Q(t? ArgMin= a -> b) distinct :- T(a:, b:);"),
    ("top_rows", "Top(x) = ArgMaxK(x, 2); Q(t? Top= {y:} -> y) distinct :- U(x:, y:);"),
    ("year_of_date", "Q(x:, n:) :- U(x:, y:), n == ToInt64(Substr(ToString(y), 1, 4));"),
    ("digit_casts", "Q(x:, n:) :- U(x:, y:), n == ToInt64(Substr(ToString(y), 1, 4));"),
    # More constant rows than one statement unites: a table of their own.
    ("constant_lists", "".join(f"V(a: {i % 5}, b: {['null', '1', '2.5', '-0.0'][i % 4]}); "
                               for i in range(501)) + "Q(x:, b:) :- U(x:), V(a: x, b:);"),
]


@pytest.mark.parametrize("form, program", FORM_PROGRAMS)
def test_forms_give_the_plain_forms_rows(form, program, postgres, monkeypatch):
    text = FORM_FACTS + program

    def written(plain):
        monkeypatch.setenv("QUORVEL_PLAIN_FORMS", form if plain else "")
        return {engine: (_quorvel.compile(text, "Q", engine=engine),
                         differential.outcome(None, "Q", engine, postgres, text=text))
                for engine in differential.ENGINES}

    fast, plain = written(False), written(True)
    assert any(fast[engine][0] != plain[engine][0] for engine in fast), "the form is not taken"
    for engine in fast:
        assert isinstance(plain[engine][1], list), (engine, plain[engine][1])
        assert fast[engine][1] == plain[engine][1], (engine, fast[engine][0])
