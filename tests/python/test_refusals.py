"""Programs that no engine can run are refused, by compile on every engine and by check, with a
message that names the user's own predicate and says what to change."""

import json

import pytest

import _quorvel

DIFFERENT_COLUMNS = ("Predicate 'P' is defined with different columns: ({}) and ({}). Give every "
                     "rule of the predicate the same columns.")
FUNCTION_READ_AS_TABLE = (
    "'Sgn' is a function of its arguments: it has no table of its own, and is written where a "
    "rule calls it only when it has one rule and no @NoInject. Give it one rule (with an "
    "if-then-else for several cases), or drop its @NoInject.")
CALLER = "Q(y) :- y == Sgn(3)"

# (program, predicate asked for, rule at fault, message)
REFUSED = [
    ("P(E: 1); P(a: 2); Q(a: x) :- P(a: x);", "Q", "P(a: 2)", DIFFERENT_COLUMNS.format("E", "a")),
    ("T(1); P(a: x) :- T(x); P(b: x) :- T(x);", "P", "P(b: x) :- T(x)",
     DIFFERENT_COLUMNS.format("a", "b")),
    ("P(a: 1); P(a: 2, b: 3);", "P", "P(a: 2, b: 3)", DIFFERENT_COLUMNS.format("a", "a, b")),
    ("P(1); P(a: 2);", "P", "P(a: 2)", DIFFERENT_COLUMNS.format("col0", "a")),
    # A function with two rules, or under @NoInject, is not written where it is called.
    ("Sgn(x) = 1 :- x > 0; Sgn(x) = -1 :- x <= 0; Q(y) :- y == Sgn(3);", "Q", CALLER,
     FUNCTION_READ_AS_TABLE),
    ("@NoInject(Sgn); Sgn(x) = 1 :- x > 0; Q(y) :- y == Sgn(3);", "Q", CALLER,
     FUNCTION_READ_AS_TABLE),
    ("@NoInject(Sgn); Sgn(x) = 1 :- x > 0; Q(y) :- y == Sum{v :- v == Sgn(3)};", "Q",
     "Q(y) :- y == Sum{v :- v == Sgn(3)}", FUNCTION_READ_AS_TABLE),
]


@pytest.mark.parametrize("program, predicate, rule, message", REFUSED)
@pytest.mark.parametrize("engine", _quorvel.SUPPORTED_ENGINES)
def test_compile_refuses(engine, program, predicate, rule, message):
    with pytest.raises(ValueError) as error:
        _quorvel.compile(program, predicate, engine=engine)
    assert str(error.value) == f"Compile error in rule: {rule}\n{message}"


def test_an_assertion_over_rules_of_different_columns_is_refused():
    program = 'P(E: 1); P(a: 2); @Assert(P, s: "∀ a, P a → a = 2");'
    with pytest.raises(ValueError, match="Predicate 'P' is defined with different columns"):
        _quorvel.counterexamples(program, "P", "s")


@pytest.mark.parametrize("program, errors", [
    ("P(E: 1); P(a: 2); Q(a: x) :- P(a: x);",
     ["Predicate 'P' defined with different columns: (E) and (a)"]),
    ("P(a: 1, b: 2); P(b: 3, a: 4); Q(a: x) :- P(a: x);", []),
    # A rest is no column, and a head passing on a record has the columns of the row it reads.
    ("T(a: 1, b: 2, c: 3); P(..r) :- T(..r); Q(s:) :- P(a:, ..s);", []),
    ("T(a: 1, b: 2); P(..r) :- T(..r); P(a: 3, b: 4);", []),
])
def test_check_compares_the_columns_of_heads(program, errors):
    assert _quorvel.check(program) == (errors, [])


AGGREGATE = ("'{0}' is an aggregate: aggregate in a head with distinct (`n? {0}= x`) or in a "
             "combine (`(combine {0}= x :- ...)`), in: {1}")
EDGES = "E(a: 1, b: 2); E(a: 1, b: 3); E(a: 2, b: 5); "

