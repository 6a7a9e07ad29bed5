"""Rules as `parse` returns them: heads, bodies of every kind, negations, combines, denotations,
and the text of every error, which shows the statement's own text around the place at fault."""

import json
import re

import pytest

import _quorvel

P_ONE = """{
 "file_name": "main",
 "imported_predicates": [],
 "predicates_prefix": "",
 "rule": [
  {
   "head": {
    "predicate_name": "P",
    "record": {
     "field_value": [
      {
       "field": 0,
       "value": {
        "expression": {
         "literal": {
          "the_number": {
           "number": "1"
          }
         },
         "expression_heritage": "1"
        }
       }
      }
     ]
    }
   },
   "full_text": "P(1)"
  }
 ]
}"""


def rules(source):
    return json.loads(_quorvel.parse(source))["rule"]


def only_rule(source):
    (rule,) = rules(source)
    return rule


def variable(name):
    return {"variable": {"var_name": name}, "expression_heritage": name}


def number(text):
    return {"literal": {"the_number": {"number": text}}, "expression_heritage": text}


def positional(*values):
    return {"field_value": [{"field": i, "value": {"expression": v}} for i, v in enumerate(values)]}


def call(name, *values):
    return {"predicate_name": name, "record": positional(*values)}


def negation(text, conjuncts):
    # After parsing, the Min aggregation of the negated combine reads as a call of Min.
    return {"predicate": {"predicate_name": "IsNull", "record": {"field_value": [{
        "field": 0, "value": {"expression": {"combine": {
            "head": {"predicate_name": "Combine", "record": {"field_value": [{
                "field": "pemora_value", "value": {"aggregation": {
                    "expression": {
                        "call": {"predicate_name": "Min", "record": {"field_value": [{
                            "field": 0, "value": {"expression": {
                                "literal": {"the_number": {"number": "1"}}}}}]}},
                        "expression_heritage": text},
                    "expression_heritage": text}}}]}},
            "distinct_denoted": True,
            "full_text": text,
            "body": {"conjunction": {"conjunct": conjuncts}}}}}}]}}}


def aggregate_call(value):
    """The function name of an aggregation, once parsing has read it as a call."""
    return value["aggregation"]["expression"]["call"]["predicate_name"]


def test_pretty_text_of_one_fact():
    assert _quorvel.parse("P(1);") == P_ONE
    assert _quorvel.parse("P(1)") == P_ONE
    assert _quorvel.parse("  P(1) ;;") == P_ONE


PLAIN_FACTS = [
    "E()",
    "E(1, -2.5e3, 7u, +1, .5)",
    'E("caf\u00e9 \u65e5\u672c", "tab\there", "back\\\\slash", "\x01\x7f", "", "\u2028")',
    "E(true, false, null)",
    'E( 1 ,\n  "a" )',
]


def rule_texts(source, import_root=()):
    """The text of each rule of `parse`'s answer, cut where one rule ends and the next begins."""
    text = _quorvel.parse(source, import_root=list(import_root))
    start = '\n "rule": [\n  {'
    return text[text.index(start) + len(start):].split("\n  },\n  {")


PAIRS = ['E("caf\u00e9", "\u2028")', "E(1, -2.5e3)", "E(true, null)", 'E( 1 ,\n  "a" )',
         'E(7u, "tab\there")']


def lines(facts, tail=""):
    return "".join(f"{text}{tail};\n" for text in facts)


@pytest.mark.parametrize("source", [
    # Facts of a predicate that only facts define, and of one that a rule defines too.
    lines(PLAIN_FACTS) + "G(x) :- Q(x);\n" + lines(PLAIN_FACTS),
    lines(PLAIN_FACTS) + "E(x) :- Q(x);\n" + lines(PLAIN_FACTS),
    # Distinct facts whose rules are gathered: the rule first, in the middle, or last.
    "E(x, y) distinct :- Q(x, y);\n" + lines(PAIRS, " distinct"),
    lines(PAIRS, " distinct") + "E(x, y) distinct :- Q(x, y);\n" + lines(PAIRS, "\ndistinct"),
    lines(PAIRS, " distinct") + "E(x, y) distinct :- Q(x, y);\nF(1);\n",
    # Distinct facts that stay distinct: the predicate's first rule is not.
    "E(0, 0);\n" + lines(PAIRS, " distinct") + "E(x, y) :- Q(x, y);\n" + lines(PAIRS, " distinct"),
])
def test_facts_written_from_their_text_read_as_their_trees(source, tmp_path):
    # The main file's facts are written from their text; a file that imports has them read as
    # trees first. Both give the same text, in the order written.
    (tmp_path / "lib").mkdir()
    (tmp_path / "lib" / "zz.p").write_text("Z(1);\n")
    from_text = rule_texts(source)
    from_trees = rule_texts("import lib.zz.Z;\nY(x) :- Z(x);\n" + source, [str(tmp_path)])
    assert "Y(x) :- Z(x)" in from_trees[0]
    assert from_text[:-1] == from_trees[1:len(from_text)]
    assert len(from_text) >= source.count(";")


