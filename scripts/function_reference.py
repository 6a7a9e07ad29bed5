"""Writes the reference of the built-in functions into the language guide, docs/language.md, between
its two marker lines: every name that `builtin_functions()` lists, and for each function the SQL
that `compile` writes for a call on each engine. tests/python/test_docs.py checks that the guide
holds what this script writes today.

    .venv/bin/python scripts/function_reference.py
"""

import re
from pathlib import Path

import checkout_module  # noqa: F401  (before _quorvel: finds the checkout's build)
import _quorvel

GUIDE = Path(__file__).resolve().parents[1] / "docs" / "language.md"
BEGIN = "<!-- The reference below is written by scripts/function_reference.py. -->"
END = "<!-- End of the reference. -->"
ENGINES = ["duckdb", "sqlite", "psql", "bigquery", "trino", "presto", "databricks"]
ARGUMENTS = "abcd"

# Calls whose arguments must be literals of a kind, written as a program would write them.
CALLS = {
    "Cast": 'Cast(a, "INT64")',
    "TryCast": 'TryCast(a, "INT64")',
    "Format": 'Format("%d", a)',
    "SqlExpr": 'SqlExpr("{a} + 1", {a:})',
}
# Names that are not called like functions; what they are instead.
NOT_CALLED = {
    "FlagValue": '`FlagValue("name")`: the value of a flag that `@DefineFlag` defines, as a literal',
    "Array": "`Array`: a reserved predicate; listed for the names that `check` knows",
}


def sql_of_call(call, engine):
    """The SQL of `call` over the columns a, b, c, d of a table t, or None when it does not
    compile. An aggregate of one argument is called as the aggregation of a distinct head."""
    source = f"P(r: {call}) :- t(a:, b:, c:, d:);"
    try:
        script = _quorvel.compile(source, "P", engine=engine)
    except ValueError as error:
        aggregated = re.fullmatch(r"(\w+)\(([a-d])\)", call)
        if "is an aggregate:" not in str(error) or not aggregated:
            return None
        name, argument = aggregated.groups()
        source = f"P(r? {name}= {argument}) distinct :- t(a:, b:, c:, d:);"
        try:
            script = _quorvel.compile(source, "P", engine=engine)
        except ValueError:
            return None
    match = re.search(r"SELECT\n  (.*) AS r\nFROM\n  t;?\n*$", script, re.S)
    return re.sub(r"\bt\.([a-d])\b", r"\1", match.group(1)) if match else None


def arity(name):
    """The number of arguments to call `name` with: what its error asks for, else the fewest
    that compile, filling every place of the SQL, on as many engines as any count does."""
    try:
        _quorvel.compile(f"P(r: {name}(a, b, c, d)) :- t(a:, b:, c:, d:);", "P")
    except ValueError as error:
        match = re.search(
            r"expects (\d+)(?:-\d+| or more) arguments|requires (?:exactly )?(\d+) argument",
            str(error))
        if match:
            return int(match.group(1) or match.group(2))
    best, fewest = 0, 1
    for count in range(1, len(ARGUMENTS) + 1):
        call = f"{name}({', '.join(ARGUMENTS[:count])})"
        texts = [sql_of_call(call, engine) for engine in ENGINES]
        filled = sum(1 for text in texts if text and not re.search(r"\{\d\}|%s", text))
        if filled > best:
            best, fewest = filled, count
    return fewest


def code(text):
    """An inline code span that may hold backquotes and, in a table, bars."""
    fence = "``" if "`" in text else "`"
    pad = " " if text.startswith("`") or text.endswith("`") else ""
    return f"{fence}{pad}{text}{pad}{fence}"


def entry(name):
    if name in NOT_CALLED:
        return f"- {NOT_CALLED[name]}."
    call = CALLS.get(name) or f"{name}({', '.join(ARGUMENTS[:arity(name)])})"
    by_sql = {}
    for engine in ENGINES:
        by_sql.setdefault(sql_of_call(call, engine), []).append(engine)
    if list(by_sql) == [None]:
        return f"- {code(call)}: no SQL (the call does not compile on its own)."
    parts = []
    for sql, engines in by_sql.items():
        where = "every engine" if len(engines) == len(ENGINES) else ", ".join(engines)
        parts.append(f"{code(sql)} on {where}" if sql is not None else f"no SQL on {where}")
    return f"- {code(call)}: " + "; ".join(parts) + "."


def reference():
    names = _quorvel.builtin_functions()
    functions = [name for name in names if re.fullmatch(r"[A-Z][A-Za-z0-9]*", name)]
    others = [name for name in names if name not in functions]
    lines = [
        BEGIN,
        "",
        f"`builtin_functions()` lists {len(names)} names: {len(functions)} functions, and "
        f"{len(others)} operators and names of the compiler's own: "
        + ", ".join(code(name) for name in others) + ".",
        "",
    ]
    lines += [entry(name) for name in functions]
    lines += ["", END]
    return "\n".join(lines)


def replace_reference(text, new):
    start, end = text.index(BEGIN), text.index(END) + len(END)
    return text[:start] + new + text[end:]


def current_reference(text):
    return text[text.index(BEGIN):text.index(END) + len(END)]


if __name__ == "__main__":
    GUIDE.write_text(replace_reference(GUIDE.read_text(encoding="utf-8"), reference()),
                     encoding="utf-8")
