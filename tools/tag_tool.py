#!/usr/bin/env python3
"""Reads and writes the tag of a signed stub, for release engineers.

A tag is a short text of parameters (for example "brand=ABCD") that a signed
copy of the stub carries in its certificate table, behind the signature blob
and outside what the signature covers, so each copy can be tagged without
signing it again. The record: the magic "Zpkt", the text's length as a
big-endian 16-bit number, then the text. An empty tag is written with two zero
length fields.

  tag_tool.py get FILE             prints the tag (exit 1 when there is none)
  tag_tool.py set FILE TAG -o OUT  writes a copy of FILE carrying TAG; a tag
                                   that is already there is replaced
  tag_tool.py where FILE           shows where the signature and the tag lie:
                                   everything before the certificate table is
                                   the build's output but for two header fields

"set" grows the certificate entry and the table's size in the data directory
to match, keeps the table padded to 8 bytes and recomputes the image checksum.
The certificate table must be the last thing in the file and hold a single
entry whose blob is a DER sequence with a two-byte length, as the signing
tools write it.
"""

import argparse
import struct
import sys

MAGIC = b"Zpkt"
PE32_PLUS = 0x20B
CERTIFICATE_ENTRY = {False: 0x98, True: 0xA8}  # from the PE signature
CHECKSUM_FIELD = 24 + 64  # in the optional header, the same in both kinds
MAX_TEXT = 0xFFFF


class TagError(Exception):
    pass


def _u16(data, offset):
    if offset + 2 > len(data):
        raise TagError("file cut short")
    return struct.unpack_from("<H", data, offset)[0]


def _u32(data, offset):
    if offset + 4 > len(data):
        raise TagError("file cut short")
    return struct.unpack_from("<I", data, offset)[0]


class Image:
    """Where the certificate table and its first entry's parts lie."""

    def __init__(self, data):
        if data[:2] != b"MZ":
            raise TagError("not an executable (no MZ header)")
        self.pe = _u32(data, 0x3C)
        if data[self.pe:self.pe + 4] != b"PE\0\0":
            raise TagError("not a PE image")
        plus = _u16(data, self.pe + 24) == PE32_PLUS
        self.entry_field = self.pe + CERTIFICATE_ENTRY[plus]
        self.table = _u32(data, self.entry_field)
        self.table_size = _u32(data, self.entry_field + 4)
        if self.table == 0:
            raise TagError("not signed (no certificate table)")
        blob = self.table + 8
        if self.table + self.table_size > len(data) or blob + 4 > len(data):
            raise TagError("certificate table points past the end of the file")
        if data[blob:blob + 2] != b"\x30\x82":
            raise TagError("signature blob is not a DER sequence with a two-byte length")
        content = struct.unpack_from(">H", data, blob + 2)[0]
        self.blob_end = blob + ((content + 11) & ~7)
        self.entry_length = _u32(data, self.table)


def read_tag(data):
    """The tag's bytes, or None when the file carries no tag."""
    image = Image(data)
    record = image.blob_end
    if data[record:record + 4] != MAGIC or record + 6 > len(data):
        return None
    length = struct.unpack_from(">H", data, record + 4)[0]
    text = record + 6
    if length == 0:
        if record + 8 > len(data):
            return None
        length = struct.unpack_from(">H", data, record + 6)[0]
        text = record + 8
    if text + length > len(data):
        return None
    return data[text:text + length]


def pe_checksum(data, checksum_offset):
    """The image checksum: 16-bit one's-complement sum of the file's words
    (the checksum field counted as zero) plus the file length."""
    padded = data + b"\0" * (len(data) % 2)
    total = 0
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
    for (word,) in struct.iter_unpack("<H", padded[checksum_offset:checksum_offset + 4]):
        total -= word
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def write_tag(data, text):
    """A copy of data whose certificate table carries the tag text."""
    if len(text) > MAX_TEXT:
        raise TagError("tag longer than %d bytes" % MAX_TEXT)
    image = Image(data)
    if image.table + image.table_size != len(data):
        raise TagError("certificate table is not at the end of the file")
    if (image.entry_length + 7) & ~7 != image.table_size:
        raise TagError("certificate table holds more than one entry")
    if image.blob_end > len(data):
        raise TagError("signature blob runs past the end of the file")

    if text:
        record = MAGIC + struct.pack(">H", len(text)) + text
    else:
        record = MAGIC + struct.pack(">HH", 0, 0)
    entry = bytearray(data[image.table:image.blob_end]) + record
    entry += b"\0" * (-len(entry) % 8)
    struct.pack_into("<I", entry, 0, len(entry))

    out = bytearray(data[:image.table]) + entry
    struct.pack_into("<I", out, image.entry_field + 4, len(entry))
    checksum_offset = image.pe + CHECKSUM_FIELD
    struct.pack_into("<I", out, checksum_offset, 0)
    struct.pack_into("<I", out, checksum_offset, pe_checksum(bytes(out), checksum_offset))
    return bytes(out)


def where(data):
    """Lines that say where the build's bytes, the signature and the tag lie."""
    image = Image(data)
    end = image.table + image.table_size
    lines = [
        "build output       bytes 0-%d, but for the certificate-table entry of the data "
        "directory (bytes %d-%d) and the image checksum (bytes %d-%d)" % (
            image.table - 1, image.entry_field, image.entry_field + 7,
            image.pe + CHECKSUM_FIELD, image.pe + CHECKSUM_FIELD + 3),
        "certificate table  bytes %d-%d (%d bytes)%s" % (
            image.table, end - 1, image.table_size,
            "" if end == len(data) else "; %d bytes follow it" % (len(data) - end)),
        "signature          bytes %d-%d" % (image.table + 8, image.blob_end - 1),
    ]
    tag = read_tag(data)
    if tag is None:
        lines.append("tag                none")
    else:
        lines.append("tag                from byte %d: %s" % (image.blob_end, tag.decode("latin-1")))
    return lines


def encode_tag(tag):
    try:
        text = tag.encode("ascii")
    except UnicodeEncodeError:
        raise TagError("the tag must be ASCII text (escape other characters with {ESC} and %XX)")
    if b"\0" in text:
        raise TagError("the tag must not contain a zero byte")
    return text


def main(argv=None):
    parser = argparse.ArgumentParser(description="Reads and writes the tag of a signed stub.")
    commands = parser.add_subparsers(dest="command", required=True)
    get = commands.add_parser("get", help="print the tag of FILE")
    get.add_argument("file")
    put = commands.add_parser("set", help="write a copy of FILE that carries TAG")
    put.add_argument("file")
    put.add_argument("tag")
    put.add_argument("-o", "--output", required=True)
    show = commands.add_parser("where", help="show where the signature and the tag lie")
    show.add_argument("file")
    args = parser.parse_args(argv)

    try:
        with open(args.file, "rb") as f:
            data = f.read()
        if args.command == "get":
            tag = read_tag(data)
            if tag is None:
                print("%s: no tag" % args.file, file=sys.stderr)
                return 1
            sys.stdout.write(tag.decode("latin-1") + "\n")
            return 0
        if args.command == "where":
            sys.stdout.write("".join(line + "\n" for line in where(data)))
            return 0
        out = write_tag(data, encode_tag(args.tag))
        with open(args.output, "wb") as f:
            f.write(out)
        return 0
    except (OSError, TagError) as e:
        print("tag_tool: %s: %s" % (args.file, e), file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
