#!/usr/bin/env python3
"""Benchmark, not a test: how long the stub takes from its start to the start
of the inner setup for a payload of 66 files and about 50 MB, beside copying the
same files with cp and beside starting an empty Windows program, in one run.

The launcher notes the time just before it starts a program and the recorder
notes the time when it starts, both from the same system clock, so each figure
is a start-to-start time inside Wine. Prints min / median / max in ms."""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wineground import Ground, windows_path  # noqa: E402


def measure_stub(ground, stub, runs):
    figures = []
    for _ in range(runs):
        before = ground.scratch_folders()
        run_dir = tempfile.mkdtemp(dir=ground.work_dir)
        ms = launch_and_time(ground, stub, "-au", run_dir)
        figures.append(ms)
        for folder in ground.scratch_folders() - before:
            shutil.rmtree(folder, ignore_errors=True)
    return figures


def launch_and_time(ground, program, arguments, run_dir):
    """Milliseconds from the launcher's start of program to the recorder's start."""
    result_file = os.path.join(run_dir, "result.txt")
    env = ground.base_env()
    env.update({
        "ZORVAN_LAUNCH_PROGRAM": windows_path(program),
        "ZORVAN_LAUNCH_COMMAND_LINE": f'"{windows_path(program)}" {arguments}'.rstrip(),
        "ZORVAN_RECORD_DIR": windows_path(run_dir),
    })
    code, out = ground.wine(ground.launcher, windows_path(result_file), env=env, timeout=600)
    if code != 0:
        raise RuntimeError(out)
    with open(result_file) as f:
        fields = dict(line.strip().split("=", 1) for line in f if "=" in line)
    with open(os.path.join(run_dir, "records.jsonl")) as f:
        record = json.loads(f.readline())
    return (record["start"] - int(fields["start"])) / 10_000.0


def measure_cp(payload, runs):
    figures = []
    for _ in range(runs):
        dest = tempfile.mkdtemp(prefix="zorvan-bench-cp-")
        started = time.perf_counter()
        subprocess.run(["cp", "-r", payload + "/.", dest], check=True)
        figures.append((time.perf_counter() - started) * 1000.0)
        shutil.rmtree(dest)
    return figures


def summary(name, figures):
    return (f"{name:<44} {min(figures):9.1f} {statistics.median(figures):9.1f} "
            f"{max(figures):9.1f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    ground = Ground(build)
    stub = os.path.join(build, "fixtures", "ZorvanBenchStub.exe")
    recorder = os.path.join(build, "fixtures", "recorder.exe")
    payload = os.path.join(build, "bench_payload")
    files = sum(len(f) for _, _, f in os.walk(payload))
    size = sum(os.path.getsize(os.path.join(r, n)) for r, _, fs in os.walk(payload) for n in fs)

    # One warm-up of each, then the runs interleaved so drift hits all alike.
    launch_and_time(ground, recorder, "", tempfile.mkdtemp(dir=ground.work_dir))
    measure_stub(ground, stub, 1)
    measure_cp(payload, 1)
    stub_ms, empty_ms, cp_ms = [], [], []
    for _ in range(args.runs):
        stub_ms += measure_stub(ground, stub, 1)
        empty_ms.append(launch_and_time(ground, recorder, "",
                                        tempfile.mkdtemp(dir=ground.work_dir)))
        cp_ms += measure_cp(payload, 1)
    ground.close()

    print(f"payload: {files} files, {size / 1e6:.1f} MB; {args.runs} runs each after a warm-up")
    print(f"{'figure (ms)':<44} {'min':>9} {'median':>9} {'max':>9}")
    print(summary("stub start -> inner setup start (Wine)", stub_ms))
    print(summary("empty program start (Wine)", empty_ms))
    print(summary("cp -r of the same files (Linux)", cp_ms))
    m_stub, m_empty, m_cp = (statistics.median(x) for x in (stub_ms, empty_ms, cp_ms))
    print(f"ratio stub / cp: {m_stub / m_cp:.1f}; stub / empty start: {m_stub / m_empty:.1f}; "
          f"stub minus two program starts: {m_stub - 2 * m_empty:.1f} ms")


if __name__ == "__main__":
    main()