@pytest.mark.parametrize("source, error", [
    ("E(1, 2) distinct;\nE(x, y) distinct :- Q(x, y);\nE(3) distinct;\nE(4, 5) distinct;",
     "E(3) distinct\n\n[ Error ] Signature differs for bodies."),
    ("E(1) distinct;\nE(2);\nE(x) distinct :- Q(x);\nE(3) distinct;",
     "[ Error ] Inconsistency in distinct denoting."),
])
def test_facts_of_gathered_rules_that_do_not_fit_them_fail(source, error):
    with pytest.raises(ValueError, match=re.escape(error)):
        _quorvel.parse(source)


def test_distinct_rule_after_a_plain_first_fact_is_not_gathered():
    rules = json.loads(_quorvel.parse("E(1);\nE(x) distinct :- Q(x);\nE(x) :- Q(x);\nE(2) distinct;"))
    assert [rule["head"]["predicate_name"] for rule in rules["rule"]] == ["E"] * 4
    assert [rule.get("distinct_denoted", False) for rule in rules["rule"]] == [
        False, True, False, True]


@pytest.mark.parametrize("blank", [" ", "   ", "\n", "\t "])
def test_distinct_facts_read_as_facts_that_are_distinct(blank):
    # A distinct fact is read in one pass too: its tree is the plain fact's, distinct and with
    # the whole statement as its text, and it goes through the rewrites of distinct rules.
    for text in PLAIN_FACTS:
        statement = text + blank + "distinct"
        [plain] = json.loads(_quorvel.parse(text + ";"))["rule"]
        [distinct] = json.loads(_quorvel.parse(statement + ";"))["rule"]
        assert distinct == {**plain, "distinct_denoted": True, "full_text": statement}
    rules = json.loads(_quorvel.parse(
        'E(1)' + blank + 'distinct;\nE("a")' + blank + 'distinct;\nE(x) distinct :- x in [2];'))
    assert [rule["head"]["predicate_name"] for rule in rules["rule"]] == [
        "E_MultBodyAggAux", "E_MultBodyAggAux", "E_MultBodyAggAux", "E"]


def test_same_program_gives_the_same_text():
    source = "Q(x, y: 2) distinct :- P(x), ~R(x) | x in [1, 2], (m Max= x :- S(x));"
    assert _quorvel.parse(source) == _quorvel.parse(source)


@pytest.mark.parametrize("body, expected", [
    ("Q(x)", {"predicate": call("Q", variable("x"))}),
    ("x == 1", {"unification": {"left_hand_side": variable("x"), "right_hand_side": number("1")}}),
    ("x in l", {"inclusion": {"list": variable("l"), "element": variable("x")}}),
    ("x", {"predicate": call("Constraint", variable("x"))}),
    ("~Q(x)", negation("~Q(x)", [{"predicate": call("Q", variable("x"))}])),
    ("Q(x) => R(x)", negation("Q(x) => R(x)", [
        {"predicate": call("Q", variable("x"))},
        negation("R(x)", [{"predicate": call("R", variable("x"))}])])),
])
def test_bodies_of_each_kind(body, expected):
    rule = only_rule(f"P(x) :- {body};")
    assert rule["body"] == {"conjunction": {"conjunct": [expected]}}
    assert rule["full_text"] == f"P(x) :- {body}"


def test_conjunction_disjunction_and_operators():
    # A disjunction gives one rule per alternative, each with the statement's text.
    first, second = rules("P(x) :- Q(x), R(x) | x > 1;")
    assert first["full_text"] == second["full_text"] == "P(x) :- Q(x), R(x) | x > 1"
    assert [c["predicate"]["predicate_name"] for c in first["body"]["conjunction"]["conjunct"]] == [
        "Q", "R"]
    (comparison,) = second["body"]["conjunction"]["conjunct"]
    assert comparison["predicate"]["predicate_name"] == ">"
    assert comparison["predicate"]["record"]["field_value"] == [
        {"field": "left", "value": {"expression": variable("x")}},
        {"field": "right", "value": {"expression": number("1")}}]


def test_combine_forms():
    rule = only_rule("P(m) :- m == (combine Max= x :- Q(x));")
    (unification,) = rule["body"]["conjunction"]["conjunct"]
    combine = unification["unification"]["right_hand_side"]
    assert combine["expression_heritage"] == "combine Max= x :- Q(x)"
    assert combine["combine"]["full_text"] == "Max= x :- Q(x)"
    assert aggregate_call(combine["combine"]["head"]["record"]["field_value"][0]["value"]) == "Max"

    (concise,) = only_rule("P(m) :- (m Max= x :- Q(x));")["body"]["conjunction"]["conjunct"]
    concise = concise["unification"]
    assert concise["left_hand_side"] == variable("m")
    assert concise["right_hand_side"]["combine"]["full_text"] == "m Max= x :- Q(x)"
    assert concise["right_hand_side"]["combine"]["body"] == {
        "conjunction": {"conjunct": [{"predicate": call("Q", variable("x"))}]}}

    head = only_rule("P(Sum{x :- Q(x)});")["head"]
    ultra = head["record"]["field_value"][0]["value"]["expression"]
    assert ultra["expression_heritage"] == "Sum{x :- Q(x)}"
    assert ultra["combine"]["distinct_denoted"] is True
    assert "body" not in only_rule("P(Sum{x});")["head"]["record"]["field_value"][0]["value"][
        "expression"]["combine"]


