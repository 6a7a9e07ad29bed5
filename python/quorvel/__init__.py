"""Quorvel: rule programs compiled to SQL. A thin layer over the native `_quorvel` module."""

__version__ = "0.1.0"

from _quorvel import (
    QUERY_FORMS,
    SUPPORTED_ENGINES,
    assertions,
    builtin_functions,
    check,
    compile,
    compile_all,
    counterexamples,
    front_matter,
    parse,
    plan,
    quote_value,
    reserved_predicates,
    search,
    statement_text,
)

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
