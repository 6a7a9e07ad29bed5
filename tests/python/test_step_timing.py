"""QUORVEL_TIME_STEPS: with it set, every step of a program's build and of a check writes its name
and time to standard error, in the order the steps run, from every thread; the answers are those
of a run without it, and without it (or with "0") nothing is written."""

import json
import os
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

BUILD_STEPS = ["read_engine", "take_facts_aside", "name_anonymous_variables", "unfold_recursion",
               "take_base_facts_aside", "apply_functors", "find_dialect", "find_recursions_left",
               "put_facts_back", "append_library_rules", "read_annotations",
               "ground_tables", "read_flags", "find_defined_predicates", "find_aggregates",
               "check_distinct_denotation", "infer_types", "collect_column_names",
               "collect_rule_record_types"]
CHECK_STEPS = ["safety", "stratification", "arity", "recursion", "unbounded_recursion",
               "reserved", "sqlexpr", "table_names", "positional", "undefined", "order_by",
               "front_matter_name", "front_matter_description", "functors", "directives",
               "types", "contradictions", "assertions"]
LINE = re.compile(r"\[TIME\] (build|check)(?:/(\w+))? (\d+\.\d{3}) ms")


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
    steps = {"build": [], "check": []}
    totals = {"build": 0, "check": 0}
    for match in matches:
        if match[2] is None:
            totals[match[1]] += 1
        else:
            steps[match[1]].append(match[2])
    # One build per compile (the first call and three threads), one run of the checks.
    assert totals == {"build": 4, "check": 1}
    assert sorted(steps["build"]) == sorted(BUILD_STEPS * 4)
    assert steps["check"] == CHECK_STEPS
    # The first call's lines come before any thread starts: its steps in order, then its total.
    assert [m[2] for m in matches[:len(BUILD_STEPS) + 1]] == BUILD_STEPS + [None]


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
    assert names == BUILD_STEPS[:BUILD_STEPS.index("find_dialect") + 1]