# An aggregate called as a value, where no aggregation groups the rows: (rules after EDGES,
# predicate asked for, aggregate, rule at fault). Read by another predicate, the rule at fault is
# refused all the same, in its own words.
AGGREGATES_AS_VALUES = [
    ("T(a:) = Sum(b) :- E(a:, b:);", "T", "Sum", "T(a:) = Sum(b) :- E(a:, b:)"),
    ("T(a:, m:) :- E(a:, b:), m == Sum(b);", "T", "Sum", "T(a:, m:) :- E(a:, b:), m == Sum(b)"),
    ("T(a:, m:) :- E(a:, b:), m == Max(b);", "T", "Max", "T(a:, m:) :- E(a:, b:), m == Max(b)"),
    ("T(a:, m:) :- E(a:, b:), m == Count(b);", "T", "Count",
     "T(a:, m:) :- E(a:, b:), m == Count(b)"),
    ("T(a:, m:) :- E(a:, b:), m == Avg(b);", "T", "Avg", "T(a:, m:) :- E(a:, b:), m == Avg(b)"),
    ("T(a:) = Sum(b) :- E(a:, b:); R(a:, s:) :- E(a:), s == T(a:);", "R", "Sum",
     "T(a:) = Sum(b) :- E(a:, b:)"),
    ("Q(a:, m:) :- E(a:, b:), m == Max(b); R(a:) :- Q(a:);", "R", "Max",
     "Q(a:, m:) :- E(a:, b:), m == Max(b)"),
    # A function whose value is an aggregate is one.
    ("Total(v:) = Sum(v); T(a:, m:) :- E(a:, b:), m == Total(v: b);", "T", "Total",
     "T(a:, m:) :- E(a:, b:), m == Total(v: b)"),
]


@pytest.mark.parametrize("rules, predicate, aggregate, rule", AGGREGATES_AS_VALUES)
@pytest.mark.parametrize("engine", _quorvel.SUPPORTED_ENGINES)
def test_an_aggregate_called_as_a_value_is_refused(engine, rules, predicate, aggregate, rule):
    message = AGGREGATE.format(aggregate, rule)
    with pytest.raises(ValueError) as error:
        _quorvel.compile(EDGES + rules, predicate, engine=engine)
    assert str(error.value) == f"Compile error: {message}"
    assert _quorvel.check(EDGES + rules) == ([message], [])


UNBOUND = ("Variable {} is not bound: no predicate, `in` or equation with a bound value gives it "
           "a value.")
UNBOUND_IN_CHECK = ("Unbound variable '{}': no predicate, `in` or equation with a bound value gives "
                    "it a value, in: {}")
UNBOUND_HEAD_IN_CHECK = "Unbound variable '{}' in head of rule: {}"

# The variable that nothing gives a value is named, not the one an equation would give a value
# from it, by compile and by check alike: (program, rule or combine at fault, variable, check's
# message, none where check says nothing). In an equation of two variables neither of which has a
# value, the one the head outputs is named. Check names the rule around a combine. A fact that
# states a variable is refused as itself wherever its rule is inlined or read as a table: it
# gives that variable to the rules that read it; check reports it as well.
FACT_IN_CHECK = UNBOUND_HEAD_IN_CHECK.format("z", "F(a: 1, b: z)")


def chain(bottom, faulty=(), step="P{i}(x:) :- P{p}(x:), x > -{i};", n=300):
    """R over a chain of n predicates, each read by the next and inlined into it: P0 by `bottom`,
    each other by `step`, except the `faulty`, which leave their x without a value."""
    lines = [bottom]
    for i in range(1, n):
        rule = "P{i}(x:) :- P{p}(x: u), x > -{i};" if i in faulty else step
        lines.append(rule.format(i=i, p=i - 1))
    return "\n".join(lines + [f"R(x:) :- P{n - 1}(x:);"])


