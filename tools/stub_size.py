#!/usr/bin/env python3
"""Where the bytes of a stub go, and whether it keeps to its budget.

  stub_size.py report EXE MAP [--budget BYTES] [--top N] [--objects-from BUILD_DIR]
      Prints the file's size beside the budget; its sections, each with the
      bytes it may grow by before the file grows by its next 512-byte block,
      by its next 4 KiB (the resources start at a page boundary, so the
      sections in front of them move the file on in pages) and past the
      budget; its resources by type; and the largest contributors (object
      files, archive members and libraries) read from the linker's map
      (-Wl,-Map). The headers' "in memory" is the bytes they use. With
      --objects-from BUILD_DIR, also the shipped objects the link took, each
      with its code and constants as its file compiles alone.
  stub_size.py check --budget BYTES (--stub EXE MAP)...
      Fails (exit 1) when a stub is missing, weighs more than BYTES, or links
      a part of the runtime that shipped code must leave out: the C++
      exception runtime, the unwinder, the posix thread library
      (winpthreads) or mingw's printf engine.

Runs on the build machine with the Python standard library only.
"""

import argparse
import collections
import os
import re
import struct
import sys

PAGE = 4096
# Symbols whose definition in a kept input section means the part of the
# runtime named beside them was linked. The map names symbols without the
# i686 leading underscore, and demangled.
FORBIDDEN_SYMBOLS = [
    (re.compile(r"^__cxa_(throw|rethrow|begin_catch|end_catch|allocate_exception)$"),
     "the C++ exception runtime"),
    (re.compile(r"^__gxx_personality"), "the C++ exception runtime"),
    (re.compile(r"^_Unwind_"), "the unwinder"),
    (re.compile(r"^pthread_"), "winpthreads"),
    (re.compile(r"^__mingw_w?pformat$"), "mingw's printf engine"),
]
# Archives none of whose members may contribute a byte.
FORBIDDEN_ARCHIVES = {
    "libgcc_eh.a": "the unwinder",
    "libpthread.a": "winpthreads",
    "libwinpthread.a": "winpthreads",
}

RESOURCE_TYPES = {
    1: "CURSOR", 2: "BITMAP", 3: "ICON", 4: "MENU", 5: "DIALOG", 6: "STRING",
    9: "ACCELERATOR", 10: "RCDATA", 11: "MESSAGETABLE", 12: "GROUP_CURSOR",
    14: "GROUP_ICON", 16: "VERSION", 24: "MANIFEST",
}


class StubError(Exception):
    pass


# --- the PE file -----------------------------------------------------------

Section = collections.namedtuple("Section", "name virtual_size rva raw_size raw_offset")


def read_sections(data):
    if data[:2] != b"MZ":
        raise StubError("not a PE file (no MZ header)")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise StubError("not a PE file (no PE signature)")
    count, = struct.unpack_from("<H", data, pe + 6)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    table = pe + 24 + optional_size
    sections = []
    for i in range(count):
        raw = data[table + 40 * i:table + 40 * (i + 1)]
        name = raw[:8].rstrip(b"\0").decode("ascii", "replace")
        vsize, rva, rsize, roffset = struct.unpack_from("<IIII", raw, 8)
        sections.append(Section(name, vsize, rva, rsize, roffset))
    return sections


def resources_by_type(data, sections):
    """{type name: (count, bytes)} from the resource section's directory."""
    rsrc = next((s for s in sections if s.name == ".rsrc"), None)
    if rsrc is None:
        return {}
    base = rsrc.raw_offset

    def entries(offset):
        named, ids = struct.unpack_from("<HH", data, base + offset + 12)
        for i in range(named + ids):
            ident, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * i)
            yield ident, target

    def leaves(target):
        if target & 0x80000000:
            for _, sub in entries(target & 0x7FFFFFFF):
                yield from leaves(sub)
        else:
            _, size = struct.unpack_from("<II", data, base + target)
            yield size

    result = {}
    for ident, target in entries(0):
        name = (RESOURCE_TYPES.get(ident, str(ident)) if not ident & 0x80000000
                else "named")
        sizes = list(leaves(target))
        result[name] = (len(sizes), sum(sizes))
    return result


