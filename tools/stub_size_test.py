#!/usr/bin/env python3
"""Tests of stub_size.py's section table: on small images made here (the
images of align_resources_test), where every figure can be counted by hand."""

import os
import struct
import tempfile
import unittest

import stub_size
from align_resources_test import CODE, INITIALIZED, make_image

# Headers in 0x400 bytes, of which the PE header at 0x40 and a table of four
# sections use 0x40 + 24 + 224 + 4 * 40 = 472; the code ends 0x100 short of
# its last 512-byte block (its file data runs on by 0x400 of padding, which
# counts as free), the constants 0xB0 short, and the resources start at the
# page boundary 0x2000, two whole blocks behind the sections in front.
SECTIONS = [(b".text", 0x1500, 0x1A00, CODE), (b".rdata", 0x150, 0x200, INITIALIZED),
            (b".bss", 0x30, 0, 0x80), (b".rsrc", 0x1F0, 0x200, INITIALIZED)]


class SectionRoomsTest(unittest.TestCase):
    def rooms(self, budget=0):
        data = make_image(SECTIONS)
        rows, front = stub_size.section_rooms(data, stub_size.read_sections(data), budget)
        return {r.name: r for r in rows}, front

    def test_counts_the_room_in_each_block_and_before_the_next_page(self):
        rows, front = self.rooms()
        # The sections in front end at 0x400 + 0x1600 + 0x200 = 0x1C00.
        self.assertEqual((0x1C00, 0x2000, 0x400), front)
        self.assertEqual((0x400 - 472, 0x400 - 472 + 0x400),
                         (rows["(headers)"].block, rows["(headers)"].page))
        self.assertEqual((0x100, 0x500), (rows[".text"].block, rows[".text"].page))
        self.assertEqual((0xB0, 0x4B0), (rows[".rdata"].block, rows[".rdata"].page))
        self.assertEqual((None, None), (rows[".bss"].block, rows[".bss"].page))
        # The resources, last in the file, grow it in blocks, not in pages.
        self.assertEqual((0x10, None), (rows[".rsrc"].block, rows[".rsrc"].page))
        self.assertEqual(0x1A00, rows[".text"].in_file)
        self.assertIsNone(rows[".text"].budget)

    def test_counts_the_room_before_the_budget(self):
        # A budget one page past the file: the resources may start a page
        # later, and grow by what the budget leaves behind them.
        rows, _ = self.rooms(budget=0x2200 + 0x1000)
        self.assertEqual(0x500 + 0x1000, rows[".text"].budget)
        self.assertEqual(0x3200 - 0x2000 - 0x1F0, rows[".rsrc"].budget)
        # A budget the file meets with nothing to spare leaves each section
        # only its blocks in front of the resources.
        rows, _ = self.rooms(budget=0x2200)
        self.assertEqual(0x500, rows[".text"].budget)
        self.assertEqual(0x10, rows[".rsrc"].budget)

    def test_an_image_whose_resources_are_not_page_aligned_has_no_page_figures(self):
        data = make_image([(b".text", 0x300, 0x400, CODE), (b".rsrc", 0x1F0, 0x200, INITIALIZED)])
        rows, front = stub_size.section_rooms(data, stub_size.read_sections(data), 0)
        self.assertIsNone(front)
        self.assertEqual([None, None], [r.page for r in rows if r.name != "(headers)"])
        self.assertEqual(0x100, rows[1].block)


def coff_object(sections):
    """A COFF object of (name, size, flags) sections with no contents to
    speak of: names past 8 bytes go to the string table, as the assembler
    writes them."""
    strings = b""
    headers = b""
    for name, size, flags in sections:
        if len(name) > 8:
            field = b"/%d" % (4 + len(strings))
            strings += name + b"\0"
        else:
            field = name
        headers += struct.pack("<8sIIIIIIHHI", field, 0, 0, size, 0, 0, 0, 0, 0, flags)
    table = 20 + len(headers)
    return (struct.pack("<HHIIIHH", 0x14C, len(sections), 0, table, 0, 0, 0) + headers
            + struct.pack("<I", 4 + len(strings)) + strings)


def archive(members):
    """A GNU archive of {name: bytes}, the long names in its "//" member."""
    long_names = b"".join(name.encode() + b"/\n" for name in members if len(name) > 15)
    out = b"!<arch>\n"

    def member(name, body):
        header = f"{name:<16}{0:<12}{0:<6}{0:<6}{644:<8}{len(body):<10}`\n".encode()
        return header + body + (b"\n" if len(body) & 1 else b"")
    out += member("//", long_names)
    for name, body in members.items():
        if len(name) > 15:
            name = "/%d" % long_names.index(name.encode() + b"/\n")
        else:
            name += "/"
        out += member(name, body)
    return out


class ShippedObjectsTest(unittest.TestCase):
    def test_counts_own_code_and_constants_of_the_objects_the_link_took(self):
        comdat = 0x1000
        long_member = coff_object([
            (b".text$_Z14RunInstallFlowv", 0x120, 0), (b".text", 0, 0),
            (b".text$_ZNSt7__cxx1112basic_string", 0x200, comdat),  # a template: left out
            (b".rdata", 0x30, 0), (b".rdata$zzz", 0x14, 0), (b".data", 8, 0),
            (b".gnu.lto_.decls.1", 0x900, 0)])  # the intermediate form: left out
        short_member = coff_object([(b".text$f", 0x10, 0)])
        with tempfile.TemporaryDirectory() as build:
            os.makedirs(os.path.join(build, "setup"))
            with open(os.path.join(build, "setup", "libzorvan_setup.a"), "wb") as f:
                f.write(archive({"install_flow.cc.obj": long_member, "a.obj": short_member,
                                 "not_taken.cc.obj": short_member}))
            with open(os.path.join(build, "main.cc.obj"), "wb") as f:
                f.write(coff_object([(b".text", 0x44, 0)]))
            map_path = os.path.join(build, "stub.map")
            with open(map_path, "w") as f:
                f.write("Archive member included to satisfy reference by file (symbol)\n\n"
                        "setup/libzorvan_setup.a(install_flow.cc.obj)\n"
                        "                              main.cc.obj (symbol from plugin) (F())\n"
                        "setup/libzorvan_setup.a(a.obj)\n"
                        "                              main.cc.obj (G())\n"
                        "/usr/lib/libkernel32.a(k00001.o)\n"
                        "                              a.obj (__imp__CloseHandle@4)\n"
                        "\nLinker script and memory map\n\n"
                        "LOAD main.cc.obj\nLOAD /tmp/ccXYZ.ltrans0.ltrans.o\n"
                        "LOAD setup/libzorvan_setup.a\n")
            self.assertEqual(
                [("libzorvan_setup.a(install_flow.cc.obj)", 0x120, 0x38),
                 ("libzorvan_setup.a(a.obj)", 0x10, 0), ("main.cc.obj", 0x44, 0)],
                stub_size.shipped_objects(map_path, build))

    def test_names_the_link_time_object_by_what_it_holds(self):
        origin = "/tmp/ccSn3sa8.ltrans0.ltrans.o"
        self.assertEqual(stub_size.LINK_TIME_ORIGIN, stub_size.short_origin(origin))
        self.assertEqual(stub_size.LINK_TIME_ORIGIN, stub_size.archive_of(origin))
        self.assertEqual("(this build's objects)", stub_size.archive_of("main.cc.obj"))


if __name__ == "__main__":
    unittest.main()
