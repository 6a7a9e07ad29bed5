"""Assertions through the host: the counterexample search of `counterexamples` and of `plan` with
an assertion, against `compile` and `plan` of the generated rules, their errors in written names,
the quoting of reports, and the counterexamples that the searches find on DuckDB, SQLite and
PostgreSQL, against rows computed here from the same facts.
"""

import sqlite3

import pytest

import _quorvel
import sqlite_functions
from engines import run_plan

SHOP = """Order(id: 1); Order(id: 2);
Price(id: 1, value: 5); Price(id: 2, value: -3);
@Assert(Order, positive: "\u2200 o, Order o \u2192 Price o >= 0")"""

POSITIVE_RULES = "Assert_Order_positive(o: o) distinct :- Order(id: o), Price(id: o, value: s__1), s__1 < 0;"


def extended(source, rules):
    return source + "\n;\n" + rules + "\n"


# (assertion, the rules it generates) for SHOP and the assertions added to it.
SEARCHES = [
    ("positive", "", POSITIVE_RULES),
    ("some", '@Assert(Price, some: "\u2203 p, Price p 5");',
     "Assert_Price_some_1(holds: 1) distinct :- Price(id: q1__p, value: 5);\n"
     "Assert_Price_some(violated: 1) distinct :- ~Assert_Price_some_1(holds: 1);"),
    ("total", '@Assert(Order, total: "\u2211 o, Price o = 2");',
     "Assert_Order_total_1(total? += s__1) distinct :- Price(id: q1__o, value: s__1);\n"
     "Assert_Order_total_1(total? += 0) distinct;\n"
     "Assert_Order_total(violated: 1) distinct :- Assert_Order_total_1(total: s__2), "
     "Abs(s__2 - 2) > 0.000000001;"),
]


@pytest.mark.parametrize("name, extra, rules", SEARCHES, ids=[s[0] for s in SEARCHES])
@pytest.mark.parametrize("engine", [None, "sqlite", "psql", "bigquery"])
def test_counterexamples_compile_the_generated_rules(name, extra, rules, engine):
    source = SHOP + "\n;\n" + extra
    predicate = "Price" if name == "some" else "Order"
    generated = f"Assert_{predicate}_{name}"
    expected = _quorvel.compile(extended(source, rules), generated, limit=7, engine=engine)
    assert _quorvel.counterexamples(source, predicate, name, limit=7, engine=engine) == expected
    assert _quorvel.plan(source, predicate, assertion=name, engine=engine, limit=3, offset=1,
                         pattern="2") == _quorvel.plan(extended(source, rules), generated,
                                                       engine=engine, limit=3, offset=1,
                                                       pattern="2")


def test_the_rules_follow_a_last_statement_without_its_semicolon():
    # Joined by a bare line break, the first generated rule would continue the last statement.
    assert not SHOP.rstrip().endswith(";")
    with pytest.raises(ValueError, match="Unexpected text in the head of a rule"):
        _quorvel.compile(SHOP + "\n" + POSITIVE_RULES + "\n", "Assert_Order_positive")
    assert _quorvel.counterexamples(SHOP, "Order", "positive") == _quorvel.compile(
        extended(SHOP, POSITIVE_RULES), "Assert_Order_positive")
    # Sources that end with a semicolon, a comment or line breaks are read as before.
    for ending in [";", "; # last words", ";\n", ";\n\n"]:
        script = _quorvel.counterexamples(SHOP + ending, "Order", "positive")
        assert script == _quorvel.compile(extended(SHOP + ending, POSITIVE_RULES),
                                          "Assert_Order_positive")


ERRORS = [
    ("Order", "missing", "No assertion 'Order.missing'"),
    ("Order", "", "No assertion 'Order.'"),
    ("Price", "positive", "No assertion 'Price.positive'"),
    ("Order", "waits", "Assertion 'Order.waits' is pending: waiting for Refund, Credit"),
    ("Ghost", "seen", "Assertion 'Ghost.seen' is pending: waiting for Ghost"),
    ("Order", "bad", "Invalid assertion 'Order.bad': unexpected character '@' (at character 3)"),
    ("Order", "arity", "Invalid assertion 'Order.arity': 'Order' has 1 column (id) but is applied "
                       "to 2 arguments"),
    ("Order", "free", "Assertion 'Order.free' cannot be checked: variable 'y' is not bound by a "
                      "predicate, so it has no values to check"),
    # The first of two statements of the same name is the one searched.
    ("Order", "twice", "Assertion 'Order.twice' cannot be checked: variable 'x' is not bound by a "
                       "predicate, so it has no values to check"),
]

