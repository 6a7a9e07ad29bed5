"""The smallest programs that once gave wrong rows or invalid SQL on an engine, compiled and run on
DuckDB, SQLite, PostgreSQL and Spark (for databricks) against rows written down by hand; the other
engines' SQL is parsed by sqlglot, and where the fault was theirs alone, checked for what went
wrong.
"""

import json
import re

import duckdb
import pytest
import sqlglot
from sqlglot import exp

import _quorvel
from engines import plan_rows
from test_compile import (SQLGLOT_DIALECTS, normal, run_duckdb, run_psql, run_spark, run_sqlite,
                          statements_of)


class Record(dict):
    """A record value as each engine returns it: DuckDB and Spark a dict, SQLite JSON text and
    PostgreSQL the text of a composite value, both with their fields in name order."""

    def on(self, engine):
        if engine in ("duckdb", "databricks"):
            return dict(self)
        if engine == "sqlite":
            return json.dumps(dict(self), separators=(",", ":"), sort_keys=True)
        return "(" + ",".join(str(self[name]) for name in sorted(self)) + ")"


MULTI_LINE = 'a\nb'
ESCAPED = "it's \\\n  \"x\" y"  # quotes, a backslash, a line break, blanks after it

COMBINED = "E(1, 0); E(2, 3); E(2, 4); N(1); N(2); U(k) :- N(k); U(k) :- E(k, 4); "
MIXED = "B(1, 2); B(2, 5); B(2, 7); "
BLANK = "T(a: 1, v: null); T(a: 2, v: null); "

# D's column is bound only by a record pattern; D is a table of its own, read back into record
# literals that meet stored records.
PATTERN = "R(v: {p: 1}); R(v: {p: 2}); D(x) :- R(v:), v == {p: x}; @NoInject(D);"
READ_BACK = "E(y) :- D(x), y == {a: x}; F(w: {a: 1}); G(y) :- E(y), F(w: y);"

WHOLE = 'W(p: 1, q: "a"); W(p: 2, q: "b"); '
THREE = "F(a: 1, b: 'x'); F(a: 1, b: 'x'); F(a: 1, b: 'y'); F(a: 2, b: 'z'); "
LETTERS = 'S(s: "Abc"); S(s: "xyz"); S(s: "a_c"); '

