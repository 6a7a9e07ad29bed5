"""check and compile agree: where compile refuses a program on an engine, check given that engine
reports an error, and where check reports an error that compile's stages know, compile refuses.
The differences the language means are listed, each with why, in scripts/check_agreement.py."""

import re

import pytest

import _quorvel

import check_agreement
import snapshot
import test_corners


@pytest.mark.parametrize("engine", check_agreement.ENGINES)
def test_check_and_compile_agree_on_the_corpus(engine):
    found = [f"{name}: {line}" for name, source in snapshot.corpus(100)
             for line in check_agreement.disagreements(source, engine, snapshot.IMPORT_ROOT)]
    assert found == []


PATH = "E(a: 1, b: 2); E(a: 2, b: 3); P(x:, y:) :- E(a: x, b: y); " \
       "P(x:, y:) :- P(x:, y: z), E(a: z, b: y); "

EMPLOYEE = ('Employee(name: "ann", dept: "it", salary: 100); '
            'Employee(name: "bob", dept: "hr", salary: 80); ')
ROAD = "Road(from: 3, to: 4); Road(from: 4, to: 2); "

# Corners where the two once disagreed: (program, the text check reports and compile refuses with,
# or None where both take the program).
VERDICTS = [
    # An argument after the depth would be dropped without a word.
    (PATH + "@Recursive(P, 5, iterative: true);",
     "@Recursive(P): takes the predicate and its depth only"),
    (PATH + "@Recursive(P, 5, 2);", "@Recursive(P): takes the predicate and its depth only"),
    (PATH + "@Recursive(P, 2.5);",
     "@Recursive(P): the depth is a whole number of steps, 1 or more, or -1 to recurse until "
     "nothing changes"),
    (PATH + "@Recursive(P, 5);", None),
    # Members given different depths take the first's by name, which check tells as a warning.
    ("E(a: 1); A(x:) :- E(a: x); A(x:) :- B(x:); B(x:) :- A(x:); @Recursive(B, -1); "
     "@Recursive(A, 3);", None),
    # A whole number below 1 but -1 is no depth, whether the predicate recurses or not; 0 of a
    # recursion leaves it in place, refused in words of its own.
    *[(PATH + program, "@Recursive(" + subject + "): the depth is a whole number of steps, 1 or "
       "more, or -1 to recurse until nothing changes")
      for program, subject in (("@Recursive(P, -2);", "P"), ("N(a: 1); @Recursive(N, -2);", "N"),
                               ("N(a: 1); @Recursive(N, 0);", "N"), ("@Recursive(X, 0);", "X"),
                               ("@Recursive(P, 0);", "P"))],
    # An iteration that makes no loop: compile refused it, check said nothing.
    ("T(x: 1); @Iteration(L, predicates: [], repetitions: 3);",
     "Iteration must specify list of predicates."),
    ('T(x: 1); @Iteration(L, predicates: [T, T], repetitions: "3");',
     "Iteration repetitions must be a number."),
    ("T(x: 1); @Iteration(L, predicates: [T], repetitions: 3);",
     "Iteration must specify at least two predicates, the steps it compares."),
    # A literal that is no predicate, where an annotation names the one it is about: compile
    # refused it only when a functor or a recursion ran, check only for some annotations.
    ('T(x: 1); @NoInject("T");',
     "This annotation requires predicate symbol as the first positional argument."),
    (PATH + '@NoInject("P"); @Recursive(P, 3);',
     "This annotation requires predicate symbol as the first positional argument."),
    ('T(x: 1); @Iteration("L", predicates: [T, T], repetitions: 2);',
     "This annotation requires predicate symbol as the first positional argument."),
    ('T(x: 1); @Limit("T", 2);', "@Limit needs the predicate it is about as its first argument"),
    (PATH + "@OrderBy(1); @Recursive(P, 3);",
     "@OrderBy needs the predicate it is about as its first argument"),
    ("T(x: 1); @NoInject(T); @Limit(T, 2);", None),
    # The first argument written is the one read, named or not, with or without a recursion.
    ("T(x: 1); @NoInject(x: 1);",
     "This annotation requires predicate symbol as the first positional argument."),
    ("T(x: 1); @Ground(overwrite: true);",
     "@Ground needs the predicate it is about as its first argument"),
    ("T(x: 1); @OrderBy(a: T);", None),
    # A first argument that names no predicate, be it a record, a call, an expression or
    # missing: the annotation is about nothing, which compile passed over (a @Limit then limited
    # nothing) and check refused.
    *[(f"T(x: 1); @{name}({subject}{rest});",
       f"@{name} needs the predicate it is about as its first argument")
      for name, rest in (("Ground", ""), ("Limit", ", 2"), ("OrderBy", ', "x"'),
                         ("Recursive", ", 3"))
      for subject in ("{a: 1}", "{a: T}", "1 + 2", "-T", "F(1)")],
    *[(program, f"@{name} needs the predicate it is about as its first argument")
      for program, name in (("T(x: 1); @Ground();", "Ground"),
                            ("T(x: 1); @Ground(x: {a: 1});", "Ground"),
                            ("T(x: 1); @Recursive(3);", "Recursive"),
                            (PATH + "@Recursive({a: P}, 3);", "Recursive"),
                            (PATH + "@Ground({a: P}); @Recursive(P, 3);", "Ground"))],
    ("T(x: 1); @NoInject({a: T}); @Iteration({a: T}, predicates: [T, T], repetitions: 2);",
     None),
    # The statements of one name make one loop.
    ("T(x: 1); @Iteration(L, predicates: [T, T]); @Iteration(L, repetitions: 2);", None),
    (PATH + "@Recursive(P, 21);", None),
    # A count written past the largest signed 64-bit number is too large, not a number of no
    # count; one written with a sign or leading zeros within it is taken.
    ("T(x: 1); @Limit(T, 9223372036854775808);",
     "@Limit(T): the limit is too large: a count of rows is at most 9223372036854775807"),
    ("T(x: 1); @Limit(T, 99999999999999999999999);",
     "@Limit(T): the limit is too large: a count of rows is at most 9223372036854775807"),
    ("T(x: 1); @Limit(T, -99999999999999999999999);",
     "@Limit(T): the limit must be a whole number of rows, 0 or more"),
    ("T(x: 1); @Limit(T, +009223372036854775807);", None),
    (PATH + "@Recursive(P, 9223372036854775808);",
     "@Recursive(P): the depth is too large: a count of steps is at most 9223372036854775807"),
    ("T(x: 1); @Iteration(L, predicates: [T, T], repetitions: 18446744073709551616);",
     "Iteration repetitions must be at most 9223372036854775807."),
    ('T(x: 1); @Engine("duckdb", threads: 9223372036854775808);',
     "@Engine: the setting threads must be at most 9223372036854775807 threads, not "
     "9223372036854775808"),
    # An iteration is judged in a program with nothing to write as in any other.
    ("@Iteration(L, predicates: P, repetitions: 3);", "Iteration must specify list of predicates."),
    ('G(x) = x; @Iteration(L, predicates: [G, G], repetitions: "3");',
     "Iteration repetitions must be a number."),
    # A function of its arguments is written where it is called only with one rule, no @NoInject.
    *[(program, "'G' is a function of its arguments: it has no table of its own, and is written "
       "where a rule calls it only when it has one rule and no @NoInject. Give it one rule (with "
       "an if-then-else for several cases), or drop its @NoInject.")
      for program in ("G(x) = x + 1; G(1) = 5; Q(v: G(1));",
                      "G(x) = x + 1; @NoInject(G); E(a: 1); Q(v:) :- E(a:), v == G(a);",
                      "G(x) = x + 1; G(x) = x + 2; E(a: 1); "
                      "Q(v:) :- E(a:), v = (combine += G(a) :- E(a:));",
                      "G(x) = x + 1; G(x) = x + 2; H(y) = G(y) + 1; Q(v: H(1));")],
    ("G(x) = x + 1; G(x) = x + 2; H() = 1; H() = 2; Q(v: H());", None),
    # Read only by functions that no rule with a table calls, it is never written.
    ("G(x) = x + 1; G(x) = x + 2; H(y) = G(y) + 1;", None),
    # An input that the body's equations give a value only from the input itself is the
    # caller's: the rule is a function, with no table to write.
    ("G(a) = e :- e == a + 1; Q(v: G(1));", None),
    ("G(a) = e :- e = a + 1, a ~ Num; Q(v: G(1));", None),
    ("G(a, b) = e :- e == a + b, b == 4; Q(v: G(1));", None),
    # A position reads the column "col{}" of its place, which heads of named columns lack.
    ("P(a: 1); P(a: 2); Q(x:) :- P(x);",
     "Predicate 'P' does not have an argument 'col0', but this rule tries to access it."),
    ("P(a: 1); E(a: 1); Q(x:) :- E(a: x), ~P(x);",
     "Predicate 'P' does not have an argument 'col0', but this rule tries to access it."),
    ("G() = 3; G() = 4; Q(v: G(1));",
     "Predicate 'G' does not have an argument 'col0', but this rule tries to access it."),
    # A functor application of a name the program does not define makes nothing.
    ("F := P();", "Functor F names 'P', which the program does not define."),
    ("T(x: 1); G(x:) :- T(x:); F := G(T: B); Q(x:) :- F(x:);",
     "Functor F names 'B', which the program does not define."),
    ("T(x: 1); B(x: 2); G(x:) :- T(x:); F := G(T: B); Q(x:) :- F(x:);", None),
    # A function's arguments are its columns, in a head, a body or an inclusion alike.
    ("G(x) = x + 1; Q(v: G(x: 1));",
     "Predicate 'G' does not have an argument 'x', but this rule tries to access it."),
    ("G(x) = x + 1; Q(v: G(1, 2));",
     "Predicate 'G' does not have an argument 'col1', but this rule tries to access it."),
    ("G(x:) = x + 1; Q(v:) :- v == G(1);",
     "Predicate 'G' does not have an argument 'col0', but this rule tries to access it."),
    ("G(x) = [x]; Q(v:) :- v in G(y: 1);",
     "Predicate 'G' does not have an argument 'y', but this rule tries to access it."),
    ("G(x) = x + 1; Q(v: G(1)); Q(v:) :- v in [G(2)];", None),
    # An input left out is a variable nothing binds where the function is written.
    *[(program, "A variable is not bound: no predicate, `in` or equation with a bound value "
       "gives it a value.")
      for program in ("G(x) = x + 1; Q(v: G());", "G(x, y:) = x + y; Q(v:) :- v == G(1);",
                      "H(x:) = x; E(a: 1); Q(v:) :- E(a:), v in [H()];")],
    ("G(x, y: 2) = x + 1; Q(v: G(1)); H(x:) = x; Q(v: H(x: 1));", None),
    # A function whose value its body only takes apart field by field is no table: nothing gives
    # the value.
    ("F(l, r) = a :- l == a.arg, r == a.value; Q(v: F(1, 2));",
     "Variable a is not bound: no predicate, `in` or equation with a bound value gives it a "
     "value."),
    ("L(l: [1]); Q(x:) :- x in L();",
     "Predicate 'L' has no value column: its rules give the columns l and no value "
     "(`L(...) = value`), so a call of it stands for no value. Read its columns by an atom in "
     "the body instead, as in L(l:)."),
    ('L(l: [1]); @Flag(L()); @OrderBy(L, "l");',
     "Predicate 'L' has no value column: its rules give the columns l and no value "
     "(`L(...) = value`), so a call of it stands for no value. Read its columns by an atom in "
     "the body instead, as in L(l:)."),
    ("E(a: 1, b: 2); Q(x:) :- E(a: x, b: y), y > 1; Q(x? += 1) distinct :- E(a: x);",
     "Either all rules of a predicate must be distinct denoted or none. Predicate 'Q' violates "
     "it."),
    # A built-in function called with a count of arguments it does not take, in a head, a body's
    # value or a body's condition.
    ('Z(v: Substr("a", 1));', "Built-in function Substr expects 3-3 arguments, got 2"),
    ('Z(v: Replace("a", "b", "c", "d"));',
     "Built-in function Replace expects 3-3 arguments, got 4"),
    ('Z(v:) :- v == 1, Like("a", "b", "c");',
     "Built-in function Like expects 2-2 arguments, got 3"),
    ('Z(v: Substr("abc", 1, 2)); Y(v:) :- Z(v:), Like(v, "a%"); X(v: Round(2.5, 1));', None),
    # The same of a function whose form is the engine's own of its name, as far as its count is
    # the same on every engine.
    ("Z(v: Acos(1, 2));", "Built-in function Acos expects 1-1 arguments, got 2"),
    ("Z(v: Atan2(1));", "Built-in function Atan2 expects 2-2 arguments, got 1"),
    ("Z(v: Coalesce());", "Built-in function Coalesce expects 1 or more arguments, got 0"),
    ("Z(v: Acos(1)); Y(v: Atan2(1, 2)); X(v: Coalesce(1, 2, 3));", None),
    # A window function's form is its call alone, with no OVER, which every engine refuses.
    *[(f"t(g: 1, k: 1, x: 1); R(g:, k:, x:, w: {call}) :- t(g:, k:, x:);",
       f"{call.split('(')[0]} is a window function: its SQL needs an OVER clause, which a rule "
       "does not write. Compute the value with an aggregation or a combine over the rows it is "
       "about instead.")
      for call in ("Rank()", "RowNumber()", "DenseRank()", "Lag(x)", "Lag(1, 2, 3)", "Lead(x)",
                   "Ntile(2)", "FirstValue(x)", "NthValue(x, 2)", "CumeDist()", "PercentRank()",
                   "LastValue(x)")],
    # A constant count of kept values that is no whole number, 0 or more.
    *[(f'T(1, "a", 2); Top(x) = ArgMaxK(x, {count}); Q(g, m? Top= a -> v) distinct :- T(g, a, v);',
       f"ArgMaxK keeps a whole number of values, 0 or more: its count is {text}")
      for count, text in (("-1", "-1"), ("1.5", "1.5"), ("null", "null"))],
    ('T(1, "a", 2); Top(x) = ArgMaxK(x, 0); Q(g, m? Top= a -> v) distinct :- T(g, a, v);', None),
    # The same of the forms the translator writes itself, in their own words.
    *[("E(a: 1); Q(v:) :- E(a:), v == " + call + ";", text) for call, text in (
        ("Cast(a)", "Cast requires 2 arguments"), ("TryCast(a, 1, 2)", "TryCast requires 2 arguments"),
        ("CumulativeSum(a)", "CumulativeSum requires 3 arguments, got 1"),
        ("WindowMax(a, 1, 2)", "WindowMax requires 4 arguments, got 3"),
        ("SqlExpr()", "SqlExpr requires at least one positional argument"),
        ("SqlExpr(a)", "SqlExpr must have first argument be a string literal"),
        ('FlagValue("f", 1)', "FlagValue requires exactly 1 argument"),
        ("FlagValue(a)", "FlagValue argument must be a string literal"))],
    ('@DefineFlag("f", 1); E(a: 1); Q(v:) :- E(a:), v == Cast(a, "INT64") + FlagValue("f");',
     None),
    # A loop that a reader of its members needs: each member taking part has a ground table, and
    # one without rules a table of its own.
    ("T(x: 1); U(x:) :- T(x:); V(x:) :- U(x:); W(x:) :- V(x:); @Ground(U); @Ground(V); "
     "@Iteration(L, predicates: [U, W], repetitions: 3);",
     "The iteration's table W is not grounded."),
    ("T(x: 1); U(x:) :- T(x:); V(x:) :- U(x:); @Ground(U); "
     "@Iteration(L, predicates: [U, V], repetitions: 3);",
     "The iteration's table V is not grounded."),
    ("T(x: 1); U(x:) :- T(x:); W(x:) :- U(x:); @Ground(U); @Ground(V, U); "
     "@Iteration(L, predicates: [V, U], repetitions: 3);",
     "The iteration's table V has no rows, but its table is also U's, which it would leave as is."),
    # A member that is read as a table, not written into its reader, sets the loop going too.
    *[("T(x: 1); " + member + " V(x:) :- U(x:); @Ground(V); "
       "@Iteration(L, predicates: [U, V], repetitions: 3);",
       "The iteration's table U is not grounded.")
      for member in ("U(x:) :- T(x:); U(x:) :- T(x:);", "U(x:) :- T(x:); @NoInject(U);",
                     "U(x:) distinct :- T(x:);")],
    # Two members that write one table each wait for the other's.
    *[("T(x: 1); U(x:) :- T(x:); W(x:) :- T(x:); V(x:) :- U(x:); " + grounds +
       " @Iteration(L, predicates: [W, U], repetitions: 3);",
       "Iteration L cannot run as a loop: its tables wait for tables that wait for a loop.")
      for grounds in ("@Ground(U); @Ground(W, U);", "@Ground(U, S); @Ground(W, S);")],
    # Read by no other predicate, or only by the one member with a table: no loop is written.
    ("T(x: 1); U(x:) :- T(x:); V(x:) :- U(x:); @Ground(V); "
     "@Iteration(L, predicates: [U, V], repetitions: 3);", None),
    ("T(x: 1); U(x:) :- T(x:); V(x:) :- T(x:); @Ground(U); "
     "@Iteration(L, predicates: [U, V], repetitions: 3);", None),
    # A predicate given to a functor's argument is read by the columns of the one it replaces.
    *[("E(a: 1, b: 2); " + program + " F := P(E: X); Q(x:) :- F(x:, y:);",
       "Predicate 'X' does not have an argument 'a', but this rule tries to access it.")
      for program in ("X(x: 1); P(x:, y:) :- E(a: x, b: y);",
                      "X(x: 1); H(x:, y:) :- E(a: x, b: y); P(x:, y:) :- H(x:, y:);")],
    ("E(a: 1, b: 2); X(a: 1, b: 1, c: 3); P(x:, y:) :- E(a: x, b: y); F := P(E: X);", None),
    # Read as a table, such a predicate lacks the column where the engine would find out.
    *[("E(a: 1, b: 2); " + program + " P(x:, y:) :- E(a: x, b: y); F := P(E: N);", text)
      for program, text in (("N(a: 1, s: 2); N(a: 2, s: 3);", "Unknown column 'b' for predicate 'N'"),
                            ("N(a: 1, b: 2, s: 2); N(a: 2, b: 1, s: 3);", None))],
    # A value given to a functor's argument has no columns to read.
    ("A(x: 1); G(x:) :- A(x:); F := G(A: 3); Z(x:) :- F(x:);",
     "Functor F gives 'A' a value, but G reads the column 'x' of A, which a value has not. "
     "Give A a predicate, or read it as a value, as in A()."),
    ("A(x: 1); H(x:) :- A(x:); G(x:) :- H(x:); F := G(A: \"s\");",
     "Functor F gives 'A' a value, but H, which G reads, reads the column 'x' of A, which "
     "a value has not. Give A a predicate, or read it as a value, as in A()."),
    ("A() = 1; G(x:) :- x == A(); F := G(A: 3); Z(x:) :- F(x:);", None),
    # A functor's copies join the made predicate's own rules, whose columns they must give.
    ("T(x: 1); G(x:) :- T(x:); N(z: 5); N := G(T: T);",
     "Predicate 'N' is defined with different columns: (z) and (x). Give every rule of the "
     "predicate the same columns."),
    ("T(x: 1); G(x:) :- T(x:); N(x: 5); N := G(T: T);", None),
    # Refusals of a recursive predicate name it, not the predicates its unfolding writes.
    *[(program, "Either all rules of a predicate must be distinct denoted or none. Predicate 'Q' "
       "violates it.")
      for program in ("E(a: 1); Q(x:) :- E(a: x); Q(x? += 1) distinct :- Q(x:); "
                      f"@Recursive(Q, {depth});" for depth in (-1, 3))],
    *[(PATH + f"@NoWith(P()); @Recursive(P, {depth});",
       "Predicate 'P' has no value column: its rules give the columns x, y and no value "
       "(`P(...) = value`), so a call of it stands for no value. Read its columns by an atom in "
       "the body instead, as in P(x:, y:).") for depth in (-1, 3)],
    # Declared with nil: no rows, and the head's variables are those nil's call names.
    ("Q(k:) :- nil(k:); Z(k: {a: 1}) :- nil(); W(k: x + 1) :- nil(x:);", None),
    ("Q(k:) :- k == nil; Z(k:, j:) :- k = nil, nil == j; R(k:) :- Q(k:);", None),
    ("E(a: 1, b: 2); W(k:) :- nil(k:); Q(k:) :- W(k:); Q(k:) :- Q(k: j), E(a: j, b: k); "
     "@Recursive(Q, 3);", None),
    # A head that gives a column nil declares no rows like a body of nil; beside a rule of rows
    # it takes nothing away.
    ("E(a: 1); Q(k:) :- nil(k:); Q(k: nil); W(k:) :- E(a: k); W(k: nil);", None),
    # A column that no rule of a predicate names, inlined, read as a table or negated inside a
    # recursion, whose steps are written apart: compile would drop it, or leave it to the engine.
    *[(EMPLOYEE + body, "Unknown column 'bonus' for predicate 'Employee'")
      for body in ("Q(name:) :- Employee(name:, salary:, bonus:);",
                   "Q(name:) :- Employee(name:, bonus: 1);",
                   "Q(name:) :- Employee(name:), ~Employee(name:, bonus: 1);")],
    (ROAD + "@Recursive(R, 3); R(from:, to:) distinct :- Road(from:, to:); "
     "R(from:, to:) distinct :- R(from:, to: s), Road(from: s, to:), ~S(o: s); "
     "S(x:) distinct :- R(from: x), ~Road(to: x);", "Unknown column 'o' for predicate 'S'"),
    (ROAD + "R(from:, to:) distinct :- Road(from:, to:), ~S(o: from); "
     "S(x:) distinct :- Road(from: x);", "Unknown column 'o' for predicate 'S'"),
    # An annotation that limits, orders, stores or unfolds a predicate the program does not
    # define: a misspelt name would leave the predicate as it is, every row given.
    *[("E(x: 1); Q(x:) :- E(x:); Q(x: 2); " + statement,
       f"{statement.split('(')[0]}(Qq) is about 'Qq', which the program does not define")
      for statement in ("@Limit(Qq, 1);", '@OrderBy(Qq, "x");', "@Ground(Qq);",
                        "@Recursive(Qq, 3);", "@Ground(Qq, Q);")],
    # The tables of a loop are its own to write, rules or none.
    ("R(1); A(x) :- R(x); B(x) :- A(x); C(x) :- B(x); @Ground(A); @Ground(B); @Ground(D); "
     "@Iteration(L, predicates: [A, B], repetitions: 7, accumulate: D);", None),
    *[("E(x: 1); Q(x:) :- E(x:); F := Q(E: E); " + statement, None)
      for statement in ("@Limit(F, 1);", "@Limit(Today, 1);", '@OrderBy(Q, "x");')],
    # A database table's columns are the engine's to judge; those the heads give are read freely.
    ("Q(name:) :- Staff(name:, bonus:);", None),
    (EMPLOYEE + "Q(name:, b:) :- Employee(name:, salary:, dept:), b == salary + 1;", None),
]

