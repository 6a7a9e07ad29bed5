"""Calls from threads with small stacks: a child interpreter runs each deep program on threads of
256 KB, 512 KB and 1 MB of stack and on a thread of the default size. The child exits normally
and every thread gets the answer of the default one, a result or the error, never a signal."""

import json
import subprocess
import sys

import pytest

CHILD = """
import hashlib, json, sys, threading
from concurrent.futures import ThreadPoolExecutor
import _quorvel

case = json.loads(sys.stdin.read())

def outcome():
    try:
        text = repr(getattr(_quorvel, case["call"])(*case["args"], **case["kwargs"]))
        return "result " + (text if len(text) < 4000 else hashlib.sha256(text.encode()).hexdigest())
    except ValueError as error:
        return "ValueError " + str(error)

for size in (256 << 10, 512 << 10, 1 << 20, 0):
    threading.stack_size(size)
    # Several threads at once, so that calls moved off their thread overlap.
    with ThreadPoolExecutor(max_workers=3) as pool:
        answers = list(pool.map(lambda _: outcome(), range(3)))
    threading.stack_size(0)
    assert len(set(answers)) == 1, answers
    print(json.dumps([size, answers[0]]), flush=True)
"""


def repeat(piece, count):
    return piece * count


def chain(length):
    return "T(1);\nP0(x) :- T(x);\n" + "".join(
        f"P{i}(x) :- T(x), ~P{i - 1}(x);\n" for i in range(1, length + 1))


def asserting(statement):
    return 'P(a: 1); Q(b: 1);\n@Assert(P, deep: "' + statement + '");'


def combines(depth):
    value = "1"
    for i in range(depth):
        value = f"Sum{{x{i} + {value} :- T(x{i})}}"
    return "T(1); Q(r: " + value + ");"


ARITHMETIC = "T(1); Q(y) :- T(x), y == " + "(x + " * 250 + "1" + ")" * 250 + ";"
NESTED = "\u2200 x, P x \u2192 " + "(Q x \u2227 " * 40 + "Q x" + ")" * 40
TOO_DEEP = "the statement nests too deeply: at most 256 levels are read"

# (call, positional arguments, keyword arguments, a text the answer holds: an error's, or one of
# the result's repr; None for any result).
CASES = [
    ("parse", [ARITHMETIC], {}, None),
    ("parse", ["Q(r: " + "{a: " * 250 + "1" + "}" * 250 + ");"], {}, None),
    ("compile", [chain(133), "P133"], {}, None),
    # Past the nesting cap a chain of tables is written deepest first, each read by name.
    ("compile", [chain(134), "P134"], {}, None),
    ("compile", [chain(500), "P500"], {}, None),
    ("compile", [combines(127), "Q"], {}, None),
    ("compile", [ARITHMETIC, "Q"], {}, None),
    ("compile", ["Q(r: " + "{a: " * 250 + "1" + "}" * 250 + ");", "Q"], {}, None),
    ("compile", ["Q(r: " + "[" * 250 + "1" + "]" * 250 + ");", "Q"], {}, None),
    ("compile", ["Q(r: " + "(" * 250 + "1" + ")" * 250 + ");", "Q"], {}, None),
    ("compile_all", [chain(133)], {}, None),
    ("plan", [chain(133), "P133"], {}, None),
    ("search", [chain(133), "P133", "1"], {}, None),
    ("check", [asserting("\u2200 x, " * 250 + "P x")], {}, None),
    ("check", [asserting("(" * 250 + "P 1" + ")" * 250)], {}, None),
    ("check", [asserting("P 1 \u2192 " * 230 + "P 1")], {}, None),
    ("check", [asserting("P 1 \u2192 " * 260 + "P 1")], {}, TOO_DEEP),
    ("assertions", [asserting("(" * 250 + "P 1" + ")" * 250)], {}, None),
    ("counterexamples", [asserting(NESTED), "P", "deep"], {}, None),
    ("plan", [asserting(NESTED), "P"], {"assertion": "deep"}, None),
]


@pytest.mark.parametrize("call, args, kwargs, holds", CASES,
                         ids=[f"{case[0]}-{i}" for i, case in enumerate(CASES)])
def test_deep_programs_on_small_thread_stacks(call, args, kwargs, holds):
    child = subprocess.run([sys.executable, "-c", CHILD],
                           input=json.dumps({"call": call, "args": args, "kwargs": kwargs}),
                           capture_output=True, text=True, timeout=600)
    assert child.returncode == 0, (child.returncode, child.stderr[-2000:])
    answers = [json.loads(line) for line in child.stdout.splitlines()]
    assert [size for size, _ in answers] == [256 << 10, 512 << 10, 1 << 20, 0]
    # Every stack size gets the answer of the default one.
    assert len({answer for _, answer in answers}) == 1, answers
    answer = answers[0][1]
    assert answer.startswith("result ") if holds is None else holds in answer, answer