# (program, predicate, expected rows in any order)
CASES = [
    # A line break inside a text of a predicate of several rules belongs to the text: the union
    # of the rules must not indent after it.
    ('P("""a\nb"""); P("c"); Q(1) :- P("""a\nb""");', "P", [(MULTI_LINE,), ("c",)]),
    ('P("""a\nb"""); P("c"); Q(1) :- P("""a\nb""");', "Q", [(1,)]),
    ('P("""it\'s \\\n  "x" y"""); P("c"); Q(x) :- P(x), x != "c";', "Q", [(ESCAPED,)]),
    # A text holding a placeholder of the unnest phrase reaches SQL as written.
    ('P(x) :- x in ["{1}", "{0}", "a"];', "P", [("{0}",), ("{1}",), ("a",)]),
    # Every `_` is a variable of its own: two never join, in one rule, across a combine or a
    # negation, nor do they ask one type of two columns.
    ("B(1, 2); B(2, 5); C(5, 1); C(9, 2); C(7, 3); Q(k) :- B(k, _), C(_, k);", "Q",
     [(1,), (2,)]),
    ("B(1, 2); B(2, 5); Q(k, m: Sum{w :- B(w, _)}) :- B(k, _);", "Q", [(1, 3), (2, 3)]),
    ("B(1, 2); B(2, 5); C(5, 1); C(9, 2); C(7, 3); Q(k) :- C(_, k), ~B(k, _);", "Q", [(3,)]),
    ('T(1, "a"); U("b", 1); Q(x) :- T(x, _), U(_, x);', "Q", [(1,)]),
    # A rest field leaves out the columns it names, inlined or read from a table.
    ("P(a: 1, b: 2, c: 3); Q(r) :- P(a:, ..r);", "Q", [(Record(b=2, c=3),)]),
    ("P(a: 1, b: 2, c: 3); P(a: 4, b: 5, c: 6); Q(r) :- P(a:, ..r);", "Q",
     [(Record(b=2, c=3),), (Record(b=5, c=6),)]),
    ("T(a: 1, b: 2, c: 3); T(a: 4, b: 5, c: 6); P(r) :- T(b:, ..r); Q(s) :- P(s);", "Q",
     [(Record(a=1, c=3),), (Record(a=4, c=6),)]),
    ("T(a: 1, b: 2, c: 3); T(a: 4, b: 5, c: 6); Q(x, r) :- T(a: x, ..r), x > 1;", "Q",
     [(4, Record(b=5, c=6))]),
    # A predicate whose head passes on a whole record has the columns of the row it reads, and
    # its rows are rows of those columns whether or not the row it reads is inlined.
    ("T(a: 1, b: 2, c: 3); P(..r) :- T(..r); Q(s) :- P(a:, ..s);", "Q", [(Record(b=2, c=3),)]),
    ("T(a: 1, b: 2, c: 3); T(a: 4, b: 5, c: 6); P(..r) :- T(..r); Q(s) :- P(a:, ..s);", "Q",
     [(Record(b=2, c=3),), (Record(b=5, c=6),)]),
    ("T(a: 1, b: 2, c: 3); P(x: 7, ..r) :- T(b:, ..r); Q(s) :- P(a:, ..s);", "Q",
     [(Record(x=7, c=3),)]),
    ("T(a: 1, b: 2, c: 3); @NoInject(P); P(..r) :- T(..r); Q(x, y) :- P(a: x, c: y);", "Q",
     [(1, 3)]),
    # A whole row taken by a rest and read as a value is the record of its columns, whether the
    # row is inlined, a table of several rules, or under @NoInject.
    (WHOLE + "R(b) :- W(..b); S(x) :- R(b), x == b.p;", "S", [(1,), (2,)]),
    (WHOLE + "R(b:) :- W(..b); S(x) :- R(b:), x == b.q;", "S", [("a",), ("b",)]),
    (WHOLE + "R(b) :- W(..b); S(b) :- R(b);", "S", [(Record(p=1, q="a"),), (Record(p=2, q="b"),)]),
    (WHOLE + "@NoInject(R); R(b) :- W(..b); S(x) :- R(b), x == b.q;", "S", [("a",), ("b",)]),
    ('W(p: 1, q: "a"); @NoInject(W); R(b) :- W(..b); S(x) :- R(b), x == b.p;', "S", [(1,)]),
    (WHOLE + "S(..r) :- W(..r), r.p > 1;", "S", [(2, "b")]),
    (WHOLE + "S(r, s) :- W(..r), W(..s), r.p < s.p;", "S",
     [(Record(p=1, q="a"), Record(p=2, q="b"))]),
    (WHOLE + "@NoInject(R); R(..r) :- W(..r); S(b) :- R(..b), b.p == 2;", "S",
     [(Record(p=2, q="b"),)]),
    # A predicate of the program named like a built-in function is the program's own: the
    # built-in's column types hold only for calls of the function as a value.
    ('Range("a"); Q(y) :- Range(y);', "Q", [("a",)]),
    ('Range("a"); Q(y, z) :- y in Range(2), Range(z);', "Q", [(0, "a"), (1, "a")]),
    ('Count(a: "x"); Q(y:) :- Count(a: y);', "Q", [("x",)]),
    ('Size(x: "a"); Q(y) :- y == Size([1, 2]), Size(x:);', "Q", [(2,)]),
    ('Upper(1); Upper(2); Q(y) :- Upper(y), y > 1;', "Q", [(2,)]),
    # Rules of one predicate whose heads name its columns in other orders: a union takes
    # columns by position.
    ("P(a: 1, b: 2); P(b: 3, a: 4); Q(x) :- P(a: x);", "Q", [(1,), (4,)]),
    ("T(1); P(a: x, b: 1) :- T(x); P(b: x, a: 2) :- T(x);", "P", [(1, 1), (2, 1)]),
    # A combine in the select list over a predicate of several rules, one of which filters, and
    # combines read inside combines: shapes Spark once stopped on.
    (COMBINED + "C(k, m: Count{v :- E(k, v)}) :- U(k);", "C", [(1, 1), (2, 2), (2, 2)]),
    (COMBINED + "C(k, m: Sum{v :- E(k, v)}) :- U(k);", "C", [(1, 0), (2, 7), (2, 7)]),
    (COMBINED + "C(k, m: Max{v :- E(k, v)}) :- U(k);", "C", [(1, 0), (2, 4), (2, 4)]),
    (COMBINED + "C(k, m: Count{v :- E(k, v)}) :- U(k), k > 1;", "C", [(2, 2), (2, 2)]),
    (COMBINED + "C(k) :- U(k), Count{v :- E(k, v)} > 1;", "C", [(2,), (2,)]),
    (COMBINED + "V(k) :- N(k); V(k) :- E(k, _); C(k, m: Count{v :- E(k, v)}) :- V(k);", "C",
     [(1, 1), (1, 1), (2, 2), (2, 2), (2, 2)]),
    (COMBINED + "C(k, m: Count{v :- E(k, v)}) :- U(k); D(k, n: Sum{m :- C(k, m:)}) :- U(k);",
     "D", [(1, 1), (2, 4), (2, 4)]),
    (COMBINED + "C(k, m: Count{v :- E(k, v)}) :- N(k); D(k, s? Sum= m) distinct :- C(k, m:);",
     "D", [(1, 1), (2, 2)]),
    (COMBINED + "C(k, m: Max{v :- E(k, v)}) :- U(k); R(a: k, b: m) :- C(k, m:);"
     "R(b: k, a: m) :- C(k, m:);", "R", [(1, 0), (2, 4), (2, 4), (0, 1), (4, 2), (4, 2)]),
    # An aggregate that reads the enclosing query's columns, beside its own or alone, written
    # so or once a chain of rules is inlined into the combine: Spark aggregates none such.
    (MIXED + "F(k, v) :- B(k, v); C(k, v - k) :- F(k, v); Q(k, m: Sum{v :- C(k, v)}) :- B(k, y);",
     "Q", [(1, 1), (2, 8), (2, 8)]),
    (MIXED + "F(k, v) :- B(k, v); C(k, v - k) :- F(k, v);"
     "Q(k, m: Count{v :- C(k, v)}) :- B(k, y);", "Q", [(1, 1), (2, 2), (2, 2)]),
    (MIXED + "Q(k, m: Sum{v - k :- B(j, v), j >= k}) :- B(k, y);", "Q",
     [(1, 11), (2, 8), (2, 8)]),
    (MIXED + "Q(k, m: Max{v * k :- B(j, v)}, n: Min{v - k :- B(j, v), j == k}) :- B(k, y);", "Q",
     [(1, 7, 1), (2, 14, 3), (2, 14, 3)]),
    (MIXED + "Q(k, m: Count{k :- B(j, v), j > k}) :- B(k, y);", "Q", [(1, 1), (2, 0), (2, 0)]),
    (MIXED + "Q(k, m: ArgMax{j + k -> v :- B(j, v)}) :- B(k, y);", "Q", [(1, 3), (2, 4), (2, 4)]),
    (MIXED + "Q(k, m: Count{{a: v, b: k} :- B(j, v)}) :- B(k, y);", "Q", [(1, 3), (2, 3), (2, 3)]),
    # A combine inside a combine's argument, reading the combine right around it, the rule around
    # them both, or (three deep) every query out.
    (MIXED + "Q(k, m: Sum{Sum{v * w :- B(w, z)} :- B(j, v)}) :- B(k, y);", "Q",
     [(1, 70), (2, 70), (2, 70)]),
    (MIXED + "Q(m: Sum{Sum{v * w :- B(w, z)} :- B(j, v)});", "Q", [(70,)]),
    (MIXED + "Q(k, m: Sum{Sum{v * k * w :- B(w, z)} :- B(j, v)}) :- B(k, y);", "Q",
     [(1, 70), (2, 140), (2, 140)]),
    (MIXED + "Q(k, m: Sum{Sum{k * w :- B(w, z)} :- B(j, v)}) :- B(k, y);", "Q",
     [(1, 15), (2, 30), (2, 30)]),
    (MIXED + "Q(k) :- B(k, y), Sum{Max{k * w :- B(w, z)} :- B(j, v)} > 10;", "Q", [(2,), (2,)]),
    (MIXED + "Q(k, m: Sum{Sum{Sum{u * k :- B(u, r)} :- B(w, z)} :- B(j, v)}) :- B(k, y);", "Q",
     [(1, 45), (2, 90), (2, 90)]),
    # A column that holds only nulls is a text to PostgreSQL: compared or computed with a number
    # it is a number.
    (BLANK + "Q(a) :- T(a:, v:), v > 0;", "Q", []),
    (BLANK + "Q(a) :- T(a:, v:), v != a;", "Q", []),
    (BLANK + "Q(a, w) :- T(a:, v:), w == Abs(v);", "Q", [(1, None), (2, None)]),
    (BLANK + "Q(a, w) :- T(a:, v:), w == If(a > 1, v, 0);", "Q", [(1, 0), (2, None)]),
    (BLANK + "Q(a, w) :- T(a:, v:), w == (if a > 1 then 0 else v);", "Q", [(1, None), (2, 0)]),
    (BLANK + "Q(a, s: Count{b :- T(a: b, v: w), w > 0}) :- T(a:);", "Q", [(1, 0), (2, 0)]),
    (BLANK + "Q(a) :- T(a:), ~(T(a:, v:), v > 0);", "Q", [(1,), (2,)]),
    (BLANK + "Q(a) :- T(a:, v:), a in [v, 2];", "Q", [(2,)]),
    (BLANK + "@NoInject(U); U(a:, w: v) :- T(a:, v:); Q(a) :- U(a:, w:), w <= 0.5;", "Q", []),
    # A predicate of one fact is inlined: its null stands in the reader, of no type either.
    ("T(a: 3, v: null); Q(a, w, x) :- T(a:, v:), w == -v, x == v - v;", "Q", [(3, None, None)]),
    # A function equated with a variable in a body: a call of "=" on every engine.
    ("B(1); B(2); F(x) = x + 1 :- B(x); Q(y) :- B(x), F(x) = y;", "Q", [(2,), (3,)]),
    ("B(1); B(2); F(x) = 2 * x; Q(x, y) :- B(x), F(x) = y;", "Q", [(1, 2), (2, 4)]),
    # The same functor application twice adds the copies it uses once.
    ("B(1); G(x) :- P(x); P(x) :- A(x); F := G(A: B); H := G(A: B);", "F", [(1,)]),
    ("B(1); G(x) :- P(x); P(x) :- A(x); F := G(A: B); H := G(A: B);", "H", [(1,)]),
    # A count is a number, whatever it counts.
    ('B("a"); B("b"); P(c) :- c == Count{x :- B(x)}; Q(d) :- P(c), d == c + 1;', "P", [(2,)]),
    ('B("a"); B("b"); P(c) :- c == Count{x :- B(x)}; Q(d) :- P(c), d == c + 1;', "Q", [(3,)]),
    # A distinct rule grouping by a combine.
    ("A(1); A(2); A(3); B(1, 5); B(1, 7); B(2, 7); B(3, 9);"
     "P(m) distinct :- A(k), m == Max{v :- B(k, v)};", "P", [(7,), (9,)]),
    ("A(1); A(2); B(1, 5); B(1, 7); B(2, 7);"
     "P(k, m) distinct :- A(k), m == Max{v :- B(k, v)};", "P", [(1, 7), (2, 7)]),
    # Two unnestings in one rule.
    ("Q(x, y) :- x in [1, 2], y in [3];", "Q", [(1, 3), (2, 3)]),
    # Copies of one inlined rule keep their record patterns' variables apart, whatever the
    # reader's own variables are called.
    ("R(r: {c: 1, d: 5}); R(r: {c: 2, d: 6}); D0(y) :- R(r: {c: y, d: z});"
     "P(a, b) :- D0(a), D0(b);", "P", [(1, 1), (1, 2), (2, 1), (2, 2)]),
    ("R(r: {c: 1, d: 5}); R(r: {c: 2, d: 6}); D0(y) :- R(r: {c: y, d: z});"
     "P(z, y) :- D0(z), D0(y), z < y;", "P", [(1, 2)]),
    ("R(r: {c: 1, d: {e: 5}}); R(r: {c: 2, d: {e: 6}}); D0(y, z) :- R(r: {c: y, d: {e: z}});"
     "D1(a, b) :- D0(a, p), D0(b, q), p < q; P(y, z) :- D1(y, z), D1(y, z);", "P", [(1, 2)]),
    ("R(r: {c: 1, d: 5}); R(r: {c: 2, d: 6}); V(1, 10); V(1, 20); V(2, 7);"
     "D0(y, s) :- R(r: {c: y, d: z}), s == Sum{v :- V(y, v)}; P(a, b, s, t) :- D0(a, s), D0(b, t);",
     "P", [(1, 1, 30, 30), (1, 2, 30, 7), (2, 1, 7, 30), (2, 2, 7, 7)]),
    # The sign of an exponent belongs to its number, in every place a number stands.
    ("N(2); P(x - 1.5e-3, x * 1e-3, x + 2E+2, -x * 1e-1, -1e-3 - x, Abs(x * -1e-3)) :- N(x);",
     "P", [(1.9985, 0.002, 202, -0.2, -2.001, 0.002)]),
    ("N(2); P(y, r) :- N(x), y in [x - 1e-3, 1e-3], y > 1e-3 * 2, r == {a: x * 1e-3};", "P",
     [(1.999, Record(a=0.002))]),
    # A functor argument that is not a whole number keeps its value.
    ("T(1); G(x, C()) :- T(x); K := G(C: 2.5);", "K", [(1, 2.5)]),
    ("T(1); G(x, y) :- T(x), y == C() + D(); K := G(C: 1e-1, D: -3);", "K", [(1, -2.9)]),
    # A grouped column written as a constant, though no literal, is no GROUP BY position: past
    # the columns, at an aggregated one, or any constant PostgreSQL refuses there.
    ("R(r: {a: 1, b: 2}); R(r: {a: 1, b: 3}); P(r.b) distinct :- r == {a: 1, b: 2}, R(r:);", "P",
     [(2,)]),
    ("R(r: {a: 1, b: 2}); R(r: {a: 1, b: 3}); P(r.b) distinct :- R(r:), r == {a: 1, b: 2};", "P",
     [(2,)]),
    ("T(1); T(2); P(y, s? += x) distinct :- T(x), y == {a: 7}.a;", "P", [(7, 3)]),
    ("T(1); T(2); P(y, s? += x) distinct :- T(x), y == {a: 2}.a;", "P", [(2, 3)]),
    ('T(1); T(2); P(x, true, null, {a: "s"}.a, {a: false}.a, {a: -2.5}.a) distinct :- T(x);', "P",
     [(1, True, None, "s", False, -2.5), (2, True, None, "s", False, -2.5)]),
    # A variable written only inside a record or list literal has the type of the field or
    # element it stands for, whichever side of the equation the literal is on, however deep, and
    # in combines and negations: PostgreSQL compares records field by field in declared types.
    (PATTERN + READ_BACK, "G", [(Record(a=1),)]),
    (PATTERN.replace("v == {p: x}", "{p: x} == v") + READ_BACK, "G", [(Record(a=1),)]),
    ("R(v: {p: {q: 1}}); R(v: {p: {q: 2}}); D(x) :- R(v:), v == {p: {q: x}}; @NoInject(D);"
     + READ_BACK, "G", [(Record(a=1),)]),
    ("R(l: [{p: 1}, {p: 2}]); D(x) :- R(l:), {p: x} in l; @NoInject(D);" + READ_BACK, "G",
     [(Record(a=1),)]),
    ("R(v: {p: 1}); R(v: {p: 2}); D(x) :- R(v: {p: x}); @NoInject(D);" + READ_BACK, "G",
     [(Record(a=1),)]),
    ('R(v: {p: 1, q: "a"}); R(v: {p: 2, q: "b"}); D(x, z) :- R(v:), v == {p: x, q: z};'
     '@NoInject(D); E(y) :- D(x, z), y == {a: x, b: z}; F(w: {a: 1, b: "a"});'
     "G(y) :- E(y), F(w: y);", "G", [(Record(a=1, b="a"),)]),
    ("K(1); R(v: {p: 1}); R(v: {p: 2}); D(k, s) :- K(k), s == Max{x :- R(v:), v == {p: x}};"
     "@NoInject(D); E(y) :- D(k, x), y == {a: x}; F(w: {a: 2}); G(y) :- E(y), F(w: y);", "G",
     [(Record(a=2),)]),
    (PATTERN + "F(w: {a: 1}); G(x) :- D(x), ~F(w: {a: x});", "G", [(2,)]),
    (PATTERN + "F(w: {a: 2}); G(c) :- c == Count{x :- D(x), F(w: {a: x})};", "G", [(1,)]),
    (PATTERN + "F(w: [{a: 1}]); G(x) :- D(x), F(w:), {a: x} in w;", "G", [(1,)]),
    (PATTERN + "F(w: [{a: 1}]); G(x) :- D(x), F(w:), [{a: x}] == w;", "G", [(1,)]),
    # A list field, and a record field: SQLite once found no row at all.
    ("R(v: {p: [1]}); R(v: {p: [2, 3]}); D(x) :- R(v:), v == {p: x}; @NoInject(D);"
     "F(w: {a: [2, 3]}); G(n) :- D(x), F(w:), w == {a: x}, n == Size(x);", "G", [(2,)]),
    ('R(v: {p: 1, q: {s: "x"}}); R(v: {p: 2, q: {s: "y"}}); D(x, z) :- R(v:),'
     'v == {p: x, q: z}; @NoInject(D); F(w: {a: 1, b: {s: "x"}});'
     "G(x) :- D(x, z), F(w: {a: x, b: z});", "G", [(1,)]),
    # Each rest of a call is a record of its own columns.
    ("W(k: 1, w: 2, p: 3); D1(b, a.w) :- W(k: k1, ..a), W(k: k2, w: w2, ..b);"
     "D2(x) :- D1(v, u), v == {p: x};", "D2", [(3,)]),
    ("W(k: 1, w: 2, p: 3); D1(b, a.w) :- W(k: k1, ..a), W(k: k2, w: w2, ..b);", "D1",
     [(Record(p=3), 2)]),
    # An aggregate as the value of a rule without other columns, or aggregated in a distinct
    # head, folds the rows it should.
    ("E(a: 1, b: 2); E(a: 1, b: 3); E(a: 2, b: 5); T() = Sum(b) :- E(b:);", "T", [(10,)]),
    ("E(a: 1, b: 2); E(a: 1, b: 3); E(a: 2, b: 5); T(a:, s? Sum= b) distinct :- E(a:, b:);", "T",
     [(1, 5), (2, 5)]),
    # A distinct head with a rest groups by every column the rest stands for: no row of another
    # rest is lost, and equal rows are one.
    (THREE + "Q(a:, ..r) distinct :- F(a:, ..r);", "Q", [(1, "x"), (1, "y"), (2, "z")]),
    (THREE + "Q(..r) distinct :- F(..r);", "Q", [(1, "x"), (1, "y"), (2, "z")]),
    (THREE + "Q(n? += 1, ..r) distinct :- F(..r);", "Q", [(2, 1, "x"), (1, 1, "y"), (1, 2, "z")]),
    (THREE + "Q(b:, n? += 1, ..r) distinct :- F(b:, ..r);", "Q",
     [("x", 2, 1), ("y", 1, 1), ("z", 1, 2)]),
    (THREE + "P(..r) :- F(..r); Q(..r) distinct :- P(..r);", "Q", [(1, "x"), (1, "y"), (2, "z")]),
    # Numbers ordered against numbers and texts against texts keep their rows.
    ('E(name: "ann", n: 3); E(name: "bob", n: 1); A(name:) :- E(name:, n:), n > 2, name >= "a";',
     "A", [("ann",)]),
    ('E(name: "ann", n: 3); E(name: "bob", n: 1); A(name:) :- E(name:, n:), name > "b", 0 < n;',
     "A", [("bob",)]),
    # So are numbers and texts told apart from their own kind, a predicate named as a value among
    # the texts.
    ('E(name: "ann", n: 3); E(name: "bob", n: 1); A(name:) :- E(name:, n:), n != 3, name != N;',
     "A", [("bob",)]),
    ('E(name: "ann", n: 3); E(name: "bob", n: 1); A(name:) :- E(name:), name in [N, "bob"];',
     "A", [("bob",)]),
    # ILike matches without regard to case, as a condition and as a value, on every engine.
    (LETTERS + 'R(s:) :- S(s:), ILike(s, "a%");', "R", [("Abc",), ("a_c",)]),
    (LETTERS + 'R(s:) :- S(s:), ILike(s, "A\\_C");', "R", [("a_c",)]),
    (LETTERS + 'R(s:, m:) :- S(s:), m == ILike(s, "%C");', "R",
     [("Abc", True), ("a_c", True), ("xyz", False)]),
    # `is` compares a column of nothing but nulls with a value, and its truth value compares in
    # turn, records' included.
    (BLANK + "Q(a, y: v is 1, z: a is not v) :- T(a:, v:);", "Q", [(1, False, True),
                                                                   (2, False, True)]),
    ("R(r: {p: 1}); R(r: {p: 2}); Q(x, y: (r is {p: 1}) == true) :- R(r:), x == r.p;", "Q",
     [(1, True), (2, False)]),
]


