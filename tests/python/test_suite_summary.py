"""`make test` reads each suite's counts from its runner's closing lines (scripts/test_suites.py):
the closing lines of each runner, passing and failing, give the counts it printed, and a runner
that stopped before counting is one failure."""

import json
import sys

import pytest

import test_suites

FUZZ_DONE = "#4096 pulse\nDone 1234 runs in 11 second(s)\nstat::number_of_executed_units: 1234\n"

CASES = [
    ("ctest", "100% tests passed, 0 tests failed out of 1034\n\nTotal Test time (real) = 9 sec\n",
     0, (1034, 0, 0)),
    ("ctest", "100% tests passed out of 478\n", 0, (478, 0, 0)),
    ("ctest", "97% tests passed, 3 tests failed out of 100\n", 8, (97, 3, 0)),
    ("ctest", "ninja: build stopped: subcommand failed.\n", 2, (0, 1, 0)),
    ("pytest", "..x..\n1465 passed, 1 xfailed in 434.61s (0:07:14)\n", 0, (1465, 0, 0)),
    ("pytest", "F.s\n3 failed, 10 passed, 2 skipped, 1 error in 2.00s\n", 1, (10, 4, 2)),
    ("pytest", "ERROR: file or directory not found: tests/wheel\n", 4, (0, 1, 0)),
    ("stubtest", "Success: no issues found in 1 module\n", 0, (1, 0, 0)),
    ("stubtest", "error: _quorvel.plan is inconsistent\nFound 2 errors (checked 1 module)\n", 1,
     (0, 2, 0)),
    ("fuzz", FUZZ_DONE * test_suites.FUZZERS, 0, (test_suites.FUZZERS, 0, 0)),
    ("fuzz", FUZZ_DONE + "==1==ERROR: AddressSanitizer: heap-buffer-overflow\n", 2,
     (1, test_suites.FUZZERS - 1, 0)),
    ("gtest", "[==========] 57 tests ran.\n[  PASSED  ] 57 tests.\n", 0, (57, 0, 0)),
    ("gtest", "[  PASSED  ] 55 tests.\n[  FAILED  ] 2 tests, listed below:\n", 1, (55, 2, 0)),
    ("gtest", "WARNING: ThreadSanitizer: data race\n", 66, (0, 1, 0)),
    ("exit", "", 0, (1, 0, 0)),
    ("exit", "", 2, (0, 1, 0)),
]


@pytest.mark.parametrize("kind, output, returncode, expected", CASES,
                         ids=[f"{case[0]}-{index}" for index, case in enumerate(CASES)])
def test_counts_from_closing_lines(kind, output, returncode, expected):
    assert test_suites.counts(kind, output, returncode) == expected


def test_summary_ends_with_the_totals(monkeypatch, capsys):
    outcomes = {"format-check": ("", 0),
                "test-cpp": ("100% tests passed out of 1034\n", 0),
                "test-python": ("3 failed, 10 passed, 2 skipped, 1 error in 2.00s\n", 1)}
    monkeypatch.setattr(test_suites, "run_suite", lambda target: outcomes[target])
    assert test_suites.main(["format", "ctest", "pytest"]) == 1
    lines = capsys.readouterr().out.rstrip("\n").split("\n")
    assert lines[-1] == "1045 passed, 4 failed"
    assert [line.split()[:2] for line in lines[-4:-1]] == [
        ["format", "ok"], ["ctest", "ok"], ["pytest", "FAILED"]]


# A stand-in for make on the side: notes when each target starts and ends in the journal, prints
# its runner's closing lines, and fails the targets named in FAIL.
FAKE_MAKE = """
import json, sys, time
journal, closing, fail, target = sys.argv[1], json.loads(sys.argv[2]), sys.argv[3], sys.argv[4]
with open(journal, "a") as out:
    out.write(f"start {target}\\n")
time.sleep(0.1)
print(closing.get(target, ""))
with open(journal, "a") as out:
    out.write(f"end {target}\\n")
sys.exit(2 if target in fail.split(",") else 0)
"""


def run_ci(monkeypatch, tmp_path, fail=()):
    """main(["--ci"]) with make replaced: returns its exit status and the journal's lines (side runs
    start and end, suites run in their turn)."""
    monkeypatch.chdir(tmp_path)
    journal = tmp_path / "journal"
    closing = {"exit": "", "ctest": "100% tests passed out of 3\n",
               "pytest": "3 passed in 1.00s\n", "stubtest": "Success: no issues found in 1 module\n",
               "fuzz": FUZZ_DONE * test_suites.FUZZERS, "gtest": "[  PASSED  ] 3 tests.\n"}
    by_target = {target: closing[kind] for _, target, kind, _ in test_suites.SUITES}

    def run_suite(target):
        with open(journal, "a") as out:
            out.write(f"run {target}\n")
        return by_target[target], 0

    monkeypatch.setattr(test_suites.SideBuild, "command",
                        [sys.executable, "-c", FAKE_MAKE, str(journal), json.dumps(by_target),
                         ",".join(fail)])
    monkeypatch.setattr(test_suites, "cpu_seconds", lambda: 0.0)
    monkeypatch.setattr(test_suites, "run_suite", run_suite)
    status = test_suites.main(["--ci"])
    return status, journal.read_text().splitlines()


def test_ci_runs_the_sanitizers_on_the_side(monkeypatch, tmp_path, capsys):
    """Under --ci the sanitizer builds start first, on the side, and their tests run there once
    built; the fuzzers run in their turn, after all that ran on the side in their tree, so that
    two builds or runs never work in one tree at once."""
    status, events = run_ci(monkeypatch, tmp_path)
    assert status == 0
    for build, suite in [("fuzz-build", "sanitize-address"), ("tsan-build", "sanitize-thread")]:
        assert events.index(f"end {build}") < events.index(f"start {suite}")
        assert f"run {suite}" not in events
    assert events.index("end sanitize-address") < events.index("run fuzz-smoke")
    assert events.index("run test-python") < events.index("run fuzz-smoke")
    out = capsys.readouterr().out
    assert "built on the side: build/fuzz (make fuzz-build) ok" in out
    assert "built on the side: build/tsan (make tsan-build) ok" in out
    assert "==== asan+ubsan (make sanitize-address, run on the side)" in out
    summary = {line.split("  ")[0].strip(): line for line in out.splitlines()
               if line.split("  ")[0].strip() in ("asan+ubsan", "tsan")}
    assert "ok      3 passed, 0 failed" in summary["asan+ubsan"]
    assert "ok      3 passed, 0 failed" in summary["tsan"]
    assert out.rstrip().endswith("passed, 0 failed")


def test_a_side_build_that_failed_leaves_its_suite_to_its_turn(monkeypatch, tmp_path, capsys):
    """The tests of a build that failed do not run on the side; the suite runs in its turn, and
    its make says why the build failed."""
    status, events = run_ci(monkeypatch, tmp_path, fail=("tsan-build",))
    assert "start sanitize-thread" not in events
    assert "run sanitize-thread" in events
    assert "start sanitize-address" in events
    assert status == 0  # the stand-in's suite in its turn passes; the build's line says failed
    assert "built on the side: build/tsan (make tsan-build) failed" in capsys.readouterr().out
