"""check and compile agree: where compile refuses a program on an engine, check given that engine
reports an error, and where check reports an error that compile's stages know, compile refuses.
The differences the language means are listed, each with why, in scripts/check_agreement.py."""

import re

import pytest

import _quorvel

import check_agreement
import snapshot
import test_corners


@pytest.mark.parametrize("engine", check_agreement.ENGINES)
def test_check_and_compile_agree_on_the_corpus(engine):
    found = [f"{name}: {line}" for name, source in snapshot.corpus(100)
             for line in check_agreement.disagreements(source, engine, snapshot.IMPORT_ROOT)]
    assert found == []


PATH = "E(a: 1, b: 2); E(a: 2, b: 3); P(x:, y:) :- E(a: x, b: y); " \
       "P(x:, y:) :- P(x:, y: z), E(a: z, b: y); "

# Corners where the two once disagreed: (program, the text check reports and compile refuses with,
# or None where both take the program).
VERDICTS = [
    # An argument after the depth would be dropped without a word.
    (PATH + "@Recursive(P, 5, iterative: true);",
     "@Recursive(P): takes the predicate and its depth only"),
    (PATH + "@Recursive(P, 5, 2);", "@Recursive(P): takes the predicate and its depth only"),
    (PATH + "@Recursive(P, 2.5);",
     "@Recursive(P): the depth is a whole number of steps, 1 or more, or -1 to recurse until "
     "nothing changes"),
    (PATH + "@Recursive(P, 5);", None),
    # An iteration that makes no loop: compile refused it, check said nothing.
    ("T(x: 1); @Iteration(L, predicates: [], repetitions: 3);",
     "Iteration must specify list of predicates."),
    ('T(x: 1); @Iteration(L, predicates: [T, T], repetitions: "3");',
     "Iteration repetitions must be a number."),
    ("T(x: 1); @Iteration(L, predicates: [T], repetitions: 3);",
     "Iteration must specify at least two predicates, the steps it compares."),
    # A literal that is no predicate, where an annotation names the one it is about: compile
    # refused it only when a functor or a recursion ran, check only for some annotations.
    ('T(x: 1); @NoInject("T");',
     "This annotation requires predicate symbol as the first positional argument."),
    (PATH + '@NoInject("P"); @Recursive(P, 3);',
     "This annotation requires predicate symbol as the first positional argument."),
    ('T(x: 1); @Iteration("L", predicates: [T, T], repetitions: 2);',
     "This annotation requires predicate symbol as the first positional argument."),
    ('T(x: 1); @Limit("T", 2);', "@Limit needs the predicate it is about as its first argument"),
    (PATH + "@OrderBy(1); @Recursive(P, 3);",
     "@OrderBy needs the predicate it is about as its first argument"),
    ("T(x: 1); @NoInject(T); @Limit(T, 2);", None),
    # The statements of one name make one loop.
    ("T(x: 1); @Iteration(L, predicates: [T, T]); @Iteration(L, repetitions: 2);", None),
    (PATH + "@Recursive(P, 21);", None),
    # A count written past the largest signed 64-bit number is too large, not a number of no
    # count; one written with a sign or leading zeros within it is taken.
    ("T(x: 1); @Limit(T, 9223372036854775808);",
     "@Limit(T): the limit is too large: a count of rows is at most 9223372036854775807"),
    ("T(x: 1); @Limit(T, 99999999999999999999999);",
     "@Limit(T): the limit is too large: a count of rows is at most 9223372036854775807"),
    ("T(x: 1); @Limit(T, -99999999999999999999999);",
     "@Limit(T): the limit must be a whole number of rows, 0 or more"),
    ("T(x: 1); @Limit(T, +009223372036854775807);", None),
    (PATH + "@Recursive(P, 9223372036854775808);",
     "@Recursive(P): the depth is too large: a count of steps is at most 9223372036854775807"),
    ("T(x: 1); @Iteration(L, predicates: [T, T], repetitions: 18446744073709551616);",
     "Iteration repetitions must be at most 9223372036854775807."),
    ('T(x: 1); @Engine("duckdb", threads: 9223372036854775808);',
     "@Engine: the setting threads must be at most 9223372036854775807 threads, not "
     "9223372036854775808"),
]


@pytest.mark.parametrize("engine", check_agreement.ENGINES)
@pytest.mark.parametrize("program, text", VERDICTS)
def test_check_and_compile_give_one_verdict(program, text, engine):
    errors, _warnings = _quorvel.check(program, engine=engine)
    shared = [error for error in errors if not check_agreement.matches(check_agreement.CHECK_ONLY,
                                                                        error)]
    if text is None:
        assert shared == []
        _quorvel.compile_all(program, engine=engine)
    else:
        assert text in errors
        with pytest.raises(ValueError, match=re.escape(text)):
            _quorvel.compile_all(program, engine=engine)


@pytest.mark.parametrize("engine", check_agreement.ENGINES)
def test_check_and_compile_agree_on_the_corners(engine):
    programs = [case[0] for case in test_corners.CASES] + [
        "T(x: y);", "F(x) = y;", "F(x) = x + 1;", "T(x: 1, y: z + 1);"]
    found = [f"{program}: {line}" for program in programs
             for line in check_agreement.disagreements(program, engine)]
    assert found == []

