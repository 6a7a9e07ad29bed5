"""`check` through the host: the errors and warnings of every check, in the driver's order, with
the names the user wrote."""

import concurrent.futures
import json
import pathlib

import pytest

import _quorvel

REPO = pathlib.Path(__file__).resolve().parents[2]

POSITIONAL = ("Positional arguments in '{}': Quorvel requires named arguments \u2014 use "
              "`field_name: value` instead of positional arguments")
RESERVED = "Reserved predicate name '{}': it is a built-in library predicate and cannot be redefined"
SQLEXPR = "Unsafe SqlExpr in rule '{}': raw SQL bypasses verification and portability"
UNDEFINED_SUBJECT = "{0}({1}) is about '{1}', which the program does not define"
MISSING_SUBJECT = "{} needs the predicate it is about as its first argument"
LIMIT = "@Limit({}): the limit must be a whole number of rows, 0 or more"
DEPTH = ("@Recursive({}): the depth is a whole number of steps, 1 or more, or -1 to recurse until "
         "nothing changes")
NAMES_UNDEFINED = "Functor {} names '{}', which the program does not define."
CONTRADICTION = "Contradictory conditions: {} can never all hold, so the rule gives no row: {}"


def check(source, **kwargs):
    errors, warnings = _quorvel.check(source, **kwargs)
    return errors, warnings


# One text of each check that runs before the three last ones.
EARLIER_CHECKS = [
    ("A(a: x) :- B(a: y);\nB(a: 1);",
     ["Unbound variable 'x' in head of rule: A(a: x) :- B(a: y)"]),
    ("A(a: x) :- B(a: x), ~A(a: x);\nB(a: 1);",
     ["Negative recursion cycle detected: A",
      "Recursive predicate 'A' missing @Recursive annotation"]),
    ("A(a: 1, b: 2);\nA(a: 3);\nQ(a: x) :- A(a: x, c: 1);",
     ["Predicate 'A' defined with inconsistent arities: 2 and 1",
      "Unknown column 'c' for predicate 'A'"]),
    ("P(a: x) :- P(a: x);",
     ["Recursive predicate 'P' has no base case",
      "Trivial infinite loop: 'P' calls itself with same arguments",
      "Recursive predicate 'P' missing @Recursive annotation"]),
    ("Now(a: 1);", [RESERVED.format("Now")]),
    ("Q(a: SqlExpr(\"1\", {}));", [SQLEXPR.format("Q")]),
    ("Q(a: x) :- my-table(a: x);",
     ["Invalid table name in rule 'Q': 'my-table' is not a table name: write names of letters, "
      "digits and '_', joined by '.'"]),
    ("P(1);", [POSITIONAL.format("P")]),
    ("Q(a: x) :- Pp(a: x);\nP(a: 1);",
     ["Undefined predicate 'Pp': not defined and not a built-in \u2014 did you mean 'P'?"]),
    ("Q(a: Frob(1));",
     ["Undefined function 'Frob': not defined and not a built-in"]),
    ("---\nname: P\ndescription: rows\n---\nP(a: 1);",
     ["Missing @OrderBy for 'P', the predicate this file is about: without it its rows come back "
      "in no stable order and pages differ between runs; add @OrderBy(P, \"column\"); before its "
      "rules"]),
    ("---\ndescription: rows\n---\nP(a: 1);",
     ["The front matter has no name: give the predicate this file is about, the one that runs "
      "(name: ...)"]),
    ("---\nname: P\n---\n@OrderBy(P, \"a\");\nP(a: 1);",
     ["The front matter has no description for 'P': say what its rows are \u2014 in the words "
      "someone would search for (description: ...)"]),
]


@pytest.mark.parametrize("source, errors", EARLIER_CHECKS)
def test_texts_of_the_earlier_checks(source, errors):
    assert check(source) == (errors, [])


