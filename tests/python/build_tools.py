"""The helper programs that a build tree holds beside the module (`build/<dir>/tools`), through
which tests reach the stages inside it. A module installed by pip has none beside it: the tests
that need one are skipped, with the reason."""

import pathlib

import pytest

import _quorvel

TOOLS = pathlib.Path(_quorvel.__file__).resolve().parent.parent / "tools"


def tool(name):
    """The path of the helper program `name`; skips the calling test module where it is not."""
    path = TOOLS / name
    if not path.exists():
        pytest.skip(f"{name} is built beside the module only in a build tree with the C++ tests "
                    f"(looked in {TOOLS})", allow_module_level=True)
    return path
