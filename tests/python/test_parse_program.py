"""Program files through the host: the program object, statement kinds, front matter, the three
rewrites, and programs that must fail cleanly."""

import json
import subprocess
import sys
import time

import pytest

import _quorvel

EMPTY_PROGRAM = ('{\n "file_name": "main",\n "imported_predicates": [],\n'
                 ' "predicates_prefix": "",\n "rule": []\n}')


def tree(source, **kwargs):
    return json.loads(_quorvel.parse(source, **kwargs))


def heads(program):
    return [rule["head"]["predicate_name"] for rule in program["rule"]]


def conjuncts(rule):
    return [next(iter(c.values())).get("predicate_name", next(iter(c)))
            for c in rule["body"]["conjunction"]["conjunct"]]


def parse_error(source):
    with pytest.raises(ValueError) as caught:
        _quorvel.parse(source)
    return str(caught.value)


@pytest.mark.parametrize("source", ["", "  # c\n/* x ; */\n;;", "\n;\n"])
def test_empty_programs(source):
    assert _quorvel.parse(source) == EMPTY_PROGRAM


def test_engine_does_not_change_the_tree():
    assert _quorvel.parse("P(1);", engine="psql") == _quorvel.parse("P(1);")


def test_same_text_twice():
    source = "Q(x, y: 2, z? += 1) distinct :- P(x), ~R(x) | S(x);"
    assert _quorvel.parse(source) == _quorvel.parse(source)


# A text of more than 16 MB is written in pieces and joined by the host: ASCII only, or with
# characters that a piece boundary may cut, of each width a str holds (1, 2 and 4 bytes).
@pytest.mark.parametrize("literal", ['"plain"', '"caf\u00e9 \u65e5\u672c"', '"caf\u00e9"',
                                     '"\U0001f600 \u00e9"'])
def test_large_tree_text_is_whole(literal):
    statement = f"Fact(x: {literal}, y: [1, 2, 3]) :- Base(x), x > 1;\n"
    one = _quorvel.parse(statement)
    count = 20 * 2**20 // len(one.encode())
    whole = _quorvel.parse(statement * count)
    assert len(whole.encode()) > 16 * 2**20
    assert json.loads(whole)["rule"] == json.loads(one)["rule"] * count
    assert whole.startswith(one[:one.index('"rule"')])


def test_function_definition():
    program = tree("F(x) --> x + 1;")
    assert heads(program) == ["@CompileAsUdf", "F"]
    assert [rule["full_text"] for rule in program["rule"]] == ["@CompileAsUdf(F)", "F(x)  =  x + 1"]


def test_functor_definition():
    [rule] = tree("Sq := Square(P);")["rule"]
    assert set(rule) == {"head", "full_text"}
    assert rule["full_text"] == "Sq := Square(P)"
    fields = rule["head"]["record"]["field_value"]
    assert rule["head"]["predicate_name"] == "@Make"
    assert [field["field"] for field in fields] == [0, 1, 2]
    assert fields[0]["value"]["expression"]["expression_heritage"] == "Sq"
    assert fields[1]["value"]["expression"] == {
        "literal": {"the_predicate": {"predicate_name": "Square"}}}
    assert "record" in fields[2]["value"]["expression"]


@pytest.mark.parametrize("source, message", [
    ("F --> 1;", "Left hand side of function definition must be a predicate call."),
    ("Sq := 5;", "Incorrect syntax for functor call."),
    ("sq := Square(P);", "Incorrect syntax for functor call."),
])
def test_definition_errors(source, message):
    # The statement's own text is the context, not the file's.
    assert parse_error("P(1);\n" + source) == f"Parsing:\n{source[:-1]}\n\n[ Error ] {message}\n"


def test_denotations_make_annotation_rules():
    program = tree("Q(x) order_by x limit 3 :- P(x);")
    assert heads(program) == ["@OrderBy", "@Limit", "Q"]
    order_by, limit, rule = program["rule"]
    assert [f["field"] for f in order_by["head"]["record"]["field_value"]] == [0, 1]
    assert order_by["head"]["record"]["field_value"][0]["value"]["expression"] == {
        "literal": {"the_predicate": {"predicate_name": "Q"}}}
    assert limit["full_text"] == rule["full_text"]
    # The rule keeps its own denotation records, numbered from 1.
    assert [f["field"] for f in rule["limit_denoted"]["field_value"]] == [1]
    assert [f["field"] for f in rule["orderby_denoted"]["field_value"]] == [1]