FUNCTOR_CASES = [
    # No @Make: nothing, even when the recursion cannot be unfolded.
    ("@Recursive(P, 3);\nP(a: x) :- P(a: x);", []),
    ("P(a: 1);\nF := G(A: P);", [NAMES_UNDEFINED.format("F", "G")]),
    ("G(a: x) :- A(a: x);\nA(a: 1);\nF := G(A: B);", [NAMES_UNDEFINED.format("F", "B")]),
    ("A(a: 1);\nF := G(A: B);",
     [NAMES_UNDEFINED.format("F", "G"), NAMES_UNDEFINED.format("F", "B")]),
    # Numbers, strings and lower-case names are not predicates to look up.
    ("G(a: x) :- A(a: x);\nA(a: 1);\nF := G(A: 5, B: \"s\", C: c);",
     ["Functor G is applied to B, which it does not depend on."]),
    # A made predicate is defined for the other applications, wherever they stand.
    ("H := F(A: B);\nF := G(A: A);\nG(a: x) :- A(a: x);\nA(a: 1);\nB(a: 2);", []),
    ("A(a: 1);\nF := G(A: Nowhere);\nH := G(A: Nowhere);",
     [NAMES_UNDEFINED.format("F", "G"), NAMES_UNDEFINED.format("F", "Nowhere"),
      NAMES_UNDEFINED.format("H", "G"), NAMES_UNDEFINED.format("H", "Nowhere")]),
    # Library predicates are defined.
    ("F := G(A: Fingerprint);\nG(a: x) :- A(a: x);\nA(a: 1);", []),
    # With every name defined, the functor stage's own refusal.
    ("G(a: x) :- A(a: x);\nA(a: 1);\nB(a: 2);\nF := G(B: A);",
     ["Functor G is applied to B, which it does not depend on."]),
    ("F := G(A: H);\nH := F(A: A);\nG(a: x) :- A(a: x);\nA(a: 1);",
     ['Could not resolve Make order for: {"F", "H"}']),
    # A made predicate that is no predicate literal is passed over and defines nothing.
    ("@Make(f, G);\nG(a: 1);\nQ(a: x) :- f(a: x);", []),
    # Hand-written applications of another shape are reported as the stage reports them, and
    # the stage does not run on them (the second application would fail in it).
    ("P(a: 1);\n@Make(F, g);", ["Bad @Make instruction for F"]),
    ("@Make(F, 5);", ["Bad @Make instruction for F"]),
    ("@Make(F);", ["Bad @Make instruction for F"]),
    ("@Make(F, 5);\nG(a: x) :- A(a: x);\nA(a: 1);\nB(a: 2);\nH := G(B: A);",
     ["Bad @Make instruction for F"]),
    # An application that closes a cycle once recursion was unfolded leaves it in place.
    ("B(a: 1);\nG(a: x) :- A(a: x);\nA(a: 2);\nH(a: x) :- F(a: x);\nH(a: x) :- B(a: x);\n"
     "F := G(A: H);",
     ["Predicate 'H' reads itself (H -> F -> H) through 'F', which a functor application makes. "
      "Recursion is unfolded before functors are applied, so this one is left in place, which "
      "SQL cannot compute: write the recursion in rules of its own, or apply the functor to "
      "predicates outside the cycle."]),
]


@pytest.mark.parametrize("source, errors", FUNCTOR_CASES)
def test_functor_check(source, errors):
    found, _ = check(source)
    assert [e for e in found
            if e in errors or e.startswith(("Functor", "Bad", "Could", "Predicate 'H'"))] == errors


