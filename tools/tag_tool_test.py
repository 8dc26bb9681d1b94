"""Tests of tag_tool.py on a stub that the build signed with a test certificate.

The build passes the files through the environment: ZORVAN_SIGNED_STUB,
ZORVAN_UNSIGNED_STUB, ZORVAN_TEST_CERT and ZORVAN_OSSLSIGNCODE.
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

import tag_tool


def env(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest("%s is not set (run through ctest)" % name)
    return value


class TagToolTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(env("ZORVAN_SIGNED_STUB"), "rb") as f:
            cls.signed = f.read()
        with open(env("ZORVAN_UNSIGNED_STUB"), "rb") as f:
            cls.unsigned = f.read()

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def tool(self, *args):
        return subprocess.run([sys.executable, tag_tool.__file__] + list(args),
                              capture_output=True, text=True)

    def test_set_then_get_gives_the_tag_back(self):
        for tag in ["brand=ABCD", "brand=ABCD&lang=de&x=" + "y" * 600, ""]:
            with self.subTest(tag=tag[:20]):
                out = tag_tool.write_tag(self.signed, tag.encode())
                self.assertEqual(tag.encode(), tag_tool.read_tag(out))

    def test_set_replaces_a_tag_already_there(self):
        once = tag_tool.write_tag(self.signed, b"brand=LONGERTAG1")
        twice = tag_tool.write_tag(once, b"brand=B")
        self.assertEqual(b"brand=B", tag_tool.read_tag(twice))
        self.assertEqual(twice, tag_tool.write_tag(self.signed, b"brand=B"))

    def test_set_grows_entry_and_directory_and_keeps_them_padded(self):
        image = tag_tool.Image(self.signed)
        out = tag_tool.write_tag(self.signed, b"brand=ABCD")
        grown = tag_tool.Image(out)
        self.assertEqual(image.table, grown.table)
        self.assertEqual(len(out), grown.table + grown.table_size)
        self.assertEqual(grown.table_size, grown.entry_length)
        self.assertEqual(0, grown.table_size % 8)
        self.assertGreater(grown.table_size, image.table_size)
        # Everything before the certificate table is unchanged but the
        # directory size and the checksum.
        changed = [i for i in range(image.table) if self.signed[i] != out[i]]
        allowed = set(range(image.entry_field + 4, image.entry_field + 8)) | set(
            range(image.pe + 88, image.pe + 92))
        self.assertTrue(set(changed) <= allowed, changed)
        checksum = struct.unpack_from("<I", out, image.pe + 88)[0]
        self.assertEqual(checksum, tag_tool.pe_checksum(out, image.pe + 88))

    def test_signature_still_verifies_after_tagging(self):
        tagged = self.path("tagged.exe")
        self.assertEqual(0, self.tool("set", env("ZORVAN_SIGNED_STUB"), "brand=ABCD",
                                      "-o", tagged).returncode)
        result = subprocess.run(
            [env("ZORVAN_OSSLSIGNCODE"), "verify", "-CAfile", env("ZORVAN_TEST_CERT"),
             "-in", tagged], capture_output=True, text=True)
        self.assertEqual(0, result.returncode, result.stdout + result.stderr)
        self.assertIn("Signature verification: ok", result.stdout)
        self.assertNotIn("invalid PE checksum", result.stdout + result.stderr)

    def test_get_prints_the_tag_or_says_there_is_none(self):
        tagged = self.path("tagged.exe")
        with open(tagged, "wb") as f:
            f.write(tag_tool.write_tag(self.signed, b"brand=ABCD"))
        result = self.tool("get", tagged)
        self.assertEqual((0, "brand=ABCD\n"), (result.returncode, result.stdout))
        self.assertEqual(1, self.tool("get", env("ZORVAN_SIGNED_STUB")).returncode)

    def test_where_shows_the_build_output_and_removing_the_signature_gives_it_back(self):
        # What a release engineer does to compare a shipped stub with a
        # rebuild: the certificate table (signature and tag) starts where the
        # build's bytes end, and removing it restores them exactly.
        tagged = self.path("tagged.exe")
        with open(tagged, "wb") as f:
            f.write(tag_tool.write_tag(self.signed, b"brand=ABCD"))
        result = self.tool("where", tagged)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertIn("build output       bytes 0-%d," % (len(self.unsigned) - 1), result.stdout)
        self.assertIn("certificate table  bytes %d-" % len(self.unsigned), result.stdout)
        self.assertIn(": brand=ABCD\n", result.stdout)
        stripped = self.path("stripped.exe")
        removed = subprocess.run([env("ZORVAN_OSSLSIGNCODE"), "remove-signature", "-in", tagged,
                                  "-out", stripped], capture_output=True, text=True)
        self.assertEqual(0, removed.returncode, removed.stdout + removed.stderr)
        with open(stripped, "rb") as f:
            self.assertEqual(self.unsigned, f.read())

    def test_refuses_what_it_cannot_tag(self):
        signed = env("ZORVAN_SIGNED_STUB")
        cut = self.path("cut.exe")
        with open(cut, "wb") as f:
            f.write(self.signed[:-16])
        cases = [
            ("unsigned", env("ZORVAN_UNSIGNED_STUB"), "brand=A"),
            ("cut short", cut, "brand=A"),
            ("not ASCII", signed, "brand=\u00e9"),
            ("too long", signed, "x" * 0x10000),
        ]
        for name, source, tag in cases:
            with self.subTest(name):
                out = self.path("out.exe")
                result = self.tool("set", source, tag, "-o", out)
                self.assertEqual(2, result.returncode, result.stderr)
                self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