def test_import_needs_one_blank():
    for source in ("import\tlib.P;", "import\nlib.P;"):
        text = parse_error(source)
        assert "Imported file not found" not in text


class TestFrontMatter:
    def test_block_with_name_and_description(self):
        program = tree("---\nname: P\ndescription: rows\n---\nP(1);")
        assert program["front_matter"] == {"name": "P", "description": "rows"}

    def test_block_without_name(self):
        program = tree("---\ntitle: x\n---\n")
        assert program["front_matter"] == {"name": None, "description": None}
        assert heads(program) == []

    def test_statements_after_the_block_parse(self):
        assert parse_error("---\ntitle: x\n---\nP(;") == (
            "Parsing:\nP(;\n\n[ Error ] Could not parse predicate call.\n")

    def test_unclosed(self):
        source = "---\nname: x\nP(1);"
        assert _quorvel.front_matter(source) is None
        assert parse_error(source) == (
            "Parsing:\n---\nname: x\nP(1);\n\n[ Error ] Front matter opened with `---` on the first "
            "line is never closed: end it with a `---` line.\n")

    def test_invalid_yaml_is_located_at_its_line(self):
        source = "---\nname: P\nbad: [1, 2\n---\nP(1);"
        assert _quorvel.front_matter(source) == "name: P\nbad: [1, 2\n"
        assert parse_error(source) == (
            "Parsing:\n---\nname: P\nbad: [1, 2\n---\nP(1);\n\n[ Error ] Invalid front matter "
            "YAML: did not find expected ',' or ']' while parsing a flow sequence.\n")

    @pytest.mark.parametrize("source, defined", [
        ("---\nname: Missing\n---\nP(1);\nQ(2);", "P, Q"),
        ("---\nname: Missing\n---\n", "it defines nothing"),
        ("---\nname: Limit\n---\n@Limit(P, 1);\nP(1);", "P"),
    ])
    def test_name_check(self, source, defined):
        assert parse_error(source).endswith(
            f"[ Error ] Front matter names 'Missing', which this file does not define ({defined}).\n"
            .replace("'Missing'", "'Limit'" if "Limit" in source else "'Missing'"))

    def test_name_made_by_a_functor_passes(self):
        program = tree("---\nname: Sq\n---\nSq := Square(P);")
        assert program["front_matter"]["name"] == "Sq"

    def test_name_error_shows_the_name_line(self):
        text = parse_error("---\ntitle: t\nname: Nope\n---\nP(1);")
        assert text.startswith("Parsing:\n---\ntitle: t\nname: Nope")


class TestDisjunctions:
    def test_normal_form_order(self):
        program = tree("Q(x) :- (A(x) | B(x)), (C(x) | D(x));\nR(1);")
        assert heads(program) == ["Q", "Q", "Q", "Q", "R"]
        assert [conjuncts(rule) for rule in program["rule"][:4]] == [
            ["A", "C"], ["A", "D"], ["B", "C"], ["B", "D"]]
        assert len({rule["full_text"] for rule in program["rule"][:4]}) == 1

    def test_or_binds_loosest(self):
        program = tree("P(x) :- A(x) | B(x), C(x);")
        assert [conjuncts(rule) for rule in program["rule"]] == [["A"], ["B", "C"]]

    def test_negated_disjunction_stays(self):
        program = tree("P(x) :- A(x), ~(B(x) | C(x));")
        assert len(program["rule"]) == 1

    def test_rule_cap(self):
        source = "P(x) :- " + ", ".join(f"(A{i}(x) | B{i}(x))" for i in range(30)) + ";"
        start = time.perf_counter()
        text = parse_error(source)
        assert time.perf_counter() - start < 5
        assert text.splitlines()[-1].startswith("[ Error ] ") and "10000" in text


    # Few alternatives of many conjuncts, or many statements each under the rule cap, multiply a
    # small text into more than memory holds; both are refused before anything is built. The
    # parse runs in a child whose address space is bounded, so a build that is not refused fails
    # there instead of exhausting the machine.
    @pytest.mark.parametrize("source", [
        "P(x) :- " + ", ".join(f"C{i}(x)" for i in range(10000))
        + ", (" + " | ".join(f"A{i}(x)" for i in range(100))
        + "), (" + " | ".join(f"B{i}(x)" for i in range(100)) + ");",
        "".join(f"P{n}(x) :- " + ", ".join(
            "(" + " | ".join(f"{letter}{i}(x)" for i in range(10)) + ")" for letter in "ABCD")
            + ";\n" for n in range(200)),
    ], ids=["long alternatives", "many statements"])
    def test_expansion_too_large_to_hold(self, source):
        child = subprocess.run(
            [sys.executable, "-c", "import resource, sys, _quorvel\n"
             "resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))\n"
             "try:\n    _quorvel.parse(sys.stdin.read())\nexcept ValueError as e:\n"
             "    print(str(e).splitlines()[-1])"],
            input=source, capture_output=True, text=True, timeout=120)
        assert child.stdout == (
            "[ Error ] The disjunctions of this rule multiply out to rules too large to hold: "
            "split it into smaller rules, or give a group of alternatives a predicate of its "
            "own.\n"), child.stderr[-500:]