DIRECTIVE_CASES = [
    # Undefined flags in byte order of their names, once each, also read inside annotations.
    ("Q(a: FlagValue(\"x\"), b: FlagValue(\"a\"), c: FlagValue(\"x\"));",
     ["Undefined flag 'a': define it with @DefineFlag(\"a\", value)",
      "Undefined flag 'x': define it with @DefineFlag(\"x\", value)"]),
    ("@DefineFlag(\"x\", 1);\nQ(a: FlagValue(\"x\"));\n@Limit(Q, FlagValue(\"a\"));",
     ["Undefined flag 'a': define it with @DefineFlag(\"a\", value)", LIMIT.format("Q")]),
    ("@DefineFlag(x, 1);\nQ(a: FlagValue(\"x\"));",
     ["Undefined flag 'x': define it with @DefineFlag(\"x\", value)"]),
    ("P(a: 1);\n@Limit(P);", [LIMIT.format("P")]),
    ("P(a: 1);\n@Limit(P, 0);", []),
    ("P(a: 1);\n@Limit(P, -3);\n@Limit(P, 2.5);", [LIMIT.format("P"), LIMIT.format("P")]),
    ("@Limit(Q, 10);", [UNDEFINED_SUBJECT.format("@Limit", "Q")]),
    # Each subject of an assertion gets the name closest to it, one search after another.
    ("Alpha(a: 1);\nBravo(a: 1);\n@Assert(Alphq, s: \"\u2200 a, Alphq a \u2192 a = 1\");\n"
     "@Assert(Bravp, t: \"\u2200 a, Bravp a \u2192 a = 1\");\n@Assert(Zz, u: \"\u2200 a, Zz a\");",
     [UNDEFINED_SUBJECT.format("@Assert", "Alphq") + " \u2014 did you mean 'Alpha'?",
      UNDEFINED_SUBJECT.format("@Assert", "Bravp") + " \u2014 did you mean 'Bravo'?",
      UNDEFINED_SUBJECT.format("@Assert", "Zz")]),
    ("@Limit(Today, 5);", []),
    ("@Limit();\n@Limit(10);", [MISSING_SUBJECT.format("@Limit"), MISSING_SUBJECT.format("@Limit")]),
    ("P(a: 1);\n@Recursive(P, 0);", [DEPTH.format("P")]),
    ("P(a: 1);\n@Recursive(P, -1);\n@Recursive(P);\n@Recursive(P, 8);", []),
    ("P(a: 1);\n@Recursive(P, 8, 2);",
     ["@Recursive(P): takes the predicate and its depth only"]),
    ("P(a: 1, x: 2);\n@OrderBy(P, \"x desc\", \"desc\", a);", []),
    ("P(a: 1, x: 2);\n@OrderBy(P, \"y\");",
     ["@OrderBy(P): 'P' has no column 'y' (its columns: a, x)"]),
    ("P(a: 1, x: 2);\n@OrderBy(P, 5);",
     ["@OrderBy(P): each argument is a column name, as a string"]),
    ("P(1, 2);\n@OrderBy(P, \"y\");", [POSITIONAL.format("P")]),
    ("P(a: 1);\n@OrderBy(P, \"a sideways\");",
     ["@OrderBy(P): 'a sideways' is not a column to order by: write a column name, optionally "
      "followed by ASC or DESC"]),
    # A made predicate has the columns of its functor.
    ("G(a: 1, b: 2);\nF := G();\n@OrderBy(F, \"c\");",
     ["@OrderBy(F): 'F' has no column 'c' (its columns: a, b)"]),
    ("P(a: 1);\n@Ground(P, copy_to_file: \"out.csv\");",
     ["@Ground: copy_to_file is not supported: a program writes no file"]),
    ("@Ground(P, copy_to_file: \"out.csv\");",
     ["@Ground: copy_to_file is not supported: a program writes no file",
      UNDEFINED_SUBJECT.format("@Ground", "P")]),
    ("@AttachDatabase(\"x.db\", \"x\");",
     ["@AttachDatabase is not supported: a program reads the tables of the database it runs on, "
      "not files"]),
    ("@Dataset(\"my-data.set_1\");", []),
    ("@Dataset(\"a..b\");\n@Dataset(\"\");",
     ["@Dataset: 'a..b' is not a schema name: write names of letters, digits, '_' and '-', joined "
      "by '.'",
      "@Dataset: '' is not a schema name: write names of letters, digits, '_' and '-', joined by "
      "'.'"]),
    # Annotations the check does not list.
    ("@NoInject(Q);\n@With(Q);", []),
]


@pytest.mark.parametrize("source, errors", DIRECTIVE_CASES)
def test_directive_check(source, errors):
    assert check(source) == (errors, [])


def contradiction(conditions, rule):
    return CONTRADICTION.format(conditions, rule)