# --- the link map ----------------------------------------------------------

# The object that the link-time code generation hands the linker, under a
# temporary name (/tmp/ccXXXXXX.ltrans0.ltrans.o): the shipped code of every
# library and of the program's own sources, generated at once.
LINK_TIME_OBJECT = re.compile(r"\.ltrans[0-9]*(\.ltrans)?\.o$")
LINK_TIME_ORIGIN = "(shipped code, generated at the link)"


def short_origin(origin):
    """libstdc++.a(string-inst.o) or setup/libzorvan_setup.a(x.obj) or a.obj."""
    if origin == "dll stuff":  # what ld calls the base relocations it makes
        return "(base relocations)"
    if LINK_TIME_OBJECT.search(origin):
        return LINK_TIME_ORIGIN
    m = re.match(r"^(.*?)([^/]+\.a)\((.*)\)$", origin)
    if m:
        return f"{m.group(2)}({m.group(3)})"
    return origin


def archive_of(origin):
    if LINK_TIME_OBJECT.search(origin):
        return LINK_TIME_ORIGIN
    m = re.match(r"^(.*?)([^/]+\.a)\((.*)\)$", origin)
    return m.group(2) if m else "(this build's objects)"


def parse_map(path):
    """Returns (contributions, symbols): [(output section, origin, size)] of
    the kept input sections and [(symbol, origin)] of the symbols they
    define, from the part of the map after "Linker script and memory map"."""
    contributions = []
    symbols = []
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    try:
        start = lines.index("Linker script and memory map")
    except ValueError:
        raise StubError(f"{path}: not a linker map")
    output = None
    pending = None  # an input section whose name filled its own line
    origin = None   # the origin of the last input section, for its symbols
    for line in lines[start + 1:]:
        if not line.strip():
            continue
        parts = line.split()
        if not line[0].isspace():  # an output section (or a LOAD line)
            output = parts[0] if parts[0].startswith(".") else None
            pending = None
            origin = None
            continue
        if output is None or output.startswith(".debug") or output == ".bss":
            continue
        hexes = [p.startswith("0x") for p in parts]
        if line[1] != " " and len(parts) == 1:
            pending = parts[0]
            continue
        if line[1] != " " and len(parts) >= 4 and hexes[1] and hexes[2]:
            name, size, origin = parts[0], int(parts[2], 16), " ".join(parts[3:])
        elif pending and len(parts) >= 3 and hexes[0] and hexes[1]:
            name, size, origin = pending, int(parts[1], 16), " ".join(parts[2:])
        elif len(parts) >= 2 and hexes[0] and not hexes[1] and origin:
            symbols.append((" ".join(parts[1:]), origin))
            continue
        else:
            continue
        pending = None
        if name.startswith("*") or name in ("COMMON",):
            continue
        contributions.append((output, origin, size))
    return contributions, symbols


def forbidden_parts(contributions, symbols):
    """[(what, evidence)], one per forbidden part of the runtime that is
    linked: a few of its symbols and the bytes its archive members add."""
    found_symbols = collections.defaultdict(list)
    for symbol, origin in symbols:
        for pattern, what in FORBIDDEN_SYMBOLS:
            if pattern.search(symbol):
                found_symbols[what].append(symbol)
    found_bytes = collections.Counter()
    members = collections.defaultdict(set)
    for output, origin, size in contributions:
        what = FORBIDDEN_ARCHIVES.get(archive_of(origin))
        if what and size:
            found_bytes[what] += size
            members[what].add(short_origin(origin))
    result = []
    for what in sorted(set(found_symbols) | set(found_bytes)):
        parts = []
        names = sorted(set(found_symbols[what]))
        if names:
            shown = ", ".join(names[:4]) + (", ..." if len(names) > 4 else "")
            parts.append(f"{len(names)} symbol{'s' if len(names) > 1 else ''} ({shown})")
        if found_bytes[what]:
            parts.append(f"{found_bytes[what]:,} bytes from {', '.join(sorted(members[what])[:3])}"
                         + (", ..." if len(members[what]) > 3 else ""))
        result.append((what, "; ".join(parts)))
    return result


