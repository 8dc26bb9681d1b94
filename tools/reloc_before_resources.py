#!/usr/bin/env python3
"""Writes the linker's own PE script with the base relocations placed in front
of the resource section.

    reloc_before_resources.py LD OUTPUT

LD is the target's linker (i686-w64-mingw32-ld, ...); its built-in script is
read from `LD --verbose` and written to OUTPUT unchanged but for one move: the
.reloc block goes from behind .rsrc to just in front of it.

Why: the stub's resource section, which holds the payload, starts at a page
boundary in the file (tools/align_resources.py pads in front of it), so the
bytes between the end of the code and data and that boundary are padding. With
the relocations in front of the resources they fill part of that padding
instead of following the payload, and the file is smaller by up to their size
(about 2 KB for the i686 stub). The relocations hold no file offsets and
nothing in the resources refers to an absolute address, so the move changes
only where the two sections lie.
"""

import re
import subprocess
import sys

RELOC_BLOCK = re.compile(r"^  \.reloc BLOCK\(__section_alignment__\) :\n  \{\n    \*\(\.reloc\)\n  \}\n",
                         re.M)
RSRC_START = "  .rsrc BLOCK(__section_alignment__)"


class ScriptError(Exception):
    pass


def reorder(verbose_output):
    """The script inside `ld --verbose` output, with .reloc moved before .rsrc."""
    parts = verbose_output.split("==================================================")
    if len(parts) != 3:
        raise ScriptError("no built-in script between the two ===== lines")
    script = parts[1].strip("\n") + "\n"
    found = RELOC_BLOCK.findall(script)
    if len(found) != 1 or script.count(RSRC_START) != 1:
        raise ScriptError("the script's .reloc or .rsrc block is not the one expected")
    script = script.replace(found[0], "", 1)
    at = script.index(RSRC_START)
    return script[:at] + found[0] + script[at:]


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    output = subprocess.run([argv[1], "--verbose"], check=True, capture_output=True,
                            text=True).stdout
    try:
        script = reorder(output)
    except ScriptError as e:
        print(f"reloc_before_resources: {argv[1]}: {e}", file=sys.stderr)
        return 1
    with open(argv[2], "w") as f:
        f.write(script)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