ERROR_SOURCE = SHOP + """;
@Assert(Order, waits: "\u2200 o, Order o \u2192 Refund o \u2228 Credit o \u2228 Refund o",
        bad: "P @", arity: "\u2200 o, Order o o", free: "\u2200 o, Order o \u2192 o = y",
        twice: "\u2200 x, x > 0");
@Assert(Order, twice: "\u2200 o, Order o");
@Assert(Ghost, seen: "\u2200 o, Order o \u2192 Price o > 0");
@Assert(3, broken: "whatever");"""


@pytest.mark.parametrize("predicate, name, message", ERRORS, ids=[e[1] or "empty" for e in ERRORS])
def test_assertion_errors(predicate, name, message):
    with pytest.raises(ValueError) as counterexamples:
        _quorvel.counterexamples(ERROR_SOURCE, predicate, name)
    assert str(counterexamples.value) == message
    with pytest.raises(ValueError) as plan:
        _quorvel.plan(ERROR_SOURCE, predicate, assertion=name)
    assert str(plan.value) == message


def test_errors_before_the_assertion_lookup():
    with pytest.raises(ValueError, match="Unsupported engine 'nope'"):
        _quorvel.counterexamples("not a program (", "Order", "positive", engine="nope")
    with pytest.raises(ValueError, match="Unsupported engine 'nope'"):
        _quorvel.plan("not a program (", "Order", assertion="positive", engine="nope")
    with pytest.raises(ValueError, match=r"^Parsing:"):
        _quorvel.counterexamples(SHOP + ";\nBroken(", "Order", "positive")
    with pytest.raises(TypeError):
        _quorvel.counterexamples(SHOP, "Order")


@pytest.fixture
def shop_library(tmp_path):
    (tmp_path / "lib").mkdir()
    (tmp_path / "lib" / "shop.p").write_text(
        SHOP + ';\n@Assert(Order, arity: "\u2200 o, Order o o", '
        'waits: "\u2200 o, Order o \u2192 Price o \u2228 Refund o");\n', encoding="utf-8")
    return str(tmp_path)


def test_imported_assertions_read_with_written_names(shop_library):
    source = "import lib.shop.Order;\nimport lib.shop.Price;\nMine(x) :- Order(id: x), Price(id: x);"
    roots = [shop_library]
    rules = POSITIVE_RULES.replace("Assert_Order", "Assert_Shop_Order").replace(
        "Order(", "Shop_Order(").replace("Price(", "Shop_Price(")
    script = _quorvel.counterexamples(source, "Order", "positive", import_root=roots)
    assert script == _quorvel.compile(extended(source, rules), "Assert_Shop_Order_positive",
                                      import_root=roots)
    assert (_quorvel.plan(source, "Order", assertion="positive", import_root=roots)
            == _quorvel.plan(extended(source, rules), "Assert_Shop_Order_positive",
                             import_root=roots))
    for function in (lambda name: _quorvel.counterexamples(source, "Order", name, import_root=roots),
                     lambda name: _quorvel.plan(source, "Order", assertion=name,
                                                import_root=roots)):
        with pytest.raises(ValueError) as error:
            function("arity")
        assert str(error.value) == ("Invalid assertion 'Order.arity': 'Order' has 1 column (id) "
                                    "but is applied to 2 arguments")
        with pytest.raises(ValueError) as error:
            function("waits")
        assert str(error.value) == "Assertion 'Order.waits' is pending: waiting for Refund"
        with pytest.raises(ValueError) as error:
            function("nope")
        assert str(error.value) == "No assertion 'Order.nope'"


