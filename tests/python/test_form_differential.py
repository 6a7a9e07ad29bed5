"""Programs of the shapes the speed forms rewrite (form_generator.py) give the same bags of rows
with the forms and in the plain form (QUORVEL_PLAIN_FORMS=all), on DuckDB, SQLite and PostgreSQL, over
their own facts and over user tables of awkward types and collations; every tenth seed compares
each form alone as well. scripts/forms_differential.py runs as many seeds as asked.
"""

import pytest

import _quorvel
import form_differential
import form_generator

# The first 80, and programs the differential once found a form answering where the plain form
# fails: a semi-join over an aggregate of a user's text column (20376); or giving other rows: the
# row of a lone extreme grouped by a user's NOCASE text (40187).
SEEDS = [*range(80), 20376, 40187]
# Faults of the forms already reported, and the seeds that show them.
KNOWN = {}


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
# The texts as a list and as alternatives. DuckDB tells texts apart by their letters: the cases
# below hold texts that its collations (Thai's ignores spaces and punctuation) or its casts of a
# text to the column's type take for one value, and texts apart whose IN list is the join's rows.
def list_and_alternatives(*texts):
    return [f'Q(y:) :- T(s: x, v: y), x in {list(texts)};'.replace("'", '"'),
            f'Q(y:) :- T(s: x, v: y), ({" | ".join(f"x == {text!r}" for text in texts)});'
            .replace("'", '"')]


