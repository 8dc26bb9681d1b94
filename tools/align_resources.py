#!/usr/bin/env python3
"""Moves the resource section of a linked PE image to a page boundary in the file.

    align_resources.py IMAGE [-o OUT]     (in place without -o)

The linker lays sections out at its 512-byte file alignment. Wine maps an image
section by section and reads a section whose file offset is not page-aligned
whole into memory when the process starts, instead of mapping it; the stub's
payload lives in its resource section, so a 50 MB payload was copied before
wWinMain ran (about 165 ms). Windows pages images in lazily either way. Aligning
every section (--file-alignment 4096) costs about 28 KB; this tool pads only
before the resource section: the section that ends where it begins grows by the
padding (0 to 3,584 zero bytes), and the resource section and every section
behind it in the file move back by as much. The virtual layout is unchanged. In
an unsigned image nothing else refers to file offsets but the COFF symbol table
pointer, which is moved too. The image checksum is recomputed when the linker
set one.

Refuses a signed image (sign after aligning) and an image it does not
understand; leaves an image that is already aligned unchanged.
"""

import argparse
import struct
import sys

from tag_tool import pe_checksum

PAGE = 4096
IMAGE_SCN_CNT_INITIALIZED_DATA = 0x40
RESOURCE_DIRECTORY = 2
SECURITY_DIRECTORY = 4
DEBUG_DIRECTORY = 6


class AlignError(Exception):
    pass


class Section:
    def __init__(self, data, offset):
        self.header = offset
        (self.name, self.virtual_size, self.virtual_address, self.raw_size,
         self.raw_pointer) = struct.unpack_from("<8sIIII", data, offset)
        self.characteristics = struct.unpack_from("<I", data, offset + 36)[0]

    def write(self, out):
        struct.pack_into("<II", out, self.header + 16, self.raw_size, self.raw_pointer)


class Image:
    def __init__(self, data):
        if len(data) < 0x40 or data[:2] != b"MZ":
            raise AlignError("not a PE image (no MZ header)")
        self.pe = struct.unpack_from("<I", data, 0x3C)[0]
        if self.pe + 24 > len(data) or data[self.pe:self.pe + 4] != b"PE\0\0":
            raise AlignError("not a PE image (no PE signature)")
        sections, = struct.unpack_from("<H", data, self.pe + 6)
        self.symbol_table_field = self.pe + 12
        self.symbol_table, = struct.unpack_from("<I", data, self.symbol_table_field)
        optional_size, = struct.unpack_from("<H", data, self.pe + 20)
        self.optional = self.pe + 24
        magic, = struct.unpack_from("<H", data, self.optional)
        if magic == 0x10B:
            directories = self.optional + 96
        elif magic == 0x20B:
            directories = self.optional + 112
        else:
            raise AlignError("unknown optional header magic 0x%X" % magic)
        self.initialized_data_field = self.optional + 8
        self.section_alignment, self.file_alignment = struct.unpack_from(
            "<II", data, self.optional + 32)
        self.checksum_field = self.optional + 64
        count, = struct.unpack_from("<I", data, directories - 4)

        def directory(index):
            if index >= count:
                return 0, 0
            return struct.unpack_from("<II", data, directories + 8 * index)

        self.resource_rva, _ = directory(RESOURCE_DIRECTORY)
        self.security = directory(SECURITY_DIRECTORY)
        self.debug = directory(DEBUG_DIRECTORY)
        table = self.optional + optional_size
        if table + 40 * sections > len(data):
            raise AlignError("section table runs past the end of the file")
        self.sections = [Section(data, table + 40 * i) for i in range(sections)]
        for s in self.sections:
            if s.raw_size and s.raw_pointer + s.raw_size > len(data):
                raise AlignError("section %r runs past the end of the file" % s.name)

    def resource_section(self):
        for s in self.sections:
            if s.virtual_address <= self.resource_rva < s.virtual_address + max(
                    s.virtual_size, s.raw_size):
                return s
        return None


def align_up(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def align_resources(data):
    """The image with its resource section at a page boundary in the file."""
    image = Image(data)
    if image.security != (0, 0):
        raise AlignError("the image is signed: align it before signing")
    if image.debug != (0, 0):
        raise AlignError("the image has a debug directory, whose file offsets are not moved")
    if image.resource_rva == 0:
        return bytes(data)
    resources = image.resource_section()
    if resources is None or resources.raw_size == 0:
        raise AlignError("the resource directory lies in no section with file data")
    start = resources.raw_pointer
    padding = -start % PAGE
    if padding == 0:
        return bytes(data)

    out = bytearray(data[:start]) + bytearray(padding) + bytearray(data[start:])
    before = None
    for s in image.sections:
        if s.raw_size == 0:
            continue
        if s.raw_pointer >= start:
            s.raw_pointer += padding
        elif s.raw_pointer + s.raw_size > start:
            raise AlignError("section %r overlaps the resource section in the file" % s.name)
        elif s.raw_pointer + s.raw_size == start:
            before = s
    # The padding belongs to the section in front, so that every byte of the
    # file stays in a section (and under a signature made later), as long as
    # that section's file data stays within its pages in memory; otherwise it
    # is a gap that no section claims.
    if before is not None and before.raw_size + padding <= align_up(
            before.virtual_size, image.section_alignment):
        before.raw_size += padding
        if before.characteristics & IMAGE_SCN_CNT_INITIALIZED_DATA:
            initialized, = struct.unpack_from("<I", out, image.initialized_data_field)
            struct.pack_into("<I", out, image.initialized_data_field, initialized + padding)
    for s in image.sections:
        s.write(out)
    if image.symbol_table >= start:
        struct.pack_into("<I", out, image.symbol_table_field, image.symbol_table + padding)
    refresh_checksum(out, image.checksum_field)
    return bytes(out)


def refresh_checksum(out, field):
    """Writes the image checksum of `out` (a bytearray) anew at `field`, when
    the image has one (a checksum of 0 stays 0)."""
    if struct.unpack_from("<I", out, field)[0] != 0:
        struct.pack_into("<I", out, field, 0)
        struct.pack_into("<I", out, field, pe_checksum(bytes(out), field))


def rewrite_image(tool, rewrite, description, argv=None):
    """The command line of a post-link step: reads the image, writes what
    rewrite(data) returns in place (or to -o), and exits 2 with one line when
    the image cannot be read or rewritten."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("image")
    parser.add_argument("-o", "--output", help="where to write (default: in place)")
    args = parser.parse_args(argv)
    try:
        with open(args.image, "rb") as f:
            data = f.read()
        rewritten = rewrite(data)
    except (OSError, AlignError, struct.error) as e:
        print("%s: %s: %s" % (tool, args.image, e), file=sys.stderr)
        return 2
    if rewritten != data or args.output:
        with open(args.output or args.image, "wb") as f:
            f.write(rewritten)
    return 0


def main(argv=None):
    return rewrite_image("align_resources", align_resources, __doc__.splitlines()[0], argv)


if __name__ == "__main__":
    sys.exit(main())
