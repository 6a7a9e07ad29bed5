"""Imports through the host: files under import roots, prefixes, names, and their errors."""

import json
import os

import pytest

import _quorvel
from engines import plan_rows


def write(root, relative, text):
    path = root / relative
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text, encoding="utf-8")
    return path


def parse(source, roots, **kwargs):
    return json.loads(_quorvel.parse(source, import_root=[str(root) for root in roots], **kwargs))


def heads(tree):
    return [rule["head"]["predicate_name"] for rule in tree["rule"]]


def called(tree):
    names = []

    def walk(node):
        if isinstance(node, dict):
            if "predicate_name" in node and "record" in node:
                names.append(node["predicate_name"])
            for value in node.values():
                walk(value)
        elif isinstance(node, list):
            for value in node:
                walk(value)

    walk(tree["rule"])
    return names


@pytest.fixture
def lib(tmp_path):
    write(tmp_path, "lib/util.p", "Pairs(1, 2);\nTriples(x, y, z) :- Pairs(x, y), z == x + y;\n")
    return tmp_path


def test_import_without_synonym(lib):
    tree = parse("import lib.util.Pairs;\nQ(x) :- Pairs(x, y);", [lib])
    assert tree["imported_predicates"] == [
        {"file": "lib.util", "predicate_name": "Pairs", "synonym": None}]
    assert heads(tree) == ["Q", "Util_Pairs", "Util_Triples"]
    assert "Util_Pairs" in called(tree)
    assert tree["predicate_names"] == {"Util_Pairs": "Pairs", "Util_Triples": "Triples"}
    assert tree["predicates_prefix"] == ""


def test_import_with_synonym(lib):
    tree = parse("import lib.util.Pairs as P;\nQ(x) :- P(x, y);", [lib])
    assert tree["imported_predicates"][0]["synonym"] == "P"
    assert tree["rule"][0]["body"]["conjunction"]["conjunct"][0]["predicate"][
        "predicate_name"] == "Util_Pairs"
    assert tree["predicate_names"]["Util_Pairs"] == "P"


def test_two_imports_from_one_file(lib):
    tree = parse("import lib.util.Pairs;\nimport lib.util.Triples;\n"
                 "Q(x) :- Pairs(x, y), Triples(x, y, z);", [lib])
    assert len(tree["imported_predicates"]) == 2
    assert heads(tree).count("Util_Pairs") == 1


def test_chain_and_circle(tmp_path):
    write(tmp_path, "a.p", "import b.B;\nA(x) :- B(x);")
    write(tmp_path, "b.p", "B(1);")
    tree = parse("import a.A;\nM(x) :- A(x);", [tmp_path])
    assert heads(tree) == ["M", "A_A", "B_B"]
    write(tmp_path, "lib/a.p", "import lib.b.B;\nA(x) :- B(x);")
    write(tmp_path, "lib/b.p", "import lib.a.A;\nB(x) :- A(x);")
    with pytest.raises(ValueError) as caught:
        parse("import lib.a.A;\nM(x) :- A(x);", [tmp_path])
    assert ("[ Error ] Circular imports are not allowed: main->lib.a->lib.b->lib.a\n"
            in str(caught.value))


@pytest.mark.parametrize("source, message", [
    ("import lib.missing.P;\nQ(x) :- P(x);", "Imported file not found: lib/missing.p"),
    ("import Pairs;\nQ(x) :- Pairs(x);", "Imported file not found: .p"),
    ("import lib.util.Pairs as A as B;\nQ(x) :- A(x);", "Too many as"),
    ("import lib.util.pairs;\nQ(x) :- pairs(x);", "One import per predicate please."),
    ("import lib.util.Quads;\nQ(x) :- Quads(x);", "Predicate imported but not defined."),
    ("import lib.util.Pairs;\nQ(x) :- R(x);", "Predicate imported but not used."),
    ("import lib.util.Pairs;\nimport lib.util.Pairs;\nQ(x) :- Pairs(x);",
     "Predicate imported but not used."),
    ("import lib.util.Pairs;\nQ(x) :- Pairs(x);\nUtil_Triples(1);",
     "Predicate from file is overridden by importer."),
])
def test_import_errors(lib, source, message):
    with pytest.raises(ValueError) as caught:
        parse(source, [lib])
    assert str(caught.value).endswith(f"[ Error ] {message}\n")


def test_error_locations(lib):
    with pytest.raises(ValueError) as caught:
        parse("import lib.missing.P;\nQ(x) :- P(x);", [lib])
    assert str(caught.value) == (
        "Parsing:\nimport lib.missing.<PREDICATE>\n\n[ Error ] Imported file not found: lib/missing.p\n")
    with pytest.raises(ValueError) as caught:
        parse("import lib.util.Quads;\nQ(x) :- Quads(x);", [lib])
    assert str(caught.value).startswith("Parsing:\nlib.util -> Quads\n\n")


