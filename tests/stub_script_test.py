#!/usr/bin/env python3
"""scripts/stub on small payload folders, on the build machine (no Wine).

  stub_script_test.py --source SOURCE --build DIR [unittest arguments]

A folder with the two programs in their places (and a data file below the
version folder) gives a stub of each architecture whose inspection names every
record; the same build tree, run again on a changed folder and with another
report host, packs the change and takes the host, and the next run without one
goes back to the default host. A
folder that lacks a program, or that the packer would refuse, ends the script
non-zero with one line that says what is wrong, and leaves neither a stub nor
a build tree. DIR holds the script's build trees (one per architecture, kept
from run to run so that a later run only rebuilds). The program names and
version come from the environment (ZORVAN_VERSION, ZORVAN_SETUP_PROGRAM,
ZORVAN_UPDATER_PROGRAM, ZORVAN_REPORT_HOST), as the build has them.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = None
BUILD = None
VERSION = os.environ.get("ZORVAN_VERSION", "2.4.1591.6512")
SETUP = os.environ.get("ZORVAN_SETUP_PROGRAM", "ZorvanUpdaterSetup.exe")
UPDATER = os.environ.get("ZORVAN_UPDATER_PROGRAM", "ZorvanUpdater.exe")
DEFAULT_REPORT_HOST = os.environ.get("ZORVAN_REPORT_HOST", "reports.zorvan.example")


def run_stub_script(*args):
    return subprocess.run([os.path.join(SOURCE, "scripts", "stub"), *args],
                          capture_output=True, text=True)


def write(folder, relative, content=b"x"):
    path = os.path.join(folder, *relative.split("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)
    return path


def record_lines(output):
    """{record name: the inspector's verdict} from the script's output."""
    records = {}
    for line in output.splitlines():
        parts = line.split()
        if len(parts) >= 6 and parts[0].isdigit() and parts[0].startswith("10"):
            records[parts[-2]] = parts[-1]
    return records


class StubScript(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.payload = os.path.join(self.tmp.name, "payload")
        write(self.payload, f"{VERSION}/{SETUP}", b"S")
        write(self.payload, UPDATER, b"U")
        write(self.payload, f"{VERSION}/html/page.txt", b"hello")

    def tearDown(self):
        self.tmp.cleanup()

    def test_builds_a_stub_of_each_architecture_that_holds_every_file_of_the_folder(self):
        expected = {f".\\{UPDATER}": "ok", f"{VERSION}\\{SETUP}": "ok",
                    f"{VERSION}\\html\\page.txt": "ok"}
        for arch, pe_kind in (("i686", "PE32, i386"), ("x86_64", "PE32+, x86-64")):
            with self.subTest(arch=arch):
                out = os.path.join(self.tmp.name, f"stub-{arch}.exe")
                tree = os.path.join(BUILD, arch)
                run = run_stub_script(self.payload, out, "--arch", arch, "--build-dir", tree)
                self.assertEqual(0, run.returncode, run.stdout + run.stderr)
                self.assertIn(f"PE kind:    {pe_kind}", run.stdout)
                self.assertEqual(expected, record_lines(run.stdout))
                self.assertIn(f"The {arch} stub: {out} ", run.stdout.splitlines()[-1])
                with open(out, "rb") as copy, \
                        open(os.path.join(tree, "bin", "ZorvanSetup.exe"), "rb") as built:
                    stub = built.read()
                    self.assertEqual(stub, copy.read())
                # The default report host, even where an earlier run named another.
                self.assertTrue(DEFAULT_REPORT_HOST.encode("utf-16-le") in stub,
                                f"the {arch} stub lacks the report host {DEFAULT_REPORT_HOST}")
                # No test program, nor GoogleTest, is configured in that tree.
                with open(os.path.join(tree, "build.ninja")) as f:
                    rules = f.read()
                for test_only in ("gtest", "ZorvanTestStub", "box_watcher", "launcher"):
                    self.assertFalse(test_only in rules, f"{tree}/build.ninja names {test_only}")

        # The same tree again, on the folder with one file more and one less,
        # with a report host of its own; without OUT the stub stays in the tree.
        os.remove(os.path.join(self.payload, VERSION, "html", "page.txt"))
        write(self.payload, "top.txt")
        run = run_stub_script(self.payload, "--build-dir", os.path.join(BUILD, "i686"),
                              "--report-host", "reports.test.invalid")
        self.assertEqual(0, run.returncode, run.stdout + run.stderr)
        self.assertEqual({f".\\{UPDATER}": "ok", f"{VERSION}\\{SETUP}": "ok", ".\\top.txt": "ok"},
                         record_lines(run.stdout))
        stub = os.path.join(BUILD, "i686", "bin", "ZorvanSetup.exe")
        self.assertIn(f"{stub} (", run.stdout.splitlines()[-1])
        self.assertIn("failure pings to reports.test.invalid)", run.stdout.splitlines()[-1])
        with open(stub, "rb") as f:
            self.assertTrue("reports.test.invalid".encode("utf-16-le") in f.read(),
                            "the stub lacks the report host reports.test.invalid")

    def test_refuses_a_folder_it_cannot_build_from_and_writes_nothing(self):
        cases = [
            # (what, the folder named relative to a good payload, what is spoiled
            #  in it, the error's words, whether the error is one line alone)
            ("no inner setup", ".", f"{VERSION}/{SETUP}",
             f"lacks the inner setup {VERSION}/{SETUP}", True),
            ("no updater", ".", UPDATER, f"lacks the updater {UPDATER} at its top", True),
            ("neither program", ".", f"{VERSION}/{SETUP} {UPDATER}",
             f"lacks the inner setup {VERSION}/{SETUP} and the updater {UPDATER}", True),
            ("no folder", "absent", None, "no such payload folder", True),
            ("a file, not a folder", UPDATER, None, "not a folder", True),
            ("a link the packer refuses", ".", "link.exe", "link.exe: not a regular file", False),
        ]
        for number, (what, named, spoiled, words, one_line) in enumerate(cases):
            with self.subTest(what):
                payload = os.path.join(self.tmp.name, f"case{number}")
                write(payload, f"{VERSION}/{SETUP}", b"S")
                write(payload, UPDATER, b"U")
                if spoiled == "link.exe":
                    os.symlink(os.path.join(payload, UPDATER), os.path.join(payload, spoiled))
                elif spoiled:
                    for gone in spoiled.split():
                        os.remove(os.path.join(payload, *gone.split("/")))
                folder = os.path.normpath(os.path.join(payload, named))
                out = os.path.join(self.tmp.name, f"stub{number}.exe")
                tree = os.path.join(self.tmp.name, f"tree{number}")
                run = run_stub_script(folder, out, "--build-dir", tree)
                self.assertEqual(1, run.returncode, run.stdout + run.stderr)
                self.assertIn(words, run.stderr)
                if one_line:
                    self.assertEqual(1, len(run.stderr.splitlines()), run.stderr)
                    self.assertTrue(run.stderr.startswith(f"scripts/stub: error: {folder}"),
                                    run.stderr)
                self.assertEqual("", run.stdout)
                self.assertFalse(os.path.exists(out))
                self.assertFalse(os.path.exists(tree))


def main():
    global SOURCE, BUILD
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    args, rest = parser.parse_known_args()
    SOURCE = os.path.abspath(args.source)
    BUILD = os.path.abspath(args.build)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