QUOTED = [
    ("", '""'),
    ("plain text", '"plain text"'),
    ("x" * 200, '"' + "x" * 200 + '"'),
    ("x" * 201, '"' + "x" * 200 + '"\u2026 (1 more characters)'),
    ("\u00e9" * 250, '"' + "\u00e9" * 200 + '"\u2026 (50 more characters)'),
    # Escapes do not count toward the 200 characters.
    ("\n" * 201, '"' + "\\n" * 200 + '"\u2026 (1 more characters)'),
    ('say "hi"', '"say \\"hi\\""'),
    ("back\\slash", '"back\\\\slash"'),
    ("two\nlines\r\tend", '"two\\nlines\\r\\tend"'),
    ("\u200b\u202e\ufeff\x00\x1b\x7f\x85", '"\\u{200b}\\u{202e}\\u{feff}\\u{0000}\\u{001b}\\u{007f}'
                                             '\\u{0085}"'),
    ("\u2028\u2029\u2060\u2069\ufff9\ufffb", '"\\u{2028}\\u{2029}\\u{2060}\\u{2069}\\u{fff9}\\u{fffb}"'),
    # Soft hyphen, grapheme joiner, Arabic letter mark, Hangul fillers, Mongolian vowel separator,
    # variation selectors and tags: as invisible as the others.
    ("a\u00adb\u034fc\u061cd\u115f\u1160\u180e\u3164\ufe00\ufe0f",
     '"a\\u{00ad}b\\u{034f}c\\u{061c}d\\u{115f}\\u{1160}\\u{180e}\\u{3164}\\u{fe00}\\u{fe0f}"'),
    ("\U000e0001\U000e0041\U000e007f", '"\\u{e0001}\\u{e0041}\\u{e007f}"'),
    # Neighbours of the escaped ranges, emoji and accents stay.
    ("\u00ac\u061b\u180f\u202f\ufe10\ufffc\U000e0080\U0001f600 caf\u00e9",
     '"\u00ac\u061b\u180f\u202f\ufe10\ufffc\U000e0080\U0001f600 caf\u00e9"'),
]


@pytest.mark.parametrize("value, quoted", QUOTED)
def test_quote_value(value, quoted):
    assert _quorvel.quote_value(value) == quoted


STATEMENTS = [
    ("  \u2200 x,\n\tP x \u2192\r\n  Q x  ", "\u2200 x, P x \u2192 Q x"),
    ("", ""),
    (" \t\n\u3000\u2028 ", ""),
    ('P "a b" \\ x', 'P "a b" \\\\ x'),
    ("P\u200bx \u202eQ\u00ad", "P\\u{200b}x \\u{202e}Q\\u{00ad}"),
    ("x" * 300, "x" * 300),
]


@pytest.mark.parametrize("text, shown", STATEMENTS)
def test_statement_text(text, shown):
    assert _quorvel.statement_text(text) == shown


# The shop on the engines: facts, assertions that break and assertions that hold.
CUSTOMERS = [1, 2, 3]
ORDERS = [(10, 1), (11, 2), (12, 9), (13, 1)]  # (id, customer): 9 is no customer
LINES = [(100, 10, 0.1), (101, 10, 0.2), (102, 11, 1.25), (103, 12, 4.0), (104, 13, 2.0)]
TOTALS = {10: 0.3, 11: 1.5, 12: 4.0, 13: 2.0}  # 0.1 + 0.2 is 0.3 only within the tolerance


def engine_source():
    facts = "".join(f"Customer(id: {c});\n" for c in CUSTOMERS)
    facts += "".join(f"Order(id: {o}, customer: {c});\n" for o, c in ORDERS)
    facts += "".join(f"Line(id: {i}, order: {o}, amount: {a});\n" for i, o, a in LINES)
    facts += "".join(f"Total(order: {o}) = {t};\n" for o, t in TOTALS.items())
    return facts + """@Assert(Order,
  known_customer: "\u2200 o c, Order o c \u2192 Customer c",
  positive_lines: "\u2200 l o a, Line l o a \u2192 a > 0",
  has_lines: "\u2200 o c, Order o c \u2192 \u2203 l a, Line l o a",
  small_total: "\u2200 o c, Order o c \u2192 Total o < 4",
  lines_add_up: "\u2200 o c, Order o c \u2192 \u2211 l, Line l o = Total o",
  total_positive: "\u2200 o c, Order o c \u2192 Total o > 0");
@Assert(Customer, ordered: "\u2200 c, Customer c \u2192 \u2203 o, Order o c");"""


