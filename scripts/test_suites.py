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
# and ThreadSanitizer builds come last; under --ci those of the sanitizers run on the side (below).
SUITES = [
    ("format", "format-check", "exit", False),
    ("ctest", "test-cpp", "ctest", False),
    ("pytest", "test-python", "pytest", False),
    ("stubs", "test-stubs", "stubtest", False),
    ("wheel", "test-wheel", "pytest", False),
    ("examples", "run", "exit", True),
    ("asan+ubsan", "sanitize-address", "ctest", True),
    ("fuzz smoke", "fuzz-smoke", "fuzz", False),
    ("tsan", "sanitize-thread", "gtest", True),
]
# Under --ci, the builds that only the last suites need compile on the side, at a low priority,
# from the start: in the time the suites before them leave cores idle (pytest waiting on the
# engines, the suites of one process) and in their stead when the machine has cores to spare.
# Once a build is done, the sanitizers' tests of its tree run on the side too, each with its
# output in build/<target>.log: beside pytest they fill the cores it leaves idle. Such a suite,
# when its turn comes, waits for its run on the side and prints its output; if the build failed,
# it runs in its turn as without --ci, and its make says why. The fuzzers do not run on the side:
# an input slower than 10 s is a finding, and a fuzzer starved by the suites beside it would
# report one. A suite of a tree waits for all that runs on the side in it, so that two builds or
# runs never work in one tree at once.
# make target, its tree, the suites that need it
SIDE_BUILDS = [
    ("tsan-build", "build/tsan", ("sanitize-thread",)),
    ("fuzz-build", "build/fuzz", ("sanitize-address", "fuzz-smoke")),
]
ON_THE_SIDE = ("sanitize-address", "sanitize-thread")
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


class SideRun:
    """What one make target run on the side gave: its exit status, wall and processor time, and
    the file that holds its output."""

    def __init__(self, target):
        self.target = target
        self.log = Path("build") / f"{target}.log"
        self.returncode = self.seconds = self.cpu = None
        self.done = threading.Event()


class SideBuild:
    """A make target run in the background, niced, then the suites that need its tree, one after
    the other; each in a process group of its own, its output in build/<target>.log. A thread
    runs them and waits for each, so that each one's wall and processor time are its own."""
    lock = threading.Lock()
    reaped_cpu = 0.0  # the processor time of the runs on the side already waited for
    command = ["make", "--no-print-directory"]  # then the target

    def __init__(self, target, tree, suites=()):
        self.target, self.tree = target, tree
        Path("build").mkdir(exist_ok=True)
        self.build = SideRun(target)
        self.log = self.build.log
        self.needed_by = suites
        self.runs = {suite: SideRun(suite) for suite in suites if suite in ON_THE_SIDE}
        self.waited = 0.0
        self.niceness = 10  # `nice`'s own; 0 once a suite waits for this side
        self.process = None
        self.stopped = False
        self.thread = threading.Thread(target=self._run_all, daemon=True)
        self.thread.start()

    @property
    def returncode(self):
        return self.build.returncode

    @property
    def seconds(self):
        return self.build.seconds

    @property
    def cpu(self):
        return self.build.cpu

    def _run_all(self):
        for run in [self.build, *self.runs.values()]:
            if run is not self.build and self.build.returncode != 0:
                run.done.set()  # never ran: the suite runs in its turn and its make says why
                continue
            self._run(run)

    def _run(self, run):
        start = time.monotonic()
        with SideBuild.lock:
            if self.stopped:
                run.done.set()
                return
            with open(run.log, "w") as log:
                self.process = subprocess.Popen(
                    ["nice", "-n", str(self.niceness), *SideBuild.command, run.target],
                    stdout=log, stderr=subprocess.STDOUT, process_group=0)
        # os.wait4 reaps the run and gives its own usage; RUSAGE_CHILDREN grows by the same.
        _, status, usage = os.wait4(self.process.pid, 0)
        with SideBuild.lock:
            self.process.returncode = os.waitstatus_to_exitcode(status)
            run.returncode = self.process.returncode
            run.seconds = time.monotonic() - start
            run.cpu = usage.ru_utime + usage.ru_stime
            SideBuild.reaped_cpu += run.cpu
        run.done.set()

    def waited_for(self, target):
        """The runs a suite of this tree waits for: its own run on the side, or all of them."""
        if target in self.runs:
            return [self.runs[target]]
        return [self.build, *self.runs.values()]

    def wait(self, target=None):
        """Waits for what the suite `target` needs of this side (the build alone when None) at the
        suites' own priority: once a suite waits for it, its low priority would only yield the
        cores to other work on the machine. Raising it back takes root (as CI runs); otherwise it
        keeps the low one."""
        runs = [self.build] if target is None else self.waited_for(target)
        if not all(run.done.is_set() for run in runs):
            with SideBuild.lock:
                self.niceness = 0
                if self.process is not None and self.process.returncode is None:
                    try:
                        os.setpriority(os.PRIO_PGRP, self.process.pid,
                                       os.getpriority(os.PRIO_PROCESS, 0))
                    except OSError:
                        pass
        for run in runs:
            run.done.wait()

    def stop(self):
        """Ends what still runs, its compilers or tests included, and starts nothing more."""
        with SideBuild.lock:
            self.stopped = True
            if self.process is not None and self.process.returncode is None:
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
        side = next((build for build in side_builds if target in build.needed_by), None)
        if side is not None:
            run = side.runs.get(target)
            if not all(waited.done.is_set() for waited in side.waited_for(target)):
                what = "its run" if run is not None else f"the build of {side.tree}"
                print(f"\n==== {name} waits for {what} on the side "
                      f"({(run or side.build).log})", flush=True)
            waited = time.monotonic()
            side.wait(target)  # a suite's own make then finds the build done, or says why not
            side.waited += time.monotonic() - waited
            if run is not None and run.returncode is not None:
                print(f"\n==== {name} (make {target}, run on the side)", flush=True)
                output = run.log.read_text(errors="replace")
                sys.stdout.write(output)
                sys.stdout.flush()
                passed, failed, skipped = counts(kind, output, run.returncode)
                if run.returncode != 0 and failed == 0:
                    failed = 1
                results.append((name, passed, failed, skipped, run.seconds, run.cpu))
                continue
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
        side_builds = [SideBuild(target, tree, needed_by)
                       for target, tree, needed_by in SIDE_BUILDS]
    try:
        results = run_suites(chosen, side_builds)
    finally:  # an interrupted run leaves no build behind
        for build in side_builds:
            build.stop()
    print()
    width = max(len(name) for name, *_ in results)
    for name, passed, failed, skipped, seconds, cpu in results:
        extra = f", {skipped} skipped" if skipped else ""
        verdict = "ok" if failed == 0 else "FAILED"
        print(f"{name:<{width}}  {verdict:<6}  {passed} passed, {failed} failed{extra}"
              f"  ({seconds:.0f} s, {cpu:.0f} s of CPU)")
    for build in side_builds:
        build.wait()
        verdict = "ok" if build.returncode == 0 else "failed"
        print(f"built on the side: {build.tree} (make {build.target}) {verdict}"
              f"  ({build.seconds:.0f} s, {build.cpu:.0f} s of CPU; suites waited"
              f" {build.waited:.0f} s for it and its suites)")
    passed = sum(result[1] for result in results)
    failed = sum(result[2] for result in results)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
