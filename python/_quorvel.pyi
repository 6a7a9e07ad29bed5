# Types of the native module: its functions, their arguments and the shapes of their results.
# stubtest (`make test`) checks this file against the built module.

from collections.abc import Sequence
from typing import Literal, SupportsIndex, TypedDict

__all__ = [
    "SUPPORTED_ENGINES",
    "QUERY_FORMS",
    "parse",
    "compile",
    "search",
    "compile_all",
    "check",
    "assertions",
    "counterexamples",
    "plan",
    "quote_value",
    "statement_text",
    "reserved_predicates",
    "builtin_functions",
    "front_matter",
]

# The engines in the order the module lists them; "duckdb" is the default.
SUPPORTED_ENGINES: list[str]
# The names QUORVEL_PLAIN_FORMS takes: the forms a query may take for speed.
QUERY_FORMS: list[str]

class _SetupStep(TypedDict):
    kind: Literal["setup"]
    sql: str

class _SqlStep(TypedDict):
    kind: Literal["sql"]
    sql: str

class _LoopStep(TypedDict):
    kind: Literal["loop"]
    body: list[str]
    repetitions: int
    changed: str

_PlanStep = _SetupStep | _SqlStep | _LoopStep

class _AssertionReport(TypedDict):
    predicate: str
    name: str
    statement: str
    status: Literal["pending", "unchecked", "unsupported"]
    detail: str | None

def parse(
    source: str,
    file_name: str | None = None,
    engine: str | None = None,
    import_root: Sequence[str] | None = None,
) -> str: ...
def compile(
    source: str,
    predicate: str,
    limit: SupportsIndex | None = None,
    offset: SupportsIndex | None = None,
    engine: str | None = None,
    import_root: Sequence[str] | None = None,
) -> str: ...
def search(
    source: str,
    predicate: str,
    pattern: str,
    limit: SupportsIndex | None = None,
    offset: SupportsIndex | None = None,
    engine: str | None = None,
    import_root: Sequence[str] | None = None,
) -> str: ...
def compile_all(
    source: str, engine: str | None = None, import_root: Sequence[str] | None = None
) -> dict[str, str]: ...
def check(
    source: str, engine: str | None = None, import_root: Sequence[str] | None = None
) -> tuple[list[str], list[str]]: ...
def assertions(
    source: str, engine: str | None = None, import_root: Sequence[str] | None = None
) -> list[_AssertionReport]: ...
def counterexamples(
    source: str,
    predicate: str,
    name: str,
    limit: SupportsIndex | None = None,
    offset: SupportsIndex | None = None,
    engine: str | None = None,
    import_root: Sequence[str] | None = None,
) -> str: ...
def plan(
    source: str,
    predicate: str,
    limit: SupportsIndex | None = None,
    offset: SupportsIndex | None = None,
    engine: str | None = None,
    import_root: Sequence[str] | None = None,
    pattern: str | None = None,
    assertion: str | None = None,
) -> list[_PlanStep]: ...
def quote_value(text: str) -> str: ...
def statement_text(text: str) -> str: ...
def reserved_predicates() -> list[str]: ...
def builtin_functions() -> list[str]: ...
def front_matter(source: str) -> str | None: ...
