#!/usr/bin/env python3
"""The layout rule of the README, held: every quoted #include of every file in
a product folder names a folder that the README's Layout table lets that
folder include from.

  check_includes.py --source SOURCE [unittest arguments]

The table's "May include from" column names, in backticks, the folders that a
product folder's shipped code may include from; a folder may always include
from itself, and every file may include the generated zorvan/product.h. A
unit test beside the code (NAME_test.cc) may also include testing/ and the
headers that the build generates for tests. Anything else fails: a product
folder including from testing/, tests/, fuzz/ or bench/, or a lower layer
including from a higher one (base/ from net/, net/ from setup/ ...).
"""

import argparse
import os
import re
import sys
import unittest

PRODUCT_FOLDERS = ("base", "net", "report", "setup", "resources")
EVERYWHERE = {"zorvan/product.h"}
# Generated into the build tree for unit tests (setup/CMakeLists.txt).
GENERATED_FOR_TESTS = {"record_names_table.h"}
SOURCE_SUFFIXES = (".cc", ".h", ".rc", ".in")

SOURCE = None


def allowed_folders(readme_text):
    """{product folder: set of folders it may include from}, from the table."""
    allowed = {}
    for line in readme_text.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 3:
            continue
        folder = re.fullmatch(r"`(\w+)/`", cells[0])
        if folder and folder.group(1) in PRODUCT_FOLDERS:
            allowed[folder.group(1)] = set(re.findall(r"`(\w+)/", cells[2]))
    return allowed


def includes(path):
    """(line number, quoted include) of a source file."""
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
            if match:
                yield number, match.group(1)


def violations(source, allowed):
    """Every include that the rule does not allow, as 'file:line: include'."""
    found = []
    for folder in PRODUCT_FOLDERS:
        for root, _, files in os.walk(os.path.join(source, folder)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(root, name)
                unit_test = name.endswith("_test.cc")
                may = allowed.get(folder, set()) | {folder}
                if unit_test:
                    may |= {"testing"}
                for number, target in includes(path):
                    if target in EVERYWHERE or (unit_test and target in GENERATED_FOR_TESTS):
                        continue
                    if "/" in target:
                        ok = target.split("/", 1)[0] in may
                    else:  # beside the including file
                        ok = os.path.exists(os.path.join(root, target))
                    if not ok:
                        found.append(f"{os.path.relpath(path, source)}:{number}: {target}")
    return found


class LayoutRule(unittest.TestCase):
    def test_the_table_names_every_product_folder(self):
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            allowed = allowed_folders(f.read())
        self.assertEqual(set(PRODUCT_FOLDERS), set(allowed))
        self.assertEqual(set(), allowed["base"], "the lowest layer includes nothing of ours")

    def test_every_include_of_the_product_folders_is_allowed(self):
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            allowed = allowed_folders(f.read())
        self.assertEqual([], violations(SOURCE, allowed))

    def test_an_include_against_the_rule_is_found(self):
        allowed = {"base": set(), "net": {"base"}, "setup": {"net", "base"}}
        tree = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"layout-{os.getpid()}")
        cases = {
            "base/lock.cc": ('#include "net/http_client.h"', False),   # a lower layer up
            "net/re.cc": ('#include "testing/fake.h"', False),        # shipped code, test support
            "setup/install_flow.cc": ('#include "bench/floor_steps.h"', False),
            "setup/main_test.cc": ('#include "testing/test_process.h"', True),
            "setup/flow.h": ('#include "net/re.h"', True),
            "net/x_test.cc": ('#include "tests/e2e/x.h"', False),
        }
        try:
            for relative, (line, ok) in cases.items():
                with self.subTest(file=relative, include=line):
                    path = os.path.join(tree, relative)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "w") as f:
                        f.write(line + "\n")
                    target = line.split('"')[1]
                    self.assertEqual([] if ok else [f"{relative}:1: {target}"],
                                     violations(tree, allowed))
                    os.remove(path)
        finally:
            for root, dirs, files in os.walk(tree, topdown=False):
                for name in files:
                    os.remove(os.path.join(root, name))
                for name in dirs:
                    os.rmdir(os.path.join(root, name))
            if os.path.isdir(tree):
                os.rmdir(tree)


def main():
    global SOURCE
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    args, rest = parser.parse_known_args()
    SOURCE = os.path.abspath(args.source)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