CONTRADICTION_CASES = [
    ("Q(a: x) :- P(a: x), x < 5, x > 7;", [contradiction("x < 5, x > 7", "Q(a: x) :- P(a: x), x < 5, x > 7")]),
    ("Q(a: x) :- P(a: x), x < 5, x > 4;", []),
    ("Q(a: x) :- P(a: x), x <= 5, x >= 5;", []),
    ("Q(a: x) :- P(a: x), x <= 5, x >= 5, x != 5;",
     [contradiction("x <= 5, x >= 5, x != 5", "Q(a: x) :- P(a: x), x <= 5, x >= 5, x != 5")]),
    ("Q(a: x) :- P(a: x), x < x;", [contradiction("x < x", "Q(a: x) :- P(a: x), x < x")]),
    ("Q(a: x) :- P(a: x), x != x;", [contradiction("x != x", "Q(a: x) :- P(a: x), x != x")]),
    # 1, 1.0 and 1e0 are one number.
    ("Q(a: x) :- P(a: x), 1 != 1.0;", [contradiction("1 != 1.0", "Q(a: x) :- P(a: x), 1 != 1.0")]),
    ("Q(a: x) :- P(a: x), x == 1e0, x != 1;",
     [contradiction("x == 1e0, x != 1", "Q(a: x) :- P(a: x), x == 1e0, x != 1")]),
    ("Q(a: x) :- P(a: x), x == 1, x == 2;",
     [contradiction("x == 1, x == 2", "Q(a: x) :- P(a: x), x == 1, x == 2")]),
    ("Q(a: x) :- P(a: x), x == \"a\", x == \"b\";",
     [contradiction('x == "a", x == "b"', 'Q(a: x) :- P(a: x), x == "a", x == "b"')]),
    # "ab" comes after its prefix "a".
    ("Q(a: x) :- P(a: x), x > \"ab\", x < \"a\";",
     [contradiction('x > "ab", x < "a"', 'Q(a: x) :- P(a: x), x > "ab", x < "a"')]),
    ("Q(a: x) :- P(a: x), x == 1, x == \"a\";", []),
    ("Q(a: x) :- P(a: x, b: y, c: z), x < y, y < z, z < x;",
     [contradiction("x < y, y < z, z < x", "Q(a: x) :- P(a: x, b: y, c: z), x < y, y < z, z < x")]),
    # Every collected comparison is listed, also those outside the contradiction.
    ("Q(a: x) :- P(a: x, b: y), y > 0, x < 5, x > 7;",
     [contradiction("y > 0, x < 5, x > 7", "Q(a: x) :- P(a: x, b: y), y > 0, x < 5, x > 7")]),
    # Calls, arithmetic and negations are not looked into.
    ("Q(a: x) :- P(a: x), x + 1 < 5, x > 7;", []),
    ("Q(a: x) :- P(a: x), ~(x < 5, x > 7);", []),
    # Numbers beyond the double range read as no number; infinity is never one.
    ("Q(a: x) :- P(a: x), x > 1e400, x < 1e401;", []),
    ("Q(a: x) :- P(a: x), x > 1e400, x < 5, x > 7;",
     [contradiction("x < 5, x > 7", "Q(a: x) :- P(a: x), x > 1e400, x < 5, x > 7")]),
    # A rule with alternatives is contradictory when all of them are.
    ("Q(a: x) :- P(a: x), (x < 5, x > 7 | x == 1);", []),
    ("Q(a: x) :- P(a: x), (x < 5, x > 7 | x == 1, x == 2);",
     [contradiction("x < 5, x > 7, x == 1, x == 2",
                    "Q(a: x) :- P(a: x), (x < 5, x > 7 | x == 1, x == 2)")]),
    # The rule that gathers the bodies of one aggregation hides neither body.
    ("T(s? += x) distinct :- A(v: x), x > 5, x < 3;\nT(s? += x) distinct :- B(v: x), x > 5, x < 3;",
     [contradiction("x > 5, x < 3", "T(s? += x) distinct :- A(v: x), x > 5, x < 3"),
      contradiction("x > 5, x < 3", "T(s? += x) distinct :- B(v: x), x > 5, x < 3")]),
    ("T(s? += x) distinct :- A(v: x), x > 5;\nT(s? += x) distinct :- B(v: x), x > 5, x < 3;",
     [contradiction("x > 5, x < 3", "T(s? += x) distinct :- B(v: x), x > 5, x < 3")]),
    ("P(a: 1);\nP(a: 2);\nQ(a: x) :- P(a: x);", []),
]


@pytest.mark.parametrize("source, warnings", CONTRADICTION_CASES)
def test_contradiction_check(source, warnings):
    assert check(source)[1] == warnings


MUTUAL = "E(a: 1); A(x:) :- E(a: x); A(x:) :- B(x:); B(x:) :- A(x:);"

