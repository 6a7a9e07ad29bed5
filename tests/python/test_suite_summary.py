"""`make test` reads each suite's counts from its runner's closing lines (scripts/test_suites.py):
the closing lines of each runner, passing and failing, give the counts it printed, and a runner
that stopped before counting is one failure."""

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


def test_ci_suites_wait_for_the_builds_made_on_the_side(monkeypatch, capsys):
    """Under --ci the sanitizer builds start first, on the side; a suite that needs one waits for
    it before its own make runs, so that two builds never work in one tree."""
    events = []

    class SideBuild:
        def __init__(self, target, tree):
            self.target, self.tree, self.log = target, tree, f"build/{target}.log"
            self.returncode, self.seconds, self.cpu, self.waited = None, 1.0, 2.0, 0.0
            events.append(("start", target))

        def wait(self):
            if self.returncode is None:
                events.append(("wait", self.target))
            self.returncode = 0

        def stop(self):
            assert self.returncode is not None, "a side build stopped that a suite needed"

    closing = {"exit": "", "ctest": "100% tests passed out of 3\n", "pytest": "3 passed in 1.00s\n",
               "stubtest": "Success: no issues found in 1 module\n",
               "fuzz": FUZZ_DONE * test_suites.FUZZERS, "gtest": "[  PASSED  ] 3 tests.\n"}
    kinds = {target: kind for _, target, kind, _ in test_suites.SUITES}

    def run_suite(target):
        events.append(("run", target))
        return closing[kinds[target]], 0

    monkeypatch.setattr(test_suites, "SideBuild", SideBuild)
    monkeypatch.setattr(test_suites, "cpu_seconds", lambda: 0.0)
    monkeypatch.setattr(test_suites, "run_suite", run_suite)
    assert test_suites.main(["--ci"]) == 0
    assert events[:2] == [("start", "fuzz-build"), ("start", "tsan-build")]
    runs = [target for _, target in events[2:]]
    for side, first_user in [("fuzz-build", "fuzz-smoke"), ("tsan-build", "sanitize-thread")]:
        assert runs.count(side) == 1
        assert runs[runs.index(side) + 1] == first_user
    assert runs.index("fuzz-build") > runs.index("test-python")
    out = capsys.readouterr().out
    assert "built on the side: build/fuzz (make fuzz-build) ok" in out
    assert "built on the side: build/tsan (make tsan-build) ok" in out
