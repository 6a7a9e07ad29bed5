"""What bench/bombs.py and bench/growth.py share: each case runs in a child process of its own,
under a memory cap and a time limit, and reports its time, its peak memory and its outcome at n
and at 2n."""

import json
import os
import resource
import subprocess
import sys
import time


def cap_memory(memory_bytes):
    resource.setrlimit(resource.RLIMIT_AS, (memory_bytes, memory_bytes))


def report(call):
    """Runs `call` (in the child) and prints its time (wall and CPU), peak memory and outcome as one
    JSON line."""
    start = time.perf_counter()
    cpu_start = time.process_time()
    try:
        result = call()
        outcome = f"ok ({len(result)} bytes)" if isinstance(result, str) else \
            f"ok ({len(result)} items)"
    except MemoryError:
        outcome = "MemoryError"
    except ValueError as error:
        lines = [line for line in str(error).splitlines() if line.strip()]
        outcome = "error: " + (lines[-1] if lines else "")[:110]
    elapsed = time.perf_counter() - start
    cpu = time.process_time() - cpu_start
    peak_kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"seconds": elapsed, "cpu_seconds": cpu, "peak_mb": peak_kb / 1024, "outcome": outcome}))


def run_case(script, name, n, timeout, memory_bytes):
    """Runs `script --child name n memory_bytes` and reads what its `report` printed."""
    started = time.perf_counter()
    try:
        done = subprocess.run(
            [sys.executable, script, "--child", name, str(n), str(memory_bytes)],
            capture_output=True, text=True, timeout=timeout, env=os.environ)
    except subprocess.TimeoutExpired:
        return {"seconds": time.perf_counter() - started, "peak_mb": float("nan"),
                "outcome": "timeout"}
    lines = done.stdout.strip().splitlines()
    if done.returncode != 0 or not lines:
        return {"seconds": time.perf_counter() - started, "peak_mb": float("nan"),
                "outcome": f"died ({done.returncode}): {done.stderr.strip()[-110:]}"}
    return json.loads(lines[-1])


def run_doublings(script, names, base_of, timeout, memory_bytes, repeat=1):
    """Prints each case at n and at 2n, and the ratio of the two times. With `repeat` above 1 each
    size runs that many times, each in a fresh process, and the run of least CPU time is kept: on a
    shared machine the least is the one least disturbed."""
    print(f"{'case':<22} {'n':>7} {'seconds':>9} {'CPU s':>7} {'peak MB':>9}  outcome")
    for name in names:
        base = base_of(name)
        times = []
        for n in (base, 2 * base):
            runs = [run_case(script, name, n, timeout, memory_bytes) for _ in range(repeat)]
            result = min(runs, key=lambda run: run.get("cpu_seconds", run["seconds"]))
            times.append(result.get("cpu_seconds", result["seconds"]))
            print(f"{name:<22} {n:>7} {result['seconds']:>9.2f} "
                  f"{result.get('cpu_seconds', float('nan')):>7.2f} {result['peak_mb']:>9.0f}  "
                  f"{result['outcome']}", flush=True)
        if times[0] > 0.05:
            print(f"{'':<22} {'2n/n':>7} {times[1] / times[0]:>9.2f}")