def breaking_rows():
    """The counterexamples of each assertion, computed from the facts."""
    sums = {o: sum(a for _, order, a in LINES if order == o) for o, _ in ORDERS}
    return {
        ("Order", "known_customer"): sorted((o, c) for o, c in ORDERS if c not in CUSTOMERS),
        ("Order", "positive_lines"): sorted((i, o, a) for i, o, a in LINES if not a > 0),
        ("Order", "has_lines"): sorted((o, c) for o, c in ORDERS
                                       if not any(order == o for _, order, _ in LINES)),
        ("Order", "small_total"): sorted((o, c) for o, c in ORDERS if not TOTALS[o] < 4),
        ("Order", "lines_add_up"): sorted((o, c) for o, c in ORDERS
                                          if abs(sums[o] - TOTALS[o]) > 1e-9),
        ("Order", "total_positive"): sorted((o, c) for o, c in ORDERS if not TOTALS[o] > 0),
        ("Customer", "ordered"): sorted((c,) for c in CUSTOMERS
                                        if not any(customer == c for _, customer in ORDERS)),
    }


BREAKING = breaking_rows()


def test_the_fixture_breaks_some_assertions_and_satisfies_others():
    assert {key for key, rows in BREAKING.items() if rows} == {
        ("Order", "known_customer"), ("Order", "small_total"), ("Order", "lines_add_up"),
        ("Customer", "ordered")}
    # Exact arithmetic would call order 10 broken: only the tolerance keeps it.
    assert 0.1 + 0.2 != 0.3


def normalised(rows):
    return sorted(tuple(float(value) if isinstance(value, float) or type(value).__name__ == "Decimal"
                        else value for value in row) for row in rows)


def run_script(engine, script, request):
    """Runs a script of statements and returns the rows of its last one."""
    if engine == "duckdb":
        import duckdb

        connection = duckdb.connect()
        try:
            return connection.execute(script).fetchall()
        finally:
            connection.close()
    if engine == "sqlite":
        connection = sqlite_functions.connect()
        try:
            statements, pending = [], ""
            for line in script.splitlines(keepends=True):
                pending += line
                if sqlite3.complete_statement(pending):
                    statements.append(pending)
                    pending = ""
            for statement in statements[:-1]:
                connection.executescript(statement)
            return connection.execute(statements[-1]).fetchall()
        finally:
            connection.close()
    postgres = request.getfixturevalue("postgres")
    with postgres.connect() as connection:
        cursor = connection.execute(script)
        while cursor.nextset():
            pass
        return cursor.fetchall()


def plan_rows(engine, plan, request):
    from test_recursion import rows_on

    return rows_on(engine, plan, request)


@pytest.mark.parametrize("predicate, name", sorted(BREAKING), ids=[n for _, n in sorted(BREAKING)])
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_counterexamples_on_engines(engine, predicate, name, request):
    expected = normalised(BREAKING[(predicate, name)])
    source = engine_source()
    script = _quorvel.counterexamples(source, predicate, name, engine=engine)
    assert normalised(run_script(engine, script, request)) == expected
    plan = _quorvel.plan(source, predicate, assertion=name, engine=engine)
    assert normalised(plan_rows(engine, plan, request)) == expected


@pytest.mark.parametrize("name", ["has_lines", "lines_add_up", "small_total"])
@pytest.mark.parametrize("engine", ["bigquery", "trino", "presto", "databricks"])
def test_other_engines_counterexample_sql_parses(engine, name):
    import sqlglot

    plan = _quorvel.plan(engine_source(), "Order", assertion=name, engine=engine)
    assert plan[-1]["kind"] == "sql"
    for step in plan:
        if step["kind"] == "sql":
            sqlglot.parse(step["sql"], read=engine)


