#!/usr/bin/env python3
"""Tests of the payload packer: the record bytes, the order of the ids, the
names it refuses, and that an unchanged payload leaves the outputs alone."""

import contextlib
import io
import os
import re
import struct
import tempfile
import unittest

import pack_payload

SETUP = "2.4.1591.6512\\ZorvanUpdaterSetup.exe"
UPDATER = ".\\ZorvanUpdater.exe"


class PackPayloadTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.payload = os.path.join(self.tmp.name, "payload")
        self.out = os.path.join(self.tmp.name, "out")
        self.write("2.4.1591.6512/ZorvanUpdaterSetup.exe", b"setup")
        self.write("ZorvanUpdater.exe", b"updater")

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, relative, content):
        path = os.path.join(self.payload, *relative.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def pack(self):
        return pack_payload.pack(self.payload, self.out, [SETUP, UPDATER])

    def records(self):
        with open(os.path.join(self.out, "payload.rc")) as f:
            entries = re.findall(r'^(\d+) RCDATA "([^"]+)"', f.read(), re.M)
        result = []
        for res_id, path in entries:
            with open(path, "rb") as f:
                result.append((int(res_id), f.read()))
        return result

    def test_writes_each_file_as_one_record_in_name_order(self):
        self.write("2.4.1591.6512/HTML/ui.css", b"body{}")
        self.write("2.4.1591.6512/empty.dat", b"")
        mtime_ns = 1_700_000_000_123_456_700
        os.utime(self.write("top.txt", bytes(range(256))), ns=(mtime_ns, mtime_ns))
        self.assertEqual(5, self.pack())

        parsed = []
        for res_id, record in self.records():
            magic, word, long_, stamp, size, name_length = struct.unpack_from("<4sHIQIH", record)
            self.assertEqual((b"gRES", 1, 0), (magic, word, long_))
            name = record[24:24 + name_length].decode("ascii")
            data = record[24 + name_length:]
            self.assertEqual(size, len(data))
            parsed.append((res_id, name, data, stamp))
        self.assertEqual(
            [(1001, ".\\ZorvanUpdater.exe"), (1002, ".\\top.txt"),
             (1003, "2.4.1591.6512\\HTML\\ui.css"), (1004, "2.4.1591.6512\\ZorvanUpdaterSetup.exe"),
             (1005, "2.4.1591.6512\\empty.dat")],
            [(i, n) for i, n, _, _ in parsed])
        top = parsed[1]
        self.assertEqual(bytes(range(256)), top[2])
        self.assertEqual(116444736000000000 + mtime_ns // 100, top[3])
        self.assertEqual(b"", parsed[4][2])

    def test_refuses_names_the_stub_cannot_take_and_a_payload_without_its_programs(self):
        cases = [
            ("long", "2.4.1591.6512/" + "n" * 250 + ".txt"),
            ("non-ASCII", "2.4.1591.6512/caf\u00e9.txt"),
            ("colon", "a:b.txt"),
            ("dots only", ".../x.txt"),
        ]
        for what, relative in cases:
            with self.subTest(what):
                path = self.write(relative, b"x")
                self.assertIn(path, self.refused())
                os.remove(path)
        # The clean payload passes the check, which writes nothing, and packs.
        check_only = os.path.join(self.tmp.name, "check-only")
        self.assertEqual(0, pack_payload.main(["--check", "--payload", self.payload,
                                               "--require", SETUP, "--require", UPDATER,
                                               "--out", check_only]))
        self.assertFalse(os.path.exists(check_only))
        self.pack()
        for program in ("ZorvanUpdater.exe", "2.4.1591.6512/ZorvanUpdaterSetup.exe"):
            with self.subTest(missing=program):
                path = os.path.join(self.payload, *program.split("/"))
                os.rename(path, path + ".away")
                self.assertIn(program.replace("/", "\\\\"), self.refused())
                os.rename(path + ".away", path)

    def refused(self):
        """The packer's refusal of the payload, which the check alone (--check)
        gives the same way."""
        with self.assertRaises(pack_payload.PackError) as caught:
            pack_payload.check(self.payload, [SETUP, UPDATER])
        with contextlib.redirect_stderr(io.StringIO()) as said:
            status = pack_payload.main(["--check", "--payload", self.payload,
                                        "--require", SETUP, "--require", UPDATER])
        self.assertEqual((1, f"pack_payload: error: {caught.exception}\n"),
                         (status, said.getvalue()))
        with self.assertRaises(pack_payload.PackError) as packing:
            self.pack()
        self.assertEqual(str(caught.exception), str(packing.exception))
        return str(caught.exception)

    def test_source_date_epoch_gives_every_record_its_time(self):
        for relative in ("ZorvanUpdater.exe", "2.4.1591.6512/ZorvanUpdaterSetup.exe"):
            path = os.path.join(self.payload, *relative.split("/"))
            os.utime(path, ns=(1_600_000_000_000_000_000, 1_600_000_000_000_000_000))
        epoch = pack_payload.source_date_epoch_from({"SOURCE_DATE_EPOCH": "1700000000"})
        pack_payload.pack(self.payload, self.out, [SETUP, UPDATER], epoch)
        stamps = [struct.unpack_from("<4sHIQ", record)[3] for _, record in self.records()]
        self.assertEqual([116444736000000000 + 1_700_000_000 * 10_000_000] * 2, stamps)
        # Not set: the file's own time; set to something else: refused.
        self.assertIsNone(pack_payload.source_date_epoch_from({}))
        for bad in ("", "-1", "1.5", "soon", "99999999999999"):
            with self.subTest(bad=bad), self.assertRaises(pack_payload.PackError):
                pack_payload.source_date_epoch_from({"SOURCE_DATE_EPOCH": bad})

    def test_leaves_the_outputs_alone_when_nothing_changed(self):
        self.pack()
        stamp = os.path.join(self.out, "payload.stamp")
        os.utime(stamp, ns=(0, 0))
        self.pack()
        self.assertEqual(0, os.stat(stamp).st_mtime_ns)
        self.write("ZorvanUpdater.exe", b"updater 2")
        self.pack()
        self.assertNotEqual(0, os.stat(stamp).st_mtime_ns)


if __name__ == "__main__":
    unittest.main()