# A depth given and not taken is told; the recursion takes the one the warning names.
DEPTH_WARNING_CASES = [
    (MUTUAL + "@Recursive(B, -1); @Recursive(A, 3);",
     ["Mutually recursive predicates A and B are given different depths by @Recursive (3 for A "
      "and -1 for B): their recursion takes 3, the depth of A, the first of them by name"]),
    (MUTUAL + "@Recursive(A, 3); @Recursive(B, 5); @Recursive(A, 5);",
     ["@Recursive gives 'A' several depths (3, then 5): the last, 5, is taken"]),
    (MUTUAL + "@Recursive(A, 3); @Recursive(B, 3); @Recursive(A, 3);", []),
    (MUTUAL + "@Recursive(A, 8); @Recursive(B, 8); @Recursive(A);", []),
    (MUTUAL + "@Recursive(A, 3); @Recursive(A);",
     ["@Recursive gives 'A' several depths (3, then 8): the last, 8, is taken"]),
    # Of a predicate that does not recurse, no depth is taken.
    ("P(a: 1); @Recursive(P, 3); @Recursive(P, 5);", []),
    # A depth that is no depth is an error, not told again.
    (MUTUAL + "@Recursive(A, 3); @Recursive(B, 0);", []),
]


@pytest.mark.parametrize("source, warnings", DEPTH_WARNING_CASES)
def test_depths_given_and_not_taken(source, warnings):
    assert check(source)[1] == warnings


def test_checks_report_in_the_drivers_order():
    # Each problem stands in the source before the one that an earlier check reports.
    source = "\n".join([
        "W(a: x) :- V(a: x), x > 7, x < 5;",
        "@Limit(Missing, 5);",
        "@Make(F, G, {A: Nowhere});",
        "Y(a: x) :- Undefined(a: x);",
        "Z(1);",
        "Today(a: 1);",
        "U(a: x) :- V(a: y);",
        "V(a: 1);",
    ])
    assert check(source) == (
        ["Unbound variable 'x' in head of rule: U(a: x) :- V(a: y)",
         RESERVED.format("Today"),
         POSITIONAL.format("Z"),
         "Undefined predicate 'Undefined': not defined and not a built-in",
         NAMES_UNDEFINED.format("F", "G"),
         NAMES_UNDEFINED.format("F", "Nowhere"),
         UNDEFINED_SUBJECT.format("@Limit", "Missing")],
        [contradiction("x > 7, x < 5", "W(a: x) :- V(a: x), x > 7, x < 5")],
    )


@pytest.mark.parametrize("source, errors", [
    # A type condition is no table.
    ("Q(a: x) :- P(a: x), x ~ Num;\nP(a: 1);", []),
    # An auxiliary rule of a predicate with several aggregating bodies is that predicate's.
    ("T(y, s? += 1) distinct :- A(v: y);\nT(y, s? += 1) distinct :- B(v: y);\nA(v: 1);\nB(v: 1);",
     [POSITIONAL.format("T")]),
    ("T(a: y, s? += SqlExpr(\"1\", {})) distinct :- A(v: y);\nT(a: y, s? += 1) distinct :- B(v: y);\n"
     "A(v: 1);\nB(v: 1);",
     [SQLEXPR.format("T")]),
    ("T(a: y, a: y, s? += 1) distinct :- A(v: y);\nT(a: y, a: y, s? += 1) distinct :- B(v: y);\n"
     "A(v: 1);\nB(v: 1);",
     ["Column 'a' appears twice in the head of 'T'", "Column 'a' appears twice in the head of 'T'"]),
    ("T(s? += x) distinct :- A(v: x), ~T(s: x);\nT(s? += x) distinct :- B(v: x);\nA(v: 1);\nB(v: 1);",
     ["Negative recursion cycle detected: T", "Recursive predicate 'T' missing @Recursive annotation"]),
])
def test_names_the_checks_read_as_the_user_wrote_them(source, errors):
    assert check(source) == (errors, [])


