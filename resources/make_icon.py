#!/usr/bin/env python3
"""Draws the stub's program icon and writes it as zorvan.ico.

The design: a rounded square with a blue gradient, a white arrow pointing up
(the updater) over a white bar. Six images, 16, 24, 32, 48, 64 and 256 pixels
square; the small ones are 32-bit bitmaps with a mask (what every Windows
version reads), the 256-pixel one is a PNG (Vista and later). Shapes are drawn
with 4x4 supersampling for smooth edges. Standard library only.

Usage: make_icon.py [OUTPUT]   (default: zorvan.ico beside this script)
"""

import os
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 256)
SAMPLES = 4
TOP = (0x2F, 0x9B, 0xF0)
BOTTOM = (0x0B, 0x3C, 0x8C)
WHITE = (0xFF, 0xFF, 0xFF)


def in_rounded_square(x, y, radius):
    """x, y in [0, 1]: inside a square with rounded corners."""
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def in_arrow(x, y):
    """The white sign: an arrow head, its stem, and a bar below."""
    if 0.20 <= y <= 0.50 and abs(x - 0.5) <= (y - 0.20) * 1.0:  # head
        return True
    if 0.49 <= y <= 0.68 and abs(x - 0.5) <= 0.09:  # stem
        return True
    if 0.75 <= y <= 0.84 and 0.24 <= x <= 0.76:  # bar
        return True
    return False


def render(size):
    """Returns rows of (r, g, b, a) tuples, top row first."""
    rows = []
    step = 1.0 / (size * SAMPLES)
    margin = 0.5 / size if size <= 24 else 1.0 / size
    span = 1 - 2 * margin
    for py in range(size):
        row = []
        for px in range(size):
            cover = 0
            white = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px * SAMPLES + sx + 0.5) * step
                    y = (py * SAMPLES + sy + 0.5) * step
                    u = (x - margin) / span
                    v = (y - margin) / span
                    if 0 <= u <= 1 and 0 <= v <= 1 and in_rounded_square(u, v, 0.2):
                        cover += 1
                        if in_arrow(u, v):
                            white += 1
            if cover == 0:
                row.append((0, 0, 0, 0))
                continue
            t = py / max(size - 1, 1)
            base = [round(TOP[i] + (BOTTOM[i] - TOP[i]) * t) for i in range(3)]
            w = white / cover
            color = [round(base[i] * (1 - w) + WHITE[i] * w) for i in range(3)]
            alpha = round(255 * cover / (SAMPLES * SAMPLES))
            row.append((color[0], color[1], color[2], alpha))
        rows.append(row)
    return rows


def bitmap_image(rows):
    """A 32-bit DIB as an icon image: header, bottom-up BGRA rows, AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def png_image(rows):
    size = len(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icon_file(sizes):
    images = []
    for size in sizes:
        rows = render(size)
        images.append((size, png_image(rows) if size >= 256 else bitmap_image(rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main(argv):
    output = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "zorvan.ico")
    with open(output, "wb") as f:
        f.write(icon_file(SIZES))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
