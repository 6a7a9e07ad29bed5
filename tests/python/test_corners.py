"""Corners of the language where check and compile used to disagree, or where a program that
neither could run reached the engine: each program runs on DuckDB, SQLite and PostgreSQL and
gives its rows, or compile refuses it with the text check reports for it."""

import pytest

import _quorvel
from engines import plan_rows

ENGINES = ["duckdb", "sqlite", "psql"]

DISJUNCTION = (
    "Variable 'b' gets no value in the alternative `a == 2` of the body's disjunction, though "
    "`T(a:, b:), (a == 1)` gives it one: `|` binds more loosely than `,`, so the body reads as "
    "(T(a:, b:), (a == 1)) | (a == 2). To make the disjunction one condition among the others, "
    "write it in brackets: T(a:, b:), (a == 1 | a == 2).")

TEXTS = 'T(x: 1, t: "[1, 2]"); T(x: 2, t: "{}"); T(x: 3, t: "x"); T(x: null, t: "y");'

NIL_LIBRARY = ("Link(from:, to:) :- nil(from:, to:); "
               "TwoHops(from:, to:) :- Link(from:, to: m), Link(from: m, to:);")

# (program, predicate, rows or the refusal, engines on which that holds). Rows are compared as
# sets of tuples, and check finds nothing in their program. A refusal is a text that compile's
# message and one of check's errors (given the same engine) both hold, or a pair of such texts,
# compile's and check's, where their sentences differ.
CASES = [
    # `|` binds more loosely than `,`.
    ("T(a: 1, b: 2); P(b:) :- T(a:, b:), (a == 1) | (a == 2);", "P", DISJUNCTION, ENGINES),
    ("T(a: 1, b: 2); T(a: 3, b: 4); P(b:) :- T(a:, b:), ((a == 1) | (a == 2));", "P", {(2,)},
     ENGINES),
    # A variable that an atom binds inside the inner negation of a double negation is its own.
    ("O(k: 1); O(k: 2); L(k: 1, c: 1, r: 2); L(k: 2, c: 3, r: 2); "
     "Late(k:) :- O(k:), ~(~(L(k:, c:, r:), c < r));", "Late", {(1,)}, ENGINES),
    ("O(k: 1); L(k: 1, c: 1); Late(k:) :- O(k:), ~(~(L(k:, c:), c < z));", "Late",
     ("Variable z is not bound", "variable 'z' only appears negated"), ENGINES),
    # A predicate whose rules define no value column is no function.
    ("T(k: 1, v: 2); S(k:, total? += v) distinct :- T(k:, v:); P(k:, x: S(k:)) :- T(k:);", "P",
     "Predicate 'S' has no value column: its rules give the columns k, total and no value "
     "(`S(...) = value`), so a call of it stands for no value. Read its columns by an atom in the "
     "body instead, as in S(k:, total:).", ENGINES),
    ("T(a: 1); T(a: 2); P(x:) :- x == T();", "P", "Predicate 'T' has no value column", ENGINES),
    # A function whose body calls another with its inputs is one of its arguments too: written
    # where it is called, it has no table of its own for compile_all to write.
    *[("K(x) = x * 10; G(a) = e :- e == K(a); E(a: 1); E(a: 2); " + rule, "R", rows, ENGINES)
      for rule, rows in (("R(y:) :- E(a:), y == G(a);", {(10,), (20,)}),
                         ("R(y:) :- E(a:), y == G(a) + K(a);", {(20,), (40,)}),
                         ("H(a) = G(a) + 1; R(y:) :- E(a:), y == H(a);", {(11,), (21,)}))],
    ("T(k: 1, v: 2); S(k:, total? += v) distinct :- T(k:, v:); "
     "P(k:, x:) :- T(k:), S(k:, total: x);", "P", {(1, 2)}, ENGINES),
    ("T(k: 1, v: 2); S(k:) = v :- T(k:, v:); P(k:, x: S(k:)) :- T(k:);", "P", {(1, 2)}, ENGINES),
    # The columns @OrderBy names are the predicate's.
    ('T(x: 1); @OrderBy(T, "zzz");', "T", "@OrderBy(T): 'T' has no column 'zzz' (its columns: x)",
     ENGINES),
    ('T(x: 2); T(x: 1); @OrderBy(T, "x desc");', "T", {(1,), (2,)}, ENGINES),
    # The atoms of a negation and of a combine are typed with the rule's variables.
    ('B(a: "a", b: 1); B(a: "b", b: 2); C(a: 1, b: 1); Q(x:) :- B(a: x, b: y), ~C(a: x, b: y);',
     "Q", "Type mismatch: cannot match number with string", ENGINES),
    ('B(a: "a", b: 1); C(a: 1, b: 1); Q(x:, s: Sum{v :- C(a: x, b: v)}) :- B(a: x, b: y);', "Q",
     "Type mismatch: cannot match number with string", ENGINES),
    ('B(a: "a", b: 1); C(a: "b", b: 1); Q(x:) :- B(a: x, b: y), ~C(a: x, b: y);', "Q", {("a",)},
     ENGINES),
    # A predicate declared with nil has no rows, nor has what reads it, until a functor replaces it.
    (NIL_LIBRARY, "TwoHops", set(), ENGINES),
    (NIL_LIBRARY, "Link", set(), ENGINES),
    (NIL_LIBRARY + "E(from: 1, to: 2); E(from: 2, to: 3); Q := TwoHops(Link: E);", "Q", {(1, 3)},
     ENGINES),
    # Read as a table (@Ground, a WITH table, a union) it has no columns: what reads it reads none
    # of its rows, whatever its columns hold; a negation or a combine of it, nothing.
    ("Z(k:) :- nil(k:); @Ground(Z); R(k:) :- Z(k:); R(k: 1);", "R", {(1,)}, ENGINES),
    ("Z(k: {a: 1}) :- nil(); @Ground(Z); R(a:) :- Z(k: {a:}); R(a: 2);", "R", {(2,)}, ENGINES),
    ("Z(k: [1]) :- nil(); @Ground(Z); R(a:) :- Z(k: l), a in l; R(a: 2);", "R", {(2,)}, ENGINES),
    ("Z(k: nil); @Ground(Z); R(k:) :- Z(k:); R(k: 1);", "R", {(1,)}, ENGINES),
    ("Z(k: nil); @Ground(Z);", "Z", set(), ENGINES),
    ("Y(k:) :- nil(k:); Y(k:) :- nil(k:); R(k:) :- Y(k:); R(k: 1);", "R", {(1,)}, ENGINES),
    ("Y(k:) :- nil(k:); Y(k:) :- nil(k:);", "Y", set(), ENGINES),
    *[(f"Y(k:) :- nil(k:); {twice}@OrderBy(Y, \"k\"); @Limit(Y, 3);", "Y", set(), ENGINES)
      for twice in ("", "Y(k:) :- nil(k:); ")],
    ("Z(k:) :- nil(k:); Y(k:) :- Z(k:); @Ground(Y); R(k:) :- Y(k:); R(k: 1);", "R", {(1,)},
     ENGINES),
    ("Z(k:) :- nil(k:); @Ground(Z); Y(k? += 1) distinct :- Z(k:); R(k:) :- Y(k:); R(k: 1);", "R",
     {(1,)}, ENGINES),
    ("Z(k:) :- nil(k:); @Ground(Z); T(k: 1); T(k: 2); "
     "R(k:, s:) :- T(k:), ~Z(k:), s = (combine += j :- Z(k: j));", "R", {(1, None), (2, None)},
     ENGINES),
    ("Z(k:) :- nil(k:); T(k: 1); R(k:, v:) :- T(k:), v = Z();", "R",
     "Predicate 'Z' has no value column", ENGINES),
    # A body that only gives the head's variables nil declares the predicate as Z(k: nil) does.
    *[(program, "Q", set(), ENGINES)
      for program in ("Q(k:) :- k == nil;", "Q(k:, j:) :- k = nil, nil == j;", "Q(k: nil);")],
    ("Q(k:) :- k == nil; R(k:) :- Q(k:); R(k: 1);", "R", {(1,)}, ENGINES),
    ("Q(k: 1) :- j == nil;", "Q", {(1,)}, ENGINES),
    # No value is nil: a value equated with it gives no rows, and differs from it unless null,
    # whether the value is a column or one an inlined fact gave.
    *[(f"{facts}Q(k:) :- E(a: k), k {test} nil; Q(k:) :- E(a: k), k > 1;", "Q", rows, ENGINES)
      for facts, test, rows in (("E(a: 1); E(a: 2); ", "==", {(2,)}),
                                ("E(a: 1); E(a: 2); ", "=", {(2,)}),
                                ("E(a: 1); ", "==", set()),
                                ("E(a: 1); E(a: 2); ", "!=", {(1,), (2,)}))],
    ('E(a: "x"); E(a: "y"); Q(k:) :- E(a: k), nil != k;', "Q", {("x",), ("y",)}, ENGINES),
    ("E(a: 1); E(a: 2); Q(k:) :- E(a: k), ~(E(a: k), k == nil);", "Q", {(1,), (2,)}, ENGINES),
    *[(program, "Q", "Predicate 'Q' has no rows: its rule equates a value with nil", ENGINES)
      for program in ("E(a: 1); Q(k:) :- E(a: k), k == nil;",
                      "E(a: 1); E(a: 2); Q(k:) :- E(a: k), nil = k;",
                      "E(a: 1); Q(k:) :- E(a: k), k + 1 == nil;")],
    # `is` compares a value with nil as with any predicate named as a value: the text naming it.
    *[(f"E(x: 1); E(x: null); R(x:) :- E(x:), {test};", "R",
       f"Type mismatch: cannot match number with string in `{test}`", ENGINES)
      for test in ("x is nil", "x is not nil", "nil is x")],
    ('E(x: "a"); E(x: null); R(x:) :- E(x:), x is nil;', "R", set(), ENGINES),
    ('E(x: "a"); E(x: null); R(x:) :- E(x:), x is not nil;', "R", {("a",), (None,)}, ENGINES),
    ("E(x: 1); E(x: null); R(x:) :- E(x:), IsNull(x);", "R", {(None,)}, ENGINES),
    # A text that reads as JSON is a text in what ArgMin and ArgMax pick.
    *[(TEXTS + program, "M", rows, ENGINES)
      for program, rows in (("M(m? ArgMin= t -> x) distinct :- T(x:, t:);", {("[1, 2]",)}),
                            ("M(m:) :- m = ArgMin{t -> x :- T(x:, t:), x > 1};", {("{}",)}),
                            ("M(m? ArgMax= t -> x) distinct :- T(x:, t:), x < 3;", {("{}",)}),
                            ('M(m? ArgMax= t -> x) distinct :- T(x:, t:), t != "y";',
                             {("x",)}))],
    # A recursion whose base is declared with nil has no rows, nor has what reads it.
    *[("B(x:) :- nil(x:); E(a: 1, b: 2); R(x:) distinct :- B(x:); "
       f"R(x: b) distinct :- R(x: a), E(a:, b:); @Recursive(R, {depth}); O(x:) :- R(x:); O(x: 9);",
       predicate, rows, ENGINES)
      for depth in (-1, 5) for predicate, rows in (("O", {(9,)}), ("R", set()))],
    # A column given twice would keep its last value without a word.
    *[(program, predicate, "Column 'a' appears twice in the head of", ENGINES) for program, predicate
      in (("T(a: 1, a: 2);", "T"), ("T(a: 1); O(a:, a:) :- T(a:);", "O"),
          ("T(a: 1); O(a? Max= a, a? Min= a) distinct :- T(a:);", "O"))],
    # Messages name what the user wrote.
    ("Num(a: 1);", "Num", "Reserved predicate name 'Num': it is a built-in library predicate and "
     "cannot be redefined", ["duckdb", "psql"]),
    ("F(a: 1) :- z > 0; P(x:) :- F(a: x);", "P",
     ("Compile error in rule: F(a: 1) :- z > 0\nVariable z is not bound",
      "Unbound variable 'z'"), ENGINES),
    ("E(a: 1, b: 2); E(a: 2, b: 3); R(a:, b:) distinct :- E(a:, b:); "
     "R(a:, b:) distinct :- R(a:, b: m), E(a: m, b:); @Recursive(R, \u221e);", "R",
     {(1, 2), (2, 3), (1, 3)}, ENGINES),
    # A setting refuses a value it cannot take rather than drop it.
    *[(f'@Engine("duckdb", threads: {value}); T(a: 1);', "T",
       f"@Engine: the setting threads must be a whole number of threads, 1 or more, not {value}",
       ENGINES) for value in ('"4; CREATE TABLE x(a int)"', "4.5", "-1")],
    ('@Engine("duckdb", threads: 100000000000000000000); T(a: 1);', "T",
     "@Engine: the setting threads must be at most 9223372036854775807 threads, not "
     "100000000000000000000", ENGINES),
    ('@Engine("duckdb", threads: "2"); T(a: 1);', "T", {(1,)}, ENGINES),
    # The engines' BitAnd is an aggregate: two values take SqlExpr.
    *[(f"A(a: 6); B(b: 3); S(c: {function}(x, y)) :- A(a: x), B(b: y);", "S",
       f"'{function}' is an aggregate on the engines that have it", ENGINES)
      for function in ("BitAnd", "BitOr", "BitXor")],
    # A predicate named after a built-in function its own rule calls.
    ('Name(n: "ann"); Upper(n: Upper(n)) :- Name(n:);', "Name",
     "Predicate 'Upper' is named after the built-in function Upper, which its own rule calls: the "
     "call would read the predicate itself. Give the predicate another name.", ENGINES),
    ("T(p: 1); Avg(a? Avg= p) distinct :- T(p:);", "Avg",
     "Predicate 'Avg' is named after the built-in function Avg", ENGINES),
    ('Name(n: "ann"); Big(n: Upper(n)) :- Name(n:);', "Big", {("ANN",)}, ENGINES),
    # An annotation compile does not know.
    ("P(a: 1); @Recusive(P, -1);", "P",
     ("Only @Limit, @OrderBy", "Unknown annotation '@Recusive' \u2014 did you mean '@Recursive'?"),
     ENGINES),
    ('P(a: 1); @OrdrBy(P, "a");', "P",
     ("Only @Limit, @OrderBy", "Unknown annotation '@OrdrBy' \u2014 did you mean '@OrderBy'?"),
     ENGINES),
]

