#!/usr/bin/env python3
"""Draws the stub's program icon and writes it as zorvan.ico.

The design: a rounded square with a blue gradient, a white arrow pointing up
(the updater) over a white bar. Six images, 16, 24, 32, 48, 64 and 256 pixels
square. Up to 48 pixels they are 4-bit bitmaps with a 16-colour palette and a
transparency mask: Windows XP draws only bitmaps, and 16 colours chosen for
each image (black for the transparent pixels, white, and 14 found by k-means over
the drawing's other colours) keep the gradient and the arrow's edge close to the
drawing at a ninth of the bytes of 32-bit images, in a download that counts
every kilobyte (the soft outer edge becomes a hard one). Above 48 pixels they are PNG images, which XP does not use and
Vista and later draw with their soft edges. Shapes are drawn with 4x4
supersampling. Standard library only.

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


LARGEST_BITMAP = 48  # larger images are PNG
OPAQUE = 128  # alpha from which a bitmap pixel is drawn


PALETTE_SIZE = 16


def quantise(colours, wanted):
    """colours: {(r, g, b): pixel count}. Returns at most `wanted` colours
    that stand for them: weighted k-means, started from colours spread evenly
    over the drawing's colours in order of brightness, so the result is the
    same on every run."""
    keys = sorted(colours, key=lambda c: (sum(c), c))
    if len(keys) <= wanted:
        return keys
    centres = [keys[(2 * i + 1) * len(keys) // (2 * wanted)] for i in range(wanted)]
    for _ in range(30):
        sums = [[0, 0, 0, 0] for _ in centres]
        for colour in keys:
            nearest = min(range(len(centres)), key=lambda i: distance(colour, centres[i]))
            weight = colours[colour]
            for k in range(3):
                sums[nearest][k] += colour[k] * weight
            sums[nearest][3] += weight
        moved = [tuple(round(t[k] / t[3]) for k in range(3)) if t[3] else centres[i]
                 for i, t in enumerate(sums)]
        if moved == centres:
            break
        centres = moved
    return centres


def distance(a, b):
    return sum((a[k] - b[k]) ** 2 for k in range(3))


def bitmap_image(rows):
    """A 4-bit DIB as an icon image: header, 16-colour palette, bottom-up rows
    of palette indexes (two pixels a byte, the left one in the high nibble),
    AND mask. Palette entry 0 is black, the colour that the mask's transparent
    pixels must carry."""
    size = len(rows)
    colours = {}
    for row in rows:
        for r, g, b, a in row:
            if a >= OPAQUE:
                colours[(r, g, b)] = colours.get((r, g, b), 0) + 1
    # Black for the transparent pixels, the sign's pure white kept exact, and
    # 14 colours for the gradient and the sign's edge.
    palette = [(0, 0, 0), WHITE] + quantise(
        {c: n for c, n in colours.items() if c != WHITE}, PALETTE_SIZE - 2)
    index = {c: 1 + min(range(len(palette) - 1), key=lambda i: distance(c, palette[1 + i]))
             for c in colours}
    stride = ((size + 1) // 2 + 3) // 4 * 4
    mask_stride = (size + 31) // 32 * 4
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        bits = bytearray(mask_stride)
        for x, (r, g, b, a) in enumerate(row):
            if a < OPAQUE:
                bits[x // 8] |= 0x80 >> (x % 8)
                continue
            line[x // 2] |= index[(r, g, b)] << (0 if x % 2 else 4)
        pixels += line
        mask += bits
    palette += [(0, 0, 0)] * (PALETTE_SIZE - len(palette))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 0, 0)
    table = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    return header + table + bytes(pixels) + bytes(mask)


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
        if size <= LARGEST_BITMAP:
            images.append((size, 4, bitmap_image(rows)))
        else:
            images.append((size, 32, png_image(rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bits, data in images:
        dim = 0 if size >= 256 else size
        colour_count = 1 << bits if bits < 8 else 0  # the directory counts palette colours below 256
        out += struct.pack("<BBBBHHII", dim, dim, colour_count, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, _, data in images)


def main(argv):
    output = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "zorvan.ico")
    with open(output, "wb") as f:
        f.write(icon_file(SIZES))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
