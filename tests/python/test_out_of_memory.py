"""Running out of memory is a MemoryError in the host, never the end of the process: a child
interpreter under a small address-space limit compiles a program too large for it."""

import subprocess
import sys

import pytest

CHILD = """
import resource, sys
import _quorvel

headroom_mb, rules = int(sys.argv[1]), int(sys.argv[2])
program = "".join(f"F{i}(x, z: {{a: [{i}, 2, 3]}}) :- G{i}(x, y), y > {i}, H(y, z);\\n"
                  for i in range(rules))
with open("/proc/self/statm") as statm:
    in_use = int(statm.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (in_use + (headroom_mb << 20), resource.RLIM_INFINITY))
try:
    _quorvel.compile_all(program)
    print("no error")
except MemoryError:
    print("MemoryError")
# The memory is given back: the next call works.
print(_quorvel.compile("Q(1);", "Q").endswith("SELECT\\n  1 AS col0;"))
"""


# The limit is met at different points of parsing and compiling, so that large trees are being
# torn down when allocation fails.
@pytest.mark.parametrize("headroom_mb, rules", [(30, 20_000), (100, 20_000), (75, 50_000),
                                                (150, 50_000), (50, 100_000)])
def test_exhausted_memory_is_a_memory_error(headroom_mb, rules):
    child = subprocess.run([sys.executable, "-c", CHILD, str(headroom_mb), str(rules)],
                           capture_output=True, text=True, timeout=300)
    assert child.returncode == 0, child.stderr[-2000:]
    assert child.stdout.split() == ["MemoryError", "True"]