def test_not_defined_is_checked_before_not_used(lib):
    with pytest.raises(ValueError, match="not defined"):
        parse("import lib.util.Quads;\nQ(x) :- R(x);", [lib])


def test_second_root_is_tried_when_the_first_lacks_the_file(tmp_path, lib):
    empty = tmp_path / "empty"
    empty.mkdir()
    tree = parse("import lib.util.Pairs;\nQ(x) :- Pairs(x, y);", [empty, lib])
    assert "Util_Pairs" in heads(tree)


def test_a_directory_in_the_first_root_fails_to_read(tmp_path, lib):
    first = tmp_path / "first"
    (first / "lib" / "util.p").mkdir(parents=True)
    with pytest.raises(ValueError) as caught:
        parse("import lib.util.Pairs;\nQ(x) :- Pairs(x, y);", [first, lib])
    assert "[ Error ] Failed to read file: Is a directory\n" in str(caught.value)


def test_invalid_utf8_fails_to_read(tmp_path):
    (tmp_path / "bad.p").write_bytes(b"P(\"\xff\");")
    with pytest.raises(ValueError, match="Failed to read file: the file is not valid UTF-8 text"):
        parse("import bad.P;\nQ(x) :- P(x);", [tmp_path])


def test_current_directory_is_the_default_root(lib, monkeypatch):
    monkeypatch.chdir(lib)
    for roots in (None, []):
        tree = json.loads(_quorvel.parse("import lib.util.Pairs;\nQ(x) :- Pairs(x, y);",
                                         import_root=roots))
        assert "Util_Pairs" in heads(tree)


def test_prefix_collisions_take_earlier_parts(tmp_path):
    write(tmp_path, "lib/x/util.p", "P(1);")
    write(tmp_path, "app/y/util.p", "R(2);")
    write(tmp_path, "lib/util.p", "S(3);")
    write(tmp_path, "app/util.p", "T(4);")
    tree = parse("import lib.x.util.P;\nimport app.y.util.R;\nQ(x) :- P(x), R(x);", [tmp_path])
    assert heads(tree) == ["Q", "yUtil_R", "Util_P"]
    tree = parse("import lib.util.S;\nimport app.util.T;\nQ(x) :- S(x), T(x);", [tmp_path])
    assert sorted(heads(tree)) == ["Q", "Util_S", "appUtil_T"]


def test_file_name_other_than_main(lib):
    tree = json.loads(_quorvel.parse("---\nname: P\n---\nP(1);\nR(x) :- P(x);",
                                     file_name="app.util"))
    assert tree["file_name"] == "app.util"
    assert tree["predicates_prefix"] == "Util_"
    assert heads(tree) == ["Util_P", "Util_R"]
    assert "predicate_names" not in tree and "front_matter" not in tree
    assert _quorvel.parse("P(1);", file_name="main") == _quorvel.parse("P(1);")


def test_assertion_text_is_renamed_outside_quotes(lib):
    source = ('import lib.util.Pairs;\n'
              '@Assert(Pairs, name: "n", statement: \'Pairs(x, y) and "Pairs" != x\');\n'
              'Q(x) :- Pairs(x, y);')
    tree = parse(source, [lib])
    texts = []

    def walk(node):
        if isinstance(node, dict):
            if "the_string" in node and "statement_source" in node:
                texts.append((node["the_string"], node["statement_source"]))
            for value in node.values():
                walk(value)
        elif isinstance(node, list):
            for value in node:
                walk(value)

    walk(tree["rule"])
    assert texts == [('Util_Pairs(x, y) and "Pairs" != x', 'Pairs(x, y) and "Pairs" != x')]


def test_a_nul_byte_in_the_import_path_names_no_file(tmp_path):
    # The system reads paths up to a NUL byte: "secret\0.p" must not open "secret".
    write(tmp_path, "secret", "Secret(1);")
    with pytest.raises(ValueError) as caught:
        parse("import secret\0.Secret;\nQ(x) :- Secret(x);", [tmp_path])
    assert str(caught.value).endswith("[ Error ] Imported file not found: secret\0.p\n")


def test_import_chains_are_bounded(tmp_path):
    # Each level of imports is a level of the parser's own recursion.
    def chain(length):
        for i in range(length):
            text = f"import f{i + 1}.P{i + 1};\nP{i}(x) :- P{i + 1}(x);" if i + 1 < length else f"P{i}(1);"
            write(tmp_path, f"f{i}.p", text)
        return parse("import f0.P0;\nM(x) :- P0(x);", [tmp_path])

    assert len(chain(256)["rule"]) == 257
    with pytest.raises(ValueError) as caught:
        chain(257)
    assert str(caught.value) == (
        "Parsing:\nf256\n\n[ Error ] Imports are nested too deeply: the parser follows at most 256 "
        "levels of imported files.\n")


