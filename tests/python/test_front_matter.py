"""`front_matter`: the block's text verbatim, or None; it never checks the YAML and never raises."""

import pytest

import _quorvel

CASES = [
    ("no block", "P(1);", None),
    ("unclosed block", "---\nname: x\nP(1);", None),
    ("only an opening line", "---", None),
    ("name", "---\nname: x\n---", "name: x\n"),
    ("empty block", "---\n---", ""),
    ("rules follow", "---\ndescription: d\n---\nP(1);\n", "description: d\n"),
    ("line ends kept", "---  \r\na: 1\r\nb: 2\r\n---\r\nP(1);", "a: 1\r\nb: 2\r\n"),
    ("invalid YAML unchanged", "---\nname: [x\n  : : :\n---\n", "name: [x\n  : : :\n"),
    ("byte-order mark", "\ufeff---\nname: ü\n---\n", "name: ü\n"),
    ("blank before the dashes", " ---\nname: x\n---\n", None),
]


@pytest.mark.parametrize("source, expected", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_front_matter(source, expected):
    assert _quorvel.front_matter(source) == expected


def test_front_matter_by_keyword():
    assert _quorvel.front_matter(source="---\na: 1\n---\n") == "a: 1\n"