FAULTY_IN_CHAIN = "P3(x:) :- P2(x: u), x > -3"
UNBOUND_VARIABLES = [
    ("E(a: 1); R(x:) :- E(a: y), x == y + z;", "R(x:) :- E(a: y), x == y + z", "z",
     UNBOUND_IN_CHECK.format("z", "R(x:) :- E(a: y), x == y + z")),
    ("E(a: 1); R(x:) :- E(a: y), x == (if z then 1 else 2);",
     "R(x:) :- E(a: y), x == (if z then 1 else 2)", "z",
     UNBOUND_IN_CHECK.format("z", "R(x:) :- E(a: y), x == (if z then 1 else 2)")),
    ("E(a: 1); R(x:) :- E(a: y), x == {a: z}.a;", "R(x:) :- E(a: y), x == {a: z}.a", "z",
     UNBOUND_IN_CHECK.format("z", "R(x:) :- E(a: y), x == {a: z}.a")),
    ("R(x:) :- x == y;", "R(x:) :- x == y", "x",
     UNBOUND_HEAD_IN_CHECK.format("x", "R(x:) :- x == y")),
    ("E(a: 1); R(x:) :- E(a: w), x == ArgMax{{arg: [z, 1], value: 1} :- E(a: w)};",
     "ArgMax{{arg: [z, 1], value: 1} :- E(a: w)}", "z",
     UNBOUND_IN_CHECK.format("z", "R(x:) :- E(a: w), x == ArgMax{{arg: [z, 1], value: 1} :- "
                                  "E(a: w)}")),
    ("F(a: 1, b: z); R(x:) :- F(a: x, b: y);", "F(a: 1, b: z)", "z", FACT_IN_CHECK),
    ("F(a: 1, b: z); G(a: x, b: y) :- F(a: x, b: y); R(x:) :- G(a: x, b: y);", "F(a: 1, b: z)",
     "z", FACT_IN_CHECK),
    ("F(a: 1, b: z); F(a: 2, b: 3); R(x:) :- F(a: x, b: y);", "F(a: 1, b: z)", "z",
     FACT_IN_CHECK),
    ("F(a: 1, b: z); G(a: x, b: y) :- F(a: x, b: y); G(a: 2, b: 3); R(x:) :- G(a: x, b: y);",
     "F(a: 1, b: z)", "z", FACT_IN_CHECK),
    # The rule's own variable is still the one named when it reads such a fact.
    ("F(a: 1, b: z); R(x:, y:) :- F(a: x), y == w;", "R(x:, y:) :- F(a: x), y == w", "y",
     [FACT_IN_CHECK, UNBOUND_HEAD_IN_CHECK.format("y", "R(x:, y:) :- F(a: x), y == w")]),
    # Far below the rule asked for, deeper than rules nest when written: the rule at fault is
    # named, not one of the chain that reads it (each of which was once written again with all the
    # rules below it, in time the cube of the chain's length). Of two at fault, the upper one.
    (chain("B(x: 1); P0(x:) :- B(x:);", faulty=(3,)), FAULTY_IN_CHAIN, "x",
     UNBOUND_HEAD_IN_CHECK.format("x", FAULTY_IN_CHAIN)),
    (chain("B(x: 1); P0(x:) :- B(x:);", faulty=(3, 200)), "P200(x:) :- P199(x: u), x > -200", "x",
     [UNBOUND_HEAD_IN_CHECK.format("x", FAULTY_IN_CHAIN),
      UNBOUND_HEAD_IN_CHECK.format("x", "P200(x:) :- P199(x: u), x > -200")]),
    (chain("F(a: 1, b: z); P0(x:) :- F(a: x, b: y);"), "F(a: 1, b: z)", "z", FACT_IN_CHECK),
    (chain("B(x: 1); P0(x:) :- B(x:);", faulty=(3,), step="P{i}(x:) :- P{p}(x: y), x in [y, {i}];"),
     FAULTY_IN_CHAIN, "x", UNBOUND_HEAD_IN_CHECK.format("x", FAULTY_IN_CHAIN)),
]


@pytest.mark.parametrize("program, rule, variable, checked", UNBOUND_VARIABLES)
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_the_unbound_variable_is_the_one_named(engine, program, rule, variable, checked):
    with pytest.raises(ValueError) as error:
        _quorvel.compile(program, "R", engine=engine)
    assert str(error.value) == f"Compile error in rule: {rule}\n{UNBOUND.format(variable)}"
    assert _quorvel.check(program) == (checked if isinstance(checked, list) else [checked], [])


# What an equation gives a value from values, or a record pattern from a record, or a function from
# what its caller gives, check lets pass as compile does.
@pytest.mark.parametrize("program", [
    "E(a: 1); R(x:) :- E(a: y), x == y + 1;",
    "E(a: 1); R(x:) :- E(a: y), x == z, z == y;",
    "E(r: {a: 1}); R(x:) :- E(r:), {a: x} == r;",
    "E(l: [1]); R(x:) :- E(l:), x in l;",
    "F(x:) = y :- y == x + 1; R(y:) :- y == F(x: 2);",
    "E(a: 1); R(x:, s:) :- E(a: x), s == Sum{v :- E(a: v), w == v + x, w > 1};",
])
def test_values_that_equations_give_pass_check(program):
    assert _quorvel.check(program) == ([], [])
    _quorvel.compile(program, "R")

