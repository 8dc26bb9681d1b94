#!/usr/bin/env python3
"""Checks the static imports of shipped executables, DLL by DLL and function
by function.

- DLLs: only those that every supported Windows loads from its KnownDLLs (or
  as their dependencies). Any other DLL imported by name would be looked for
  beside the program first, where a planted copy could be waiting; such DLLs
  are loaded at run time by full path instead.
- Functions: only those on the reviewed list (tests/static_imports.txt) with a
  first Windows version no newer than the oldest Windows the programs must
  start on (--oldest-windows 5.0: Windows 2000, where the stub starts only to
  say that it needs a newer one). The loader refuses a program that imports a
  function its system lacks, before the program runs a single instruction,
  and Wine exports every function whatever version it reports, so only this
  list shows what Windows 2000 lacks. Later entry points (XP's too) are
  looked up at run time.

Usage: check_stub_imports.py --imports LIST --oldest-windows 5.0
                             --exe ARCH OBJDUMP EXE [--exe ...]
A missing executable, or a list line without a version, fails the check; it
never skips. Runs on the build machine (objdump -p of the mingw toolchain),
not under Wine.
"""
import argparse
import os
import re
import subprocess
import sys

ALLOWED_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll",
    "ole32.dll", "oleaut32.dll", "shlwapi.dll", "rpcrt4.dll", "msvcrt.dll",
    "comctl32.dll",
}


def parse_version(text):
    """(major, minor) of a Windows NT version number such as "5.0"."""
    m = re.fullmatch(r"(\d+)\.(\d+)", text)
    if not m:
        raise ValueError(f"not a version number: {text!r}")
    return int(m.group(1)), int(m.group(2))


WINDOWS_NAMES = {(3, 1): "Windows NT 3.1", (4, 0): "Windows NT 4.0", (5, 0): "Windows 2000",
                 (5, 1): "Windows XP", (5, 2): "Windows Server 2003", (6, 0): "Windows Vista",
                 (6, 1): "Windows 7"}


def format_version(version):
    """"5.0" and the name, when known: "Windows 2000 (5.0)"."""
    number = f"{version[0]}.{version[1]}"
    name = WINDOWS_NAMES.get(version)
    return f"{name} ({number})" if name else f"Windows {number}"


def read_import_list(path):
    """{(dll, function): first version} from lines "DLL FUNCTION VERSION
    [# note]"; '#' starts a comment."""
    listed = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if len(parts) != 3:
                raise ValueError(f"{path}:{number}: expected 'DLL FUNCTION VERSION'")
            key = (parts[0].lower(), parts[1])
            if key in listed:
                raise ValueError(f"{path}:{number}: {parts[0]}!{parts[1]} listed twice")
            try:
                listed[key] = parse_version(parts[2])
            except ValueError as e:
                raise ValueError(f"{path}:{number}: {e}") from None
    return listed


def imports(objdump, exe):
    """[(dll, function)] of the import table (and a delay-import table, if
    any). An import by ordinal is reported as '#ORDINAL'."""
    out = subprocess.run([objdump, "-p", exe], check=True, capture_output=True,
                         text=True).stdout
    result = []
    dll = None
    for line in out.splitlines():
        m = re.match(r"^\s*DLL Name:\s*(\S+)", line)
        if m:
            dll = m.group(1)
            continue
        if dll is None:
            continue
        if not line.strip():
            dll = None
            continue
        # "\t    c230\t  133  CloseHandle" or "\t    c234\t  Ordinal: 12" forms.
        m = re.match(r"^\s*[0-9a-fA-F]+\s+(\d+)\s+(\S+)\s*$", line)
        if m:
            result.append((dll, m.group(2)))
            continue
        m = re.match(r"^\s*[0-9a-fA-F]+\s+<none>\s+([0-9a-fA-F]+)", line) or \
            re.match(r"^\s*[0-9a-fA-F]+\s+Ordinal:?\s*(\d+)", line)
        if m:
            result.append((dll, "#" + m.group(1)))
    return result


def check(arch, objdump, exe, listed, oldest):
    name = f"{arch} {os.path.basename(exe)}"
    if not os.path.exists(exe):
        print(f"FAIL {name}: missing ({exe})")
        return False
    found = imports(objdump, exe)
    if not found:
        print(f"FAIL {name}: no import table found")
        return False
    dlls = sorted({d for d, _ in found}, key=str.lower)
    ok = True
    unexpected = [d for d in dlls if d.lower() not in ALLOWED_DLLS]
    if unexpected:
        print(f"FAIL {name} imports DLLs outside the allowed list: {', '.join(unexpected)}")
        ok = False
    not_listed = sorted(f"{d}!{f}" for d, f in found if (d.lower(), f) not in listed)
    if not_listed:
        print(f"FAIL {name} imports functions that are not on the reviewed list:\n       "
              + "\n       ".join(not_listed))
        ok = False
    too_new = sorted(f"{d}!{f} (first in {format_version(listed[(d.lower(), f)])})"
                     for d, f in found
                     if (d.lower(), f) in listed and listed[(d.lower(), f)] > oldest)
    if too_new:
        print(f"FAIL {name} imports functions that {format_version(oldest)} lacks "
              "(its loader would refuse the program); look them up at run time:\n       "
              + "\n       ".join(too_new))
        ok = False
    if ok:
        print(f"ok   {name}: {len(found)} functions from {', '.join(dlls)}, "
              f"all in {format_version(oldest)}")
    return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--imports", required=True, help="the reviewed list")
    parser.add_argument("--oldest-windows", required=True, type=parse_version,
                        help="the oldest Windows the programs must start on (5.0)")
    parser.add_argument("--exe", nargs=3, action="append", default=[],
                        metavar=("ARCH", "OBJDUMP", "EXE"))
    args = parser.parse_args()
    listed = read_import_list(args.imports)
    passed = failed = 0
    for arch, objdump, exe in args.exe:
        ok = check(arch, objdump, os.path.normpath(exe), listed, args.oldest_windows)
        passed += ok
        failed += not ok
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
