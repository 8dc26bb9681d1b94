#!/usr/bin/env python3
"""Checks that a stub moved to another address by its own base relocations is
the stub the linker makes for that address.

Windows loads the stub elsewhere than at its preferred image base whenever
that address is taken, and on Vista and 7 at a random one every time (ASLR,
the stub is linked with --dynamicbase). The loader then adds the distance to
every place the .reloc section lists. A place missing from the list keeps
its old address and points into nothing; a listed place that holds no address
is damaged. Neither shows at the preferred base, where Wine and the tests run
it.

The strong check: the same stub linked a second time, the same way but at
another image base (zorvan_add_stub's IMAGE_BASE). The first image with its
relocations applied for the second base must equal the second image byte for
byte: every section, and the headers but for the image base and the checksum.
It fails when the image has no relocations at all, a relocation of a kind
other than ABSOLUTE (padding, type 0), HIGHLOW (type 3, PE32) or DIR64
(type 10, PE32+), or one that points outside the file's section data. It then
leaves out single relocations and requires each omission to show as a
difference: a compare that cannot see a missing relocation proves nothing.

Usage: check_base_relocations.py --pair LABEL IMAGE REBASED_IMAGE [--pair ...]
A missing image fails the check. Runs on the build machine, not under Wine.
"""
import argparse
import os
import struct
import sys

PE32 = 0x10B
PE32_PLUS = 0x20B
DIRECTORY_BASERELOC = 5
REL_ABSOLUTE = 0
REL_HIGHLOW = 3
REL_DIR64 = 10


class ImageError(Exception):
    pass


class Image:
    """The parts of a PE32 or PE32+ image that relocation concerns."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = bytearray(f.read())
        data = self.data
        if data[:2] != b"MZ":
            raise ImageError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ImageError("no PE signature")
        coff = pe + 4
        section_count, = struct.unpack_from("<H", data, coff + 2)
        optional_size, = struct.unpack_from("<H", data, coff + 16)
        optional = coff + 20
        self.magic, = struct.unpack_from("<H", data, optional)
        if self.magic == PE32:
            self.base_offset, self.base_size = optional + 28, 4
            directories = optional + 96
        elif self.magic == PE32_PLUS:
            self.base_offset, self.base_size = optional + 24, 8
            directories = optional + 112
        else:
            raise ImageError(f"unknown optional header magic {self.magic:#x}")
        self.checksum_offset = optional + 64
        self.image_base = int.from_bytes(
            data[self.base_offset:self.base_offset + self.base_size], "little")
        directory_count, = struct.unpack_from("<I", data, directories - 4)
        if directory_count <= DIRECTORY_BASERELOC:
            raise ImageError("no base relocation directory")
        self.reloc_rva, self.reloc_size = struct.unpack_from(
            "<II", data, directories + 8 * DIRECTORY_BASERELOC)
        self.sections = []
        for i in range(section_count):
            at = optional + optional_size + 40 * i
            name = data[at:at + 8].rstrip(b"\0").decode("ascii", "replace")
            virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((name, rva, virtual_size, raw_offset, raw_size))

    def file_offset(self, rva, length):
        """The file offset of `length` bytes at `rva`, all inside one section's
        data in the file."""
        for _, start, virtual_size, raw_offset, raw_size in self.sections:
            if start <= rva and rva + length <= start + min(virtual_size, raw_size):
                return raw_offset + rva - start
        raise ImageError(f"RVA {rva:#x} (+{length}) lies outside the sections' file data")

    def relocations(self):
        """[(type, rva)] of the .reloc blocks, ABSOLUTE padding left out."""
        if self.reloc_rva == 0 or self.reloc_size == 0:
            return []
        at = self.file_offset(self.reloc_rva, self.reloc_size)
        end = at + self.reloc_size
        found = []
        while at < end:
            if end - at < 8:
                raise ImageError("a relocation block header is cut short")
            page, block_size = struct.unpack_from("<II", self.data, at)
            if block_size < 8 or block_size % 2 or at + block_size > end:
                raise ImageError(f"relocation block at {at:#x} has size {block_size}")
            for i in range(8, block_size, 2):
                entry, = struct.unpack_from("<H", self.data, at + i)
                kind, offset = entry >> 12, entry & 0xFFF
                if kind == REL_ABSOLUTE:
                    continue
                if kind not in (REL_HIGHLOW, REL_DIR64):
                    raise ImageError(f"relocation of type {kind} at {page + offset:#x}")
                if kind == REL_DIR64 and self.magic != PE32_PLUS:
                    raise ImageError(f"DIR64 relocation in a PE32 image at {page + offset:#x}")
                found.append((kind, page + offset))
            at += block_size
        return found

    def relocated(self, new_base, relocations):
        """The image's bytes with `relocations` applied for `new_base`, and the
        image base in the header set to it."""
        data = bytearray(self.data)
        delta = new_base - self.image_base
        for kind, rva in relocations:
            size = 4 if kind == REL_HIGHLOW else 8
            at = self.file_offset(rva, size)
            value = int.from_bytes(data[at:at + size], "little")
            data[at:at + size] = ((value + delta) % (1 << (8 * size))).to_bytes(size, "little")
        data[self.base_offset:self.base_offset + self.base_size] = new_base.to_bytes(
            self.base_size, "little")
        return data


def differences(image, moved, rebased):
    """Where the moved image differs from the rebased one, the checksum left
    out: [(place, file offset)], place a section's name or "headers or padding"."""
    other = bytearray(rebased.data)
    checksum = slice(image.checksum_offset, image.checksum_offset + 4)
    moved = bytearray(moved)
    moved[checksum] = other[checksum] = b"\0\0\0\0"
    if moved == other:
        return []
    found = []
    for offset in (i for i in range(len(moved)) if moved[i] != other[i]):
        place = next((name for name, _, _, raw_offset, raw_size in image.sections
                      if raw_offset <= offset < raw_offset + raw_size), "headers or padding")
        found.append((place, offset))
    return found


