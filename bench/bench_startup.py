#!/usr/bin/env python3
"""Benchmark, not a test: the stub's time from its start to the start of the
inner setup, against two floors, for several payloads and both architectures
in one run:
  Floor        (bench/floor.cc) the least any stub must do, built like
               the stub around the same records in its own image;
  SpecFloor    the floor with the two ways of working the stub is held to:
               the records read from its file opened again as a data file,
               and the folders made by the shell's SHCreateDirectoryExW;
  StrictFloor  (bench/strict_floor.cc) the simplest program that could
               do the job: every section page-aligned, each file a raw-data
               resource of its own, every path and folder worked out at build
               time, absolute wide names;
  UnalignedFloor (on request) the floor in the linker's layout, whose resource
               section (the payload) Wine reads whole into memory before the
               program starts.
Each build tree runs under its own Wine loader in its own prefix (--tree
BUILD=PREFIX, once per architecture): the i686 build, the product, under 32-bit
Wine in a 32-bit prefix; the x86_64 build under wine64.

The launcher notes the time just before it starts a program and the recorder
(the inner setup of every bench payload) notes the time when it starts, both
from the same system clock, so each figure is a start-to-start time inside
Wine. A desktop process is kept alive for the whole run (the desktop keeper), so
that no program's first window pays for starting one. Runs are interleaved: each
round runs every program once, so that the machine's drift hits all alike, in an
order shuffled anew each round (from a fixed seed), so that no program always
runs after the same one: in a fixed order that turned from round to round, the
stub, which then always came first or last among the 200 MB programs, had a
median 1.3 times SpecFloor's, and 1.03 times with the two alone. This
machine's noise only adds time: compare the fastest runs.

Prints, per payload and program, min / median / max in ms, and per
architecture one table of the stub's ratio to each other program: the median
of the ratios of the runs made side by side (one round apart at most), which
drift cannot skew, and the ratio of the fastest runs. Stub / SpecFloor is the
stub's own cost; a second table, SpecFloor / the peer, the cost of the fixed
ways of working against the peer.

The peer is NSIS 3, the usual alternative of a release engineer: an installer
built with Debian's makensis around the same payload doing the same job
(bench/make_nsis_installer.py), storing the files (NsisStore) and with NSIS's
default zlib compression (NsisZlib)."""

import argparse
import filecmp
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
from align_resources import Image  # noqa: E402
from wineground import Ground, windows_path  # noqa: E402

PAYLOADS = ["tiny", "5MB", "50MB", "200MB", "2000x4KB"]
SETUP = "ZorvanUpdaterSetup"


class DesktopKeeper:
    """Runs the desktop keeper fixture on the display until stopped."""

    def __init__(self, ground, keeper, display):
        self.dir = tempfile.mkdtemp(dir=ground.work_dir)
        self.ready = os.path.join(self.dir, "ready")
        self.stop_file = os.path.join(self.dir, "stop")
        env = ground.base_env()
        env["DISPLAY"] = display
        self.log = open(os.path.join(self.dir, "keeper.out"), "wb")
        self.process = subprocess.Popen(
            [ground.loader, keeper, windows_path(self.ready), windows_path(self.stop_file)],
            stdout=self.log, stderr=subprocess.STDOUT, env=env)
        deadline = time.monotonic() + 120
        while not os.path.exists(self.ready):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the desktop keeper did not get a window")
            time.sleep(0.1)

    def stop(self):
        open(self.stop_file, "w").close()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


class StartFailed(RuntimeError):
    pass


class Bench:
    def __init__(self, ground, display):
        self.ground = ground
        self.display = display
        self.failed_starts = 0

    def run(self, program):
        """One start of program (no arguments); returns (ms, scratch folder).
        Wine fails a process start now and then (CreateProcess answers 1359),
        the launcher's or the program's own start of the inner setup; such a
        start is tried again, twice at most, and counted."""
        for attempt in range(3):
            try:
                return self.run_once(program)
            except StartFailed:
                if attempt == 2:
                    raise
                self.failed_starts += 1

    def run_once(self, program):
        run_dir = tempfile.mkdtemp(dir=self.ground.work_dir)
        result_file = os.path.join(run_dir, "result.txt")
        env = self.ground.base_env()
        env.update({
            "DISPLAY": self.display,
            "ZORVAN_LAUNCH_PROGRAM": windows_path(program),
            "ZORVAN_LAUNCH_COMMAND_LINE": f'"{windows_path(program)}"',
            "ZORVAN_RECORD_DIR": windows_path(run_dir),
        })
        before = self.ground.scratch_folders()
        code, out = self.ground.wine(self.ground.launcher, windows_path(result_file), env=env,
                                     timeout=600)
        def start_failed(why):
            shutil.rmtree(run_dir)
            for folder in self.ground.scratch_folders() - before:
                shutil.rmtree(folder)
            raise StartFailed(f"{program}: {why}: {out}")

        if code != 0:
            start_failed("the launcher failed")
        with open(result_file) as f:
            fields = dict(line.strip().split("=", 1) for line in f if "=" in line)
        if int(fields["exit_code"], 16) != 0:
            raise RuntimeError(f"{program} ended with {fields['exit_code']}: {out}")
        records_file = os.path.join(run_dir, "records.jsonl")
        if not os.path.exists(records_file):
            # The program ended well but its inner setup never ran: the NSIS
            # installer, for one, ends with 0 when its ExecWait fails.
            start_failed("the inner setup was not started")
        with open(records_file) as f:
            records = [json.loads(line) for line in f if line.strip()]
        if not records or records[0]["program"] != SETUP:
            raise RuntimeError(f"{program} did not start the inner setup first: {records}")
        folders = sorted(self.ground.scratch_folders() - before)
        if len(folders) != 1:
            raise RuntimeError(f"{program} left {len(folders)} scratch folders")
        shutil.rmtree(run_dir)
        return (records[0]["start"] - int(fields["start"])) / 10_000.0, folders[0]


