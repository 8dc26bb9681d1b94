#!/usr/bin/env python3
"""Builds the peer of the bench: an installer made with NSIS 3 (Debian's
makensis) around a bench payload, doing the stub's job: a fresh folder under
TEMP (named zup... so that the bench finds and removes it like the stub's),
every file of the payload, then the inner setup started there and waited for.

  make_nsis_installer.py --payload DIR --arch i686|x86_64 --compress none|zlib
                         --version VERSION --setup NAME --out FILE.exe

`none` stores the files (SetCompress off); `zlib` is NSIS's default compressor,
per file (not solid). The unicode stub of the architecture: x86-unicode for
i686, amd64-unicode for x86_64."""

import argparse
import os
import subprocess
import sys
import tempfile

TARGETS = {"i686": "x86-unicode", "x86_64": "amd64-unicode"}


def script(payload, arch, compress, version, setup, out):
    compression = "SetCompress off" if compress == "none" else "SetCompressor zlib"
    return f"""Unicode true
Target {TARGETS[arch]}
{compression}
OutFile "{out}"
RequestExecutionLevel user
SilentInstall silent
Name "Zorvan bench peer"
Section
  ; A fresh folder under TEMP: the temporary file's name, as a folder.
  GetTempFileName $0
  Delete $0
  StrCpy $1 $0 10 -10
  StrCpy $2 "$TEMP\\zup$1"
  CreateDirectory $2
  SetOutPath $2
  File /r "{payload}/*.*"
  ExecWait '"$2\\{version}\\{setup}"' $3
SectionEnd
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--payload", required=True)
    parser.add_argument("--arch", required=True, choices=sorted(TARGETS))
    parser.add_argument("--compress", required=True, choices=("none", "zlib"))
    parser.add_argument("--version", required=True)
    parser.add_argument("--setup", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--makensis", default="makensis")
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    with tempfile.NamedTemporaryFile("w", suffix=".nsi", delete=False) as f:
        f.write(script(os.path.abspath(args.payload), args.arch, args.compress, args.version,
                       args.setup, out))
        nsi = f.name
    try:
        result = subprocess.run([args.makensis, "-V2", "-NOCD", nsi], capture_output=True,
                                text=True)
    finally:
        os.remove(nsi)
    if result.returncode != 0:
        sys.exit(f"makensis failed:\n{result.stdout}{result.stderr}")


if __name__ == "__main__":
    main()
