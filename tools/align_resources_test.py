#!/usr/bin/env python3
"""Tests of align_resources.py: on small images made here, where every byte
can be checked, and on the stubs of the build (ZORVAN_ALIGNED_STUBS, paths
separated by os.pathsep; a path that does not exist is an error)."""

import os
import struct
import subprocess
import unittest

import align_resources
import stub_linker_script
from tag_tool import pe_checksum

SECTION_ALIGNMENT = 0x1000
MEM_EXECUTE = 0x20000000
MEM_WRITE = 0x80000000
HEADERS = 0x400


def make_image(sections, checksum=True, security=(0, 0), tail=b""):
    """A PE32 image: sections are (name, virtual_size, raw_size, characteristics),
    laid out one page apart in memory and back to back in the file from 0x400,
    each filled with its own byte; `tail` follows the last section."""
    data = bytearray(HEADERS)
    data[0:2] = b"MZ"
    struct.pack_into("<I", data, 0x3C, 0x40)
    data[0x40:0x44] = b"PE\0\0"
    optional_size = 96 + 16 * 8
    struct.pack_into("<HHIIIHH", data, 0x44, 0x14C, len(sections), 0, 0, 0, optional_size, 0x102)
    optional = 0x58
    struct.pack_into("<H", data, optional, 0x10B)
    struct.pack_into("<II", data, optional + 32, SECTION_ALIGNMENT, 0x200)
    struct.pack_into("<I", data, optional + 60, HEADERS)
    struct.pack_into("<I", data, optional + 92, 16)
    table = optional + optional_size
    raw = HEADERS
    for i, (name, virtual_size, raw_size, characteristics) in enumerate(sections):
        address = SECTION_ALIGNMENT * (i + 1)
        struct.pack_into("<8sIIII", data, table + 40 * i, name, virtual_size, address, raw_size,
                         raw)
        struct.pack_into("<I", data, table + 40 * i + 36, characteristics)
        if name == b".rsrc":
            struct.pack_into("<II", data, optional + 96 + 8 * 2, address, virtual_size)
        data += bytes([0x11 * (i + 1)]) * raw_size
        raw += raw_size
    struct.pack_into("<II", data, optional + 96 + 8 * 4, *security)
    data += tail
    if checksum:
        struct.pack_into("<I", data, optional + 64, pe_checksum(bytes(data), optional + 64))
    return bytes(data)


INITIALIZED = 0x40
CODE = 0x20
SECTIONS = [(b".text", 0x300, 0x400, CODE), (b".tls", 0x8, 0x200, INITIALIZED),
            (b".rsrc", 0x700, 0x800, INITIALIZED), (b".reloc", 0x10, 0x200, INITIALIZED)]


