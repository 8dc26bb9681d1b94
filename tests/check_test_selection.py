#!/usr/bin/env python3
"""Which tests each build tree runs on each kind of machine: the selection of
scripts/lib.sh (ctest_selection) applied to the tests that both trees
register, as ctest lists them.

  check_test_selection.py --source SOURCE --tree i686 DIR --tree x86_64 DIR

Holds:
- every test carries exactly one of the labels that say where it runs;
- on a machine without 32-bit programs, the two trees together run every test
  that the i686 tree runs on a machine with them, under the same name and the
  same command (but for the tree's own folder and loader), apart from the
  tests labelled i686_only;
- on every machine, each test runs in one tree at most, apart from those that
  both trees register as native or wine tests of their own build;
- the only end-to-end or OCR cases that skip themselves are the WOW64 ones.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import unittest

ROLES = {"native", "wine", "behaviour", "second"}
ARCHES = ("i686", "x86_64")
# The Python tests that Wine's tests run through: a case that skips itself
# there is left out without a failure, so each one must be named here.
SKIPPING_SOURCES = ("tests/e2e/run_e2e.py", "tests/e2e/box_ocr_test.py")
ALLOWED_SKIPS = {"WindowsSevenUnderWow64EndToEnd"}

SOURCE = None
TREES = {}


def selection(tree, behaviour):
    """ctest_selection's arguments, from scripts/lib.sh itself."""
    script = 'source "$1/scripts/lib.sh"; ctest_selection "$2" "$3"'
    out = subprocess.run(["bash", "-c", script, "bash", SOURCE, tree, behaviour], check=True,
                         capture_output=True, text=True).stdout
    return out.split()


def tests_of(tree, args=()):
    """The tests that ctest would run in a tree with these arguments:
    name -> (labels, command with the tree's folder and loader made generic)."""
    out = subprocess.run(["ctest", "--show-only=json-v1", *args], cwd=TREES[tree], check=True,
                         capture_output=True, text=True).stdout
    tests = {}
    for test in json.loads(out)["tests"]:
        labels = set()
        for prop in test.get("properties", []):
            if prop["name"] == "LABELS":
                labels = set(prop["value"])
        command = [part.replace(os.path.realpath(TREES[tree]), "TREE")
                       .replace(TREES[tree], "TREE") for part in test.get("command", [])]
        command = ["LOADER" if re.fullmatch(r"/usr/lib/wine/wine(64)?", part) else part
                   for part in command]
        tests[test["name"]] = (labels, command)
    return tests


class TestSelection(unittest.TestCase):
    def test_every_test_says_where_it_runs(self):
        for tree in ARCHES:
            for name, (labels, _) in tests_of(tree).items():
                with self.subTest(tree=tree, test=name):
                    self.assertEqual(1, len(labels & ROLES), f"labels {sorted(labels)}")
                    self.assertLessEqual(labels - ROLES, {"i686_only"})

    def test_without_32_bit_the_x86_64_tree_runs_what_the_product_runs_elsewhere(self):
        with_32 = tests_of("i686", selection("i686", "i686"))
        without_32 = {tree: tests_of(tree, selection(tree, "x86_64")) for tree in ARCHES}
        self.assertTrue(with_32, "the product's tree runs no test")
        self.assertTrue(all(labels == {"native"} for labels, _ in without_32["i686"].values()),
                        "an i686 tree without 32-bit Wine runs only what needs no Wine")
        for name, (labels, command) in with_32.items():
            if "i686_only" in labels:
                continue
            with self.subTest(test=name):
                tree = "i686" if labels == {"native"} else "x86_64"
                self.assertIn(name, without_32[tree])
                self.assertEqual(command, without_32[tree][name][1])
        left_out = sorted(name for name, (labels, _) in with_32.items() if "i686_only" in labels)
        self.assertEqual(["base_test_under_wow64"], left_out)

    def test_each_case_of_the_behaviour_runs_in_one_tree(self):
        for behaviour in ARCHES:
            ran = {tree: tests_of(tree, selection(tree, behaviour)) for tree in ARCHES}
            for name, (labels, _) in ran["i686"].items():
                if name in ran["x86_64"] and labels != {"native"}:
                    with self.subTest(behaviour=behaviour, test=name):
                        self.assertEqual({"wine"}, labels, "a behaviour test runs twice")
            # The behaviour in one tree, the cases beside it in the other one
            # where Wine runs both.
            expected = {"behaviour": [behaviour],
                        "second": ["x86_64"] if behaviour == "i686" else []}
            for role, trees in expected.items():
                carriers = [tree for tree in ARCHES
                            if any(role in labels for labels, _ in ran[tree].values())]
                with self.subTest(behaviour=behaviour, role=role):
                    self.assertEqual(trees, carriers)

    def test_only_the_wow64_cases_skip_themselves(self):
        for source in SKIPPING_SOURCES:
            with open(os.path.join(SOURCE, source), encoding="utf-8") as f:
                text = f.read()
            classes = []
            for match in re.finditer(r"SkipTest|skipTest|skipIf|skipUnless", text):
                owner = re.findall(r"^class (\w+)", text[:match.start()], re.M)
                classes.append(owner[-1] if owner else "(module)")
            with self.subTest(source=source):
                self.assertLessEqual(set(classes), ALLOWED_SKIPS)


def main():
    global SOURCE
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--tree", nargs=2, action="append", metavar=("ARCH", "DIR"), required=True)
    args, rest = parser.parse_known_args()
    SOURCE = os.path.abspath(args.source)
    for arch, folder in args.tree:
        TREES[arch] = os.path.abspath(folder)
    missing = [arch for arch in ARCHES if not os.path.isfile(os.path.join(TREES.get(arch, ""),
                                                                           "CTestTestfile.cmake"))]
    if missing:
        sys.exit(f"no configured build tree for {', '.join(missing)}")
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
