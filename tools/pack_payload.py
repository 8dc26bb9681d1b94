#!/usr/bin/env python3
"""Packs a payload folder into the stub's embedded file records.

Every regular file below the folder becomes one record: the magic "gRES", a
header word 1, a header long 0, the file's modification time as a FILETIME, the
data size, the name length, the name and the content, little-endian and packed.
The name is the file's path relative to the folder with backslashes; a file
directly in the folder is named ".\\NAME". Records get RT_RCDATA ids from 1001
in the order of their names, so the same folder always packs the same way.

When the environment sets SOURCE_DATE_EPOCH (seconds since 1970-01-01 UTC),
every record carries that time instead of its file's, so that two builds of
the same payload from two checkouts give the same bytes (the stub never reads
the record times).

Writes OUT/records/NNNN.bin, OUT/payload.rc that lists them as language-neutral
raw-data resources, and touches OUT/payload.stamp, but only when something
changed, so an unchanged payload does not rebuild the stub. With --check it
only says whether the folder could be packed, and writes nothing (scripts/stub
checks a folder that way before it configures a build).
"""

import argparse
import os
import sys

import payload_record
from payload_record import EPOCH_AS_FILETIME, FIRST_ID, HEADER, MAGIC


class PackError(Exception):
    pass


def record_name(relative_parts):
    if len(relative_parts) == 1:
        return ".\\" + relative_parts[0]
    return "\\".join(relative_parts)


def collect(payload_dir):
    """Returns [(name, path)] for every regular file, sorted by name bytes."""
    entries = []
    for root, dirs, files in os.walk(payload_dir):
        dirs.sort()
        for f in files:
            path = os.path.join(root, f)
            if not os.path.isfile(path) or os.path.islink(path):
                raise PackError(f"{path}: not a regular file")
            rel = os.path.relpath(path, payload_dir).split(os.sep)
            for part in rel:
                # The stub refuses such names: a backslash would split the
                # component, and Windows drops trailing dots and blanks, so a
                # component of only those would climb out of the folder.
                if "\\" in part or set(part) <= {".", " "}:
                    raise PackError(f"{path}: the path component {part!r} cannot be packed")
            name = record_name(rel)
            try:
                encoded = name.encode("ascii")
            except UnicodeEncodeError:
                raise PackError(f"{path}: the record name {name!r} is not ASCII")
            # The stub's own rules, and the characters Windows file names lack.
            problem = payload_record.name_problem(encoded)
            if problem:
                raise PackError(f"{path}: the record name {name!r} {problem}")
            entries.append((encoded, path))
    entries.sort(key=lambda e: e[0])
    return entries


def filetime_of(path, source_date_epoch=None):
    """The record time: SOURCE_DATE_EPOCH's when given, else the file's."""
    if source_date_epoch is not None:
        return EPOCH_AS_FILETIME + source_date_epoch * 10_000_000
    ns = os.stat(path).st_mtime_ns
    return EPOCH_AS_FILETIME + ns // 100


def source_date_epoch_from(environ):
    """SOURCE_DATE_EPOCH as whole seconds, None when it is not set."""
    text = environ.get("SOURCE_DATE_EPOCH")
    if text is None:
        return None
    if not text.isdigit() or int(text) > (0xFFFFFFFFFFFFFFFF - EPOCH_AS_FILETIME) // 10_000_000:
        raise PackError(f"SOURCE_DATE_EPOCH={text!r} is not a count of seconds since 1970")
    return int(text)


def make_record(name, path, source_date_epoch=None):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) > 0xFFFFFFFF - HEADER.size - len(name):
        raise PackError(f"{path}: too large for one record")
    header = HEADER.pack(MAGIC, 1, 0, filetime_of(path, source_date_epoch), len(data), len(name))
    return header + name + data


def write_if_changed(path, content):
    try:
        with open(path, "rb") as f:
            if f.read() == content:
                return False
    except FileNotFoundError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(content)
    os.replace(tmp, path)
    return True


def rc_path(path):
    return path.replace("\\", "/").replace('"', '""')


def check(payload_dir, required):
    """The folder's [(name, path)] as pack() would write them; raises PackError
    for whatever pack() would refuse, and writes nothing."""
    if not os.path.isdir(payload_dir):
        raise PackError(f"{payload_dir}: payload folder not found")
    entries = collect(payload_dir)
    names = {e[0].decode("ascii") for e in entries}
    for r in required:
        if r not in names:
            raise PackError(f"{payload_dir}: the payload lacks {r!r}, which the stub starts")
    return entries


def pack(payload_dir, out_dir, required, source_date_epoch=None):
    entries = check(payload_dir, required)

    records_dir = os.path.join(out_dir, "records")
    os.makedirs(records_dir, exist_ok=True)
    changed = False
    lines = ["// Generated by tools/pack_payload.py: one embedded file record each.",
             "LANGUAGE 0, 0", ""]
    wanted = set()
    for index, (name, path) in enumerate(entries):
        res_id = FIRST_ID + index
        bin_name = f"{res_id}.bin"
        wanted.add(bin_name)
        bin_path = os.path.join(records_dir, bin_name)
        changed |= write_if_changed(bin_path, make_record(name, path, source_date_epoch))
        lines.append(f'{res_id} RCDATA "{rc_path(os.path.abspath(bin_path))}"'
                     f'  // {name.decode("ascii")}')
    for stale in os.listdir(records_dir):
        if stale not in wanted:
            os.remove(os.path.join(records_dir, stale))
            changed = True
    rc = ("\n".join(lines) + "\n").encode("ascii")
    changed |= write_if_changed(os.path.join(out_dir, "payload.rc"), rc)
    stamp = os.path.join(out_dir, "payload.stamp")
    if changed or not os.path.exists(stamp):
        with open(stamp, "w") as f:
            f.write(f"{len(entries)} records\n")
    return len(entries)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--payload", required=True, help="payload folder")
    parser.add_argument("--out", help="output folder (build tree)")
    parser.add_argument("--require", action="append", default=[],
                        help="a record name that must be present")
    parser.add_argument("--check", action="store_true",
                        help="only check that the folder can be packed; write nothing")
    args = parser.parse_args(argv)
    if not args.check and not args.out:
        parser.error("--out is required unless --check is given")
    try:
        if args.check:
            check(args.payload, args.require)
        else:
            pack(args.payload, args.out, args.require, source_date_epoch_from(os.environ))
    except PackError as e:
        print(f"pack_payload: error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
