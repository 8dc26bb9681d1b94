#!/usr/bin/env python3
"""Drops the DOS program from a linked PE image, so that its headers may take
one 512-byte block of the file fewer.

    compact_headers.py IMAGE [-o OUT]     (in place without -o)

ld writes a 64-byte DOS program ("This program cannot be run in DOS mode")
between the DOS header and the PE headers. No Windows loader runs it: they
read the PE headers where the DOS header's e_lfanew points. Without it the PE
headers follow the DOS header at 0x40, and the i686 stub's headers (the DOS
header, the PE headers and five sections' entries) end at 512 bytes instead
of 576, so they fit in one block of the file alignment instead of two. The
tool moves the PE headers to 0x40 and, when the headers then need fewer
blocks, every section's file data back by the blocks saved, each section
still at a multiple of the file alignment. The virtual layout is unchanged.
In an unsigned image nothing else refers to file offsets but the COFF symbol
table pointer, which is moved too. The image checksum is recomputed when the
linker set one.

Run before tools/align_resources.py (which then pads in front of the resources
to the page boundary anew). Refuses a signed image, an image with a debug
directory (whose entries hold file offsets) and an image it does not
understand; leaves an image whose PE headers are already at 0x40 unchanged.
"""

import struct
import sys

from align_resources import AlignError, Image, align_up, refresh_checksum, rewrite_image

DOS_HEADER = 0x40


def compact_headers(data):
    """The image with its PE headers right behind the DOS header."""
    image = Image(data)
    if image.security != (0, 0):
        raise AlignError("the image is signed: compact it before signing")
    if image.debug != (0, 0):
        raise AlignError("the image has a debug directory, whose file offsets are not moved")
    if image.pe == DOS_HEADER:
        return bytes(data)
    if image.pe < DOS_HEADER:
        raise AlignError("the PE headers overlap the DOS header")
    headers_size_field = image.optional + 60
    headers_size, = struct.unpack_from("<I", data, headers_size_field)
    headers_end = image.optional + struct.unpack_from("<H", data, image.pe + 20)[0] \
        + 40 * len(image.sections)
    if headers_end > headers_size:
        raise AlignError("the section table runs past the headers")
    for s in image.sections:
        if s.raw_size and s.raw_pointer < headers_size:
            raise AlignError("section %r lies inside the headers" % s.name)
    moved_by = image.pe - DOS_HEADER
    new_headers_size = align_up(headers_end - moved_by, image.file_alignment)
    saved = headers_size - new_headers_size

    out = bytearray(data[:DOS_HEADER]) + bytearray(data[image.pe:headers_end])
    out += bytearray(new_headers_size - len(out))
    out += data[headers_size:]
    struct.pack_into("<I", out, 0x3C, DOS_HEADER)
    # Every field below is at its old place less moved_by.
    struct.pack_into("<I", out, headers_size_field - moved_by, new_headers_size)
    for s in image.sections:
        if s.raw_size:
            struct.pack_into("<I", out, s.header - moved_by + 20, s.raw_pointer - saved)
    if image.symbol_table:
        struct.pack_into("<I", out, image.symbol_table_field - moved_by,
                         image.symbol_table - saved)
    refresh_checksum(out, image.checksum_field - moved_by)
    return bytes(out)


def main(argv=None):
    return rewrite_image("compact_headers", compact_headers, __doc__.splitlines()[0], argv)


if __name__ == "__main__":
    sys.exit(main())