# Predicates with no rows, read by a caller by their own columns.
NO_ROWS = [
    ("P(a:, b:) :- nil(a:, b:);", "P", ["a", "b"]),
    ("P(a:, b:) :- nil(a:, b:); P(a:, b:) :- nil(a:, b:);", "P", ["a", "b"]),
    ("P(a: nil, b: 1);", "P", ["a", "b"]),
    ("P(a:) :- a == nil;", "P", ["a"]),
    ("P(x) = y :- nil(x, y);", "P", ["col0", "pemora_value"]),
    ("P(k: [1], r: {a: 1, b: \"x\"}) :- nil();", "P", ["k", "r"]),
    ("P() :- nil();", "P", ["atom"]),
    ("B(x:) :- nil(x:); E(a: 1, b: 2); R(x:) distinct :- B(x:); "
     "R(x: b) distinct :- R(x: a), E(a:, b:); @Recursive(R, 5);", "R", ["x"]),
]


@pytest.mark.parametrize("program, predicate, columns", NO_ROWS)
def test_no_rows_in_the_predicates_own_columns(program, predicate, columns, postgres):
    for engine in ENGINES:
        plan = _quorvel.plan(program, predicate, engine=engine)
        last = plan[-1]["sql"].rstrip().rstrip(";")
        read = ", ".join(f"q.{column}" for column in columns)
        plan = plan[:-1] + [{"kind": "sql", "sql": f"SELECT {read} FROM ({last}) AS q;"}]
        assert plan_rows(engine, plan, postgres=postgres) == [], engine