def test_heads_and_denotations():
    functional = only_rule("F(x) = x + 1;")
    assert functional["head"]["record"]["field_value"][-1]["field"] == "pemora_value"
    assert "distinct_denoted" not in functional

    aggregating = only_rule("Count(x) += 1;")
    value = aggregating["head"]["record"]["field_value"][-1]["value"]
    assert aggregate_call(value) == "Agg+"
    assert value["aggregation"]["expression_heritage"] == " += 1"
    assert aggregating["distinct_denoted"] is True

    flagged = only_rule("F(x) distinct shouldbe cantbe couldbe :- Q(x);")
    assert {k for k in flagged if k.endswith("_denoted")} == {
        "distinct_denoted", "shouldbe_denoted", "cantbe_denoted", "couldbe_denoted"}


PARSE_ERRORS = [
    # (statement, message, the statement with the place at fault shown as the parser shows it)
    ("P(x) :- Q(x) :- R(x)", "Too many :- in a rule. Did you forget semicolon?", None),
    ("F(x) limit 1 limit 2", "Too many denotations.", None),
    ("F(x) couldbe limit 10", "Too many denotations or incorrect place.", None),
    ("F(x) limit (1), (2)", "Can not parse denotations when extracting.", None),
    ("F(x) distinct extra", "Can not parse rule head. Something is wrong with distinct.", None),
    ("F", "Found no call in rule head.", None),
    ("a F(x)", "Could not parse predicate call.", None),
    ("F(x) G(y)", "Unexpected text in the head of a rule.", None),
    ("F(x, n? += 1)", "Aggregation appears in a non-distinct predicate. Did you forget distinct?",
     None),
    ("P(x) :- true", "Could not parse proposition.", None),
    ("P(x) :- A(x), B(x),", "Could not parse proposition.", "P(x) :- A(x), B(x),<EMPTY>"),
    ("P(x) :- if c then 1 else 2",
     "If-then-else clause is only supported as an expression, not as a proposition.", None),
    ("P(x) :- ~A(x) ~ B(x), ~~A(x)", "Could not parse proposition.",
     "P(x) :- ~A(x) ~ B(x), ~<EMPTY>~A(x)"),
    ("P(x) :- m == combine x :- Q(x)", "Too many :- in a rule. Did you forget semicolon?", None),
    ("P(combine x)", "A combine needs an operator: `combine += x`.", None),
    ("P(Max{x :- Q(x) :- R(x)})", "String should have been split by :- in 1 or 2 pieces.", None),
    ("P(x.Y)", "Subscript must be lowercase.", None),
    ("P(a[k: 1])", "Array subscription must only have positional arguments.", None),
    ("P(if a then b)", "I expected string to be split by else in two.", None),
    ("P(x_1)", "Variables starting with x_ are reserved to be Pemora compiler internal. "
     "Please use a different name.", None),
    ("P(X:)", "Record fields may not start with capital letter.", None),
    ("P(Q(n? += 1))", "Aggregation of fields is only allowed in the head of a rule.", None),
    ("P(1,)", "Could not parse expression of a value.", "P(1,<EMPTY>)"),
]


@pytest.mark.parametrize("statement, message, shown", PARSE_ERRORS)
def test_error_texts_show_the_statement(statement, message, shown):
    source = f"Q(1);\n# a comment\n{statement};\nR(2);\n"
    with pytest.raises(ValueError) as error:
        _quorvel.parse(source)
    assert str(error.value) == f"Parsing:\n{shown or statement}\n\n[ Error ] {message}\n"


def test_deep_nesting_is_an_error():
    message = "Expression is nested too deeply: the parser follows at most 256 levels of nesting."
    for source in ["P(" + "[" * 100000 + "]" * 100000 + ");",
                   "P(" + "F(" * 100000 + ")" * 100000 + ");",
                   "P(" + "(" * 100000 + "x" + ")" * 100000 + ");",
                   "P(" + " + ".join(["x"] * 100000) + ");",
                   # A chain of field accesses is as deep as it is long; so are the Element calls
                   # of an array subscription, one per index.
                   "P(" + ".".join(["x"] * 100000) + ");",
                   "P(a[" + ", ".join(["1"] * 100000) + "]);"]:
        with pytest.raises(ValueError, match="nested too deeply") as error:
            _quorvel.parse(source)
        assert str(error.value).endswith(f"[ Error ] {message}\n")
