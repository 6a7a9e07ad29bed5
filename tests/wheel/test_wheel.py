"""The wheel that `make wheel` builds installs into a fresh virtual environment and works there:
it carries libyaml and a manylinux tag, its library holds no path of the build machine, and mypy
finds its types. Run by `make test-wheel`, after `make wheel`."""

import os
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
BIN = Path(sys.executable).parent

PROGRAM = """
import json, quorvel, _quorvel
sql = quorvel.compile('P(x: 1); Q(x:) :- P(x:);', 'Q', engine='sqlite')
print(json.dumps([quorvel.__version__, _quorvel.__file__, sql]))
"""

USER_CODE = """
import quorvel
steps = quorvel.plan("P(x: 1);", "P")
reveal_type(steps[0]["kind"])
count: int = quorvel.compile("P(x: 1);", "P")
"""


@pytest.fixture(scope="module")
def wheel():
    wheels = sorted((ROOT / "dist").glob("quorvel-*.whl"))
    assert len(wheels) == 1, "make wheel leaves one wheel in dist/"
    return wheels[0]


@pytest.fixture(scope="module")
def venv(wheel, tmp_path_factory):
    """A fresh virtual environment with the wheel installed, and an environment for its
    processes that leads nowhere near the checkout."""
    directory = tmp_path_factory.mktemp("venv")
    subprocess.run([sys.executable, "-m", "venv", str(directory)], check=True)
    python = directory / "bin" / "python"
    subprocess.run([python, "-m", "pip", "install", "-q", "--no-index",
                    "--disable-pip-version-check", str(wheel)], check=True)
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("PYTHONPATH", "VIRTUAL_ENV")}
    return python, environment


def test_wheel_is_manylinux_with_libyaml_inside(wheel):
    assert "-manylinux_" in wheel.name
    shown = subprocess.run([BIN / "auditwheel", "show", str(wheel)], check=True,
                           capture_output=True, text=True).stdout
    assert 'platform tag to "manylinux_' in " ".join(shown.split())
    names = zipfile.ZipFile(wheel).namelist()
    assert any(name.startswith("quorvel.libs/libyaml") for name in names)
    for name in ("_quorvel.pyi", "_quorvel-stubs/__init__.pyi", "quorvel/py.typed",
                 "quorvel/__init__.py"):
        assert name in names


def test_library_holds_no_build_machine_path(wheel):
    archive = zipfile.ZipFile(wheel)
    [library] = [name for name in archive.namelist() if name.startswith("_quorvel.")
                 and name.endswith(".so")]
    content = archive.read(library)
    assert str(ROOT).encode() not in content
    assert str(ROOT / "build").encode() not in content


def test_installed_wheel_compiles_a_program(venv, tmp_path):
    python, environment = venv
    result = subprocess.run([python, "-c", PROGRAM], cwd=tmp_path, env=environment, check=True,
                            capture_output=True, text=True)
    import json

    version, module_file, sql = json.loads(result.stdout)
    assert version == subprocess.run(
        [sys.executable, "-c", "import quorvel; print(quorvel.__version__)"],
        capture_output=True, text=True, cwd=ROOT / "python").stdout.strip()
    assert module_file.startswith(str(python.parent.parent)), "the installed module, not the build"
    assert sql.rstrip().endswith(";") and "SELECT" in sql
    # libyaml comes from the wheel, not from the system.
    linked = subprocess.run(["ldd", module_file], check=True, capture_output=True,
                            text=True).stdout
    [yaml] = [line for line in linked.splitlines() if "libyaml" in line]
    assert "quorvel.libs" in yaml


def test_mypy_finds_the_installed_types(venv, tmp_path):
    python, environment = venv
    user = tmp_path / "user.py"
    user.write_text(USER_CODE, encoding="utf-8")
    result = subprocess.run([BIN / "mypy", "--no-incremental", "--python-executable", str(python),
                             str(user)], cwd=tmp_path, env=environment, capture_output=True,
                            text=True)
    assert "Literal['setup']" in result.stdout and "Literal['loop']" in result.stdout
    assert 'Incompatible types in assignment (expression has type "str", variable has type "int")' \
        in result.stdout
    assert "import-not-found" not in result.stdout
