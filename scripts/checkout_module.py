"""Lets the scripts of a checkout import `_quorvel` and `quorvel` as `make run` or `make build`
left them, without the Makefile's PYTHONPATH: importing this puts build/dev/python and python/
first on the path (an installed package still serves where the checkout has built nothing)."""

import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]

for directory in (ROOT / "python", ROOT / "build" / "dev" / "python"):
    if str(directory) not in sys.path:
        sys.path.insert(0, str(directory))