class TestMultiBodyAggregation:
    def test_auxiliary_and_gathering_rules(self):
        program = tree("Count(x, n? += 1) distinct :- A(x);\n"
                       "Count(x, n? += 1) distinct :- B(x);\nOther(1);")
        assert heads(program) == ["Count_MultBodyAggAux", "Count_MultBodyAggAux", "Other", "Count"]
        gathering = program["rule"][-1]
        fields = gathering["head"]["record"]["field_value"]
        assert fields[0]["field"] == 0
        assert fields[0]["value"]["expression"]["variable"]["var_name"] == 0
        assert fields[1]["field"] == "n"
        aggregated = fields[1]["value"]["aggregation"]
        assert aggregated["expression"]["call"]["predicate_name"] == "Agg+"
        assert gathering["full_text"] == "Count(x, n? += 1) distinct :- B(x)"

    def test_one_rule_made_two_by_its_disjunction(self):
        program = tree("T(s? += x) distinct :- A(x) | B(x);")
        assert heads(program) == ["T_MultBodyAggAux", "T_MultBodyAggAux", "T"]
        assert [conjuncts(rule) for rule in program["rule"]] == [
            ["A"], ["B"], ["T_MultBodyAggAux"]]
        assert {rule["full_text"] for rule in program["rule"]} == {
            "T(s? += x) distinct :- A(x) | B(x)"}

    @pytest.mark.parametrize("source, message", [
        ("T(s? += x) distinct :- A(x);\nT(s? Max= x) distinct :- B(x);",
         "Signature differs for bodies."),
        ("T(s? += x) distinct :- A(x);\nT(t? += x) distinct :- B(x);",
         "Signature differs for bodies."),
        ("T(x) distinct :- A(x);\nT(x) :- B(x);", "Inconsistency in distinct denoting."),
    ])
    def test_errors(self, source, message):
        assert parse_error(source).endswith(f"[ Error ] {message}\n")


@pytest.mark.parametrize("head, function", [
    ("F(x) += y", "Agg+"),
    ("F(x, l? ++= y) distinct", "Agg++"),
    ("F(x, p? *= y) distinct", "`*`"),
    ("F(x, m? Max= y) distinct", "Max"),
])
def test_aggregations_become_calls(head, function):
    [rule] = tree(f"{head} :- A(x, y);")["rule"]
    aggregation = rule["head"]["record"]["field_value"][-1]["value"]["aggregation"]
    assert aggregation["expression"]["call"]["predicate_name"] == function


@pytest.mark.parametrize("source", [
    "P(" + "[" * 100000 + "]" * 100000 + ");",
    "P(" + "(" * 100000 + "1" + ")" * 100000 + ");",
    "P(x) :- " + "~" * 50000 + "Q(x);",
    "P(" + "f(" * 20000 + "1" + ")" * 20000 + ");",
    "P(x) :- " + "(" * 100000 + "Q(x)" + ")" * 100000 + ";",
    "P(" + "1 + " * 30000 + "1);",
])
def test_deep_programs_fail_or_parse_without_crashing(source):
    start = time.perf_counter()
    try:
        _quorvel.parse(source)
    except ValueError:
        pass
    assert time.perf_counter() - start < 30