REPORTS_SOURCE = """P(a: 1);
Q(b: 1);
@Assert(P, holds: "\u2200 x, P x \u2192 Q x",
        waits: "\u2200 x, P x \u2192 Zed x \u2228 Yak x",
        invalid: "\u2200 x, P x @",
        unsupported: "\u2200 x, x > 0",
        holds: "\u2203 x, P x");
@Assert(P, 2, extra: "\u2203 x, P x");
@Assert(Ghost, seen: TRIPLE\u2200 x,\n  P x \u2192 Q xTRIPLE);
@Assert(P, many: "(P 1 \u2227 Q 1) \u2228 (P 2 \u2227 Q 2) \u2228 (P 3 \u2227 Q 3) \u2228 (P 4 \u2227 Q 4) \u2228 (P 5 \u2227 Q 5) \u2228 (P 6 \u2227 Q 6) \u2228 (P 7 \u2227 Q 7)");""".replace("TRIPLE", '"' * 3)


def report(predicate, name, statement, status, detail=None):
    return {"predicate": predicate, "name": name, "statement": statement, "status": status,
            "detail": detail}


def test_assertions_report_every_statement_once():
    unbound = "variable 'x' is not bound by a predicate, so it has no values to check"
    assert _quorvel.assertions(REPORTS_SOURCE) == [
        report("P", "holds", "\u2200 x, P x \u2192 Q x", "unchecked"),
        report("P", "waits", "\u2200 x, P x \u2192 Zed x \u2228 Yak x", "pending",
               "waiting for Zed, Yak"),
        # Invalid: unsupported without a detail (check reports the error).
        report("P", "invalid", "\u2200 x, P x @", "unsupported"),
        report("P", "unsupported", "\u2200 x, x > 0", "unsupported", unbound),
        # The malformed @Assert gives nothing; the assertion's own predicate is waited for.
        report("Ghost", "seen", "\u2200 x,\n  P x \u2192 Q x", "pending", "waiting for Ghost"),
        report("P", "many", REPORTS_SOURCE.split('many: "')[1].split('"')[0], "unsupported",
               "the statement has too many alternatives"),
    ]
    assert all(list(entry) for entry in _quorvel.assertions(REPORTS_SOURCE))
    assert _quorvel.assertions("P(a: 1);") == []
    assert _quorvel.assertions(REPORTS_SOURCE, engine="sqlite") == _quorvel.assertions(REPORTS_SOURCE)
    with pytest.raises(ValueError, match="Unsupported engine 'nope'"):
        _quorvel.assertions("broken (", engine="nope")
    with pytest.raises(ValueError, match="^Parsing:"):
        _quorvel.assertions("broken (")


def test_check_puts_assertions_last():
    source = REPORTS_SOURCE + """
R(a: x) :- P(a: x), x > 3, x < 2;
S(a: x) :- Undefined(b: x);"""
    errors, warnings = _quorvel.check(source)
    assert errors == [
        "Undefined predicate 'Undefined': not defined and not a built-in",
        # An assertion about a predicate that no rule defines would wait for ever.
        "@Assert(Ghost) is about 'Ghost', which the program does not define",
        "Malformed @Assert: unexpected positional argument; expected @Assert(Predicate, name: \"...\")",
        "Invalid assertion 'P.invalid': unexpected character '@' (at character 10)",
        "Duplicate assertion 'P.holds': it is stated more than once",
    ]
    assert warnings == [
        "Contradictory conditions: x > 3, x < 2 can never all hold, so the rule gives no row: "
        "R(a: x) :- P(a: x), x > 3, x < 2",
        "Assertion 'P.unsupported' cannot be checked: variable 'x' is not bound by a predicate, so "
        "it has no values to check",
        "Assertion 'P.many' cannot be checked: the statement has too many alternatives",
    ]


def test_imported_assertions_in_reports_and_checks(shop_library):
    source = "import lib.shop.Order;\nimport lib.shop.Price;\nMine(x) :- Order(id: x), Price(id: x);"
    roots = [shop_library]
    assert _quorvel.assertions(source, import_root=roots) == [
        report("Order", "positive", "\u2200 o, Order o \u2192 Price o >= 0", "unchecked"),
        report("Order", "arity", "\u2200 o, Order o o", "unsupported"),
        report("Order", "waits", "\u2200 o, Order o \u2192 Price o \u2228 Refund o", "pending",
               "waiting for Refund"),
    ]
    errors, _ = _quorvel.check(source, import_root=roots)
    assert errors[-1] == ("Invalid assertion 'Order.arity': 'Order' has 1 column (id) but is "
                          "applied to 2 arguments")


