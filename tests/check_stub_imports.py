#!/usr/bin/env python3
"""Checks the static imports of shipped executables, DLL by DLL and function
by function.

- DLLs: only those that every supported Windows loads from its KnownDLLs (or
  as their dependencies). Any other DLL imported by name would be looked for
  beside the program first, where a planted copy could be waiting; such DLLs
  are loaded at run time by full path instead.
- Functions: only those on the reviewed list of functions that Windows XP
  exports (tests/xp_imports.txt). The loader refuses a program that imports a
  function its system lacks, before the program runs a single instruction,
  and Wine exports every function whatever version it reports, so only this
  list shows what XP lacks. Later entry points are looked up at run time.

Usage: check_stub_imports.py --xp-imports LIST --exe ARCH OBJDUMP EXE [--exe ...]
A missing executable fails the check. Runs on the build machine (objdump -p of
the mingw toolchain), not under Wine.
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


def read_xp_list(path):
    """{(dll, function)} from lines "DLL FUNCTION [# note]"; '#' starts a comment."""
    allowed = set()
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if len(parts) != 2:
                raise ValueError(f"{path}:{number}: expected 'DLL FUNCTION'")
            allowed.add((parts[0].lower(), parts[1]))
    return allowed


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


def check(arch, objdump, exe, xp_list):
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
    not_on_xp = sorted(f"{d}!{f}" for d, f in found if (d.lower(), f) not in xp_list)
    if not_on_xp:
        print(f"FAIL {name} imports functions that are not on the reviewed list of "
              f"functions Windows XP has:\n       " + "\n       ".join(not_on_xp))
        ok = False
    if ok:
        print(f"ok   {name}: {len(found)} functions from {', '.join(dlls)}, "
              "all on the XP list")
    return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--xp-imports", required=True, help="the reviewed list")
    parser.add_argument("--exe", nargs=3, action="append", default=[],
                        metavar=("ARCH", "OBJDUMP", "EXE"))
    args = parser.parse_args()
    xp_list = read_xp_list(args.xp_imports)
    passed = failed = 0
    for arch, objdump, exe in args.exe:
        ok = check(arch, objdump, os.path.normpath(exe), xp_list)
        passed += ok
        failed += not ok
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
