"""QUORVEL_TIME_STEPS: with it set, every step of a program's build, of a request for a predicate,
of each rule it writes and of a check writes its name and time to standard error, in the order the steps run, from every thread; the answers are those
of a run without it, and without it (or with "0") nothing is written."""

import json
import os
import pathlib
import re
import subprocess
import sys

import pytest

CHILD = """
import json, threading
import _quorvel

SOURCE = "T(1); T(2); P(x) :- T(x), x > 1; Q(x) :- P(x);"
answers = [_quorvel.compile(SOURCE, "Q"), _quorvel.check(SOURCE)]
# Calls on several threads at once each report their own steps (sources of their own, so that no
# program built earlier serves them).
threads = [threading.Thread(target=_quorvel.compile, args=(SOURCE + f" R({i});", "P"))
           for i in range(3)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print(json.dumps(answers))
"""

ROOT = pathlib.Path(__file__).resolve().parents[2]


def step_names(source, steps):
    """The names of the list of named steps `steps`, in order, as the source file declares them:
    the test follows a step renamed, added or moved there."""
    text = (ROOT / "src" / source).read_text(encoding="utf-8")
    body = re.search(r"\b" + steps + r"\[\] = \{(.*?)\n\};", text, re.S)
    assert body, f"{steps} not found in {source}"
    return re.findall(r'^\s*\{"(\w+)",', body[1], re.M)


BUILD_STEPS = step_names("compiler/universe/program_construction.cpp", "kBuildSteps")
REQUEST_STEPS = step_names("compiler/universe/query_assembly.cpp", "kRequestSteps")
CHECK_STEPS = step_names("verifier/verifier.cpp", "kChecks")
RULE_BUILD_STEPS = step_names("compiler/universe/rule_sql.cpp", "kRuleBuildSteps")
RULE_STEPS = step_names("compiler/universe/rule_sql.cpp", "kRuleSteps")
ARCHITECTURE = ROOT / "docs" / "architecture.md"
LINE = re.compile(r"\[TIME\] (build|request|check|rule_build|rule)(?:/(\w+))? (\d+\.\d{3}) ms")


def run_child(setting):
    env = dict(os.environ)
    env.pop("QUORVEL_TIME_STEPS", None)
    if setting is not None:
        env["QUORVEL_TIME_STEPS"] = setting
    child = subprocess.run([sys.executable, "-c", CHILD], env=env, capture_output=True,
                           text=True, timeout=120, check=True)
    return json.loads(child.stdout), child.stderr


def test_steps_are_timed_in_order_on_every_thread():
    answers, stderr = run_child("1")
    assert answers == run_child(None)[0]
    lines = stderr.splitlines()
    matches = [LINE.fullmatch(line) for line in lines]
    assert all(matches), lines
    steps = {"build": [], "request": [], "check": [], "rule_build": [], "rule": []}
    totals = {"build": 0, "request": 0, "check": 0, "rule_build": 0, "rule": 0}
    for match in matches:
        if match[2] is None:
            totals[match[1]] += 1
        else:
            steps[match[1]].append(match[2])
    # One build and one request per compile (the first call and three threads); the checks run
    # twice over a program of plain facts, each shape of fact a tree: with the first two facts of
    # each shape, then with the first.
    rules = totals.pop("rule")
    assert totals.pop("rule_build") >= rules > 0
    assert totals == {"build": 4, "request": 4, "check": 2}
    # Every rule written runs each of its steps: the build's once per build (the engine-limit
    # search may build a rule more than once), the others once.
    assert sorted(steps["rule"]) == sorted(RULE_STEPS * rules)
    assert set(steps["rule_build"]) == set(RULE_BUILD_STEPS)
    assert sorted(steps["build"]) == sorted(BUILD_STEPS * 4)
    assert sorted(steps["request"]) == sorted(REQUEST_STEPS * 4)
    assert steps["check"] == CHECK_STEPS * 2
    # The first call's lines come before any thread starts: its steps in order, then its total.
    # The rules' lines come within the request's, as it writes them.
    first = len(BUILD_STEPS) + len(REQUEST_STEPS) + 2
    assert [(m[1], m[2]) for m in matches if not m[1].startswith("rule")][:first] == (
        [("build", step) for step in BUILD_STEPS + [None]] +
        [("request", step) for step in REQUEST_STEPS + [None]])


@pytest.mark.parametrize("setting", [None, "", "0"])
def test_nothing_is_written_without_the_variable(setting):
    _, stderr = run_child(setting)
    assert stderr == ""


def test_a_failing_step_ends_the_build_after_its_line():
    child = subprocess.run(
        [sys.executable, "-c",
         "import _quorvel\ntry:\n  _quorvel.compile('@Engine(\"nope\"); P(1);', 'P')\n"
         "except ValueError as error:\n  print(error)"],
        env={**os.environ, "QUORVEL_TIME_STEPS": "1"}, capture_output=True,
        text=True, timeout=120, check=True)
    assert "Unsupported engine 'nope'" in child.stdout
    names = [LINE.fullmatch(line)[2] for line in child.stderr.splitlines()]
    # The steps up to the one that failed (the engine's lookup), and none after it.
    assert 0 < len(names) < len(BUILD_STEPS)
    assert names == BUILD_STEPS[:len(names)]


# docs/architecture.md tells each list's steps in brackets, "(`name`)": each step once, in the
# order the list runs them, so that a step added or moved in the source shows in the map.
@pytest.mark.parametrize("heading, steps", [("### 3. Building the program", BUILD_STEPS),
                                            ("### 4. The request", REQUEST_STEPS),
                                            ("### 6. One rule", RULE_BUILD_STEPS + RULE_STEPS)])
def test_architecture_tells_the_steps_in_their_order(heading, steps):
    text = ARCHITECTURE.read_text(encoding="utf-8")
    section = re.split(r"\n##", text[text.index(heading) + len(heading):])[0]
    told = [name for name in re.findall(r"\(`(\w+)`\)", section) if name in steps]
    assert told == steps


# QUORVEL_FORM_REASONS, read once as the timing's switch: each table a speed form leaves as it
# was, with the reason's name, and the same SQL as without it. D binds no b and Q counts, so a
# join meeting two rows of D counts both; Q2's rules are two written apart, no one rule's
# alternatives.
REASONS_SOURCE = ("D(a:, b:) distinct :- T(a:, b:); Q(x:, n? += 1) distinct :- U(x:), D(a: x); "
                  "Q2(x:) :- U(x:, y:), y == 1; Q2(x:) :- U(x:, y:), y == 7;")
REASONS_CHILD = f"""
import json, _quorvel
print(json.dumps([_quorvel.compile({REASONS_SOURCE!r}, p, engine="duckdb") for p in ("Q", "Q2")]))
"""


@pytest.mark.parametrize("setting, lines", [
    ("1", ["[FORM] semi_joins declined D: grouped_column_free",
           "[FORM] merged_alternatives declined Q2: not_one_written_rule"]),
    ("0", []),
])
def test_forms_say_why_they_declined(setting, lines):
    def child(env):
        return subprocess.run([sys.executable, "-c", REASONS_CHILD], env=env, capture_output=True,
                              text=True, timeout=120, check=True)
    env = {key: value for key, value in os.environ.items()
           if key not in ("QUORVEL_FORM_REASONS", "QUORVEL_PLAIN_FORMS")}
    written = child({**env, "QUORVEL_FORM_REASONS": setting})
    assert written.stdout == child(env).stdout
    assert sorted(set(written.stderr.splitlines())) == sorted(lines)
