#!/usr/bin/env python3
"""What the README and the pages in docs/ point at, held to the repository.

  check_doc_references.py --source SOURCE [unittest arguments]

In README.md and every docs/*.md:
- every command of ours that a page names in backticks or in a code block
  (`scripts/stub`, `tools/inspect_stub.py`), and every file of the source that
  it names so (a path below a folder of the repository that ends in a file
  name: `setup/scratch_folder.cc`), exists. A path with a placeholder in it
  (`fuzz/NAME.cc`, `build/<arch>/x.log`, a wildcard) is a pattern and is left
  alone, as is whatever lies in build/, which only a build makes, and a
  folder of a build tree that bears a source folder's name (`net/planted/`);
- a command of ours at the start of a line of a code block (`scripts/test`,
  `tools/tag_tool.py set ...`) can be run as written: it is executable;
- every relative link ([text](path), [text](path#anchor), [text](#anchor))
  leads to a file or folder of the repository, and its anchor to a heading
  of that page (the anchors that the usual Markdown renderers make: lower
  case, punctuation dropped, blanks as hyphens, a repeated heading -1, -2).
Links with a scheme (https:, mailto:) are not followed.
"""

import argparse
import glob
import os
import re
import shutil
import sys
import unittest

SOURCE = None

# A relative path: a first folder, a slash, then path characters (pattern
# characters included, so that a pattern is read whole).
PATH = re.compile(r"(?<![\w./<>-])([A-Za-z_][\w.-]*/[\w./<>*{}$-]*)")
# What marks a path that does not exist as a pattern: a part in capitals
# (NAME, ARCH), angle brackets, braces, a wildcard or a variable.
PLACEHOLDER = re.compile(r"[<>*{}$]|(?:^|/|-)[A-Z][A-Z0-9_]*(?:[./-]|$)")
LINK = re.compile(r"\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
FENCE = re.compile(r"^\s*(```|~~~)")
COMMAND_FOLDERS = ("scripts", "tools")
FILE_NAME = re.compile(r"[^/]\.\w+$")


def pages(source):
    """The pages checked: README.md and docs/*.md, relative to the source."""
    found = ["README.md"] if os.path.exists(os.path.join(source, "README.md")) else []
    found += sorted(os.path.relpath(p, source)
                    for p in glob.glob(os.path.join(source, "docs", "*.md")))
    return found


def split_page(text):
    """(prose lines, code lines) as (line number, text); a code line is one
    of a fenced block or one indented by four blanks after a blank line or
    another code line."""
    prose, code = [], []
    fenced = False
    previous_blank, previous_code = True, False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
            previous_blank, previous_code = False, False
            continue
        indented = line.startswith("    ") or line.startswith("\t")
        if fenced or (indented and line.strip() and (previous_blank or previous_code)):
            code.append((number, line))
            previous_code = True
        else:
            prose.append((number, line))
            previous_code = previous_code and not line.strip()
        previous_blank = not line.strip()
    return prose, code


def inline_code(line):
    return re.findall(r"`+([^`]+)`+", line)


def without_inline_code(line):
    return re.sub(r"`+[^`]+`+", "", line)


def heading_anchors(text):
    """The anchors of a page's headings (ATX headings outside code)."""
    anchors, seen = set(), {}
    prose, _ = split_page(text)
    for _, line in prose:
        match = re.match(r"^\s{0,3}#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not match:
            continue
        title = re.sub(r"`([^`]*)`", r"\1", match.group(1))
        title = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", title)
        slug = re.sub(r"[^\w\- ]", "", title.lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        anchors.add(slug if count == 0 else f"{slug}-{count}")
    return anchors


def repository_folders(source):
    return {name for name in os.listdir(source)
            if os.path.isdir(os.path.join(source, name)) and not name.startswith(".")
            and name != "build"}


def named_paths(text, folders):
    """(line number, path, whether it starts a command line) for every path
    of ours on the page."""
    prose, code = split_page(text)
    candidates = []
    for number, line in prose:
        for part in inline_code(line):
            candidates += [(number, m.group(1), False) for m in PATH.finditer(part)]
    for number, line in code:
        start = len(line) - len(line.lstrip())
        candidates += [(number, m.group(1), m.start() == start) for m in PATH.finditer(line)]
    named = []
    for number, path, command in candidates:
        path = path.rstrip(".,;:)")
        first = path.split("/", 1)[0]
        # Build trees hold folders of the source's names (net/planted/ of each
        # build tree): beyond the commands, only a file of ours is taken for
        # a path of the source.
        if first in COMMAND_FOLDERS or (first in folders and FILE_NAME.search(path)):
            named.append((number, path, command))
    return named


def read(source, page):
    with open(os.path.join(source, page), encoding="utf-8") as f:
        return f.read()


def problems(source):
    """Every broken reference, as 'page:line: what'."""
    folders = repository_folders(source)
    found = []
    texts = {page: read(source, page) for page in pages(source)}
    for page, text in list(texts.items()):
        for number, path, command in named_paths(text, folders):
            full = os.path.join(source, path)
            if not os.path.exists(full):
                if not PLACEHOLDER.search(path):
                    found.append(f"{page}:{number}: {path} does not exist")
            elif command and not (os.path.isfile(full) and os.access(full, os.X_OK)):
                found.append(f"{page}:{number}: {path} is shown as a command but is not executable")
        prose, _ = split_page(text)
        for number, line in prose:
            plain = without_inline_code(line)
            targets = LINK.findall(plain)
            reference = REFERENCE.match(plain)
            if reference:
                targets.append(reference.group(1))
            for target in targets:
                if SCHEME.match(target):
                    continue
                path, _, anchor = target.partition("#")
                linked = os.path.normpath(os.path.join(os.path.dirname(page), path)) \
                    if path else page
                full = os.path.join(source, linked)
                if not os.path.exists(full):
                    found.append(f"{page}:{number}: the link {target} leads nowhere")
                    continue
                if anchor and linked.endswith(".md"):
                    if linked not in texts:
                        texts[linked] = read(source, linked)
                    if anchor not in heading_anchors(texts[linked]):
                        found.append(f"{page}:{number}: the link {target} names no heading "
                                     f"of {linked}")
    return found


class DocReferences(unittest.TestCase):
    def test_every_path_command_and_link_of_the_pages_exists(self):
        self.assertIn("README.md", pages(SOURCE))
        self.assertEqual([], problems(SOURCE))

    def test_a_missing_path_command_or_link_is_found(self):
        tree = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"doc-refs-{os.getpid()}")
        files = {
            "scripts/run": ("#!/bin/sh\n", 0o755),
            "scripts/lib.sh": ("\n", 0o644),
            "tools/tool.py": ("\n", 0o644),
            "docs/other.md": ("# Other page\n\n## A `code` heading, twice\n\n"
                              "## A `code` heading, twice\n", 0o644),
        }
        cases = [
            # (a line of the page, the problem expected, if any)
            ("Run `scripts/run` or `scripts/lib.sh`.", None),
            ("Run `scripts/gone` first.", "scripts/gone does not exist"),
            ("\n    scripts/run --all       # everything\n", None),
            ("\n    tools/tool.py FILE\n", "tools/tool.py is shown as a command but is not executable"),
            ("\n    python3 tools/tool.py FILE\n", None),
            ("\n    scripts/missing\n", "scripts/missing does not exist"),
            ("The targets are `tools/NAME.py`, in `build/<arch>/x`.", None),
            ("See [the other page](docs/other.md).", None),
            ("See [it](docs/other.md#a-code-heading-twice-1).", None),
            ("See [it](docs/other.md#no-such-heading).",
             "the link docs/other.md#no-such-heading names no heading of docs/other.md"),
            ("See [it](docs/gone.md).", "the link docs/gone.md leads nowhere"),
            ("See [it](https://example.invalid/x) and `[x](gone.md)`.", None),
            ("[ref]: docs/none.md", "the link docs/none.md leads nowhere"),
            ("## Here\n\nSee [above](#here) and [not](#there).",
             "the link #there names no heading of README.md"),
        ]
        try:
            for relative, (content, mode) in files.items():
                path = os.path.join(tree, relative)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as f:
                    f.write(content)
                os.chmod(path, mode)
            for line, expected in cases:
                with self.subTest(line=line):
                    with open(os.path.join(tree, "README.md"), "w") as f:
                        f.write("# Page\n\n" + line + "\n")
                    found = [p.split(": ", 1)[1] for p in problems(tree)]
                    self.assertEqual([expected] if expected else [], found)
        finally:
            shutil.rmtree(tree, ignore_errors=True)


def main():
    global SOURCE
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    args, rest = parser.parse_known_args()
    SOURCE = os.path.abspath(args.source)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