COLUMN_CASES = [
    ("duckdb", "VARCHAR COLLATE NOCASE", COLLATED_ROWS, COLLATED_PROGRAMS),
    ("duckdb", "VARCHAR COLLATE th", ["'a b', 1", "'ab', 2", "'a-b', 3", "'c', 4"],
     list_and_alternatives("a b", "ab") + list_and_alternatives("a-b", "c")),
    ("duckdb", "BOOLEAN", ["true, 1", "false, 2"], list_and_alternatives("t", "true")),
    ("duckdb", "DOUBLE", ["'inf', 1", "1, 2"], list_and_alternatives("inf", "Infinity")),
    ("duckdb", "DATE", ["'1970-01-01', 1"], list_and_alternatives("epoch", "1970-01-01")),
    ("duckdb", "INTEGER", ["1, 1", "2, 2"], list_and_alternatives("1", "01")),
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


# Faults the generated programs found, each a small program over SQLite user tables whose
# collations and affinities the program does not know: (program, predicate, tables, and why the
# forms must give the plain form's rows there). SQLite compares `a = b` by the collation of `a`
# where `a` is a column, else of `b`; the plain form compares `inner = outer`.
NOCASE_X = ["CREATE TABLE X (s TEXT COLLATE NOCASE, v)", "INSERT INTO X VALUES ('B', 1)"]
COLLATION_CASES = [
    ("Q(s:, v:) :- X(s:, v:), ~Y(s:);", "Q",
     NOCASE_X + ["CREATE TABLE Y (s)", "INSERT INTO Y VALUES ('b')"],
     "a negation as NOT IN compares by the inner column's collation, as `Y.s = X.s` does"),
    ("D(s:) distinct :- Y(s:); Q(s:) :- X(s:), ~D(s:); @Ground(D);", "Q",
     NOCASE_X + ["CREATE TABLE Y (s TEXT COLLATE NOCASE)", "INSERT INTO Y VALUES ('b')"],
     "a ground table written by CREATE TABLE AS compares BINARY, whatever its source's collation"),
    ("D(s:) distinct :- Y(s:); Q(s:) distinct :- X(s:), ~D(s:);", "Q",
     ["CREATE TABLE X (s TEXT COLLATE NOCASE)", "INSERT INTO X VALUES ('b')",
      "CREATE TABLE Y (s TEXT)", "INSERT INTO Y VALUES ('B')"],
     "a distinct predicate inlined into a negation keeps its column on the left"),
    ("D(s:) distinct :- Y(s:); Q(s:) :- X(s:), ~D(s:);", "Q",
     ["CREATE TABLE X (s)", "INSERT INTO X VALUES ('A')",
      "CREATE TABLE Y (s TEXT COLLATE NOCASE)", "INSERT INTO Y VALUES ('a')"],
     "the inner column's NOCASE decides over an untyped outer column"),
    ("D(s:) distinct :- Y(s: x), s == Lower(x); Q(s:) :- X(s:), ~D(s:);", "Q",
     ["CREATE TABLE X (s TEXT COLLATE NOCASE)", "INSERT INTO X VALUES ('A')",
      "CREATE TABLE Y (s TEXT)", "INSERT INTO Y VALUES ('a')"],
     "a column of an expression compares BINARY as its table's column, not by the outer one's"),
    ("E(s:) :- Y(s:); D(s:) distinct :- E(s:); Q(s:) :- X(s:), ~D(s:);", "Q",
     NOCASE_X + ["CREATE TABLE Y (s TEXT)", "INSERT INTO Y VALUES ('b')"],
     "E inlined below D keeps D's side on the left: `Y.s = X.s`, by Y's BINARY"),
    ("E(s: x) :- Y(s: y), x == Lower(y); D(s:) distinct :- E(s:); Q(s:) :- X(s:), ~D(s:);", "Q",
     ["CREATE TABLE X (s TEXT COLLATE NOCASE)", "INSERT INTO X VALUES ('A')",
      "CREATE TABLE Y (s TEXT)", "INSERT INTO Y VALUES ('a')"],
     "D's column read from E's column of an expression compares BINARY, as the expression's"),
    ("D(s:) distinct :- Y(s:, n:), n == 1; Q(s:) distinct :- X(s:), D(s:);", "Q",
     ["CREATE TABLE X (s TEXT COLLATE NOCASE)", "INSERT INTO X VALUES ('A')",
      "CREATE TABLE Y (s TEXT, n)", "INSERT INTO Y VALUES ('a', 1)"],
     "a semi-join as IN compares by the inner column's collation, as `D.s = X.s` does"),
    ("D(k:) distinct :- U(k:, w:), w != 2; Q(k:, v:) :- T(k:, v:), D(k:);", "Q",
     ["CREATE TABLE T (k INTEGER, v)", "INSERT INTO T VALUES (1, 0)",
      "CREATE TABLE U (k, w)", "INSERT INTO U VALUES (1, 3)", "INSERT INTO U VALUES ('1', 3)"],
     "an untyped column's 1 and '1' are two rows of D that both equal T's 1: a bag meets both"),
    ("D(k:) distinct :- U(k:); Q(v:, n? += 1) distinct :- T(k:, v:), D(k:);", "Q",
     ["CREATE TABLE T (k INTEGER, v)", "INSERT INTO T VALUES (1, 0)",
      "INSERT INTO T VALUES (2, 0)", "CREATE TABLE U (k TEXT)", "INSERT INTO U VALUES ('1')",
      "INSERT INTO U VALUES ('01')", "INSERT INTO U VALUES ('2')"],
     "a TEXT column's '1' and '01' both equal T's 1: the count counts both, as the join does"),
    ("D(k:, j:) distinct :- U(k:, j:); Q(v:) :- T(k:, j:, v:), D(k:, j:);", "Q",
     ["CREATE TABLE T (k INTEGER, j INTEGER, v)", "INSERT INTO T VALUES (1, 1, 0)",
      "CREATE TABLE U (k, j)", "INSERT INTO U VALUES (1, 1)", "INSERT INTO U VALUES (1, '1')",
      "INSERT INTO U VALUES ('1', '1')", "INSERT INTO U VALUES (1.0, 1)"],
     "two columns: three of D's rows equal T's one (1.0 and 1 are one group)"),
    ("E(k:) distinct :- V(k:); D(k:) distinct :- U(k:), E(k:);"
     " Q(v:, n? += 1) distinct :- T(k:, v:), D(k:);", "Q",
     ["CREATE TABLE T (k INTEGER, v)", "INSERT INTO T VALUES (1, 0)", "CREATE TABLE U (k)",
      "INSERT INTO U VALUES (1)", "INSERT INTO U VALUES ('1')", "CREATE TABLE V (k)",
      "INSERT INTO V VALUES (1)", "INSERT INTO V VALUES ('1')"],
     "a semi-join nested in D's body: the count still counts D's two rows"),
    ("D(k:) distinct :- U(k:); Q(v:) distinct :- T(k:, v:), D(k:);", "Q",
     ["CREATE TABLE T (k INTEGER, v)", "INSERT INTO T VALUES (1, 0)",
      "CREATE TABLE U (k)", "INSERT INTO U VALUES (1)", "INSERT INTO U VALUES ('1')"],
     "a distinct rule that aggregates nothing keeps one row either way"),
    ("D(s:) distinct :- Y(s:); Q(s:) :- D(s:), X(s:);", "Q",
     ["CREATE TABLE X (s TEXT COLLATE NOCASE)", "INSERT INTO X VALUES ('A')",
      "CREATE TABLE Y (s TEXT)", "INSERT INTO Y VALUES ('a')"],
     "D read before X: the plain form compares `X.s = D.s`, by X's NOCASE, and hands on D's 'a'"),
    ("D(s:) distinct :- Y(s:); Q(v:) :- D(s:), Z(s:, v:);", "Q",
     ["CREATE TABLE Y (s TEXT COLLATE NOCASE)", "INSERT INTO Y VALUES ('a')",
      "CREATE TABLE Z (s TEXT, v)", "INSERT INTO Z VALUES ('A', 1)", "INSERT INTO Z VALUES ('a', 2)"],
     "D read first: the semi-join keeps the plain form's `Z.s = D.s`, by Z's BINARY"),
    ("D(s:) distinct :- Y(s:); Q(v:) :- D(s:), X(s:), Z(s:, v:);", "Q",
     ["CREATE TABLE X (s TEXT COLLATE NOCASE)", "INSERT INTO X VALUES ('A')",
      "CREATE TABLE Y (s TEXT)", "INSERT INTO Y VALUES ('a')",
      "CREATE TABLE Z (s TEXT, v)", "INSERT INTO Z VALUES ('A', 1)", "INSERT INTO Z VALUES ('a', 2)"],
     "D read first, equal to X and Z: `Z.s = X.s` is not `Z.s = D.s` where X's 'A' equals D's 'a'"),
    ("D(s: x) distinct :- Y(s: y), x == Lower(y); Q(s:) distinct :- X(s:), D(s:);", "Q",
     ["CREATE TABLE X (s TEXT COLLATE NOCASE)", "INSERT INTO X VALUES ('A')",
      "CREATE TABLE Y (s TEXT)", "INSERT INTO Y VALUES ('a')"],
     "D's column of an expression compares BINARY; inlined, Lower(Y.s) has no collation"),
    ("E(k:) distinct :- V(k:); D(k:) distinct :- U(k:), E(k:);"
     " Q(v:, n? += 1) distinct :- T(k:, v:), D(k:);", "Q",
     ["CREATE TABLE T (k INTEGER, v)", "INSERT INTO T VALUES (1, 0)", "INSERT INTO T VALUES (2, 0)",
      "CREATE TABLE U (k)", "INSERT INTO U VALUES (1)", "INSERT INTO U VALUES (1.0)",
      "INSERT INTO U VALUES (2.5)", "CREATE TABLE V (k)", "INSERT INTO V VALUES (1.0)",
      "INSERT INTO V VALUES (1)", "INSERT INTO V VALUES (2.5)"],
     "a semi-join nested in D's body over numbers alone: a test stopping at the first row"),
    ("E(k:) distinct :- V(k:); D(k:) distinct :- U(k:), E(k:);"
     " Q(v:, n? += 1) distinct :- T(k:, v:), D(k:);", "Q",
     ["CREATE TABLE T (k TEXT COLLATE NOCASE, v)", "INSERT INTO T VALUES ('a', 0)",
      "CREATE TABLE U (k)", "INSERT INTO U VALUES ('A')", "INSERT INTO U VALUES ('a')",
      "CREATE TABLE V (k)", "INSERT INTO V VALUES ('a')", "INSERT INTO V VALUES ('A')"],
     "a semi-join nested in D's body over texts: the list of D's rows, compared by D's BINARY"),
    ("A(k:, s? += v) distinct :- T(k:, v:); Q(s:) :- A(k:, s:), C(k:, w:), w > 0;", "Q",
     ["CREATE TABLE T (k TEXT, v)", "INSERT INTO T VALUES ('a', 1)", "INSERT INTO T VALUES ('A', 2)",
      "CREATE TABLE C (k TEXT COLLATE NOCASE, w)", "INSERT INTO C VALUES ('a', 1)"],
     "`C.k = A.k` by C's NOCASE meets both of A's groups: a test by T's BINARY keeps one"),
    ("A(k:, s? += v) distinct :- T(k:, v:); Q(s:) :- A(k:, s:), C(k:, w:), w > 0;", "Q",
     ["CREATE TABLE T (k TEXT COLLATE NOCASE, v)", "INSERT INTO T VALUES ('a', 1)",
      "INSERT INTO T VALUES ('A', 2)", "CREATE TABLE C (k TEXT, w)", "INSERT INTO C VALUES ('A', 1)"],
     "A's one NOCASE group of 'a' and 'A': a test by C's BINARY would keep half of it"),
    ("Q(k:, n: Coalesce(Count{v :- T(k:, v:)}, 0)) :- K(k:);", "Q",
     ["CREATE TABLE K (k INTEGER PRIMARY KEY, j)", "CREATE INDEX K_j ON K (j)",
      "INSERT INTO K VALUES (1, 0)", "INSERT INTO K VALUES (2, 0)", "INSERT INTO K VALUES (3, 0)",
      "CREATE TABLE T (k TEXT, v)", "CREATE INDEX T_k ON T (k)", "INSERT INTO T VALUES ('1', 1)",
      "INSERT INTO T VALUES ('01', 2)", "INSERT INTO T VALUES ('2', 3)",
      "INSERT INTO T VALUES (NULL, 4)"],
     "K in the order of k: its 1 still meets T's '1' and '01', its 3 no row"),
    ("Q(k:, n: Sum{v :- T(k:, v:)}) :- K(k:);", "Q",
     ["CREATE TABLE K (k)", "CREATE INDEX K_k ON K (k)", "INSERT INTO K VALUES (1)",
      "INSERT INTO K VALUES ('1')", "INSERT INTO K VALUES (1.0)", "INSERT INTO K VALUES (1)",
      "INSERT INTO K VALUES (NULL)", "CREATE TABLE T (k INTEGER, v)",
      "INSERT INTO T VALUES (1, 5)"],
     "an untyped K read whole: each of its rows, repeats and null among them, once"),
    ("Q(s:) :- Y(s:), Count{v :- X(s:, v:)} > 0;", "Q",
     ["CREATE TABLE Y (s TEXT)", "CREATE INDEX Y_s ON Y (s COLLATE NOCASE)",
      "INSERT INTO Y VALUES ('a')", "INSERT INTO Y VALUES ('A')", "INSERT INTO Y VALUES ('b')",
      "CREATE TABLE X (s TEXT COLLATE NOCASE, v)", "INSERT INTO X VALUES ('a', 1)"],
     "an index of another collation than its column's: X's NOCASE still meets 'a' and 'A'"),
    ("Q(k:, n: Count{v :- T(k:, v:)}) :- K(k:);", "Q",
     ["CREATE TABLE B (k INTEGER, j)", "CREATE INDEX B_k ON B (k)", "INSERT INTO B VALUES (1, 0)",
      "INSERT INTO B VALUES (2, 0)", "CREATE VIEW K AS SELECT k FROM B",
      "CREATE TABLE T (k, v)", "INSERT INTO T VALUES ('2', 1)"],
     "a view read as a table, ordered by its column"),
]


@pytest.mark.parametrize("program, predicate, tables, why", COLLATION_CASES)
def test_forms_compare_by_the_plain_forms_collation(program, predicate, tables, why):
    outcomes = []
    for plain in (None, "all"):
        plan = form_differential.plan_of(program, predicate, "sqlite", plain)
        assert not isinstance(plan, tuple), plan
        outcomes.append(form_differential.run("sqlite", plan, tables, None))
    assert outcomes[0] == outcomes[1], why


# A semi-join's table read first binds s, whose value the rule hands on: the other side's equal
# value is another one under its collation or type (engine, setup, why).
HANDED_ON = "D(s:) distinct :- Y(s:); Q(s:) :- D(s:), X(s:);"
HANDED_ON_CASES = [
    ("duckdb", ["CREATE TABLE X (s VARCHAR COLLATE NOCASE)", "INSERT INTO X VALUES ('A')",
                "CREATE TABLE Y (s VARCHAR)", "INSERT INTO Y VALUES ('a')"],
     "X's NOCASE 'A' equals D's 'a'"),
    ("psql", [form_generator.PSQL_PREAMBLE, "DROP TABLE IF EXISTS X", "DROP TABLE IF EXISTS Y",
              "CREATE TABLE X (s char(3))", "INSERT INTO X VALUES ('a')",
              "CREATE TABLE Y (s text)", "INSERT INTO Y VALUES ('a')"],
     "X's char(3) 'a  ' equals D's 'a'"),
    ("psql", [form_generator.PSQL_PREAMBLE, "DROP TABLE IF EXISTS X", "DROP TABLE IF EXISTS Y",
              "CREATE TABLE X (s text COLLATE ci)", "INSERT INTO X VALUES ('A')",
              "CREATE TABLE Y (s text)", "INSERT INTO Y VALUES ('a')"],
     "X's case-blind 'A' equals D's 'a'"),
]


@pytest.mark.parametrize("engine, setup, why", HANDED_ON_CASES)
def test_a_semi_join_hands_on_the_plain_forms_value(engine, setup, why, postgres):
    outcomes = [form_differential.run(engine, form_differential.plan_of(HANDED_ON, "Q", engine,
                                                                        plain), setup, postgres)
                for plain in (None, "all")]
    assert form_differential.agree(*outcomes), (why, outcomes)


# A bag reading a semi-join's table: two of D's rows apart under its column's collation or type
# both equal X's one value as the engine compares them (X's collation, or D's values cast to X's
# type), so the join meets X's row twice (engine, setup).
MET_TWICE = "D(s:) distinct :- Y(s:); Q(s:, v:) :- X(s:, v:), D(s:);"


def _met_twice_setup(x_type, y_type, x_value, y_values):
    return [form_generator.PSQL_PREAMBLE, "DROP TABLE IF EXISTS X", "DROP TABLE IF EXISTS Y",
            f"CREATE TABLE X (s {x_type}, v text)", f"INSERT INTO X VALUES ({x_value}, '4')",
            f"CREATE TABLE Y (s {y_type})"] + [f"INSERT INTO Y VALUES ({y})" for y in y_values]


def _duckdb_met_twice_setup(x_type, y_type, x_value, y_values):
    return [f"CREATE TABLE X (s {x_type}, v VARCHAR)", f"INSERT INTO X VALUES ({x_value}, '4')",
            f"CREATE TABLE Y (s {y_type})"] + [f"INSERT INTO Y VALUES ({y})" for y in y_values]


MET_TWICE_CASES = [
    ("duckdb", _duckdb_met_twice_setup("VARCHAR COLLATE NOCASE", "VARCHAR", "'B'", ["'b'", "'B'"])),
    ("duckdb", _duckdb_met_twice_setup("INTEGER", "VARCHAR", "1", ["'1'", "'01'"])),
    ("duckdb", _duckdb_met_twice_setup("DOUBLE", "BIGINT", "9007199254740992",
                                       ["9007199254740992", "9007199254740993"])),
    ("duckdb", _duckdb_met_twice_setup("VARCHAR", "VARCHAR COLLATE NOCASE", "'b'",
                                       ["'b'", "'B'"])),
    ("duckdb", _duckdb_met_twice_setup("INTEGER", "INTEGER", "1", ["1", "2"])),
    ("psql", _met_twice_setup("text COLLATE ci", "text", "'B'", ["'b'", "'B'"])),
    ("psql", _met_twice_setup("double precision", "numeric", "0.1",
                              ["0.1", "0.1000000000000000000001"])),
    ("psql", _met_twice_setup("char(3)", "varchar(3)", "'a'", ["'a'", "'a '"])),
    ("psql", _met_twice_setup("integer", "integer", "1", ["1", "2"])),
    ("psql", _met_twice_setup("text", "text", "'a'", ["'a'", "'A'"])),
]


@pytest.mark.parametrize("engine, setup", MET_TWICE_CASES)
def test_a_counted_semi_join_meets_each_row_as_the_join_does(engine, setup, postgres):
    outcomes = [form_differential.run(engine, form_differential.plan_of(MET_TWICE, "Q", engine,
                                                                        plain), setup, postgres)
                for plain in (None, "all")]
    assert form_differential.agree(*outcomes), outcomes


# Equations that compare otherwise than the join once a form rewrites them, on the engine that
# shows it (engine, setup, program, predicate): the plain form's rows are the answer.
def _tables(engine, *tables):
    setup = [form_generator.PSQL_PREAMBLE] if engine == "psql" else []
    for name, column_type, values in tables:
        setup += ([f"DROP TABLE IF EXISTS {name}"] if engine == "psql" else []) + [
            f"CREATE TABLE {name} ({column_type})"] + [
            f"INSERT INTO {name} VALUES ({value})" for value in values]
    return setup


COUNT_LITERAL = "D(k:) distinct :- tin(k:); C(n? += 1) distinct :- tout(o:), D(k: {});"
AGGREGATED_SOURCE = "Da(x, c? {}) distinct :- T(x, v); Q(x) :- A(x, y), Da(x);"
AGGREGATED_TABLES = (("T", "col0 integer, col1 integer", ["1, 5", "1, 6", "2, 7"]),
                     ("A", "col0 integer, col1 integer", ["1, 2", "1, 3", "3, 4"]))
TOUT = ("tout", "o integer", ["1"])
EQUALITY_CASES = [
    # A counted semi-join given a literal: '1' and '01' both equal 1, as do two bigints 1e16
    # cast to a double, and two numerics 0.1 (the literal a double precision).
    ("duckdb", _tables("duckdb", ("tin", "k VARCHAR", ["'1'", "'01'"]), TOUT),
     COUNT_LITERAL.format("1"), "C"),
    ("duckdb", _tables("duckdb", ("tin", "k BIGINT", ["10000000000000000", "10000000000000001"]),
                       TOUT), COUNT_LITERAL.format("1e16"), "C"),
    ("psql", _tables("psql", ("tin", "k bigint", ["10000000000000000", "10000000000000001"]),
                     TOUT), COUNT_LITERAL.format("1e16"), "C"),
    ("psql", _tables("psql", ("tin", "k numeric", ["0.1", "0.10000000000000000001"]), TOUT),
     COUNT_LITERAL.format("0.1"), "C"),
    # A list's element read in another equation: SQLite compares it with no affinity of its own,
    # where a CASE of the list's values or T's INTEGER column would convert A's text.
    ("sqlite", _tables("sqlite", ("A", "col0 TEXT", ["'2'"]), ("T", "col0 INTEGER", ["2"])),
     "P3(x, e) :- A(x), e in [1, 2], T(e), e == x;", "P3"),
    ("duckdb", _tables("duckdb", ("A", "col0 VARCHAR", ["'1'"]), ("T", "col0 VARCHAR", ["'01'"])),
     "P3(x, e) :- A(x), e in [1, 2], T(e), e == x;", "P3"),
    # Two semi-joins whose rows a double precision meets twice each: the rows multiply.
    # A semi-join's table that the row around witnesses, its column compared by K's BINARY:
    # the witness's 'A' equals the table's 'a' under NOCASE, not K's 'a'.
    ("sqlite", _tables("sqlite", ("T", "k TEXT COLLATE NOCASE, v INTEGER", ["'a', 1", "'A', 2"]),
                       ("K", "k TEXT", ["'a'"])),
     "D(k:) distinct :- T(k:), K(k:); Q(v:) distinct :- T(k:, v:), D(k:);", "Q"),
    ("psql", _tables("psql", ("X", "s double precision, v text", ["0.1, 'a'"]),
                     ("Y", "s numeric", ["0.1", "0.10000000000000000001"]),
                     ("Z", "s numeric", ["0.1", "0.1000000000000000000001"])),
     "D(s:) distinct :- Y(s:); E(s:) distinct :- Z(s:); Q(s:, v:) :- X(s:, v:), D(s:), E(s:);",
     "Q"),
    # A combine grouped by a text key of a database's collation, joined to a column around of
    # texts the program writes: SQLite's NOCASE groups 'a' and 'A' as one, which the equation
    # written `x == y` compares apart (by the left column's BINARY).
    ("sqlite", _tables("sqlite", ("UT", "s TEXT COLLATE NOCASE, b INTEGER", ["'a', 1", "'A', 2"])),
     'K(k: s, b:) :- UT(s:, b:), Like(s, "%"); K(k: "z", b: 9); W(x: "a"); W(x: "A"); '
     "Q(x:, n:) :- W(x:), n = Count{b :- K(k: y, b:), x == y};", "Q"),
] + [
    # A semi-join's predicate that aggregates: its rows are its groups.
    (engine, _tables(engine, *AGGREGATED_TABLES), AGGREGATED_SOURCE.format(aggregate), "Q")
    for engine in ("duckdb", "sqlite", "psql") for aggregate in ("Count= v", "+= v", "Max= v")
]


@pytest.mark.parametrize("engine, setup, program, predicate", EQUALITY_CASES)
def test_forms_compare_as_the_join_does(engine, setup, program, predicate, postgres):
    outcomes = [form_differential.run(engine, form_differential.plan_of(program, predicate, engine,
                                                                        plain), setup, postgres)
                for plain in (None, "all")]
    assert outcomes[1][0] == "rows", outcomes
    assert form_differential.agree(*outcomes), outcomes


# A distinct rule's group under a collation that takes texts apart for equal keeps one of them, a
# pick SQL leaves to the engine and the forms may make otherwise; the differential takes a group's
# pick for agreement only where the plain form keeps those rows for that group with the tables'
# rows in some order tried, and never where a bag differs. Texts are equal as the engine takes
# them: ASCII letters alone on SQLite, canonically equivalent texts on PostgreSQL's ICU.
PICKED = "Q(s:, n: Min{v :- X(s:, v:)}) distinct :- Y(s:);"
PICKED_SETUP = ["CREATE TABLE X (s VARCHAR, v BIGINT)", "INSERT INTO X VALUES ('a', 3)",
                "CREATE TABLE Y (s VARCHAR COLLATE NOCASE)", "INSERT INTO Y VALUES ('a')",
                "INSERT INTO Y VALUES ('A')"]


def collated_texts(engine, *texts):
    """A table tt of one text column, under each engine's collation that takes case apart for
    equal, holding `texts` in that order."""
    kind = {"duckdb": "VARCHAR COLLATE NOCASE", "sqlite": "TEXT COLLATE NOCASE",
            "psql": "text COLLATE ci"}[engine]
    preamble = [form_generator.PSQL_PREAMBLE] if engine == "psql" else []
    return (preamble + ["DROP TABLE IF EXISTS tt", f"CREATE TABLE tt (s {kind})"]
            + [f"INSERT INTO tt VALUES ('{text}')" for text in texts], f"tt(s {kind})")


DISTINCT_TT = "Q(s:) distinct :- tt(s:);"


@pytest.mark.parametrize("engine, setting, program, forms_rows, agreed", [
    ("duckdb", (PICKED_SETUP, "Y(s VARCHAR COLLATE NOCASE)"), PICKED, [("A", 3)], True),
    ("duckdb", (PICKED_SETUP, "Y(s VARCHAR COLLATE NOCASE)"), PICKED, [("a", 3)], True),
    ("duckdb", (PICKED_SETUP, "Y(s VARCHAR COLLATE NOCASE)"), PICKED, [("A", 3), ("a", 3)],
     False),  # met twice
    ("duckdb", (PICKED_SETUP, "Y(s VARCHAR COLLATE NOCASE)"), PICKED, [("B", 3)], False),
    # The plain form's pick moves in s, never in t.
    ("duckdb", (PICKED_SETUP, "Y(s VARCHAR COLLATE NOCASE)"), 'Q(s:, t: "x") distinct :- Y(s:);',
     [("A", "X")], False),
    # A bag keeps both texts, in every order: no pick to make.
    ("duckdb", (PICKED_SETUP, "Y(s VARCHAR COLLATE NOCASE)"),
     "Q(s:, n: Min{v :- X(s:, v:)}) :- Y(s:);", [("a", 3), ("a", 3)], False),
    # One group's pick moves with the order; the other's 'b' is never 'B'.
    ("duckdb", collated_texts("duckdb", "a", "A", "b"), DISTINCT_TT, [("A",), ("b",)], True),
    ("duckdb", collated_texts("duckdb", "a", "A", "b"), DISTINCT_TT, [("a",), ("B",)], False),
    # Each group picks in an order of its own; Python's fold would take the four for one group.
    ("sqlite", collated_texts("sqlite", "éa", "éA", "Éa", "ÉA"), DISTINCT_TT,
     [("éa",), ("ÉA",)], True),
    ("sqlite", collated_texts("sqlite", "éa", "éA", "Éa", "ÉA"), DISTINCT_TT,
     [("éa",), ("éa",)], False),
    # The two spellings of é are one text to ICU and two to Python.
    ("psql", collated_texts("psql", "é", "e\u0301"), DISTINCT_TT, [("é",), ("e\u0301",)],
     False),
    ("psql", collated_texts("psql", "é", "e\u0301"), DISTINCT_TT, [("e\u0301",)], True),
    ("psql", collated_texts("psql", "é", "e\u0301"), DISTINCT_TT, [("E",)], False),
])
def test_a_collated_groups_pick_of_a_text_is_the_engines(engine, setting, program, forms_rows,
                                                         agreed, request):
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    setup, described = setting
    plain_plan = form_differential.plan_of(program, "Q", engine, "all")
    plain = form_differential.run(engine, plain_plan, setup, postgres)
    forms = ("rows", sorted(forms_rows, key=repr))
    assert (form_differential.agree(forms, plain) or form_differential.picked_by_order(
        engine, plain_plan, setup, described, postgres, forms, plain)) == agreed, plain


# SQLite orders the rows of a rule by the keys its combines look up per row of its one table,
# never where an index could serve a read otherwise, where a combine is joined grouped by key, or
# where the order would stand in a compound SELECT.
@pytest.mark.parametrize("program, engine, order", [
    ("Q(x:, n: Count{b :- U(a: x, b:)}) :- K(x:);", "sqlite", ["ORDER BY K.x"]),
    ("Q(x:, n: Count{b :- U(a: x, b:)}) :- K(x:);", "duckdb", []),
    ("Q(x:, n: Count{b :- U(a: x, b:)}) :- K(x:, y:), y > 1;", "sqlite", []),
    ("@Ground(K); K(x:) :- V(x:); Q(x:, n: Count{b :- U(a: x, b:)}) :- K(x:);", "sqlite",
     ["ORDER BY K.x"]),
    # A WITH table's statement keeps its order inside the WITH clause.
    ("Q(x:, n: Count{b :- U(a: x, b:)}) :- K(x:); @NoInject(Q); R(x:) :- Q(x:, n:), n > 0;",
     "sqlite", ["ORDER BY K.x)"]),
    # The keys of one type by the program's facts: the combine is joined grouped by key.
    ("K(x: 1); K(x: 2); @Ground(K); U(a: 1, b: 2); @Ground(U); "
     "Q(x:, n: Count{b :- U(a: x, b:)}) :- K(x:);", "sqlite", []),
    ("Q(x:, n: Count{b :- U(a: x, b:)}) :- K(x:); Q(x:, n: 0) :- V(x:);", "sqlite", []),
    ("K(x:) :- V(x:); K(x:) :- W(x:); Q(x:, n: Count{b :- U(a: x, b:)}) :- K(x:);", "sqlite",
     []),
])
def test_ordered_lookups_are_written_where_a_combine_reads_the_table_per_row(program, engine,
                                                                               order):
    predicate = "R" if "R(" in program else "Q"
    sql = _quorvel.compile(program, predicate, engine=engine)
    assert [line.strip(" ;") for line in sql.splitlines() if "ORDER BY" in line] == order, sql


# PostgreSQL computes a scalar subquery once per row: over the program's own tables, unindexed,
# a combine for the keys read scans the table per row, and the join groups it once.
@pytest.mark.parametrize("engine, taken", [("duckdb", True), ("sqlite", True), ("psql", False)])
def test_keyed_aggregates_are_taken_where_the_engine_probes_the_keys(engine, taken):
    program = ("T(k: 1, v: 2); T(k: 2, v: 3); U(k: 1, w: 4); @Ground(U); "
               "A(k:, w:) Max= v :- T(k:, v:), U(k:, w:); Q(k:, w:) :- U(k:, w:), 1 > A(k:, w:);")
    plans = [form_differential.plan_of(program, "Q", engine, plain)
             for plain in (None, "keyed_aggregates")]
    assert (plans[0] != plans[1]) == taken