def rows_on(engine, plan, request):
    if engine == "duckdb":
        return run_duckdb(plan)
    if engine == "sqlite":
        return run_sqlite(plan)
    if engine == "databricks":
        return run_spark(plan, request.getfixturevalue("spark"))
    return run_psql(plan, request.getfixturevalue("postgres"))


# Records are dicts on DuckDB, which do not sort: rows are sorted by their text.
def normal_rows(rows):
    return sorted((tuple(normal(value) for value in row) for row in rows), key=repr)


def expected_on(engine, rows):
    return normal_rows(
        tuple(value.on(engine) if isinstance(value, Record) else value for value in row)
        for row in rows)


# A combine in a combine's condition reading the rule around them both: rows where the engine's
# subqueries see every enclosing query, a refusal on Spark, which resolves only the nearest.
READ_TWO_OUT = [
    (MIXED + "Q(k, m: Sum{v :- B(j, v), j < Sum{w * k :- B(w, z)}}) :- B(k, y);",
     [(1, 14), (2, 14), (2, 14)]),
    (MIXED + "Q(k) :- B(k, y), Sum{v :- B(j, v), Max{w :- B(w, z), w > k} == j} > 0;", [(1,)]),
]


@pytest.mark.parametrize("program, expected", READ_TWO_OUT)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql", "databricks"])
def test_a_combine_reading_two_queries_out(engine, program, expected, request):
    if engine == "databricks":
        with pytest.raises(ValueError, match=r"Spark SQL \(databricks\) resolves a column only in"
                           r" the query right around a subquery\. Move the inner combine"):
            _quorvel.plan(program, "Q", engine=engine)
        return
    rows = rows_on(engine, _quorvel.plan(program, "Q", engine=engine), request)
    assert normal_rows(rows) == expected_on(engine, expected)