# Programs that compile runs and check refuses, as the language means: an assertion about a
# predicate that no rule defines can never be judged.
CHECK_ONLY = [
    ('P(a: 1); @Assert(Pp, s: "\u2200 a, P a \u2192 a = 1");', "P", {(1,)},
     "@Assert(Pp) is about 'Pp', which the program does not define \u2014 did you mean 'P'?"),
]


def outcome(program, predicate, engine, postgres):
    try:
        plan = _quorvel.plan(program, predicate, engine=engine)
    except ValueError as error:
        return str(error)
    return set(plan_rows(engine, plan, postgres=postgres))


@pytest.mark.parametrize("program, predicate, expected, engines", CASES)
def test_rows_or_the_same_refusal_from_check_and_compile(program, predicate, expected, engines,
                                                         postgres):
    for engine in engines:
        errors, _ = _quorvel.check(program, engine=engine)
        got = outcome(program, predicate, engine, postgres)
        if isinstance(expected, set):
            assert (got, errors) == (expected, []), engine
            continue
        compile_text, check_text = (expected, expected) if isinstance(expected, str) else expected
        assert isinstance(got, str) and compile_text in got, (engine, got)
        assert any(check_text in error for error in errors), (engine, errors)


@pytest.mark.parametrize("program, predicate, rows, error", CHECK_ONLY)
def test_rows_where_check_alone_refuses(program, predicate, rows, error, postgres):
    for engine in ENGINES:
        assert outcome(program, predicate, engine, postgres) == rows, engine
        assert error in _quorvel.check(program, engine=engine)[0], engine