# --- the shipped sources, each compiled alone --------------------------------
#
# The link generates the shipped code at once, so the map gives it as one
# object. Each shipped object also carries its code as the file compiles
# alone (-ffat-lto-objects); those sizes say which sources weigh most.

IMAGE_SCN_LNK_COMDAT = 0x1000


def archive_members(path):
    """{member name: bytes} of a Unix archive (GNU long names)."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"!<arch>\n"):
        raise StubError(f"{path}: not an archive")
    members, long_names, pos = {}, b"", 8
    while pos + 60 <= len(data):
        header = data[pos:pos + 60]
        name = header[:16].decode("ascii", "replace").rstrip()
        size = int(header[48:58])
        body = data[pos + 60:pos + 60 + size]
        if name == "//":
            long_names = body
        elif name.startswith("/") and name[1:].isdigit():
            start = int(name[1:])
            members[long_names[start:long_names.index(b"/\n", start)].decode()] = body
        elif name not in ("/", "/SYM64/"):
            members[name.rstrip("/")] = body
        pos += 60 + size + (size & 1)
    return members


def object_sizes(data):
    """(code, constants): the bytes of a COFF object's own code and constant
    sections, without the COMDAT ones (templates and inline functions, of
    which the link keeps one copy) and without the compiler's intermediate
    form."""
    if len(data) < 20:
        raise StubError("not a COFF object")
    count, = struct.unpack_from("<H", data, 2)
    table, symbols = struct.unpack_from("<II", data, 8)
    optional, = struct.unpack_from("<H", data, 16)
    strings = table + symbols * 18  # the string table follows the symbols
    code = constants = 0
    for i in range(count):
        at = 20 + optional + 40 * i
        name = data[at:at + 8].rstrip(b"\0")
        if name.startswith(b"/") and name[1:].isdigit():
            start = strings + int(name[1:])
            name = data[start:data.index(b"\0", start)]
        size, = struct.unpack_from("<I", data, at + 16)
        flags, = struct.unpack_from("<I", data, at + 36)
        if flags & IMAGE_SCN_LNK_COMDAT:
            continue
        if name.startswith(b".text"):
            code += size
        elif name.startswith((b".rdata", b".data")) and name != b".rdata$zzz":
            constants += size
    return code, constants


def shipped_objects(map_path, build_dir):
    """[(name, code, constants)] of the build's own objects that the link
    took: the archive members the map lists and the objects it loaded."""
    with open(map_path, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    wanted = []
    for line in lines:
        m = re.match(r"^(\S+\.a)\((\S+)\)$", line)
        if m and not m.group(1).startswith("/"):
            wanted.append((m.group(1), m.group(2)))
        m = re.match(r"^LOAD (\S+\.obj)$", line)
        if m and not m.group(1).startswith("/"):
            wanted.append((None, m.group(1)))
    archives, result = {}, []
    for archive, member in wanted:
        if archive:
            if archive not in archives:
                archives[archive] = archive_members(os.path.join(build_dir, archive))
            data, name = archives[archive].get(member), f"{os.path.basename(archive)}({member})"
        else:
            with open(os.path.join(build_dir, member), "rb") as f:
                data, name = f.read(), os.path.basename(member)
        if data is not None:
            result.append((name, *object_sizes(data)))
    return result


# --- the steps the file grows in -------------------------------------------

FILE_BLOCK = 512


def round_up(value, step):
    return -(-value // step) * step


def headers_end(data):
    """Where the PE headers end (the section table's end) in the file."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count, = struct.unpack_from("<H", data, pe + 6)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    return pe + 24 + optional_size + 40 * count


Room = collections.namedtuple("Room", "name in_file in_memory block page budget")


def section_rooms(data, sections, budget):
    """(rows, front) for the report: one Room per section, the headers first.

    block: the bytes a section may grow by before its file size grows by the
    next 512-byte block (the file's alignment). page: for the headers and the
    sections in front of a page-aligned resource section, the bytes it may
    grow by (alone) before the resources, and the file, move on by 4 KiB; the
    whole blocks still free in front of the resources count for each of them.
    budget: likewise before the file passes the budget (None without one).
    The resource section, the file's last, grows the file in 512-byte steps:
    page is None for it, budget what the budget leaves after it.
    front: (end of the sections in front of the resources, their page
    boundary, the free bytes before it), or None when the resources do not
    start at a page boundary."""
    size = len(data)
    first = sections[0].raw_offset if sections else size
    rsrc = next((s for s in sections if s.name == ".rsrc" and s.raw_size), None)
    aligned = rsrc is not None and rsrc.raw_offset % PAGE == 0
    front = None
    budget_start = None  # the furthest page boundary the resources may start at
    if aligned:
        front_end = first + sum(round_up(s.virtual_size, FILE_BLOCK) for s in sections
                                if s.raw_size and s.raw_offset < rsrc.raw_offset)
        front = (front_end, rsrc.raw_offset, rsrc.raw_offset - front_end)
        if budget:
            budget_start = (budget - round_up(rsrc.virtual_size, FILE_BLOCK)) // PAGE * PAGE
    rows = []

    def add(name, in_file, in_memory, used, block=None):
        if block is None:
            block = round_up(used, FILE_BLOCK) - used if used else 0
        page = block + front[2] if front else None
        spend = None
        if budget_start is not None:
            spend = block + budget_start - front[0]
        elif budget:
            spend = budget - size
        rows.append(Room(name, in_file, in_memory, block, page, spend))

    # The headers may fill the blocks in front of the first section.
    add("(headers)", first, headers_end(data), headers_end(data),
        max(first - headers_end(data), 0))
    for s in sections:
        if not s.raw_size:  # no bytes in the file (.bss)
            rows.append(Room(s.name, 0, s.virtual_size, None, None, None))
        elif aligned and s is rsrc:
            block = round_up(s.virtual_size, FILE_BLOCK) - s.virtual_size
            spend = None
            if budget:
                spend = budget - rsrc.raw_offset - s.virtual_size
            rows.append(Room(s.name, s.raw_size, s.virtual_size, block, None, spend))
        else:
            add(s.name, s.raw_size, s.virtual_size, s.virtual_size)
    return rows, front


def print_sections(data, sections, budget):
    rows, front = section_rooms(data, sections, budget)
    print("\n  section     in file   in memory   may grow by, before the file grows")
    print("                                     by 512     by 4 KiB" +
          ("   past the budget" if budget else ""))

    def cell(value, width):
        return f"{value:>{width},}" if value is not None else " " * (width - 1) + "-"

    for r in rows:
        line = (f"  {r.name:<9} {r.in_file:>9,} {r.in_memory:>11,}   {cell(r.block, 7)}"
                f"  {cell(r.page, 11)}")
        if budget:
            line += f"  {cell(r.budget, 16)}"
        print(line)
    if front:
        end, start, free = front
        blocks = free // FILE_BLOCK
        print(f"  the sections in front of the resources end at {end:,} bytes, the resources "
              f"start at {start:,} ({start // PAGE} pages): {blocks} whole 512-byte "
              f"block{'' if blocks == 1 else 's'} ({free:,} bytes) free between them")
    print("  what the next feature can spend: the figures above, each for one section "
          "growing alone" + ("; the sections in front of the resources share the free blocks"
                             if front else ""))


# --- commands --------------------------------------------------------------

def report(exe, map_path, budget, top, objects_from=None):
    with open(exe, "rb") as f:
        data = f.read()
    sections = read_sections(data)
    size = len(data)
    print(f"{exe}")
    line = f"  file size {size:,} bytes"
    if budget:
        delta = budget - size
        line += (f" / budget {budget:,}: "
                 + (f"{delta:,} bytes to spare" if delta >= 0 else f"{-delta:,} bytes OVER"))
    print(line)

    print_sections(data, sections, budget)

    print("\n  resources   count     bytes")
    for name, (count, nbytes) in sorted(resources_by_type(data, sections).items(),
                                         key=lambda kv: -kv[1][1]):
        print(f"  {name:<9} {count:>7} {nbytes:>9,}")

    if not map_path:
        return
    contributions, symbols = parse_map(map_path)
    by_origin = collections.Counter()
    by_archive = collections.Counter()
    by_section = collections.defaultdict(collections.Counter)
    for output, origin, nbytes in contributions:
        by_origin[short_origin(origin)] += nbytes
        by_archive[archive_of(origin)] += nbytes
        by_section[archive_of(origin)][output] += nbytes

    print("\n  linked from      bytes   (by output section)")
    for archive, nbytes in by_archive.most_common():
        detail = ", ".join(f"{sec} {n:,}" for sec, n in by_section[archive].most_common() if n)
        print(f"  {archive:<22} {nbytes:>7,}   {detail}")

    print(f"\n  largest {top} contributors (code, data, tables; before alignment)")
    for origin, nbytes in by_origin.most_common(top):
        print(f"  {nbytes:>7,}  {origin}")

    if objects_from:
        objects = shipped_objects(map_path, objects_from)
        print(f"\n  largest {top} shipped objects, each compiled alone (code, constants; without "
              "templates and inline functions, before the link generates the whole)")
        for name, code, constants in sorted(objects, key=lambda o: (-o[1], o[0]))[:top]:
            print(f"  {code:>7,} {constants:>7,}  {name}")
        print(f"  {sum(o[1] for o in objects):>7,} {sum(o[2] for o in objects):>7,}  "
              f"in all, {len(objects)} objects")

    bad = forbidden_parts(contributions, symbols)
    print()
    if bad:
        for what, evidence in bad:
            print(f"  LINKS {what}: {evidence}")
    else:
        print("  links no exception runtime, unwinder, winpthreads or printf engine")


def check(stubs, budget):
    failed = 0
    for exe, map_path in stubs:
        name = os.path.basename(exe)
        problems = []
        if not os.path.exists(exe):
            problems.append(f"missing: {exe}")
        elif not os.path.exists(map_path):
            problems.append(f"link map missing: {map_path}")
        else:
            size = os.path.getsize(exe)
            if size > budget:
                problems.append(f"{size:,} bytes, over the budget of {budget:,} "
                                f"by {size - budget:,}")
            try:
                contributions, symbols = parse_map(map_path)
            except StubError as e:
                problems.append(str(e))
            else:
                if not contributions:
                    problems.append(f"{map_path}: no input sections found")
                for what, evidence in forbidden_parts(contributions, symbols):
                    problems.append(f"links {what}: {evidence}")
            if not problems:
                print(f"ok   {name}: {size:,} bytes of {budget:,}, "
                      f"{budget - size:,} to spare; no forbidden runtime parts")
        for p in problems:
            print(f"FAIL {name}: {p}")
        failed += bool(problems)
    print(f"{len(stubs) - failed} passed, {failed} failed")
    return 0 if failed == 0 and stubs else 1


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    r = sub.add_parser("report")
    r.add_argument("exe")
    r.add_argument("map", nargs="?")
    r.add_argument("--budget", type=int, default=0)
    r.add_argument("--top", type=int, default=25)
    r.add_argument("--objects-from", metavar="BUILD_DIR",
                   help="the build tree the map's paths start from: also prints the shipped "
                        "objects' sizes, each compiled alone")
    c = sub.add_parser("check")
    c.add_argument("--budget", type=int, required=True)
    c.add_argument("--stub", nargs=2, action="append", default=[], metavar=("EXE", "MAP"))
    args = parser.parse_args(argv)
    try:
        if args.command == "report":
            report(args.exe, args.map, args.budget, args.top, args.objects_from)
            return 0
        return check(args.stub, args.budget)
    except StubError as e:
        print(f"stub_size: {e}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
