#!/usr/bin/env python3
"""Benchmark, not a test: what the stub's preload of system DLLs costs at
start, in a fresh process each time, for each build tree given: the whole
list of the stub (PreloadSystemDlls) beside an earlier, shorter list, timed
inside the process around the loads (bench/preload_probe.cc), interleaved.

  bench_preload.py --tree BUILD=PREFIX [--tree ...] [--runs N]
"""

import argparse
import os
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from wineground import Ground, windows_path  # noqa: E402

# The list before the peers' names joined it: the visual styles and WinHTTP's
# dependencies.
EARLIER = ["uxtheme.dll", "dwmapi.dll", "msimg32.dll", "iphlpapi.dll", "dnsapi.dll",
           "dhcpcsvc.dll", "crypt32.dll"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tree", action="append", required=True, metavar="BUILD=PREFIX")
    parser.add_argument("--runs", type=int, default=21)
    args = parser.parse_args()
    print(f"the preload's time in a fresh process, in ms; {args.runs} interleaved runs each")
    print(f"{'arch':<7} {'list':<22} {'min':>7} {'median':>7} {'max':>7}")
    for tree in args.tree:
        build, _, prefix = tree.partition("=")
        ground = Ground(os.path.abspath(build), prefix=os.path.abspath(prefix))
        probe = os.path.join(ground.build_dir, "bench", "preload_probe.exe")
        lists = {f"earlier ({len(EARLIER)} DLLs)": EARLIER, "the stub's (all)": []}
        figures = {name: [] for name in lists}
        try:
            out = os.path.join(tempfile.mkdtemp(dir=ground.work_dir), "us.txt")
            for round_number in range(args.runs + 1):  # the first round warms up
                order = list(lists) if round_number % 2 == 0 else list(lists)[::-1]
                for name in order:
                    code, text = ground.wine(probe, windows_path(out), *lists[name])
                    if code != 0:
                        sys.exit(f"{probe} failed ({code}): {text}")
                    with open(out) as f:
                        if round_number:
                            figures[name].append(int(f.read()) / 1000.0)
        finally:
            ground.close()
        for name, values in figures.items():
            print(f"{ground.arch:<7} {name:<22} {min(values):7.2f} "
                  f"{statistics.median(values):7.2f} {max(values):7.2f}")


if __name__ == "__main__":
    main()