@pytest.mark.parametrize("program, predicate, expected", CASES)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql", "databricks"])
def test_programs_give_their_rows(engine, program, predicate, expected, request):
    rows = rows_on(engine, _quorvel.plan(program, predicate, engine=engine), request)
    assert normal_rows(rows) == expected_on(engine, expected)


# (text, pattern) pairs for Like and ILike: letter case, both wildcards, the escape character
# before each of them, before itself and before a plain letter, the signs GLOB reads (`*`, `?`,
# `[`) as plain characters, empty texts and patterns, letters beyond ASCII, and nulls.
LIKE_PAIRS = [
    ("ABC", "abc"), ("abc", "ABC"), ("abc", "abc"), ("Abc", "a%"), ("abC", "%c"), ("aBc", "_b_"),
    ("abc", "a%"), ("abc", "%%"), ("", "%"), ("abc", "a_c"), ("ac", "a_c"), ("abcd", "a_c"),
    ("a%c", r"a\%c"), ("abc", r"a\%c"), ("a_c", r"a\_c"), ("abc", r"a\_c"), ("A_c", r"a\_c"),
    ("a\\c", r"a\\c"), ("a\\bc", r"a\\%"), ("abc", r"a\\%"), ("abc", r"\a%"), ("Abc", r"\a%"),
    ("a*c", "a*c"), ("abc", "a*c"), ("a?c", "a?c"), ("abc", "a?c"), ("[b]", "[b]"), ("b", "[b]"),
    ("a[", "a[%"), ("x*", r"x\*"), ("xy", r"x\*"), ("a]", "_]"),
    ("", ""), ("a", ""), ("", "_"),
    ("Ä", "ä"), ("ä", "ä"), ("Ä", "_"), ("straße", "stra_e"), ("ÉTÉ", "été"), ("été", "%é"),
    (None, "a%"), ("abc", None),
]