# Programs both refuse, each in its own words (as for any rule of their kind).
REFUSALS = [
    # A column the one rule of a predicate written into its reader lacks: compile says so as it
    # writes it there.
    ('Employee(name: "ann", salary: 100); Q(name:) :- Employee(name:, bonus:);',
     "Unknown column 'bonus' for predicate 'Employee'",
     "Compile error in rule: Q(name:) :- Employee(name:, bonus:)\nPredicate 'Employee' does not "
     "have an argument 'bonus', but this rule tries to access it."),
    ("Q(k:) :- nil();", "Unbound variable 'k' in head of rule: Q(k:) :- nil()",
     "Variable k is not bound"),
    ("Q(k:) :- nil(j:);", "Unbound variable 'k' in head of rule: Q(k:) :- nil(j:)",
     "Variable k is not bound"),
    ("P(1); P(2); Q(x:) :- P(x, y);", "Arity mismatch for 'P': expected 1 arguments, got 2",
     "Predicate 'P' does not have an argument 'col1', but this rule tries to access it."),
    # A predicate each of whose rules reads nil, not declared empty with it.
    ("E(a: 1); Q(k:) :- E(a: k), nil(k:);", "Predicate Q was proven to be empty",
     "Single rule is nil for predicate 'Q'."),
    ("E(a: 1); Q(k:) :- E(a: k), nil(k:); Q(k:) :- nil(k:), E(a: k);",
     "Predicate Q was proven to be empty", "All disjuncts are nil for predicate 'Q'."),
    ("E(a: 1); Q(k:) :- E(a: k), nil(k:); F := Q();", "Predicate Q was proven to be empty",
     "was proven to be empty"),
    # A head that gives a column nil has no rows either.
    ("E(a: 1); Q(k:) :- E(a: k), nil(k:); Q(k: nil);", "Predicate Q was proven to be empty",
     "All disjuncts are nil for predicate 'Q'."),
    ("E(a: 1); Q(k:) :- E(a: k), k == nil; Q(k: nil) :- E(a: 1);",
     "Predicate Q was proven to be empty", "All disjuncts are nil for predicate 'Q'."),
    # A function that calls itself is unfolded from nil: without a rule reading no member of its
    # cycle, it has no rows.
    ("G(x) = if x > 0 then G(x - 1) else 0; Q(v: G(3));", "Predicate G was proven to be empty",
     "Predicate G was proven to be empty"),
    ("G(x) = H(x); H(x) = G(x); Q(v: G(3));", "Predicate G was proven to be empty",
     "was proven to be empty"),
    # A rule that reads nil, or gives a column nil, starts no recursion.
    ("E(a: 1, b: 2); Q(k:) :- nil(k:); Q(k:) :- Q(k: j), E(a: j, b: k); @Recursive(Q, 3);",
     "Recursive predicate 'Q' has no base case", "Predicate Q was proven to be empty"),
    ("E(a: 1, b: 2); Q(k:) :- E(a: k), nil(k:); Q(k:) :- Q(k: j), E(a: j, b: k); "
     "@Recursive(Q, -1);", "Recursive predicate 'Q' has no base case",
     "Predicate Q was proven to be empty"),
    ("E(a: 1, b: 2); Q(k: nil); Q(k:) :- Q(k: j), E(a: j, b: k); @Recursive(Q, 3);",
     "Recursive predicate 'Q' has no base case", "All disjuncts are nil for predicate 'Q'."),
    # A refusal met while writing a predicate that unfolding wrote names the user's predicate.
    ("Link(from:, to:) :- nil(from:, to:); Q(from:) :- Link(from:); Q(x:) :- Q(x:);",
     "Predicate 'Q' defined with different columns: (from) and (x)",
     "Predicate 'Q' is defined with different columns: (from) and (x)."),
    # A variable that only an aggregate's arrow or a fact's aggregate names is named as written.
    ("E(a: 1); Q(x: ArgMax{1 -> z}) :- E(a: x);", "Unbound variable 'z'",
     "Variable z is not bound"),
    ("P(v: Sum{x});", "Unbound variable 'x'", "Variable x is not bound"),
    # An iteration named as a recursive predicate joins the loop its unfolding writes.
    (PATH + "@Recursive(P, 21); @Iteration(P, predicates: [P, E], repetitions: 3);",
     "Could not resolve Make order for: ", "Could not resolve Make order for: "),
    # An annotation of a predicate the program does not define is still judged for its arguments.
    ('T(x: 1); @OrderBy(X, "a b");',
     "@OrderBy(X): 'a b' is not a column to order by", "'a b' is not a column to order by"),
    ("T(x: 1); @Limit(X, -1);", "@Limit(X): the limit must be a whole number of rows",
     "@Limit(X): the limit must be a whole number of rows"),
    ("T(x: 1); @Recursive(X, 1, 2);", "@Recursive(X): takes the predicate and its depth only",
     "@Recursive(X): takes the predicate and its depth only"),
    ("T(x: 1); @Recursive(x, 1, 2);", "@Recursive(x): takes the predicate and its depth only",
     "@Recursive(x): takes the predicate and its depth only"),
    # An item that is neither a name nor a string is refused by both, each in its own words.
    *[(program, f"@OrderBy({subject}): each argument is a column name, as a string",
       f"argument {position} is not a column name") for program, subject, position in (
        ("T(x: 1); @OrderBy(T, 1);", "T", 1), ('T(x: 1); @OrderBy(T, "x", x + 1);', "T", 2),
        (PATH + '@OrderBy(P_r0, "zz", 1); @Recursive(P, 3);', "P_r0", 2))],
]