class AlignResourcesTest(unittest.TestCase):
    def assert_sections_moved_intact(self, before, after):
        old, new = align_resources.Image(before), align_resources.Image(after)
        for o, n in zip(old.sections, new.sections):
            self.assertEqual((o.name, o.virtual_size, o.virtual_address),
                             (n.name, n.virtual_size, n.virtual_address))
            self.assertEqual(before[o.raw_pointer:o.raw_pointer + o.raw_size],
                             after[n.raw_pointer:n.raw_pointer + o.raw_size], o.name)
            self.assertEqual(bytes(n.raw_size - o.raw_size),
                             after[n.raw_pointer + o.raw_size:n.raw_pointer + n.raw_size])
        return old, new

    def test_pads_in_front_of_the_resources_and_moves_what_follows(self):
        image = make_image(SECTIONS, tail=b"trailing data")
        aligned = align_resources.align_resources(image)
        old, new = self.assert_sections_moved_intact(image, aligned)
        text, tls, rsrc, reloc = new.sections
        self.assertEqual((0x400, 0x400), (text.raw_pointer, text.raw_size))
        # The section in front takes the padding, so every byte stays in a section.
        self.assertEqual((0x800, 0x800), (tls.raw_pointer, tls.raw_size))
        self.assertEqual(0x1000, rsrc.raw_pointer)
        self.assertEqual(0x1800, reloc.raw_pointer)
        self.assertEqual(len(image) + 0x600, len(aligned))
        self.assertTrue(aligned.endswith(b"trailing data"))
        self.assertEqual(aligned[:0x58], image[:0x58])
        checksum_field = new.checksum_field
        self.assertEqual(pe_checksum(aligned, checksum_field),
                         struct.unpack_from("<I", aligned, checksum_field)[0])
        initialized = struct.unpack_from("<I", aligned, new.initialized_data_field)[0]
        self.assertEqual(0x600, initialized)

    def test_leaves_a_gap_when_the_section_in_front_would_outgrow_its_pages(self):
        sections = [(b".text", 0x300, 0x400, CODE), (b".data", 0xF00, 0xE00, INITIALIZED),
                    (b".rsrc", 0x700, 0x800, INITIALIZED)]
        image = make_image(sections)
        aligned = align_resources.align_resources(image)
        _, new = self.assert_sections_moved_intact(image, aligned)
        self.assertEqual(0xE00, new.sections[1].raw_size)
        self.assertEqual(0x2000, new.sections[2].raw_pointer)
        self.assertEqual(bytes(0x800), aligned[0x1800:0x2000])

    def test_keeps_an_image_that_needs_nothing_and_one_already_aligned(self):
        aligned = align_resources.align_resources(make_image(SECTIONS))
        self.assertEqual(aligned, align_resources.align_resources(aligned))
        without = make_image([(b".text", 0x300, 0x400, CODE)])
        self.assertEqual(without, align_resources.align_resources(without))

    def test_moves_the_symbol_table_and_keeps_a_checksum_of_zero(self):
        image = bytearray(make_image(SECTIONS, checksum=False, tail=b"SYMBOLS"))
        struct.pack_into("<I", image, 0x4C, len(image) - 7)
        aligned = align_resources.align_resources(bytes(image))
        pointer = struct.unpack_from("<I", aligned, 0x4C)[0]
        self.assertEqual(b"SYMBOLS", aligned[pointer:pointer + 7])
        self.assertEqual(0, struct.unpack_from("<I", aligned, 0x58 + 64)[0])

    def test_refuses_what_it_cannot_align(self):
        cases = {
            "not a PE image": b"MZ" + bytes(100),
            "signed": make_image(SECTIONS, security=(0x2000, 0x100)),
            "cut short": make_image(SECTIONS)[:0x1000],
        }
        for name, data in cases.items():
            with self.subTest(name):
                with self.assertRaises(align_resources.AlignError):
                    align_resources.align_resources(data)

    def test_the_stubs_of_the_build_have_their_resources_at_a_page_boundary(self):
        paths = [p for p in os.environ.get("ZORVAN_ALIGNED_STUBS", "").split(os.pathsep) if p]
        if not paths:
            self.skipTest("ZORVAN_ALIGNED_STUBS is not set (run through ctest)")
        for path in paths:
            with self.subTest(os.path.basename(path)):
                with open(path, "rb") as f:
                    data = f.read()
                image = align_resources.Image(data)
                self.assertEqual(0, image.resource_section().raw_pointer % 4096)
                self.assertEqual(data, align_resources.align_resources(data))
                # The relocations fill the padding in front of the resources.
                names = [s.name.rstrip(b"\0") for s in image.sections]
                self.assertEqual(names.index(b".rsrc") - 1, names.index(b".reloc"))
                # The imports lie among the read-only constants, and no section
                # is both writable and executable.
                self.assertNotIn(b".idata", names)
                directories = image.optional + (
                    96 if struct.unpack_from("<H", data, image.optional)[0] == 0x10B else 112)
                imports_rva = struct.unpack_from("<I", data, directories + 8)[0]
                rdata = image.sections[names.index(b".rdata")]
                self.assertTrue(rdata.virtual_address <= imports_rva
                                < rdata.virtual_address + rdata.virtual_size)
                # No lookup tables: every descriptor's OriginalFirstThunk is 0,
                # its address table lies in the one the IAT directory entry
                # names (the pages the loader makes writable while it binds),
                # and nothing is bound ahead of time.
                iat_rva, iat_size = struct.unpack_from("<II", data, directories + 8 * 12)
                self.assertEqual((0, 0), struct.unpack_from("<II", data, directories + 8 * 11))
                at = rdata.raw_pointer + imports_rva - rdata.virtual_address
                dlls = 0
                while any(struct.unpack_from("<5I", data, at)):
                    lookup, stamp, _, _, first = struct.unpack_from("<5I", data, at)
                    self.assertEqual((0, 0), (lookup, stamp))
                    self.assertTrue(iat_rva <= first < iat_rva + iat_size)
                    dlls += 1
                    at += 20
                self.assertGreater(dlls, 0)
                self.assertFalse(rdata.characteristics & (MEM_WRITE | MEM_EXECUTE))
                for section in image.sections:
                    self.assertNotEqual(MEM_WRITE | MEM_EXECUTE,
                                        section.characteristics & (MEM_WRITE | MEM_EXECUTE),
                                        section.name)