# The two readings the counterexample search holds at every depth, and statement names that must
# stay apart from each other and from the variables the rules generate: (name, program, the
# assertion's predicate and name, the counterexamples worked out by hand).
ORDERS_WITH_AND_WITHOUT_LINES = """Order(id: 1); Order(id: 2); Order(id: 3);
Line(id: 10, order: 1, amount: 3); Line(id: 11, order: 3, amount: 2);
Part(id: 100, line: 10, quantity: 1); Big(id: 9);
"""
LINES_AND_PRICES = "Line(id: 1); Line(id: 2); Price(id: 1, value: 5); Big(id: 9);\n"
DEAR_LINES = "Line(id: 1); Line(id: 2); Price(id: 1, value: 50); Big(id: 9);\n"
MISSING_PRICE = LINES_AND_PRICES + (
    '@Assert(Line, s: "\u2200 m, Line m \u2192 (\u2203 u, Big u \u2227 (\u2200 w, Big w \u2192 '
    'w \u2265 Price m))", t: "\u2200 m, Line m \u2192 Price m \u2264 9");')
TWISTED_PAIRS = "E(a: 1, b: 2); E(a: 2, b: 1); E(a: 3, b: 3);\n"
PAIRS = TWISTED_PAIRS + "E(a: 5, b: 1);\n"


def asserting(facts, predicate, statement):
    return facts + f'@Assert({predicate}, it: "{statement}");'


