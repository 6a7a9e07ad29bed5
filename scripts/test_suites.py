"""`make test`: runs every suite to its end, whatever the ones before it gave, then prints one line
per suite and, last, the totals as "N passed, M failed"; exits 1 if anything failed.

    .venv/bin/python scripts/test_suites.py [--ci | SUITE ...]

Each suite is a make target; its output goes to the terminal as it comes and its counts are read
from its runner's closing lines. A suite whose runner stopped before counting (a build that
failed, a fuzzer that crashed) counts as one failure. `--ci` adds the suites that CI runs
besides: the examples of `make run` and the C++ tests under the sanitizers.
"""

import os
import re
import resource
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

# name, make target, how its counts are read, whether only CI runs it. The suites of the clang
# and ThreadSanitizer builds come last, so that under --ci their builds have the longest time on
# the side.
SUITES = [
    ("format", "format-check", "exit", False),
    ("ctest", "test-cpp", "ctest", False),
    ("pytest", "test-python", "pytest", False),
    ("stubs", "test-stubs", "stubtest", False),
    ("wheel", "test-wheel", "pytest", False),
    ("examples", "run", "exit", True),
    ("fuzz smoke", "fuzz-smoke", "fuzz", False),
    ("asan+ubsan", "sanitize-address", "ctest", True),
    ("tsan", "sanitize-thread", "gtest", True),
]
# Under --ci, the builds that only the last suites need compile on the side, at a low priority,
# from the start: in the time the suites before them leave cores idle (pytest waiting on the
# engines, the suites of one process) and in their stead when the machine has cores to spare.
# A suite waits for the build of its tree before it starts, so that two builds never share one.
# make target, its tree, the suites that need it
SIDE_BUILDS = [
    ("fuzz-build", "build/fuzz", ("fuzz-smoke", "sanitize-address")),
    ("tsan-build", "build/tsan", ("sanitize-thread",)),
]
# The fuzzers `make fuzz` runs, read from the Makefile so that the count follows its list.
FUZZERS = len(re.search(r"^FUZZERS\s*:=(.*)$", (Path(__file__).resolve().parents[1] / "Makefile")
                        .read_text(encoding="utf-8"), re.M).group(1).split())


def counts(kind, output, returncode):
    """(passed, failed, skipped) as the suite's own runner reports them."""
    if kind == "ctest":
        # "100% tests passed out of 478", or "97% tests passed, 3 tests failed out of 100"
        match = re.search(r"tests passed(?:, (\d+) tests? failed)? out of (\d+)", output)
        if match:
            failed, total = int(match.group(1) or 0), int(match.group(2))
            return total - failed, failed, 0
    elif kind == "pytest":
        closing = [line for line in output.splitlines()
                   if re.search(r"\d+ (passed|failed|errors?|skipped)\b.* in [\d.]+s", line)]
        if closing:
            found = dict((word, int(number)) for number, word in
                         re.findall(r"(\d+) (passed|failed|errors?|skipped)", closing[-1]))
            failed = found.get("failed", 0) + found.get("error", 0) + found.get("errors", 0)
            return found.get("passed", 0), failed, found.get("skipped", 0)
    elif kind == "stubtest":
        if re.search(r"^Success: no issues found", output, re.M):
            return 1, 0, 0
        match = re.search(r"^Found (\d+) errors?", output, re.M)
        if match:
            return 0, int(match.group(1)), 0
    elif kind == "gtest":
        passed = re.search(r"^\[  PASSED  \] (\d+) tests?", output, re.M)
        failed = re.search(r"^\[  FAILED  \] (\d+) tests?", output, re.M)
        if passed or failed:
            return (int(passed.group(1)) if passed else 0, int(failed.group(1)) if failed else 0, 0)
    elif kind == "exit":
        return (1, 0, 0) if returncode == 0 else (0, 1, 0)
    elif kind == "fuzz":
        # libFuzzer closes a run that found nothing with "Done N runs in S second(s)".
        done = len(re.findall(r"^Done \d+ runs in \d+ second", output, re.M))
        if returncode == 0 and done == FUZZERS:
            return done, 0, 0
        return done, max(1, FUZZERS - done), 0
    return (0, 1, 0)