def check(label, path, rebased_path):
    for p in (path, rebased_path):
        if not os.path.exists(p):
            print(f"FAIL {label}: missing ({p})")
            return False
    try:
        image = Image(path)
        rebased = Image(rebased_path)
        if image.image_base == rebased.image_base:
            print(f"FAIL {label}: both images have the base {image.image_base:#x}")
            return False
        if image.sections != rebased.sections or len(image.data) != len(rebased.data):
            print(f"FAIL {label}: the two links differ in layout (sections or file size)")
            return False
        relocations = image.relocations()
        if not relocations:
            print(f"FAIL {label}: {os.path.basename(path)} has no base relocations")
            return False
        if rebased.relocations() != relocations:
            print(f"FAIL {label}: the two links list different relocations")
            return False
        found = differences(image, image.relocated(rebased.image_base, relocations), rebased)
        if found:
            places = sorted({place for place, _ in found})
            print(f"FAIL {label}: moved from {image.image_base:#x} to {rebased.image_base:#x} "
                  f"by its {len(relocations)} relocations, {len(found)} bytes differ from the "
                  f"image linked there (in {', '.join(places)}; first at file offset "
                  f"{found[0][1]:#x})")
            return False
        # Each left-out relocation must show: the first, one in the middle, the last.
        for index in sorted({0, len(relocations) // 2, len(relocations) - 1}):
            fewer = relocations[:index] + relocations[index + 1:]
            if not differences(image, image.relocated(rebased.image_base, fewer), rebased):
                print(f"FAIL {label}: leaving out relocation {index} (RVA "
                      f"{relocations[index][1]:#x}) makes no difference to the compare")
                return False
    except ImageError as e:
        print(f"FAIL {label}: {e}")
        return False
    kinds = sorted({"HIGHLOW" if kind == REL_HIGHLOW else "DIR64" for kind, _ in relocations})
    print(f"ok   {label}: {os.path.basename(path)} moved from {image.image_base:#x} to "
          f"{rebased.image_base:#x} by its {len(relocations)} relocations "
          f"({', '.join(kinds)}) equals the image linked there")
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pair", nargs=3, action="append", default=[],
                        metavar=("LABEL", "IMAGE", "REBASED_IMAGE"))
    args = parser.parse_args()
    passed = failed = 0
    for label, path, rebased_path in args.pair:
        ok = check(label, os.path.normpath(path), os.path.normpath(rebased_path))
        passed += ok
        failed += not ok
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