READINGS = [
    # A sum over no rows is 0: order 2 has no lines.
    ("empty_sum", "Order(id: 1); Order(id: 2); Line(id: 10, order: 1, amount: 3);\n"
     '@Assert(Order, total: "\u2200 o, Order o \u2192 \u2211 i, Line i o > 0");', "Order", "total",
     [(2,)]),
    # ... also when the sum shares no variable (no line has order 7), ...
    ("empty_closed_sum", asserting(ORDERS_WITH_AND_WITHOUT_LINES, "Order",
                                   "\u2211 i, Line i 7 > 0"), "Order", "it", [(1,)]),
    ("empty_closed_sum_holds", asserting(ORDERS_WITH_AND_WITHOUT_LINES, "Order",
                                         "\u2211 i, Line i 7 = 0"), "Order", "it", []),
    # ... inside a sub-formula (0 < 9 for order 2), ...
    ("empty_sum_in_sub_formula", asserting(
        ORDERS_WITH_AND_WITHOUT_LINES, "Order",
        "\u2200 o, Order o \u2192 \u2203 u, Big u \u2227 \u2211 i, Line i o < u"), "Order", "it",
     []),
    # ... and inside a sum: line 11 has no parts, so order 3 sums 2 * 0.
    ("empty_sum_in_sum", asserting(
        ORDERS_WITH_AND_WITHOUT_LINES, "Order",
        "\u2200 o, Order o \u2192 \u2211 i, Line i o * \u2211 j, Part j i \u2265 1"), "Order",
     "it", [(2,), (3,)]),
    # Nothing but the sum gives values of o: its groups are the orders that have lines.
    ("sum_alone_binds", asserting(ORDERS_WITH_AND_WITHOUT_LINES, "Order",
                                  "\u2200 o, \u2211 i, Line i o > 2"), "Order", "it", [(3,)]),
    # A comparison with a missing value (line 2 has no price) makes no counterexample, at the top
    # and inside nested quantifiers alike.
    ("missing_value", MISSING_PRICE, "Line", "s", []),
    ("missing_value_top", MISSING_PRICE, "Line", "t", []),
    ("dear_value", asserting(DEAR_LINES, "Line", "\u2200 m, Line m \u2192 (\u2203 u, Big u \u2227 "
                             "(\u2200 w, Big w \u2192 w \u2265 Price m))"), "Line", "it", [(1,)]),
    ("dear_value_top", asserting(DEAR_LINES, "Line", "\u2200 m, Line m \u2192 Price m \u2264 9"),
     "Line", "it", [(1,)]),
    ("missing_value_four_deep", asserting(
        DEAR_LINES, "Line", "\u2200 m, Line m \u2192 \u2203 u, Big u \u2227 (\u2200 w, Big w "
        "\u2192 \u2203 z, Big z \u2227 (\u2200 y, Big y \u2192 y \u2265 Price m))"), "Line", "it",
     [(1,)]),
    ("missing_value_negated_atom", asserting(
        DEAR_LINES, "Line", "\u2200 m, Line m \u2192 \u00ac Big (Price m)"), "Line", "it", []),
    # Nor is such a comparison a witness: no u is at most the price of line 2.
    ("missing_value_no_witness", asserting(
        LINES_AND_PRICES, "Line",
        "\u2200 m, Line m \u2192 \u2203 u, Big u \u2227 u \u2265 Price m"), "Line", "it", [(2,)]),
    # Names that differ only where the rule form escapes, or look like generated ones.
    ("primes", TWISTED_PAIRS + "@Assert(E, "
     "s: \"\u2200 a', \u2200 a_p, E a' a_p \u2192 a' = a_p\");", "E", "s", [(1, 2), (2, 1)]),
    ("value_variable", asserting(
        PAIRS, "E", "\u2200 s__1, \u2200 b, E s__1 b \u2192 E s__1 > s__1"), "E", "it",
     [(2, 1), (3, 3), (5, 1)]),
    ("quantifier_variable", asserting(
        PAIRS, "E", "\u2200 q1__y, \u2200 b, E q1__y b \u2192 \u2203 y, E y q1__y"), "E", "it",
     [(5, 1)]),
    ("capitals", asserting(PAIRS, "E", "\u2200 A, \u2200 aB, E A aB \u2192 A = aB"), "E", "it",
     [(1, 2), (2, 1), (5, 1)]),
    ("value_word", asserting(PAIRS, "E", "\u2200 null, \u2200 b, E null b \u2192 null = b"), "E",
     "it", [(1, 2), (2, 1), (5, 1)]),
    ("escape_lookalike", asserting(PAIRS, "E", "\u2200 x', \u2200 v__x_p, E x' v__x_p \u2192 "
                                   "x' = v__x_p"), "E", "it", [(1, 2), (2, 1), (5, 1)]),
    # Words of the rule form: the empty predicate, a conditional, a denotation.
    ("nil_word", asserting(PAIRS, "E", "\u2200 nil, \u2200 b, E nil b \u2192 nil = b"), "E", "it",
     [(1, 2), (2, 1), (5, 1)]),
    ("if_word", asserting(PAIRS, "E", "\u2200 if, \u2200 then, E if then \u2192 if = then"), "E",
     "it", [(1, 2), (2, 1), (5, 1)]),
    ("denotation_word", asserting(PAIRS, "E", "\u2200 distinct, \u2200 limit, E distinct limit "
                                  "\u2192 distinct = limit"), "E", "it", [(1, 2), (2, 1), (5, 1)]),
]


@pytest.mark.parametrize("name, source, predicate, assertion, expected", READINGS,
                         ids=[case[0] for case in READINGS])
@pytest.mark.parametrize("engine", ["duckdb", "sqlite", "psql"])
def test_counterexample_readings(engine, name, source, predicate, assertion, expected, request):
    script = _quorvel.counterexamples(source, predicate, assertion, engine=engine)
    assert normalised(run_script(engine, script, request)) == expected
    plan = _quorvel.plan(source, predicate, assertion=assertion, engine=engine)
    assert normalised(plan_rows(engine, plan, request)) == expected


def test_counterexample_columns_and_messages_name_variables_apart():
    source = asserting(PAIRS, "E", "\u2200 a', \u2200 a_p, E a' a_p \u2192 a' = a_p")
    columns = _quorvel.plan(source, "E", assertion="it")[-1]["sql"]
    assert "AS v__a_p" in columns and "AS a_p" in columns
    # A message shows the name as the statement writes it.
    with pytest.raises(ValueError) as error:
        _quorvel.counterexamples(asserting(PAIRS, "E", "\u2200 a', a' > 0"), "E", "it")
    assert str(error.value) == ("Assertion 'E.it' cannot be checked: variable 'a'' is not bound by "
                                "a predicate, so it has no values to check")
