#!/usr/bin/env python3
"""Checks that a stub imports statically only the DLLs that every supported
Windows loads from its KnownDLLs (or as their dependencies). Any other DLL
imported by name would be looked for beside the stub first, where a planted
copy could be waiting; such DLLs are loaded at run time by full path instead.

Usage: check_stub_imports.py --stub ARCH OBJDUMP EXE [--stub-if-present ARCH OBJDUMP EXE]...
Runs on the build machine (objdump -p of the mingw toolchain), not under Wine.
"""
import argparse
import os
import subprocess
import sys

ALLOWED = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll",
    "ole32.dll", "oleaut32.dll", "shlwapi.dll", "rpcrt4.dll", "msvcrt.dll",
    "comctl32.dll",
}


def imported_dlls(objdump, exe):
    out = subprocess.run([objdump, "-p", exe], check=True, capture_output=True,
                         text=True).stdout
    # Both the import table and a delay-import table list "DLL Name: X".
    return [line.split(":", 1)[1].strip() for line in out.splitlines()
            if line.strip().startswith("DLL Name:")]


def check(arch, objdump, exe):
    dlls = imported_dlls(objdump, exe)
    if not dlls:
        print(f"FAIL {arch} stub {exe}: no import table found")
        return False
    unexpected = sorted(d for d in dlls if d.lower() not in ALLOWED)
    print(f"{arch} stub {exe} imports: {', '.join(dlls)}")
    if unexpected:
        print(f"FAIL {arch} stub imports DLLs outside the allowed list: {', '.join(unexpected)}")
        return False
    print(f"ok   {arch} stub imports only allowed DLLs")
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stub", nargs=3, action="append", default=[],
                        metavar=("ARCH", "OBJDUMP", "EXE"))
    parser.add_argument("--stub-if-present", nargs=3, action="append", default=[],
                        metavar=("ARCH", "OBJDUMP", "EXE"))
    args = parser.parse_args()

    passed = failed = 0
    stubs = list(args.stub)
    for arch, objdump, exe in args.stub_if_present:
        if os.path.exists(exe):
            stubs.append((arch, objdump, exe))
        else:
            print(f"skip {arch} stub: not built at {os.path.normpath(exe)}, not checked")
    for arch, objdump, exe in stubs:
        if not os.path.exists(exe):
            print(f"FAIL {arch} stub missing: {exe}")
            ok = False
        else:
            ok = check(arch, objdump, os.path.normpath(exe))
        passed += ok
        failed += not ok
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
