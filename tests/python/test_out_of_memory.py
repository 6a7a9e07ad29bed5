"""Running out of memory is a MemoryError in the host, never the end of the process: a child
interpreter under a small address-space limit compiles a program too large for it, or makes a
thread's first call into the module."""

import re
import shutil
import subprocess
import sys

import pytest

import _quorvel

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



FIRST_CALL_CHILD = """
import resource, sys, threading
import _quorvel

case, headroom_mb, stack_kb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
deep = "T(1); Q(y) :- T(x), y == " + "(x + " * 250 + "1" + ")" * 250 + ";"
call, arguments = {"compile": (_quorvel.compile, ("Q(1);", "Q")),
                   "compile deep": (_quorvel.compile, (deep, "Q")),
                   "check": (_quorvel.check, ("Q(1);",))}[case]
threading.stack_size(stack_kb << 10)
with open("/proc/self/statm") as statm:
    in_use = int(statm.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (in_use + (headroom_mb << 20), resource.RLIM_INFINITY))
outcome = []

def first_call():
    try:
        call(*arguments)
        outcome.append("result")
    except MemoryError:
        outcome.append("MemoryError")
    except ValueError as error:
        outcome.append("refused" if "nests too deeply" in str(error) else repr(error))

try:
    thread = threading.Thread(target=first_call)
    thread.start()
    thread.join()
except RuntimeError:
    outcome.append("no-thread")  # the interpreter's own refusal, before the module runs
resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
print(outcome[0])
# The interpreter and the module are still usable: the next call works.
print(_quorvel.compile("Q(1);", "Q").endswith("SELECT\\n  1 AS col0;"))
"""


# A thread's first call into the module under a tight address-space limit, where the module's
# per-thread data, the C++ runtime's and the large-stack thread's are met. At the smallest limits
# no large-stack thread can be made and a deep program is refused on the small one; at larger ones
# the call fails for want of memory or succeeds. No child is ended by the C library.
@pytest.mark.parametrize("case, stack_kb", [("compile", 256), ("compile", 0),
                                            ("compile deep", 256), ("check", 256)])
def test_first_call_on_a_thread_under_memory_pressure(case, stack_kb):
    children = {headroom_mb: subprocess.Popen(
        [sys.executable, "-c", FIRST_CALL_CHILD, case, str(headroom_mb), str(stack_kb)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        for headroom_mb in (8, 12, 16, 20, 24, 28, 32, 40, 48, 64)}
    for headroom_mb, child in children.items():
        stdout, stderr = child.communicate(timeout=120)
        assert child.returncode == 0, (headroom_mb, child.returncode, stderr[-2000:])
        outcome, usable = stdout.split()
        assert outcome in ("result", "MemoryError", "refused", "no-thread"), (headroom_mb, outcome)
        assert usable == "True", headroom_mb


# What makes the first call safe, read from the module itself, since a memory limit meets it only
# by chance: its per-thread data is a few words in each thread's own block (static TLS), no
# per-thread object needs a destructor registered at a thread's first use, and the C++ runtime,
# whose per-thread data a thrown exception needs, is inside the module rather than loaded with it.
@pytest.mark.skipif(shutil.which("readelf") is None, reason="needs readelf")
def test_per_thread_data_is_set_up_with_each_thread():
    def readelf(*options):
        return subprocess.run(["readelf", "-W", *options, _quorvel.__file__], capture_output=True,
                              text=True, check=True).stdout

    tls = [line.split() for line in readelf("--segments").splitlines()
           if line.split()[:1] == ["TLS"]]
    assert len(tls) <= 1
    assert not tls or int(tls[0][5], 16) <= 256, tls
    dynamic = readelf("--dynamic")
    assert not tls or re.search(r"\(FLAGS\).*STATIC_TLS", dynamic), dynamic
    assert "libstdc++" not in dynamic
    assert "thread_atexit" not in readelf("--dyn-syms")
