"""Reads the examples of the language guide, docs/language.md; run as a script, writes the SQL
that the compiler gives today into its ```sql blocks (the rows the guide shows stay as written:
tests/python/test_docs.py checks them against DuckDB).

A program is a ```quorvel block. After it, a line "`P` gives:" followed by a table shows the rows
of P; a line "`P` compiles to:" followed by a ```sql block shows the SQL of P; a line
"Counterexamples of `P.name`:" followed by a table shows the rows that break the assertion
`name` of P; a line "`check` reports:" followed by a plain ``` block shows the errors that
`check` finds, one a line (a program without it has none). Imports are looked up in examples/.

    .venv/bin/python scripts/guide.py
"""

import re
from dataclasses import dataclass, field
from pathlib import Path

import checkout_module  # noqa: F401  (before _quorvel: finds the checkout's build)
import _quorvel

ROOT = Path(__file__).resolve().parents[1]
GUIDE = ROOT / "docs" / "language.md"
IMPORT_ROOT = [str(ROOT / "examples")]


@dataclass
class Example:
    line: int  # of the program's first line, counted from 1
    source: str
    rows: dict = field(default_factory=dict)  # predicate: (header, rows)
    sql: dict = field(default_factory=dict)  # predicate: (script, first line, end line)
    counterexamples: dict = field(default_factory=dict)  # (predicate, name): (header, rows)
    check_errors: list = field(default_factory=list)


def fenced_block(lines, start):
    """The fenced block opening at line index `start`: info string, body, index after it."""
    end = lines.index("```", start + 1)
    return lines[start][3:].strip(), "\n".join(lines[start + 1:end]) + "\n", end + 1


def table_after(lines, start):
    """The Markdown table at the first non-empty line from index `start`: header, rows."""
    while not lines[start].strip():
        start += 1
    table = []
    while start < len(lines) and lines[start].startswith("|"):
        table.append([cell.strip() for cell in lines[start].strip()[1:-1].split("|")])
        start += 1
    if len(table) < 2:
        raise ValueError(f"line {start + 1}: a table must follow")
    header, _separator, *rows = table
    return header, rows


def examples(lines):
    found = []
    sql_of = None  # the predicate whose SQL the next ```sql block shows
    errors_follow = False  # whether the next plain block holds the errors of `check`
    index = 0
    while index < len(lines):
        line = lines[index].strip()
        if line.startswith("```"):
            info, body, after = fenced_block(lines, index)
            if info == "quorvel":
                found.append(Example(index + 2, body))
            elif info == "sql":
                if not sql_of:
                    raise ValueError(f"line {index + 1}: an SQL block follows \"`P` compiles to:\"")
                found[-1].sql[sql_of] = (body, index + 1, after - 1)
                sql_of = None
            elif info == "" and errors_follow:
                found[-1].check_errors = body.splitlines()
                errors_follow = False
            index = after
            continue
        if match := re.fullmatch(r"`(\w+)` gives:", line):
            found[-1].rows[match.group(1)] = table_after(lines, index + 1)
        elif match := re.fullmatch(r"`(\w+)` compiles to:", line):
            sql_of = match.group(1)
        elif line == "`check` reports:":
            errors_follow = True
        elif match := re.fullmatch(r"Counterexamples of `(\w+)\.(\w+)`:", line):
            found[-1].counterexamples[match.groups()] = table_after(lines, index + 1)
        index += 1
    return found


def read_guide(path=GUIDE):
    return examples(path.read_text(encoding="utf-8").split("\n"))


def refresh_sql(path=GUIDE):
    lines = path.read_text(encoding="utf-8").split("\n")
    blocks = [(predicate, example.source, first, end)
              for example in examples(lines) for predicate, (_, first, end) in example.sql.items()]
    for predicate, source, first, end in sorted(blocks, key=lambda block: -block[2]):
        sql = _quorvel.compile(source, predicate, import_root=IMPORT_ROOT)
        lines[first:end] = sql.rstrip("\n").split("\n")
    path.write_text("\n".join(lines), encoding="utf-8")


if __name__ == "__main__":
    refresh_sql()