@pytest.mark.parametrize("engine", check_agreement.ENGINES)
@pytest.mark.parametrize("program, text", VERDICTS)
def test_check_and_compile_give_one_verdict(program, text, engine):
    errors, _warnings = _quorvel.check(program, engine=engine)
    shared = [error for error in errors if not check_agreement.matches(check_agreement.CHECK_ONLY,
                                                                        error)]
    if text is None:
        assert shared == []
        _quorvel.compile_all(program, engine=engine)
    else:
        assert text in errors
        with pytest.raises(ValueError, match=re.escape(text)):
            _quorvel.compile_all(program, engine=engine)


# Verdicts that hold on one engine: where the translator writes Format itself, its format string
# and its count of values are judged alike by check and compile.
ENGINE_VERDICTS = [
    ("Q(v: Format());", "psql", "Format on this engine requires a literal format string"),
    ('Q(v: Format("%d %d", 1));', "psql",
     "Format expects 2 argument(s) for its placeholders, got 1"),
    ('Q(v: Format("%q", 1));', "psql", "Format on this engine supports %s, %d and %f "
     "placeholders (with a width, 0 or - padding and a precision), not %q"),
    ('Q(v: Format("%d", 1)); R(v: Format("%s-%s", "a", "b"));', "psql", None),
    # Where the engine's printf writes it, a count that does not fill the placeholders fails
    # there (DuckDB) or reads values that are not given (SQLite).
    *[(program, engine, text) for engine in ("duckdb", "sqlite") for program, text in (
        ('Q(v: Format("%d %d", 1));', "Format expects 2 argument(s) for its placeholders, got 1"),
        ('Q(v: Format("%d", 1, 2));', "Format expects 1 argument(s) for its placeholders, got 2"),
        ("Q(v: Format());", "Format expects a format string, then a value for each of its "
         "placeholders, got no argument"),
        ('Q(v: Format("%5.2f|%-4s|%x|%%", 3.1, "a", 255));', None))],
    # The library's Arrow takes a value apart; only `->` makes one: a call of Arrow needs the
    # value from its other side.
    *[(program, engine, text) for engine in ("duckdb", "sqlite") for program, text in (
        ("Q(v: Arrow(1, 2));", "A variable is not bound: no predicate, `in` or equation with a "
         "bound value gives it a value."),
        ("E(a: 1); Q(v? ArgMax= Arrow(a, 2)) distinct :- E(a:);", "A variable is not bound: no "
         "predicate, `in` or equation with a bound value gives it a value."),
        ("Q(v:) :- Arrow(1, 2) == v;", "Variable v is not bound: no predicate, `in` or equation "
         "with a bound value gives it a value."),
        ("E(r: {arg: 1, value: 2}); Q(l:, v:) :- E(r:), Arrow(l, v) == r; "
         "R(l:) :- E(r:), r == Arrow(l, 2); S(l:, v:) :- Arrow(l, v) == {arg: 1, value: 2};",
         None))],
]


@pytest.mark.parametrize("program, engine, text", ENGINE_VERDICTS)
def test_check_and_compile_give_one_verdict_on_an_engine(program, engine, text):
    test_check_and_compile_give_one_verdict(program, text, engine)


@pytest.mark.parametrize("engine", check_agreement.ENGINES)
@pytest.mark.parametrize("program, check_text, compile_text", REFUSALS)
def test_check_and_compile_both_refuse(program, check_text, compile_text, engine):
    errors, _warnings = _quorvel.check(program, engine=engine)
    assert any(error.startswith(check_text) for error in errors)
    with pytest.raises(ValueError, match=re.escape(compile_text)):
        _quorvel.compile_all(program, engine=engine)


@pytest.mark.parametrize("engine", check_agreement.ENGINES)
def test_check_and_compile_agree_on_the_corners(engine):
    programs = [case[0] for case in test_corners.CASES] + [
        "T(x: y);", "F(x) = y;", "F(x) = x + 1;", "T(x: 1, y: z + 1);"]
    found = [f"{program}: {line}" for program in programs
             for line in check_agreement.disagreements(program, engine)]
    assert found == []