def test_imported_predicates_are_named_as_written(tmp_path):
    (tmp_path / "lib").mkdir()
    (tmp_path / "lib" / "util.p").write_text(
        "Pairs(a: 1, b: 2);\nBig(a: x) :- Pairs(a: x), x > 5, x < 3;\n@Limit(Pairs, -1);\n",
        encoding="utf-8")
    roots = [str(tmp_path)]
    assert check("import lib.util.Pairs as P;\nQ(a: x) :- P(a: x, c: y);", import_root=roots) == (
        ["Unknown column 'c' for predicate 'P'", LIMIT.format("P")],
        [contradiction("x > 5, x < 3", "Big(a: x) :- Pairs(a: x), x > 5, x < 3")],
    )
    assert check("import lib.util.Big;\nQ(a: x) :- Big(a: x), x < 1, x > 1;", import_root=roots) == (
        [LIMIT.format("Pairs")],
        [contradiction("x < 1, x > 1", "Q(a: x) :- Big(a: x), x < 1, x > 1"),
         contradiction("x > 5, x < 3", "Big(a: x) :- Pairs(a: x), x > 5, x < 3")],
    )


def test_an_empty_program_is_clean():
    result = _quorvel.check("")
    assert type(result) is tuple
    assert result == ([], [])


def test_a_syntax_error_is_the_value_error_of_compile():
    source = "P(a: 1);\nQ(a: x) :- P(a: x),;"
    with pytest.raises(ValueError) as from_compile:
        _quorvel.compile(source, "Q")
    with pytest.raises(ValueError) as from_check:
        _quorvel.check(source)
    assert str(from_check.value) == str(from_compile.value)
    assert str(from_check.value).startswith("Parsing:")


def test_an_unsupported_engine_is_refused_before_parsing():
    with pytest.raises(ValueError) as caught:
        _quorvel.check("P(", engine="oracle")
    assert str(caught.value).startswith("Unsupported engine 'oracle'. Supported engines: ")


def test_the_engine_changes_nothing():
    source = "Q(a: x) :- P(a: x), x < 1, x > 2;\nP(1);\n@Limit(P);"
    expected = check(source)
    assert expected[0] and expected[1]
    for engine in _quorvel.SUPPORTED_ENGINES:
        assert check(source, engine=engine) == expected


def test_eight_threads_get_the_same_lists():
    sources = [source for source, _ in EARLIER_CHECKS + FUNCTOR_CASES + DIRECTIVE_CASES]
    sources += [source for source, _ in CONTRADICTION_CASES]
    expected = [_quorvel.check(source) for source in sources]

    def run(_):
        return [_quorvel.check(source) for source in sources]

    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for results in pool.map(run, range(8)):
            assert results == expected


SOCIAL = """\
# Who knows whom, and how far the acquaintance reaches.
Person(name: "ann", age: 34);
Person(name: "bob", age: 27);
Person(name: "cid", age: 41);

Knows("ann", "bob");
Knows("bob", "cid");

Adult(name:) :- Person(name:, age:), age >= 18;

Acquainted(a, b) :- Knows(a, b) | Knows(b, a);

FriendCount(name:, friends? += 1) distinct :- Acquainted(name, other);

# Who reaches whom through a chain of acquaintances.
@Recursive(Reaches, 8);
Reaches(a, b) distinct :- Knows(a, b);
Reaches(a, c) distinct :- Reaches(a, b), Knows(b, c);
"""


def test_a_program_with_positions():
    # Its facts and Acquainted are written with positions; Reaches, aggregated over two bodies,
    # is reported once under its own name.
    assert check(SOCIAL) == (
        [POSITIONAL.format("Knows"), POSITIONAL.format("Acquainted"), POSITIONAL.format("Reaches")],
        [],
    )


# Checked as programs of their own, the library programs redefine what they define, and most
# write raw SQL; these are their other findings and the predicates that write SQL.
LIBRARY_PROGRAMS = {
    "bigquery": ([], ["ArgMin", "ArgMax", "ArgMaxK", "ArgMinK", "Array"]),
    "databricks": ([], ["ArgMin", "ArgMax", "ArgMaxK", "ArgMinK", "RMatch", "RExtract", "Array"]),
    # The value a function builds field by field, and `a = b`, are bound and tested as written.
    "duckdb": ([], ["ArgMin", "ArgMax", "ArgMaxK", "ArgMinK", "Array", "RecordAsJson", "Chr", "Ord",
                    "Epoch", "TimeDiffSeconds", "ToTime", "NaturalHash", "UnsafeToUseUniqueNumber",
                    "UniqueNumber", "MergeList"]),
    "psql": ([], ["ArgMin", "ArgMax", "ArgMaxK", "ArgMinK", "Array", "RecordAsJson", "Fingerprint",
                  "Chr"]),
    "sqlite": ([],
               ["ArgMin", "ArgMax", "ArgMinK", "ArgMaxK", "Array", "Fingerprint", "AssembleRecord",
                "DisassembleRecord", "Char"]),
    "trino_presto": ([], ["ArgMin", "ArgMax", "ArgMaxK", "ArgMinK", "Array"]),
}


