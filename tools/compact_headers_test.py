#!/usr/bin/env python3
"""Tests of compact_headers.py: on small images made here, where every byte
can be checked, and on the stubs of the build (ZORVAN_ALIGNED_STUBS, paths
separated by os.pathsep; a path that does not exist is an error)."""

import os
import struct
import unittest

import align_resources
import compact_headers
from align_resources_test import CODE, INITIALIZED, make_image
from tag_tool import pe_checksum

SECTIONS = [(b".text", 0x300, 0x400, CODE), (b".rdata", 0x10, 0x200, INITIALIZED),
            (b".rsrc", 0x700, 0x800, INITIALIZED)]
DOS_PROGRAM = b"\x0e\x1f\xba\x0e\x00\xb4\x09\xcd\x21This program cannot be run in DOS mode."


def with_dos_program(image, sections):
    """The image made by make_image (PE headers at 0x40, headers of 0x400
    bytes) with a 64-byte DOS program in front of its PE headers and the
    headers in as many 512-byte blocks as they need, as ld lays it out."""
    pe_end = 0x58 + 96 + 16 * 8 + 40 * sections
    moved = align_resources.align_up(pe_end + 0x40, 0x200) - 0x400
    program = DOS_PROGRAM.ljust(0x40, b"\0")
    data = bytearray(image[:0x40] + program + image[0x40:pe_end]
                     + bytes(0x400 + moved - pe_end - 0x40) + image[0x400:])
    struct.pack_into("<I", data, 0x3C, 0x80)
    optional = 0x98
    struct.pack_into("<I", data, optional + 60, 0x400 + moved)
    for i in range(sections):
        field = optional + 96 + 16 * 8 + 40 * i + 20
        struct.pack_into("<I", data, field, struct.unpack_from("<I", data, field)[0] + moved)
    struct.pack_into("<I", data, optional + 64, 0)
    struct.pack_into("<I", data, optional + 64, pe_checksum(bytes(data), optional + 64))
    return bytes(data)


class CompactHeadersTest(unittest.TestCase):
    def test_moves_the_pe_headers_behind_the_dos_header_and_the_sections_back(self):
        # Five sections' headers end at 0x240 with the DOS program (two
        # blocks), at 0x200 without it (one).
        sections = SECTIONS + [(b".bss", 0x100, 0, 0x80), (b".reloc", 0x10, 0x200, INITIALIZED)]
        image = with_dos_program(make_image(sections, tail=b"trailing data"), len(sections))
        old = align_resources.Image(image)
        self.assertEqual((0x80, 0x400), (old.pe, old.sections[0].raw_pointer))
        compacted = compact_headers.compact_headers(image)
        new = align_resources.Image(compacted)
        self.assertEqual(0x40, new.pe)
        self.assertEqual(len(image) - 0x200, len(compacted))
        self.assertEqual(image[:0x3C], compacted[:0x3C])
        self.assertNotIn(b"DOS mode", compacted)
        self.assertEqual(0x200, struct.unpack_from("<I", compacted, new.optional + 60)[0])
        for o, n in zip(old.sections, new.sections):
            self.assertEqual((o.name, o.virtual_size, o.virtual_address, o.raw_size,
                              o.characteristics),
                             (n.name, n.virtual_size, n.virtual_address, n.raw_size,
                              n.characteristics))
            if o.raw_size:
                self.assertEqual(o.raw_pointer - 0x200, n.raw_pointer)
                self.assertEqual(image[o.raw_pointer:o.raw_pointer + o.raw_size],
                                 compacted[n.raw_pointer:n.raw_pointer + n.raw_size], o.name)
        self.assertTrue(compacted.endswith(b"trailing data"))
        self.assertEqual(pe_checksum(compacted, new.checksum_field),
                         struct.unpack_from("<I", compacted, new.checksum_field)[0])
        # Then aligned, the resources start at the page boundary again.
        aligned = align_resources.align_resources(compacted)
        self.assertEqual(0, align_resources.Image(aligned).resource_section().raw_pointer % 4096)

    def test_moves_only_the_headers_when_no_block_is_saved(self):
        # Three sections' headers end at 0x1F0 with the DOS program.
        image = with_dos_program(make_image(SECTIONS), len(SECTIONS))
        compacted = compact_headers.compact_headers(image)
        new = align_resources.Image(compacted)
        self.assertEqual(0x40, new.pe)
        self.assertEqual(len(image), len(compacted))
        self.assertEqual([s.raw_pointer for s in align_resources.Image(image).sections],
                         [s.raw_pointer for s in new.sections])

    def test_keeps_an_image_already_compact_and_moves_the_symbol_table(self):
        image = make_image(SECTIONS)
        self.assertEqual(image, compact_headers.compact_headers(image))
        sections = SECTIONS + [(b".bss", 0x100, 0, 0x80), (b".reloc", 0x10, 0x200, INITIALIZED)]
        image = bytearray(with_dos_program(make_image(sections, checksum=False,
                                                      tail=b"SYMBOLS"), len(sections)))
        struct.pack_into("<I", image, 0x80 + 12, len(image) - 7)
        struct.pack_into("<I", image, 0x98 + 64, 0)
        compacted = compact_headers.compact_headers(bytes(image))
        pointer = struct.unpack_from("<I", compacted, 0x40 + 12)[0]
        self.assertEqual(b"SYMBOLS", compacted[pointer:pointer + 7])
        self.assertEqual(0, struct.unpack_from("<I", compacted, 0x58 + 64)[0])

    def test_refuses_what_it_cannot_compact(self):
        signed = with_dos_program(make_image(SECTIONS, security=(0x2000, 0x100)),
                                  len(SECTIONS))
        cases = {
            "not a PE image": b"MZ" + bytes(100),
            "signed": signed,
            "cut short": with_dos_program(make_image(SECTIONS), len(SECTIONS))[:0x600],
        }
        for name, data in cases.items():
            with self.subTest(name):
                with self.assertRaises(align_resources.AlignError):
                    compact_headers.compact_headers(data)

    def test_the_stubs_of_the_build_have_no_dos_program(self):
        paths = [p for p in os.environ.get("ZORVAN_ALIGNED_STUBS", "").split(os.pathsep) if p]
        if not paths:
            self.skipTest("ZORVAN_ALIGNED_STUBS names no stub")
        for path in paths:
            with self.subTest(os.path.basename(path)):
                with open(path, "rb") as f:
                    data = f.read()
                image = align_resources.Image(data)
                self.assertEqual(0x40, image.pe)
                self.assertNotIn(b"DOS mode", data[:0x200])
                headers_size = struct.unpack_from("<I", data, image.optional + 60)[0]
                table_end = image.sections[-1].header + 40
                self.assertEqual(align_resources.align_up(table_end, image.file_alignment),
                                 headers_size)
                self.assertEqual(headers_size, min(s.raw_pointer for s in image.sections
                                                   if s.raw_size))
                self.assertEqual(data, compact_headers.compact_headers(data))


if __name__ == "__main__":
    unittest.main()