STAFF = 'Employee(name: "ann", n: 3); Employee(name: "bob", n: 1); '

# A text ordered against or told apart from a number: DuckDB and PostgreSQL refuse it or fail on
# it while running, SQLite orders every text after every number; it is a type mismatch, as an
# equation between them is, for compile and for check.
# (rules, where the mismatch is met: the expression, or the call whose column met it)
TEXT_ORDERED_AGAINST_NUMBER = [
    ("A(name:) :- Employee(name:), name > 5;", "name > 5"),
    ("A(name:) :- Employee(name:), 5 <= name;", "5 <= name"),
    ("A(name:, b:) :- Employee(name:), b == (name >= 5);", "name >= 5"),
    ("A(name:) :- Employee(name:), name == 5;", "Employee(name:)"),
    ("A(name:) :- Employee(name:), name != 5;", "name != 5"),
    ("A(name:, b:) :- Employee(name:), b == (name == 5);", "name == 5"),
    ("A(name:) :- Employee(name:), name is 5;", "name is 5"),
    ("A(name:, b:) :- Employee(name:), b == (name is not 5);", "name is not 5"),
]


# A predicate named as a value is the text that names it: a number or a truth value compared
# with it, or beside it in one column, list or record field, is the same mismatch. nil, the empty
# predicate, is no value and is judged apart.
# (rules, the type met, where the mismatch is met, the rule at fault)
PREDICATE_NAMED_AS_VALUE = [
    ("A(n:) :- Employee(n:), n == N;", "number", "Employee(n:)", "A(n:) :- Employee(n:), n == N"),
    ("A(n:) :- Employee(n:), n != N;", "number", "n != N", "A(n:) :- Employee(n:), n != N"),
    ("A(n:) :- Employee(n:), n < N;", "number", "n < N", "A(n:) :- Employee(n:), n < N"),
    ("A(n:) :- Employee(n:), n is N;", "number", "n is N", "A(n:) :- Employee(n:), n is N"),
    ("A(n:) :- Employee(n:), n in [N];", "number", "Employee(n:)",
     "A(n:) :- Employee(n:), n in [N]"),
    ("A(n:) :- Employee(n:); A(n: N);", "number", "Employee(n:)", "A(n:) :- Employee(n:)"),
    ("A(s? Sum= N) distinct :- Employee(n:);", "number", "Sum= N",
     "A(s? Sum= N) distinct :- Employee(n:)"),
    ("A(m? Max= x) distinct :- Employee(n:), x in [n, N];", "number", "Employee(n:)",
     "A(m? Max= x) distinct :- Employee(n:), x in [n, N]"),
    ("A(r:) :- Employee(n:), r == {a: N}, r.a == n;", "number", "Employee(n:)",
     "A(r:) :- Employee(n:), r == {a: N}, r.a == n"),
    ("Shift(on: true); A(on:) :- Shift(on:), on == True;", "bool", "Shift(on:)",
     "A(on:) :- Shift(on:), on == True"),
]


@pytest.mark.parametrize(
    "rules, met, at, rule",
    [(rules, "number", at, rules[:-1]) for rules, at in TEXT_ORDERED_AGAINST_NUMBER]
    + PREDICATE_NAMED_AS_VALUE)
@pytest.mark.parametrize("engine", _quorvel.SUPPORTED_ENGINES)
def test_a_value_compared_with_a_text_of_another_type_is_refused(engine, rules, met, at, rule):
    mismatch = f"Type inference error: Type mismatch: cannot match {met} with string in `{at}`"
    with pytest.raises(ValueError) as error:
        _quorvel.compile(STAFF + rules, "A", engine=engine)
    assert str(error.value) == f"Compile error in rule: {rule}\n{mismatch}"
    assert _quorvel.check(STAFF + rules) == ([f"{mismatch} of rule: {rule}"], [])


GROUND_TABLE = ("@Ground(P): the table is named by a predicate name, as in @Ground(P, T), which "
                "stores the rows in the table of T; a text or an expression names no table")


# A table named other than by a predicate name would be passed over, the rows stored in P's own.
@pytest.mark.parametrize("statement", ["@Ground(P, shop.t)", '@Ground(P, "shop.t")',
                                       "@Ground(P, 1 + 2)"])
