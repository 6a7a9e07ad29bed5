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
