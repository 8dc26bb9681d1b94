#!/usr/bin/env python3
"""Benchmark, not a test: what each call that the stub is held to costs under
Wine (the anchor window, the shell's folder call, its own file loaded as a data
file, the shell's program start), beside what the simplest program would call
in its place, timed inside a fresh process around each call
(bench/fixed_calls_probe.cc), the two kinds interleaved, with a Wine desktop
process kept alive in each prefix.

  bench_calls.py --tree BUILD=PREFIX [--tree ...] [--runs N]
"""

import argparse
import os
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from bench_startup import DesktopKeeper  # noqa: E402
from wineground import Ground, windows_path  # noqa: E402

CALLS = {
    "anchor_window": ("anchor window, made foreground", "a hidden window"),
    "first_folder": ("SHCreateDirectoryExW, scratch folder", "CreateDirectoryW"),
    "each_folder": ("SHCreateDirectoryExW, each of 24 below", "CreateDirectoryW"),
    "data_file": ("own file as a data file, and freed", "the running module"),
    "program_start": ("ShellExecuteExW, to its return", "CreateProcessW"),
    "program_wait": ("  then the program's end", "  then the program's end"),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tree", action="append", required=True, metavar="BUILD=PREFIX")
    parser.add_argument("--runs", type=int, default=21)
    args = parser.parse_args()
    display = os.environ.get("DISPLAY")
    if not display:
        sys.exit("bench: DISPLAY is not set (scripts/bench starts Xvfb)")
    print(f"each call's time inside a fresh process, in ms; {args.runs} interleaved runs each")
    print(f"{'arch':<7} {'call (held)':<40} {'min':>6} {'median':>6} {'max':>6}   "
          f"{'in its place (plain)':<24} {'min':>6} {'median':>6} {'max':>6}")
    for tree in args.tree:
        build, _, prefix = tree.partition("=")
        ground = Ground(os.path.abspath(build), prefix=os.path.abspath(prefix))
        probe = os.path.join(ground.build_dir, "bench", "fixed_calls_probe.exe")
        figures = {(kind, call): [] for kind in ("held", "plain") for call in CALLS}
        keeper = None
        try:
            keeper = DesktopKeeper(
                ground, os.path.join(ground.build_dir, "fixtures", "desktop_keeper.exe"), display)
            env = ground.base_env()
            env["DISPLAY"] = display
            out = os.path.join(tempfile.mkdtemp(dir=ground.work_dir), "us.txt")
            for round_number in range(args.runs + 1):  # the first round warms up
                kinds = ("held", "plain") if round_number % 2 == 0 else ("plain", "held")
                for kind in kinds:
                    code, text = ground.wine(probe, windows_path(out), kind, env=env)
                    if code != 0:
                        sys.exit(f"{probe} {kind} failed ({code}): {text}")
                    with open(out) as f:
                        values = dict(line.split() for line in f if line.strip())
                    if round_number:
                        for call in CALLS:
                            figures[(kind, call)].append(int(values[call]) / 1000.0)
        finally:
            if keeper:
                keeper.stop()
            ground.close()
        for call, (held_label, plain_label) in CALLS.items():
            cells = []
            for kind in ("held", "plain"):
                f = figures[(kind, call)]
                cells.append(f"{min(f):6.2f} {statistics.median(f):6.2f} {max(f):6.2f}")
            print(f"{ground.arch:<7} {held_label:<40} {cells[0]}   {plain_label:<24} {cells[1]}")


if __name__ == "__main__":
    main()