def test_prefixing_renames_names_in_byte_order(lib):
    # A, then Util_A: the renamed A meets the second renaming too. Util_Z comes before Z.
    tree = json.loads(_quorvel.parse(
        "A(1);\nUtil_A(2);\nB(x) :- A(x), Util_A(x);\nZ(1);\nUtil_Z(2);\nC(x) :- Z(x), Util_Z(x);",
        file_name="lib.util"))
    assert heads(tree) == ["Util_Util_A", "Util_Util_A", "Util_B", "Util_Z", "Util_Util_Z", "Util_C"]
    body_calls = ["Util_Util_A", "Util_Util_A", "Util_Z", "Util_Util_Z"]
    assert sorted(called(tree)) == sorted(heads(tree) + body_calls)


def test_names_from_odd_file_names_stay_valid_json(tmp_path):
    # A backslash or quotes in an imported file's name reach the keys of "predicate_names".
    write(tmp_path, 'we\\ird.p', "P(1);")
    write(tmp_path, 'q"u"o.p', "R(1);")
    tree = parse('import we\\ird.P;\nimport q"u"o.R;\nQ(x) :- P(x), R(x);', [tmp_path])
    assert tree["predicate_names"] == {"We\\ird_P": "P", 'Q"u"o_R': "R"}


def test_fields_named_like_imported_predicates_stay_columns(tmp_path, postgres):
    # Only a functor application's argument names a predicate: other fields are columns.
    write(tmp_path, "lib/util.p", "Pairs(1, 2);\nMeta(Pairs: x, n: y) :- Pairs(x, y);\n"
          "Seven(7, 8);\nG(x) :- Pairs(x, y);\nF := G(Pairs: Seven);\n")
    cases = [
        ("import lib.util.Meta;\nM(x, y) :- Meta(Pairs: x, n: y);", "M", [(1, 2)]),
        ("import lib.util.F;\nQ(x) :- F(x);", "Q", [(7,)]),
        ("import lib.util.Pairs;\nimport lib.util.G;\nB(5, 6);\nH := G(Pairs: B);", "H",
         [(5,)]),
        ("import lib.util.Pairs;\nQ(Pairs: x) :- Pairs(x, y);\nR(x) :- Q(Pairs: x);", "R",
         [(1,)]),
    ]
    for source, predicate, expected in cases:
        for engine in ["duckdb", "sqlite", "psql"]:
            plan = _quorvel.plan(source, predicate, engine=engine, import_root=[str(tmp_path)])
            assert plan_rows(engine, plan, postgres=postgres) == expected, (source, engine)
    tree = parse("import lib.util.Pairs;\nQ(Pairs: x) :- Pairs(x, y);", [tmp_path])
    assert tree["rule"][0]["head"]["record"]["field_value"][0]["field"] == "Pairs"


@pytest.mark.parametrize("main, errors", [
    # A predicate that an imported file reads and no file defines: the message names that file,
    # also for a file imported by an imported file.
    ("import graph.hops.TwoHops;\nQ(from:) :- TwoHops(from:);",
     ["Undefined predicate 'Link' in the imported file graph/hops.p: not defined and not a "
      "built-in"]),
    ("import graph.three.Three;\nQ(from:) :- Three(from:);",
     ["Undefined predicate 'Link' in the imported file graph/hops.p: not defined and not a "
      "built-in",
      "Undefined predicate 'Leg' in the imported file graph/three.p: not defined and not a "
      "built-in"]),
    # The main file's own undefined predicate is said as before.
    ("import graph.hops.TwoHops;\nLink(from: 1, to: 2);\nQ(from:) :- TwoHops(from:), Nope(from:);",
     ["Undefined predicate 'Nope': not defined and not a built-in"]),
    # A functor gives what the file leaves to its importer: a file declares it with a rule of no
    # rows.
    ("import graph.declared.TwoHops;\nFlight(from: 1, to: 2);\n"
     "TwoFlights := TwoHops(Link: Flight);", []),
])
def test_check_names_the_imported_file_of_an_undefined_predicate(tmp_path, main, errors):
    write(tmp_path, "graph/hops.p",
          "TwoHops(from:, to:) :- Link(from:, to: stop), Link(from: stop, to:);\n")
    write(tmp_path, "graph/three.p", "import graph.hops.TwoHops;\n"
          "Three(from:, to:) :- TwoHops(from:, to: stop), Leg(from: stop, to:);\n")
    write(tmp_path, "graph/declared.p", "Link(from:, to:) :- nil(from:, to:);\n"
          "TwoHops(from:, to:) :- Link(from:, to: stop), Link(from: stop, to:);\n")
    assert _quorvel.check(main, import_root=[str(tmp_path)]) == (errors, [])