class StubLinkerScriptTest(unittest.TestCase):
    RULE = "=" * 50
    RDATA = ("  .rdata BLOCK(__section_alignment__) :\n  {\n    *(.rdata)\n"
             "\t     *(SORT(.rdata$*))\n    . = ALIGN(4);\n"
             "    KEEP(*(.rdata_runtime_pseudo_reloc))\n  }\n")
    IMPORTS = ("    KEEP (SORT(*)(.idata$2))\n    KEEP (SORT(*)(.idata$3))\n    LONG (0);\n"
               "    KEEP (SORT(*)(.idata$4))\n    SORT(*)(.idata$5)\n"
               "    KEEP (SORT(*)(.idata$6))\n    KEEP (SORT(*)(.idata$7))\n")
    # The same in .rdata, with the symbols that bound the import directory and
    # the address table for the linker.
    MOVED_IMPORTS = ("    . = ALIGN(4);\n"
                     '    ".idata$2" = . - __image_base__;\n'
                     "    KEEP (SORT(*)(.idata$2))\n    KEEP (SORT(*)(.idata$3))\n    LONG (0);\n"
                     '    ".idata$4" = . - __image_base__;\n'
                     '    ".idata$5" = . - __image_base__;\n'
                     "    SORT(*)(.idata$5)\n"
                     '    ".idata$6" = . - __image_base__;\n'
                     "    KEEP (SORT(*)(.idata$6))\n    KEEP (SORT(*)(.idata$7))\n")
    IDATA = "  .idata BLOCK(__section_alignment__) :\n  {\n" + IMPORTS + "  }\n"
    RSRC = ("  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)\n  {\n"
            "    KEEP (*(.rsrc))\n  }\n")
    RELOC = "  .reloc BLOCK(__section_alignment__) :\n  {\n    *(.reloc)\n  }\n"
    # The lookup tables (.idata$4) are discarded.
    DISCARD = "  /DISCARD/ :\n  {{\n{}    *(.drectve)\n  }}\n"

    def verbose(self, body):
        return f"GNU ld\nusing internal linker script:\n{self.RULE}\n{body}{self.RULE}\n"

    def test_moves_the_imports_into_the_constants_and_the_relocations_before_the_resources(self):
        body = ("SECTIONS\n{\n  .text : { *(.text) }\n" + self.RDATA + "  .bss : { }\n"
                + self.IDATA + self.RSRC + self.RELOC + "  .stab : { }\n"
                + self.DISCARD.format("") + "}\n")
        rdata = self.RDATA.replace("*(SORT(.rdata$*))\n",
                                   "*(SORT(.rdata$*))\n" + self.MOVED_IMPORTS)
        self.assertEqual(
            "SECTIONS\n{\n  .text : { *(.text) }\n" + rdata + "  .bss : { }\n"
            + self.RELOC + self.RSRC + "  .stab : { }\n"
            + self.DISCARD.format("    *(.idata$4)\n") + "}\n",
            stub_linker_script.stub_script(self.verbose(body)))

    def test_refuses_a_script_it_does_not_know(self):
        for blocks in [self.RDATA + self.IDATA + self.RSRC,                # no .reloc block
                       self.RDATA + self.IDATA + self.RELOC,               # no .rsrc block
                       self.RDATA + self.IDATA + self.RSRC + self.RELOC + self.RELOC,
                       self.IDATA + self.RSRC + self.RELOC,                # no .rdata block
                       self.RDATA + self.RSRC + self.RELOC,                # no .idata block
                       self.IDATA + self.RDATA + self.RSRC + self.RELOC,   # .idata first
                       self.RDATA + self.IDATA.replace("(.idata$6)", "(.idata$9)")
                       + self.RSRC + self.RELOC]:                          # a piece missing
            body = "SECTIONS\n{\n" + blocks + self.DISCARD.format("") + "}\n"
            with self.subTest(body):
                with self.assertRaises(stub_linker_script.ScriptError):
                    stub_linker_script.stub_script(self.verbose(body))
        # No /DISCARD/ block to put the lookup tables in.
        with self.assertRaises(stub_linker_script.ScriptError):
            stub_linker_script.stub_script(self.verbose(
                "SECTIONS\n{\n" + self.RDATA + self.IDATA + self.RSRC + self.RELOC + "}\n"))
        with self.assertRaises(stub_linker_script.ScriptError):
            stub_linker_script.stub_script("no script here")

    def test_the_script_of_each_linker_of_the_build_is_one_it_knows(self):
        for ld in ("i686-w64-mingw32-ld", "x86_64-w64-mingw32-ld"):
            with self.subTest(ld):
                try:
                    out = subprocess.run([ld, "--verbose"], capture_output=True, text=True,
                                         check=True).stdout
                except FileNotFoundError:
                    self.skipTest(f"{ld} is not installed")
                script = stub_linker_script.stub_script(out)
                self.assertNotIn(".idata BLOCK", script)
                self.assertIn("KEEP (SORT(*)(.idata$2))", script)
                self.assertNotIn("KEEP (SORT(*)(.idata$4))", script)
                self.assertIn("  /DISCARD/ :\n  {\n    *(.idata$4)\n", script)


if __name__ == "__main__":
    unittest.main()