def cpu_seconds():
    """The processor time of the suites run so far, all their processes together: with the wall
    time, it tells what a suite would take on a machine with fewer or less busy cores. The side
    builds' own is left out: they have lines of their own."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    with SideBuild.lock:
        return usage.ru_utime + usage.ru_stime - SideBuild.reaped_cpu


class SideBuild:
    """A make target run in the background, niced, in a process group of its own, its output in
    build/<target>.log; a thread waits for it, so that its wall and processor time are its own."""
    lock = threading.Lock()
    reaped_cpu = 0.0  # the processor time of the side builds already waited for

    def __init__(self, target, tree):
        self.target, self.tree = target, tree
        Path("build").mkdir(exist_ok=True)
        self.log = Path("build") / f"{target}.log"
        self.start = time.monotonic()
        with open(self.log, "w") as log:
            self.process = subprocess.Popen(["nice", "make", "--no-print-directory", target],
                                            stdout=log, stderr=subprocess.STDOUT,
                                            process_group=0)
        self.seconds = self.cpu = self.returncode = None
        self.waited = 0.0
        self.thread = threading.Thread(target=self._wait, daemon=True)
        self.thread.start()

    def _wait(self):
        # os.wait4 reaps the build and gives its own usage; RUSAGE_CHILDREN grows by the same.
        _, status, usage = os.wait4(self.process.pid, 0)
        with SideBuild.lock:
            self.process.returncode = self.returncode = os.waitstatus_to_exitcode(status)
            self.seconds = time.monotonic() - self.start
            self.cpu = usage.ru_utime + usage.ru_stime
            SideBuild.reaped_cpu += self.cpu

    def wait(self):
        """Waits for the build at the suites' own priority: once a suite waits for it, its low
        priority would only yield the cores to other work on the machine. Raising it back takes
        root (as CI runs); otherwise it keeps the low one."""
        if self.returncode is None:
            try:
                os.setpriority(os.PRIO_PGRP, self.process.pid,
                               os.getpriority(os.PRIO_PROCESS, 0))
            except OSError:
                pass
        self.thread.join()

    def stop(self):
        """Ends the build, its compilers included, if it still runs."""
        if self.returncode is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
            except OSError:
                pass
            self.thread.join()


def run_suite(target):
    """Runs one make target, echoing its output; returns its output and exit status."""
    process = subprocess.Popen(["make", "--no-print-directory", target], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, errors="replace")
    lines = []
    for line in process.stdout:
        sys.stdout.write(line)
        sys.stdout.flush()
        lines.append(line)
    return "".join(lines), process.wait()


def run_suites(chosen, side_builds):
    """Runs the chosen suites in order; returns (name, passed, failed, skipped, seconds, cpu)
    for each."""
    results = []
    for name, target, kind, _ in chosen:
        for build, needed_by in side_builds:
            if target in needed_by and build.returncode is None:
                print(f"\n==== {name} waits for the build of {build.tree} ({build.log})",
                      flush=True)
                waited = time.monotonic()
                build.wait()  # the suite's own make then finds it done, or says why it is not
                build.waited = time.monotonic() - waited
        print(f"\n==== {name} (make {target})", flush=True)
        start, cpu_start = time.monotonic(), cpu_seconds()
        output, returncode = run_suite(target)
        passed, failed, skipped = counts(kind, output, returncode)
        if returncode != 0 and failed == 0:  # the runner counted no failure, yet it failed
            failed = 1
        results.append((name, passed, failed, skipped, time.monotonic() - start,
                        cpu_seconds() - cpu_start))
    return results


def main(argv):
    if argv == ["--ci"]:
        chosen = SUITES
    elif argv:
        chosen = [suite for suite in SUITES if suite[0] in argv or suite[1] in argv]
    else:
        chosen = [suite for suite in SUITES if not suite[3]]
    side_builds = []
    if argv == ["--ci"]:
        side_builds = [(SideBuild(target, tree), needed_by)
                       for target, tree, needed_by in SIDE_BUILDS]
    try:
        results = run_suites(chosen, side_builds)
    finally:  # an interrupted run leaves no build behind
        for build, _ in side_builds:
            build.stop()
    print()
    width = max(len(name) for name, *_ in results)
    for name, passed, failed, skipped, seconds, cpu in results:
        extra = f", {skipped} skipped" if skipped else ""
        verdict = "ok" if failed == 0 else "FAILED"
        print(f"{name:<{width}}  {verdict:<6}  {passed} passed, {failed} failed{extra}"
              f"  ({seconds:.0f} s, {cpu:.0f} s of CPU)")
    for build, _ in side_builds:
        build.wait()
        verdict = "ok" if build.returncode == 0 else "failed"
        print(f"built on the side: {build.tree} (make {build.target}) {verdict}"
              f"  ({build.seconds:.0f} s, {build.cpu:.0f} s of CPU; suites waited"
              f" {build.waited:.0f} s for it)")
    passed = sum(result[1] for result in results)
    failed = sum(result[2] for result in results)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