def like(text, pattern):
    """What Like gives, worked out here: `%` any run of characters, `_` one character, and the
    escape character (a backslash) makes the character after it plain."""
    if text is None or pattern is None:
        return None
    parts, characters = [], iter(pattern)
    for character in characters:
        if character == "\\":
            parts.append(re.escape(next(characters)))
        else:
            parts.append({"%": ".*", "_": "."}.get(character) or re.escape(character))
    return re.fullmatch("".join(parts), text, re.DOTALL) is not None


def ilike(text, pattern):
    return like(text and text.lower(), pattern and pattern.lower())


def quorvel_text(value):
    return "null" if value is None else f'"{value}"'


@pytest.mark.parametrize("function, reference", [("Like", like), ("ILike", ilike)])
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_like_matches_as_worked_out_here(engine, function, reference, request):
    # Of these engines DuckDB alone folds letters beyond ASCII in ILike: ILike's pairs are the
    # ASCII ones.
    pairs = [(text, pattern) for text, pattern in LIKE_PAIRS
             if function == "Like" or all(ord(c) < 128 for c in (text or "") + (pattern or ""))]
    program = "".join(f"M(t: {quorvel_text(t)}, p: {quorvel_text(p)}); " for t, p in pairs) + (
        f"V(t:, p:, m:) :- M(t:, p:), m == {function}(t, p); "
        f"C(t:, p:) :- M(t:, p:), {function}(t, p);")
    values = {(t, p): None if m is None else bool(m)
              for t, p, m in rows_on(engine, _quorvel.plan(program, "V", engine=engine), request)}
    assert values == {(t, p): reference(t, p) for t, p in pairs}
    matches = rows_on(engine, _quorvel.plan(program, "C", engine=engine), request)
    assert sorted(matches, key=repr) == sorted(
        [(t, p) for t, p in pairs if reference(t, p)], key=repr)