@pytest.mark.parametrize("library", sorted(LIBRARY_PROGRAMS))
def test_library_programs(library):
    source = (REPO / "data" / "library" / f"{library}.p").read_text(encoding="utf-8")
    heads = []
    for rule in json.loads(_quorvel.parse(source))["rule"]:
        name = rule["head"]["predicate_name"]
        if name not in heads:
            heads.append(name)
    earlier, writing_sql = LIBRARY_PROGRAMS[library]
    assert check(source) == (
        earlier + [RESERVED.format(name) for name in heads]
        + [SQLEXPR.format(name) for name in writing_sql],
        [],
    )


def test_library_predicates_are_known_to_every_check():
    # Called, aggregated with, and annotated: none of it is undefined, whatever the engine.
    source = "\n".join([
        "P(a: 1, b: \"x\");",
        "Q(a:, f: Fingerprint(b), h: NaturalHash(b), c: Chr(65), r: RMatch(b, \"x\"), "
        "m? ArgMin= b -> a) distinct :- P(a:, b:);",
        "@OrderBy(Q, \"f\");",
        "@Limit(Today, 3);",
        "F := Q(P: ArgMax);",
    ])
    for engine in _quorvel.SUPPORTED_ENGINES:
        assert check(source, engine=engine) == ([], [])


@pytest.mark.parametrize("program", [
    'Range(a: "a"); Q(y:) :- Range(a: y);',
    'Length(col0: "abc", col1: 2); Q(y:) :- Length(col0: y);',
    'Lower(a: 1); Q(y:) :- Lower(a: y), y > 0;',
])
def test_a_predicate_named_like_a_built_in_function_is_the_programs_own(program):
    # check and compile agree: no error, the built-in's column types do not reach it.
    assert _quorvel.check(program) == ([], [])
    assert "Q" in _quorvel.compile_all(program)


def _facts(fact, count):
    return "".join(fact.replace("#", str(i)) + ";\n" for i in range(count))


_MANY = _facts('E(a: #, b: "n#")', 600)
_TYPE_MISMATCH = ("Type inference error: Type mismatch: cannot match number with string in "
                  '`a: "one"` of rule: E(a: "one", b: "n")')


# Many plain facts are checked as rows of a few shapes; a file that imports has a tree for every
# fact. An error among the facts reads the same either way.
@pytest.mark.parametrize("source, errors", [
    (_MANY + "Q(a:) :- E(a:), Unknown(a:);\n" + _MANY,
     ["Undefined predicate 'Unknown': not defined and not a built-in"]),
    (_MANY + "E(a: 1);\n" + _MANY,
     ["Predicate 'E' defined with inconsistent arities: 2 and 1"]),
    (_MANY + "E(a: 1);\n" + _MANY + "E(a: 2);\n",
     ["Predicate 'E' defined with inconsistent arities: 2 and 1"] * 2),
    (_MANY + 'E(a: "one", b: "n");\n' + _MANY + 'E(a: "two", b: "n");\n', [_TYPE_MISMATCH]),
    (_MANY + 'E(a: x, b: "n");\n' + _MANY,
     ["Unbound variable 'x' in head of rule: E(a: x, b: \"n\")"]),
    (_MANY + "E(a: 1, a: 2);\n" + _MANY,
     ["Column 'a' appears twice in the head of 'E'",
      "Predicate 'E' defined with different columns: (a, b) and (a, a)"]),
])
def test_an_error_among_many_facts_reads_as_among_their_trees(tmp_path, source, errors):
    (tmp_path / "far.p").write_text("Zzqxw(z: 1);\n")
    roots = [str(tmp_path)]
    assert check(source) == (errors, [])
    imported = "import far.Zzqxw;\nZzuse(z:) :- Zzqxw(z:);\n" + source
    assert check(imported, import_root=roots) == (errors, [])