def same_tree(a, b):
    """Whether two folders hold the same files with the same bytes."""
    def files(root):
        return sorted(os.path.relpath(os.path.join(r, f), root)
                      for r, _, fs in os.walk(root) for f in fs)
    names = files(a)
    return names == files(b) and all(
        filecmp.cmp(os.path.join(a, n), os.path.join(b, n), shallow=False) for n in names)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tree", action="append", required=True, metavar="BUILD=PREFIX",
                        help="a build tree and the Wine prefix its programs run in; "
                             "give one per architecture")
    parser.add_argument("--runs", type=int, default=11, help="counted runs of each program")
    parser.add_argument("--payloads", default=",".join(PAYLOADS),
                        help="comma-separated subset of " + ", ".join(PAYLOADS))
    parser.add_argument("--programs",
                        default="Stub,SpecFloor,Floor,StrictFloor,NsisStore,NsisZlib",
                        help="comma-separated kinds of bench program (the file name part "
                             "after ZorvanBench: Stub, SpecFloor, Floor, StrictFloor, "
                             "UnalignedFloor, "
                             "NsisStore, NsisZlib); the stub's ratios are taken against the "
                             "others")
    args = parser.parse_args()
    display = os.environ.get("DISPLAY")
    if not display:
        sys.exit("bench: DISPLAY is not set (scripts/bench starts Xvfb)")
    payloads = args.payloads.split(",")
    kinds = args.programs.split(",")
    grounds = {}
    for tree in args.tree:
        build, _, prefix = tree.partition("=")
        ground = Ground(os.path.abspath(build), prefix=os.path.abspath(prefix) if prefix else None)
        grounds[ground.arch] = ground
    archs = list(grounds)
    programs = {(a, p, k): os.path.join(grounds[a].build_dir, "bench", f"ZorvanBench{k}_{p}.exe")
                for a in archs for p in payloads for k in kinds}
    for path in programs.values():
        if not os.path.exists(path):
            sys.exit(f"bench: {path} is missing (build the target zorvan_bench)")

    keepers, benches = {}, {}
    figures = {key: [] for key in programs}
    try:
        for a in archs:
            ground = grounds[a]
            keepers[a] = DesktopKeeper(
                ground, os.path.join(ground.build_dir, "fixtures", "desktop_keeper.exe"), display)
            benches[a] = Bench(ground, display)
        # A warm-up of each program, which also checks that every program of a
        # payload writes the same tree.
        for a in archs:
            for p in payloads:
                trees = []
                for k in kinds:
                    _, folder = benches[a].run(programs[(a, p, k)])
                    trees.append(folder)
                for other in trees[1:]:
                    if not same_tree(trees[0], other):
                        raise RuntimeError(f"{a} {p}: the programs wrote different files")
                for folder in trees:
                    shutil.rmtree(folder)
        order = list(programs)
        shuffle = random.Random(20261214)
        for round_number in range(args.runs):
            shuffle.shuffle(order)
            for key in order:
                ms, folder = benches[key[0]].run(programs[key])
                figures[key].append(ms)
                shutil.rmtree(folder)
    finally:
        for keeper in keepers.values():
            keeper.stop()
        for ground in grounds.values():
            ground.close()

    print(f"start of the program -> start of the inner setup, in ms; {args.runs} interleaved "
          f"runs each after a warm-up, a desktop process kept alive in each prefix")
    failed = sum(b.failed_starts for b in benches.values())
    if failed:
        print(f"  ({failed} runs started again after Wine failed to start them)")
    for a in archs:
        for k in kinds:
            with open(programs[(a, payloads[0], k)], "rb") as f:
                offset = Image(f.read()).resource_section().raw_pointer
            layout = "at a page boundary" if offset % 4096 == 0 else "not page-aligned"
            print(f"  {a} {k}: resource section at file offset 0x{offset:X}, {layout}")
    print(f"{'arch':<7} {'payload':<10} {'program':<15} {'min':>8} {'median':>8} {'max':>8}")
    for a in archs:
        for p in payloads:
            for k in kinds:
                f = figures[(a, p, k)]
                print(f"{a:<7} {p:<10} {k:<15} {min(f):8.1f} {statistics.median(f):8.1f} "
                      f"{max(f):8.1f}")
    # One table per architecture: the stub against each other program, as
    # the median of the ratios of the runs made side by side (which drift
    # cannot skew), and of the minima in brackets; then SpecFloor
    # against the peer.
    tables = [("Stub", [k for k in kinds if k != "Stub"]),
              ("SpecFloor", [k for k in kinds if k.startswith("Nsis")])]
    for subject, references in tables:
        if subject not in kinds or not references:
            continue
        headings = [f"{subject} / {r}" for r in references]
        widths = [max(26, len(h) + 1) for h in headings]
        for a in archs:
            print(f"\n{a}: {subject} / each program, median of the runs side by side "
                  f"(of the minima)")
            print(f"{'payload':<10} " + " ".join(f"{h:>{w}}" for h, w in zip(headings, widths)))
            for p in payloads:
                x = figures[(a, p, subject)]
                cells = []
                for r, width in zip(references, widths):
                    y = figures[(a, p, r)]
                    paired = statistics.median(u / v for u, v in zip(x, y))
                    cells.append(f"{f'{paired:.3f} ({min(x) / min(y):.3f})':>{width}}")
                print(f"{p:<10} " + " ".join(cells))

if __name__ == "__main__":
    main()