# Pairs of values that `is` and `is not` compare, the first pair's left value also written out
# on either side: equal, unequal, either or both null; texts, numbers (an integer and a fraction
# of one value among them), lists and records.
IS_PAIRS = {
    "texts": [('"a"', '"a"'), ('"a"', '"b"'), ('"b"', "null"), ("null", '"a"'), ("null", "null")],
    "numbers": [("1", "1"), ("1", "2"), ("2", "2.0"), ("2.5", "null"), ("null", "null")],
    "lists": [("[1, 2]", "[1, 2]"), ("[1, 2]", "[2, 1]"), ("[1]", "null"), ("null", "null")],
    "records": [("{p: 1}", "{p: 1}"), ("{p: 1}", "{p: 2}"), ("{p: 2}", "null"),
                ("null", "null")],
}


def quorvel_value(text):
    """The Python value of a value written out in IS_PAIRS, lists as tuples, records as their
    sorted items."""
    if text == "null":
        return None
    if text.startswith("{"):
        return tuple(sorted(quorvel_value_items(text[1:-1])))
    if text.startswith("["):
        return tuple(float(item) for item in text[1:-1].split(","))
    return text.strip('"') if text.startswith('"') else float(text)


def quorvel_value_items(text):
    return ((name.strip(), quorvel_value(value.strip()))
            for name, value in (field.split(":") for field in text.split(",")))