@pytest.mark.parametrize("engine", _quorvel.SUPPORTED_ENGINES)
def test_a_ground_table_not_named_by_a_predicate_is_refused(engine, statement):
    program = f"P(x: 1); {statement};"
    with pytest.raises(ValueError) as error:
        _quorvel.compile(program, "P", engine=engine)
    assert str(error.value) == f"Compile error in rule: {statement}\n{GROUND_TABLE}"
    assert _quorvel.check(program) == ([GROUND_TABLE], [])


# The aggregates that read an arrow's arg and value refuse any other value they would aggregate:
# (program, what the value is, the record they need, where the value is met, rule at fault).
ARROWLESS = [
    ("T(x: 1); Q(m? ArgMax= x) distinct :- T(x:);", "number", "{value: any}", "T(x:)",
     "Q(m? ArgMax= x) distinct :- T(x:)"),
    ('T(x: "a"); Q(m:) :- m = Array{x :- T(x:)};', "string", "{value: any}",
     "Array{x :- T(x:)}", "Q(m:) :- m = Array{x :- T(x:)}"),
    ("Q(m? Array= 1) distinct;", "number", "{}", "Array= 1", "Q(m? Array= 1) distinct"),
    ("T(x: 1); Q(m? ArgMin= [x]) distinct :- T(x:);", "[any]", "{}", "ArgMin= [x]",
     "Q(m? ArgMin= [x]) distinct :- T(x:)"),
    ("T(x: 1); Q(m? ArgMax= {a: x}) distinct :- T(x:);", "{a: any, arg: any, value: any}",
     "{a: any}", "ArgMax= {a: x}", "Q(m? ArgMax= {a: x}) distinct :- T(x:)"),
    ("T(x: 1); Q(m:) :- m = ArgMax{x :- T(x:)};", "number", "{value: any}",
     "ArgMax{x :- T(x:)}", "Q(m:) :- m = ArgMax{x :- T(x:)}"),
    # A function that wraps one is such an aggregate.
    ("T(x: 1); Top2(x) = ArgMaxK(x, 2); Q(m? Top2= x) distinct :- T(x:);", "number",
     "{value: any}", "T(x:)", "Q(m? Top2= x) distinct :- T(x:)"),
    ('T(x: "a"); Low2(x) = ArgMinK(x, 2); Q(m? Low2= x) distinct :- T(x:);', "string",
     "{value: any}", "T(x:)", "Q(m? Low2= x) distinct :- T(x:)"),
]


@pytest.mark.parametrize("program, value, record, met, rule", ARROWLESS)
@pytest.mark.parametrize("engine", _quorvel.SUPPORTED_ENGINES)
def test_an_arrow_aggregate_of_another_value_is_refused(engine, program, value, record, met, rule):
    mismatch = f"Type inference error: Type mismatch: cannot match {value} with {record} in `{met}`"
    with pytest.raises(ValueError) as error:
        _quorvel.compile(program, "Q", engine=engine)
    assert str(error.value) == f"Compile error in rule: {rule}\n{mismatch}"
    assert _quorvel.check(program) == ([f"{mismatch} of rule: {rule}"], [])


@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_an_arrow_aggregate_reads_records_of_arg_and_value(engine, request):
    from engines import plan_rows

    rows = {(1, "a", 2), (1, "b", 5), (1, "d", 3), (2, "c", 1)}
    program = "".join(f'T(g: {g}, r: {{arg: "{a}", value: {v}}});' for g, a, v in sorted(rows))
    program += "Q(g:, m? ArgMax= r, n? ArgMin= r, l? Array= r) distinct :- T(g:, r:);"
    expected = []
    for g in sorted({g for g, _, _ in rows}):
        group = sorted((v, a) for h, a, v in rows if h == g)
        expected.append((g, group[-1][1], group[0][1], [v for _, v in sorted(
            (a, v) for h, a, v in rows if h == g)]))
    postgres = request.getfixturevalue("postgres") if engine == "psql" else None
    got = plan_rows(engine, _quorvel.plan(program, "Q", engine=engine), postgres)
    plain = [(g, m, n, json.loads(l) if isinstance(l, str) else [int(v) for v in l])
             for g, m, n, l in sorted(got)]
    assert plain == expected
