"""Tests of inspect_stub.py on the stubs the build made and on damaged copies.

The build passes through the environment: ZORVAN_UNSIGNED_STUB,
ZORVAN_SIGNED_STUB, ZORVAN_TAGGED_STUB (and its tag ZORVAN_TEST_TAG),
ZORVAN_PAYLOAD_TREE (the folder the stubs were packed from), ZORVAN_VERSION,
ZORVAN_SETUP_PROGRAM, ZORVAN_UPDATER_PROGRAM, ZORVAN_OBJDUMP (the toolchain's
objdump, an independent reading of the imports) and ZORVAN_OTHER_STUB (the
other architecture's stub; checked when it was built).
"""

import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

import inspect_stub
import tag_tool


def env(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest("%s is not set (run through ctest)" % name)
    return value


def read(path):
    with open(path, "rb") as f:
        return f.read()


def payload_files(tree):
    """{record name: size} of the folder the stub was packed from."""
    files = {}
    for root, _, names in os.walk(tree):
        for name in names:
            path = os.path.join(root, name)
            parts = os.path.relpath(path, tree).split(os.sep)
            record = ".\\" + parts[0] if len(parts) == 1 else "\\".join(parts)
            files[record] = os.path.getsize(path)
    return files


def record_header(data, name):
    """The offset of the record header whose name is name (bytes)."""
    at = data.find(b"gRES")
    while at >= 0:
        length = struct.unpack_from("<H", data, at + 22)[0]
        if data[at + 24:at + 24 + length] == name:
            return at
        at = data.find(b"gRES", at + 1)
    raise AssertionError("no record named %r" % name)


def renamed(data, old, new):
    """A copy whose record named old is named new (of the same length)."""
    assert len(old) == len(new)
    at = record_header(data, old) + 24
    return data[:at] + new + data[at + len(new):]


def grown(data, name, extra):
    """A copy whose record claims extra bytes more content than it has."""
    at = record_header(data, name) + 18
    size = struct.unpack_from("<I", data, at)[0]
    return data[:at] + struct.pack("<I", size + extra) + data[at + 4:]


def without_raw_data_type(data):
    """A copy whose resource directory lists its raw-data resources under
    another type, so that the stub finds no records."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional_size
    for i in range(sections):
        name, _, _, _, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if name.rstrip(b"\0") == b".rsrc":
            named, numbered = struct.unpack_from("<HH", data, raw + 12)
            for k in range(named + numbered):
                entry = raw + 16 + 8 * k
                if struct.unpack_from("<I", data, entry)[0] == 10:
                    return data[:entry] + struct.pack("<I", 0x7FFF) + data[entry + 4:]
    raise AssertionError("no raw-data type in the resource directory")


def with_tag_length(data, length):
    """A copy of a tagged stub whose tag claims length bytes."""
    at = data.rfind(tag_tool.MAGIC) + 4
    return data[:at] + struct.pack(">H", length) + data[at + 2:]


class InspectStubTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.unsigned = read(env("ZORVAN_UNSIGNED_STUB"))
        cls.signed = read(env("ZORVAN_SIGNED_STUB"))
        cls.tagged = read(env("ZORVAN_TAGGED_STUB"))
        cls.version = env("ZORVAN_VERSION")
        cls.setup = (cls.version + "\\" + env("ZORVAN_SETUP_PROGRAM")).encode()
        cls.updater = (".\\" + env("ZORVAN_UPDATER_PROGRAM")).encode()

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def run_tool(self, data=None, path=None):
        if path is None:
            path = os.path.join(self.dir.name, "stub.exe")
            with open(path, "wb") as f:
                f.write(data)
        result = subprocess.run(
            [sys.executable, inspect_stub.__file__, path,
             "--setup-program", env("ZORVAN_SETUP_PROGRAM"),
             "--updater-program", env("ZORVAN_UPDATER_PROGRAM")],
            capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr

    def field(self, output, name):
        match = re.search(r"^%s:\s+(.*)$" % name, output, re.M)
        self.assertIsNotNone(match, output)
        return match.group(1)

    def listed_records(self, output):
        """{name: (size, verdict)} of the record table."""
        records = {}
        for line in output.splitlines():
            match = re.match(r"^  (\d+)\s+(\d+)\s+\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC\s+(\S+)\s+(.*)$",
                             line)
            if match:
                records[match.group(3)] = (int(match.group(2)), match.group(4))
        return records

    def objdump_imports(self, path):
        out = subprocess.run([env("ZORVAN_OBJDUMP"), "-p", path], check=True,
                             capture_output=True, text=True).stdout
        imports = {}
        dll = None
        for line in out.splitlines():
            if line.strip().startswith("DLL Name:"):
                dll = line.split(":", 1)[1].strip()
                imports[dll] = []
            elif dll and re.match(r"^\s+[0-9a-f]+\s+\d+\s+\S+$", line):
                imports[dll].append(line.split()[-1])
            elif not line.strip():
                dll = None
        return imports

    def test_reads_the_built_stubs(self):
        files = payload_files(env("ZORVAN_PAYLOAD_TREE"))
        cases = [
            ("unsigned", env("ZORVAN_UNSIGNED_STUB"), "none", "none"),
            ("signed", env("ZORVAN_SIGNED_STUB"), "present", "none"),
            ("tagged", env("ZORVAN_TAGGED_STUB"), "present", repr(env("ZORVAN_TEST_TAG"))),
        ]
        for what, path, signature, tag in cases:
            with self.subTest(what):
                code, output = self.run_tool(path=path)
                self.assertEqual(0, code, output)
                self.assertNotIn("warning", output)
                self.assertTrue(self.field(output, "PE kind").startswith(
                    env("ZORVAN_PE_KIND") + ", Windows GUI"), output)
                self.assertEqual("%s (manifest), %s (folder of the inner setup's record)"
                                 % (self.version, self.version), self.field(output, "version"))
                self.assertEqual("asInvoker (uiAccess false)", self.field(output, "execution"))
                self.assertTrue(self.field(output, "signature").startswith(signature))
                self.assertTrue(self.field(output, "tag").startswith(tag), output)
                self.assertEqual({name: (size, "ok") for name, size in files.items()},
                                 self.listed_records(output))
                listed = dict(re.findall(r"^  (\S+\.dll) \(\d+\): (.*)$", output, re.M | re.I))
                expected = self.objdump_imports(path)
                self.assertEqual(sorted(expected), sorted(listed))
                for dll, functions in expected.items():
                    self.assertEqual(functions, listed[dll].split(", "), dll)

    def test_reads_the_other_architecture(self):
        path = os.environ.get("ZORVAN_OTHER_STUB")
        if not path or not os.path.exists(path):
            self.skipTest("the other architecture's stub is not built")
        code, output = self.run_tool(path=path)
        self.assertEqual(0, code, output)
        kind = "PE32, i386" if "i686" in os.path.normpath(path) else "PE32+, x86-64"
        self.assertTrue(self.field(output, "PE kind").startswith(kind), output)
        self.assertIn(self.setup.decode(), output)

    def test_refuses_copies_the_stub_could_not_run(self):
        setup, updater = self.setup, self.updater
        page = b"%s\\HTML\\index.html" % self.version.encode()
        cases = [
            ("not a PE", b"just some text, not a program\n", "not a PE image"),
            ("MZ without a PE header", self.unsigned[:0x40], "not a PE image"),
            ("cut inside the sections", self.unsigned[:len(self.unsigned) // 2], "cut short"),
            ("signed and cut short", self.signed[:-16], "cut short: the certificate table"),
            ("no records", without_raw_data_type(self.unsigned), "holds no embedded file records"),
            ("record running past its resource", grown(self.unsigned, page, 1),
             "refused by the stub: the content"),
            ("record name with a colon", renamed(self.unsigned, page, page[:-5] + b":html"),
             "refused by the stub: the name holds ':'"),
            ("record name climbing out", renamed(self.unsigned, page, b"..\\" + page[3:]),
             "which leaves the folder"),
            ("record name Windows cannot create", renamed(self.unsigned, page, page[:-5] + b"*html"),
             "cannot write it"),
            ("inner setup missing", renamed(self.unsigned, setup, setup[:-5] + b"X.exe"),
             "the inner setup %s is missing" % setup.decode()),
            ("updater missing", renamed(self.unsigned, updater, updater[:-5] + b"X.exe"),
             "the updater %s is missing" % updater.decode()),
        ]
        for what, data, reason in cases:
            with self.subTest(what):
                code, output = self.run_tool(data)
                self.assertEqual(1, code, output)
                self.assertRegex(output, r"(?m)^error: .*%s" % re.escape(reason))
                self.assertIn("the stub could not run", output)

    def test_a_damaged_or_dropped_tag_is_only_a_warning(self):
        cases = [
            ("length past the end", with_tag_length(self.tagged, 0xFFF0),
             "runs past the end of the file: the stub runs untagged", "damaged"),
            ("control character", tag_tool.write_tag(self.signed, b"brand=A\r\n-silent"),
             "the stub drops this tag and runs untagged: it holds the control character 0x0d",
             "'brand=A\\r\\n-silent'"),
            ("escaped tab", tag_tool.write_tag(self.signed, b"{ESC}brand=A%09-silent"),
             "it holds a tab", "'{ESC}brand=A%09-silent'"),
            ("zero byte", tag_tool.write_tag(self.signed, b"brand=A\0-x"),
             "holds a zero byte", "'brand=A'"),
        ]
        for what, data, warning, shown in cases:
            with self.subTest(what):
                code, output = self.run_tool(data)
                self.assertEqual(0, code, output)
                self.assertRegex(output, r"(?m)^warning: .*%s" % re.escape(warning))
                self.assertEqual(shown, self.field(output, "tag"))
                self.assertNotIn("error", output)

    def test_shows_how_a_kept_tag_reaches_the_programs(self):
        cases = [
            # tag, as the programs' lines carry it
            (b"brand=ABCD&lang=en", "brand=ABCD&lang=en"),
            (b"brand=A -silent", '"brand=A -silent"'),
            (b"{ESC}appname%3DZorvan%20Updater%26brand%3DABCD",
             '"appname=Zorvan Updater&brand=ABCD"'),
            (b"{ESC}brand%3DAB%2541", "brand=AB%41"),
            (b'a\\"b c\\', '"a\\\\\\"b c\\\\"'),
            # One argument already, quotes included: as it is.
            (b'"brand=ABCD lang=en"', '"brand=ABCD lang=en"'),
            (b"{ESC}%22a%20b%22", '"a b"'),
            (b'brand=A\\"B', 'brand=A\\"B'),
            # A doubled quote inside quotes, read two ways: quoted.
            (b'"a""b c"', '"\\"a\\"\\"b c\\""'),
        ]
        for tag, passed in cases:
            with self.subTest(tag=tag):
                code, output = self.run_tool(tag_tool.write_tag(self.signed, tag))
                self.assertEqual(0, code, output)
                self.assertEqual(passed, self.field(output, "passed as"))
                self.assertNotIn("warning", output)

    def test_warns_of_a_tag_that_a_code_page_would_split_otherwise(self):
        # {ESC}%A5 is the yen sign on every machine, which code page 932 turns
        # into a backslash; the byte 0xA5 itself is read in the machine's code
        # page, and is no yen sign in 932.
        cases = [
            # tag, warns, passed as (elsewhere)
            (b"{ESC}brand%3DYEN%A5%22%20-evil", True, '"brand=YEN\u00a5\\" -evil"'),
            (b"brand=YEN\xa5", False, "brand=YEN\u00a5"),
            # A backslash that no quote follows splits nothing; one before the
            # closing quote of a quoted tag, or before an inner quote, does.
            (b"{ESC}price%3D%A5100", False, "price=\u00a5100"),
            (b"{ESC}ab%A5", False, "ab\u00a5"),
            (b"{ESC}a%20b%A5", True, '"a b\u00a5"'),
            (b"{ESC}%22a%20b%A5%22", True, '"a b\u00a5"'),
        ]
        for tag, warns, passed in cases:
            with self.subTest(tag=tag):
                code, output = self.run_tool(tag_tool.write_tag(self.signed, tag))
                self.assertEqual(0, code, output)
                warning = re.search(r"(?m)^warning: where the ANSI code page is 932, the stub "
                                    r"drops this tag and runs untagged: the system would turn "
                                    r"its U\+00A5 into a backslash", output)
                self.assertEqual(warns, bool(warning), output)
                self.assertEqual(passed, self.field(output, "passed as"))

    def test_an_unreadable_file_is_an_error_of_its_own(self):
        code, output = self.run_tool(path=os.path.join(self.dir.name, "missing.exe"))
        self.assertEqual(2, code, output)


class BestFitRuleTest(unittest.TestCase):
    """The stub's rule for a tag's ANSI view, as the inspector mirrors it (the
    rows of the stub's own unit test)."""

    def test_splits_otherwise_where_a_quote_blank_or_tab_moves_or_a_backslash_before_a_quote(self):
        cases = [
            # text, view, quoted, splits otherwise
            ("brand=ABCD", "brand=ABCD", False, False),
            ('"a b\\"\t"', '"a b\\"\t"', False, False),
            ("caf\u00e9 \u4e2d", "caf? ?", True, False),
            ("a\uff02 b", 'a" b', True, True),
            ('x\u00a5" -evil', 'x\\" -evil', True, True),
            ("a\u3000-evil", "a -evil", False, True),
            ("a\u25cbb", "a\tb", False, True),
            ('a"b', "a'b", True, True),
            ("ab", "a", False, True),
            ("price=\u00a5100", "price=\\100", False, False),
            ("price=\u20a9100", "price=\\100", False, False),
            ("a\u00a5\\b", "a\\\\b", True, False),
            ("ab\u00a5", "ab\\", False, False),
            ("a\\b", "a?b", True, False),
            ("ab\u00a5", "ab\\", True, True),
            ("a b\u00a5", "a b\\", True, True),
            ('"a b\u00a5"', '"a b\\"', False, True),
            ('x\u00a5\\"y', 'x\\\\"y', False, True),
            ('a\\"b', 'a?"b', False, True),
        ]
        for text, view, quoted, otherwise in cases:
            with self.subTest(text=text, quoted=quoted):
                self.assertEqual(otherwise,
                                 inspect_stub.ansi_view_splits_otherwise(text, view, quoted))

    def test_names_the_code_pages_that_drop_an_image_tag(self):
        cases = [
            (b"brand=ABCD", []),
            (b"{ESC}brand%3DYEN%A5%22%20-evil", [(932, "\u00a5", "a backslash")]),
            (b"{ESC}price%3D%A5100", []),
            (b"{ESC}a%20b%A5", [(932, "\u00a5", "a backslash")]),
            (b"brand=YEN\xa5", []),  # the byte 0xA5 is no yen sign in 932
        ]
        for tag, drops in cases:
            with self.subTest(tag=tag):
                self.assertEqual(drops, inspect_stub.best_fit_drops(tag.decode("latin-1")))


if __name__ == "__main__":
    unittest.main()