@pytest.mark.parametrize("kind", sorted(IS_PAIRS))
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql", "databricks"])
def test_is_compares_any_two_values_nulls_as_equal(engine, kind, request):
    pairs = IS_PAIRS[kind]
    written = pairs[0][0]
    program = "".join(f"M(i: {i}, a: {a}, b: {b}); " for i, (a, b) in enumerate(pairs)) + (
        f"V(i:, e: a is b, d: a is not b, w: a is {written}, f: {written} is a, n: null is a) :- "
        "M(i:, a:, b:); E(i:) :- M(i:, a:, b:), a is b; D(i:) :- M(i:, a:, b:), a is not b;")
    values = [(quorvel_value(a), quorvel_value(b)) for a, b in pairs]
    literal = quorvel_value(written)
    rows = rows_on(engine, _quorvel.plan(program, "V", engine=engine), request)
    assert sorted((i, *map(bool, flags)) for i, *flags in rows) == [
        (i, a == b, a != b, a == literal, a == literal, a is None)
        for i, (a, b) in enumerate(values)]
    for predicate, holds in [("E", True), ("D", False)]:
        rows = rows_on(engine, _quorvel.plan(program, predicate, engine=engine), request)
        assert sorted(i for i, in rows) == [i for i, (a, b) in enumerate(values)
                                            if (a == b) == holds]


# Their IS takes null, true or false alone; sqlglot reads any value after it.
@pytest.mark.parametrize("kind", sorted(IS_PAIRS))
@pytest.mark.parametrize("engine", sorted(set(SQLGLOT_DIALECTS) - {"databricks"}))
def test_is_takes_only_null_or_truth_on_other_engines(engine, kind):
    a, b = IS_PAIRS[kind][0]
    program = (f"M(a: {a}, b: {b}); V(a:, e: a is b, d: a is not b, w: a is {a}, n: null is a, "
               "t: (a is null) is true) :- M(a:, b:);")
    _, statements = statements_of(_quorvel.plan(program, "V", engine=engine))
    tests = [test for statement in statements
             for tree in sqlglot.parse(statement, read=SQLGLOT_DIALECTS[engine]) if tree
             for test in tree.find_all(exp.Is)]
    assert tests and all(isinstance(test.expression, (exp.Null, exp.Boolean)) for test in tests)


def test_a_pattern_ending_in_its_escape_character_matches_nothing_on_sqlite():
    # DuckDB and PostgreSQL refuse such a pattern; SQLite's own LIKE matches nothing with it.
    program = 'M(t: "abc", p: "abc\\"); M(t: "abc\\", p: "abc\\"); R(t:) :- M(t:, p:), Like(t, p);'
    assert run_sqlite(_quorvel.plan(program, "R", engine="sqlite")) == []


# Assertions over a column of nothing but nulls: a null holds no counterexample.
@pytest.mark.parametrize("statement", ["\u2200 a, \u2200 v, T a v \u2192 v > 0",
                                       "\u2200 a, \u2200 v, T a v \u2192 v = 0"])
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_an_assertion_over_a_column_of_nulls(engine, statement, request):
    program = BLANK + f'@Assert(T, held: "{statement}");'
    assert rows_on(engine, _quorvel.plan(program, "T", engine=engine, assertion="held"),
                   request) == []


@pytest.mark.parametrize("program, predicate, expected", CASES)
@pytest.mark.parametrize("engine", sorted(SQLGLOT_DIALECTS))
def test_other_engines_sql_parses(engine, program, predicate, expected):
    _, statements = statements_of(_quorvel.plan(program, predicate, engine=engine))
    for statement in statements:
        sqlglot.parse(statement, read=SQLGLOT_DIALECTS[engine])


def from_aliases(select):
    """The aliases of the FROM items of one SELECT, its own and not those of nested ones."""
    items = []
    source = select.args.get("from") or select.args.get("from_")  # renamed in later sqlglot
    if source is not None:
        items.append(source.this)
    items.extend(join.this for join in select.args.get("joins") or [])
    return [item.alias for item in items if item.alias]


@pytest.mark.parametrize("engine", ["trino", "presto", "databricks"])
def test_each_unnesting_has_its_own_alias(engine):
    sql = _quorvel.compile("Q(x, y, z) :- x in [1, 2], y in [3], z in [x, y];", "Q",
                           engine=engine)
    statement = sqlglot.parse(sql, read=SQLGLOT_DIALECTS[engine])[-1]
    aliases = from_aliases(statement.find(exp.Select))
    assert len(aliases) == 3
    assert len(set(aliases)) == 3, aliases


def test_rest_of_a_table_of_unknown_columns():
    # DuckDB and BigQuery leave columns out of a row by their own forms; the other engines need
    # the columns, which the program does not tell for a table it does not define.
    program = "Q(r) :- Tbl(a:, ..r);"
    connection = duckdb.connect()
    try:
        connection.execute("CREATE TABLE Tbl AS SELECT 1 AS a, 2 AS b, 'x' AS c")
        assert connection.execute(_quorvel.compile(program, "Q")).fetchall() == [
            ({"b": 2, "c": "x"},)]
    finally:
        connection.close()
    sqlglot.parse(_quorvel.compile(program, "Q", engine="bigquery"), read="bigquery")
    for engine in ["sqlite", "psql", "trino", "presto", "databricks"]:
        with pytest.raises(ValueError) as error:
            _quorvel.compile(program, "Q", engine=engine)
        assert str(error.value) == (
            "Compile error in rule: Q(r) :- Tbl(a:, ..r)\nThe rest of a row of 'Tbl' cannot "
            f"leave out columns on {engine}: the columns of 'Tbl' are not known to the program. "
            "Name the columns this rule reads instead.")
    # A predicate that passes on the whole row of such a table tells no columns either.
    with pytest.raises(ValueError, match="The rest of a row of 'P' cannot leave out columns on psql"):
        _quorvel.compile("P(..r) :- Tbl(..r); Q(s) :- P(a:, ..s);", "Q", engine="psql")


