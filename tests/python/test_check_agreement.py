"""check and compile agree: where compile refuses a program on an engine, check given that engine
reports an error, and where check reports an error that compile's stages know, compile refuses.
The differences the language means are listed, each with why, in scripts/check_agreement.py."""

import pytest

import check_agreement
import snapshot
import test_corners


@pytest.mark.parametrize("engine", check_agreement.ENGINES)
def test_check_and_compile_agree_on_the_corpus(engine):
    found = [f"{name}: {line}" for name, source in snapshot.corpus(100)
             for line in check_agreement.disagreements(source, engine, snapshot.IMPORT_ROOT)]
    assert found == []


@pytest.mark.parametrize("engine", check_agreement.ENGINES)
def test_check_and_compile_agree_on_the_corners(engine):
    programs = [case[0] for case in test_corners.CASES] + [
        "T(x: y);", "F(x) = y;", "F(x) = x + 1;", "T(x: 1, y: z + 1);"]
    found = [f"{program}: {line}" for program in programs
             for line in check_agreement.disagreements(program, engine)]
    assert found == []

