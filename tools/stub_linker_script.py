#!/usr/bin/env python3
"""Writes the linker's own PE script with the changes that aligned stubs are
linked with: the imports among the read-only constants, without their lookup
tables, and the base relocations in front of the resource section.

    stub_linker_script.py LD OUTPUT

LD is the target's linker (i686-w64-mingw32-ld, ...); its built-in script is
read from `LD --verbose` and written to OUTPUT unchanged but for these changes:

- The contents of the .idata block (the import directory, the lookup and
  address tables, the names) go to the end of the .rdata block, in front of
  the runtime's pseudo-relocation list, and the .idata block goes. Every
  section is padded to 512 bytes in the file, so one section fewer saves up
  to 511 bytes (512 on today's i686 stub). The import address table is then
  read-only, as Microsoft's linker lays it out too: the loader makes it
  writable while it binds the imports (Windows through the IAT directory
  entry, which ld still writes; Wine for every import it binds) and then
  restores the protection, so nothing in the program can overwrite it
  afterwards. No section becomes both writable and executable.
  ld writes the import directory from the output section named .idata (its
  start and size), unless symbols named .idata$2, .idata$4, .idata$5 and
  .idata$6 exist: then the directory runs from .idata$2 to .idata$4 and the
  import address table from .idata$5 to .idata$6, each written as the
  symbol's final value. Without an .idata section the script defines these
  four at the pieces' starts, as `. - __image_base__`: a symbol of the
  .rdata section whose final value is the image-relative address (RVA) the
  directory needs. Measured with ld 2.40, the two other forms fail: `.` alone
  writes absolute addresses into the directory, which no loader can use; and
  an absolute symbol (ABSOLUTE(.) - __image_base__) makes ld leave out the
  base relocations of every reference by that name, and the import
  library's call stubs refer to their import slots through their section's
  own symbol .idata$5, so the stub moved by ASLR jumped through stale slots
  (tests/check_base_relocations.py found it).
- The import lookup tables (the .idata$4 pieces) are discarded. Each DLL's
  import descriptor names its lookup table (OriginalFirstThunk) and its
  address table (FirstThunk); in the file both hold the same list of hint and
  name addresses, and the loader overwrites the address table with the
  functions' addresses. Without the lookup tables ld writes 0 as
  OriginalFirstThunk, and the loaders (Windows from NT on, Wine) then read
  the names from the address table, as in images of the old linkers that
  wrote no lookup table. What that form gives up is binding ahead of time
  (bind.exe), which needs the names kept beside the bound addresses; the stub
  is never bound (its descriptors' time stamps are 0, it has no bound-import
  directory), and with ASLR a bound address would rarely hold anyway. The
  import directory and the IAT directory entry are written as before.
  Measured on the i686 stub, 556 bytes of constants (4 bytes per imported
  function and per DLL).
- The .reloc block goes from behind .rsrc to just in front of it. The stub's
  resource section, which holds the payload, starts at a page boundary in the
  file (tools/align_resources.py pads in front of it), so the bytes between
  the end of the code and data and that boundary are padding. With the
  relocations in front of the resources they fill part of that padding
  instead of following the payload, and the file is smaller by up to their
  size (about 2 KB for the i686 stub). The relocations hold no file offsets
  and nothing in the resources refers to an absolute address, so the move
  changes only where the two sections lie. ld finds the relocations (and the
  resources) for the image's directory by their section's name, so both keep
  sections of their own.
"""

import re
import subprocess
import sys

RELOC_BLOCK = re.compile(r"^  \.reloc BLOCK\(__section_alignment__\) :\n  \{\n    \*\(\.reloc\)\n  \}\n",
                         re.M)
IDATA_BLOCK = re.compile(r"^  \.idata BLOCK\(__section_alignment__\) :\n  \{\n(.*?)^  \}\n",
                         re.M | re.S)
RDATA_CONSTANTS = re.compile(r"^\s*\*\(SORT\(\.rdata\$\*\)\)\n", re.M)
# The pieces whose starts bound the import directory and the address table.
IMPORT_PIECE = re.compile(r"^(\s*)((?:KEEP \()?SORT\(\*\)\(\.idata\$([2456])\)[^\n]*\n)", re.M)
RSRC_START = "  .rsrc BLOCK(__section_alignment__)"
DISCARD_START = "  /DISCARD/ :\n  {\n"


class ScriptError(Exception):
    pass


def stub_script(verbose_output):
    """The script inside `ld --verbose` output, with the imports moved into
    .rdata and .reloc moved before .rsrc."""
    parts = verbose_output.split("==================================================")
    if len(parts) != 3:
        raise ScriptError("no built-in script between the two ===== lines")
    script = parts[1].strip("\n") + "\n"
    found = RELOC_BLOCK.findall(script)
    if len(found) != 1 or script.count(RSRC_START) != 1:
        raise ScriptError("the script's .reloc or .rsrc block is not the one expected")
    imports = list(IDATA_BLOCK.finditer(script))
    constants = list(RDATA_CONSTANTS.finditer(script))
    if len(imports) != 1 or len(constants) != 1 or constants[0].start() > imports[0].start():
        raise ScriptError("the script's .rdata or .idata block is not the one expected")
    # The lookup tables (.idata$4) go: only their start stays, as the end of
    # the import directory for the linker.
    body = IMPORT_PIECE.sub(
        lambda m: (f'{m.group(1)}. = ALIGN(4);\n' if m.group(3) == "2" else "")
        + f'{m.group(1)}".idata${m.group(3)}" = . - __image_base__;\n'
        + ("" if m.group(3) == "4" else m.group(1) + m.group(2)), imports[0].group(1))
    if len(IMPORT_PIECE.findall(imports[0].group(1))) != 4:
        raise ScriptError("the script's .idata block does not hold the pieces expected")
    script = script[:imports[0].start()] + script[imports[0].end():]
    at = constants[0].end()
    script = script[:at] + body + script[at:]
    script = script.replace(found[0], "", 1)
    at = script.index(RSRC_START)
    script = script[:at] + found[0] + script[at:]
    if script.count(DISCARD_START) != 1:
        raise ScriptError("the script's /DISCARD/ block is not the one expected")
    return script.replace(DISCARD_START, DISCARD_START + "    *(.idata$4)\n", 1)


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[4].strip(), file=sys.stderr)
        return 2
    output = subprocess.run([argv[1], "--verbose"], check=True, capture_output=True,
                            text=True).stdout
    try:
        script = stub_script(output)
    except ScriptError as e:
        print(f"stub_linker_script: {argv[1]}: {e}", file=sys.stderr)
        return 1
    with open(argv[2], "w") as f:
        f.write(script)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