@pytest.mark.parametrize("engine", _quorvel.SUPPORTED_ENGINES)
def test_a_distinct_rest_of_unknown_columns(engine, request):
    # DuckDB groups by a whole row; elsewhere no form names the columns the program does not know.
    program = "Q(n? += 1, ..r) distinct :- Tbl(..r);"
    if engine == "duckdb":
        connection = duckdb.connect()
        try:
            connection.execute("CREATE TABLE Tbl AS SELECT * FROM (VALUES (1, 'x'), (1, 'x'), "
                               "(2, 'x')) AS t(a, b)")
            assert sorted(connection.execute(_quorvel.compile(program, "Q")).fetchall()) == [
                (1, 2, "x"), (2, 1, "x")]
        finally:
            connection.close()
        return
    with pytest.raises(ValueError) as error:
        _quorvel.compile(program, "Q", engine=engine)
    assert str(error.value) == (
        f"Compile error in rule: {program[:-1]}\nA distinct rule groups by the rest of a row of "
        f"'Tbl' on {engine}, and the columns of 'Tbl' are not known to the program. Name the "
        "columns this rule reads instead.")


@pytest.mark.parametrize("program, rule", [
    ("R(b) :- Tbl(..b); S(x) :- R(b), x == b.p;", "S(x) :- R(b), x == b.p"),
    ("S(..b) :- Tbl(..b), b.a > 1;", "S(..b) :- Tbl(..b), b.a > 1"),
    ("S(n) :- n == Count{b :- Tbl(..b)};", "Count{b :- Tbl(..b)}"),
])
@pytest.mark.parametrize("engine", _quorvel.SUPPORTED_ENGINES)
def test_a_whole_row_of_unknown_columns_read_as_a_value_is_refused(engine, program, rule):
    # No engine reads a row inside an expression, and the program does not tell its columns.
    with pytest.raises(ValueError) as error:
        _quorvel.compile(program, "S", engine=engine)
    assert str(error.value) == (
        f"Compile error in rule: {rule}\nThe rest of a row of 'Tbl' is read as a value, and the "
        "columns of 'Tbl' are not known to the program. Name the columns this rule reads instead.")


def test_a_rest_holds_its_predicates_column_types():
    # The rest of W without k and w is a record of W's column p, a text.
    with pytest.raises(ValueError, match="Type mismatch: cannot match number with string"):
        _quorvel.compile('W(k: 1, w: 2, p: "s"); D(x) :- W(k:, w:, ..b), x == b.p + 1;', "D")


@pytest.mark.parametrize("engine", _quorvel.SUPPORTED_ENGINES)
def test_compile_all_writes_a_rest_of_a_predicate_that_passes_on_a_record(engine):
    scripts = _quorvel.compile_all(
        "T(a: 1, b: 2, c: 3); P(..r) :- T(..r); Q(s) :- P(a:, ..s);", engine=engine)
    assert sorted(scripts) == ["P", "Q", "T"]


# Column and predicate names that an engine reads as its own syntax, in every statement a plan
# makes for them: a rule's select list and reads, a looping predicate's tables and their index.
ENGINE_WORDS = ["raise", "index", "add", "commit", "transaction", "autoincrement",
                "returning", "isnull", "pivot", "show", "ilike", "binary", "similar", "verbose",
                "tablesample", "glob", "semi", "asof", "lambda", "collation", "freeze"]


@pytest.mark.parametrize("word", ENGINE_WORDS)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_names_an_engine_reserves_are_quoted(engine, word, request):
    name = word.capitalize()
    program = (f"E(1, 2); E(2, 3); {name}(x:, {word}: y) :- E(x, y);"
               f"R(x:, {word}:) distinct :- {name}(x:, {word}:);"
               f"R(x:, {word}: z) distinct :- R(x:, {word}: y), E(y, z); @Recursive(R, -1);"
               f"Q(x, y) :- R(x:, {word}: y), {name}(x:);")
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    rows = plan_rows(engine, _quorvel.plan(program, "Q", engine=engine), postgres)
    assert sorted(tuple(int(v) for v in row) for row in rows) == [(1, 2), (1, 3), (2, 3)]


# A field of a record read from a column of a database table whose type the program does not
# know: the integer key of the arg-max row comes back as an integer.
def test_record_field_of_a_database_column_keeps_its_type_on_psql(postgres):
    program = ("Q(g:, top? ArgMax= {k:} -> v) distinct :- T(g:, k:, v:); "
               "R(g:, k: top.k) :- Q(g:, top:);")
    plan = _quorvel.plan(program, "R", engine="psql")
    with postgres.connect() as connection:
        connection.execute("DROP TABLE IF EXISTS T; CREATE TABLE T (g int, k int, v numeric)")
        connection.execute("INSERT INTO T VALUES (1, 10, 5), (1, 11, 7), (2, 20, 1)")
        try:
            for step in plan[:-1]:
                connection.execute(step["sql"])
            assert sorted(connection.execute(plan[-1]["sql"]).fetchall()) == [(1, 11), (2, 20)]
        finally:
            connection.execute("DROP TABLE T")
