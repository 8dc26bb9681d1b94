#!/usr/bin/env python3
"""Tests of stub_size.py's section table: on small images made here (the
images of align_resources_test), where every figure can be counted by hand."""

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


if __name__ == "__main__":
    unittest.main()
