#!/usr/bin/env python3
"""Shows what a built, signed or tagged stub holds, for release engineers, and
says whether the stub could run.

  inspect_stub.py FILE [--setup-program NAME] [--updater-program NAME]

Prints the PE kind, the version text (the manifest's, and the folder of the
inner setup's record), the manifest's execution level, whether a signature is
present, the tag behind it, every embedded file record (name, size, time, and
whether the stub would refuse it) and the static imports.

Exits 1 and says why ("error: ...") when the stub could not run: the file is
not a PE image or is cut short, it holds no records, the stub would refuse a
record or fail to write it, or the inner setup or the updater is missing. A
damaged tag, or one the stub would drop, is a warning: the stub then runs
untagged. Exits 2 when the file cannot be read.

The record rules are shared with the payload packer (payload_record.py), the
certificate-table walk with the tag tool (tag_tool.py). Python's standard
library only.
"""

import argparse
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree

import payload_record
import tag_tool

# The programs the stub starts: "<version>\SETUP" and ".\UPDATER" below the
# scratch folder. The build passes cmake/ZorvanProduct.cmake's names.
SETUP_PROGRAM = "ZorvanUpdaterSetup.exe"
UPDATER_PROGRAM = "ZorvanUpdater.exe"

RT_MANIFEST = 24
MANIFEST_ID = 1  # CREATEPROCESS_MANIFEST_RESOURCE_ID

MACHINES = {0x14C: "i386", 0x8664: "x86-64", 0xAA64: "ARM64", 0x1C4: "ARM"}
SUBSYSTEMS = {2: "Windows GUI", 3: "console"}
PE32, PE32_PLUS = 0x10B, 0x20B
DIR_IMPORT, DIR_RESOURCE, DIR_CERTIFICATE = 1, 2, 4


class NotRunnable(Exception):
    """The file is no image the stub's loader could start."""


class Image:
    """The parts of a PE file that the inspector reads. Every read is checked
    against the file's size."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise NotRunnable("not a PE image (no MZ header)")
        self.pe = self.u32(0x3C, "the DOS header")
        if data[self.pe:self.pe + 4] != b"PE\0\0":
            raise NotRunnable("not a PE image (no PE signature at 0x%x)" % self.pe)
        (self.machine, sections, _, _, _, optional_size, _) = self.unpack(
            "<HHIIIHH", self.pe + 4, "the file header")
        optional = self.pe + 24
        self.magic = self.u16(optional, "the optional header")
        if self.magic not in (PE32, PE32_PLUS):
            raise NotRunnable("not a PE image (optional header magic 0x%x)" % self.magic)
        plus = self.magic == PE32_PLUS
        self.size_of_headers = self.u32(optional + 60, "the optional header")
        self.subsystem = self.u16(optional + 68, "the optional header")
        count = self.u32(optional + (108 if plus else 92), "the optional header")
        first = optional + (112 if plus else 96)
        self.directories = []
        for i in range(min(count, 16)):
            self.directories.append(self.unpack("<II", first + 8 * i, "the data directories"))
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            name, vsize, va, raw_size, raw = self.unpack("<8sIIII", table + 40 * i,
                                                         "the section table")
            self.sections.append((name.rstrip(b"\0").decode("latin-1"), vsize, va, raw_size, raw))
        if self.size_of_headers > len(data):
            raise NotRunnable("cut short: the headers need %d bytes, the file has %d"
                              % (self.size_of_headers, len(data)))
        for name, _, _, raw_size, raw in self.sections:
            if raw_size and raw + raw_size > len(data):
                raise NotRunnable("cut short: section %s ends at byte %d, the file has %d"
                                  % (name, raw + raw_size, len(data)))

    def unpack(self, fmt, offset, what):
        size = struct.calcsize(fmt)
        if offset < 0 or offset + size > len(self.data):
            raise NotRunnable("cut short: %s runs past the end of the file" % what)
        return struct.unpack_from(fmt, self.data, offset)

    def u16(self, offset, what):
        return self.unpack("<H", offset, what)[0]

    def u32(self, offset, what):
        return self.unpack("<I", offset, what)[0]

    @property
    def plus(self):
        return self.magic == PE32_PLUS

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def offset(self, rva, size, what):
        """The file offset of size bytes at rva; they must lie in the file."""
        if rva + size <= self.size_of_headers:
            return rva
        for _, vsize, va, raw_size, raw in self.sections:
            if va <= rva and rva + size <= va + max(vsize, raw_size):
                if rva + size > va + raw_size:
                    break
                return raw + rva - va
        raise NotRunnable("damaged: %s (RVA 0x%x, %d bytes) lies outside the file's sections"
                          % (what, rva, size))

    def bytes_at(self, rva, size, what):
        start = self.offset(rva, size, what)
        return self.data[start:start + size]

    def c_string(self, rva, what):
        start = self.offset(rva, 1, what)
        end = self.data.find(b"\0", start)
        if end < 0:
            raise NotRunnable("cut short: %s runs past the end of the file" % what)
        return self.data[start:end].decode("latin-1")


def resources(image):
    """{type: [(name, [(language, bytes)])]} of the resource directory, types
    and names in the directory's order (the order in which the stub's
    enumeration sees them). Names are numbers or strings."""
    base, size = image.directory(DIR_RESOURCE)
    if base == 0:
        return {}
    seen = set()

    def entries(offset):
        if offset in seen:
            raise NotRunnable("damaged: the resource directory loops")
        seen.add(offset)
        named, numbered = struct.unpack("<HH", image.bytes_at(base + offset + 12, 4,
                                                               "the resource directory"))
        for i in range(named + numbered):
            key, target = struct.unpack("<II", image.bytes_at(base + offset + 16 + 8 * i, 8,
                                                               "the resource directory"))
            if key & 0x80000000:
                at = base + (key & 0x7FFFFFFF)
                length = struct.unpack("<H", image.bytes_at(at, 2, "a resource name"))[0]
                key = image.bytes_at(at + 2, 2 * length, "a resource name").decode("utf-16-le")
            yield key, target

    def leaf(target):
        if target & 0x80000000:
            raise NotRunnable("damaged: the resource directory is nested too deep")
        rva, length = struct.unpack("<II", image.bytes_at(base + target, 8,
                                                          "a resource data entry"))
        return image.bytes_at(rva, length, "resource data")

    result = {}
    for type_key, type_target in entries(0):
        if not type_target & 0x80000000:
            continue
        names = []
        for name_key, name_target in entries(type_target & 0x7FFFFFFF):
            if not name_target & 0x80000000:
                continue
            languages = [(language, leaf(target))
                         for language, target in entries(name_target & 0x7FFFFFFF)]
            names.append((name_key, languages))
        result[type_key] = names
    return result


def imports(image):
    """[(dll, [function names or "#ordinal"])] of the import table."""
    rva, _ = image.directory(DIR_IMPORT)
    result = []
    if rva == 0:
        return result
    width, ordinal_flag = (8, 1 << 63) if image.plus else (4, 1 << 31)
    for i in range(4096):
        lookup, _, _, name_rva, thunk = struct.unpack(
            "<IIIII", image.bytes_at(rva + 20 * i, 20, "the import table"))
        if not (lookup or name_rva or thunk):
            break
        dll = image.c_string(name_rva, "an imported DLL's name")
        functions = []
        at = lookup or thunk
        for k in range(65536):
            entry = int.from_bytes(image.bytes_at(at + width * k, width, "an import list"),
                                   "little")
            if entry == 0:
                break
            if entry & ordinal_flag:
                functions.append("#%d" % (entry & 0xFFFF))
            else:
                functions.append(image.c_string((entry & 0x7FFFFFFF) + 2, "an imported name"))
        result.append((dll, functions))
    return result


def manifest_facts(text):
    """(version, execution level, uiAccess) from the manifest's XML."""
    root = ElementTree.fromstring(text)
    identity = root.find("{urn:schemas-microsoft-com:asm.v1}assemblyIdentity")
    version = identity.get("version") if identity is not None else None
    level = root.find(".//{*}requestedExecutionLevel")
    if level is None:
        return version, None, None
    return version, level.get("level"), level.get("uiAccess")


def url_unescaped(text):
    """The decoding the stub gives a tag that starts with {ESC}: every '%'
    followed by two hexadecimal digits becomes that character."""
    return re.sub(r"%([0-9A-Fa-f]{2})", lambda m: chr(int(m.group(1), 16)), text)


def decoded_tag(text):
    """The tag as the stub passes it on: decoded once when it starts with
    {ESC}."""
    return url_unescaped(text[5:]) if text.startswith("{ESC}") else text


def dropped_tag_reason(text):
    """Why the stub would drop an image tag (text as the tag holds it), or
    None: it drops only a tag whose decoded text holds a control character."""
    for c in decoded_tag(text):
        code = ord(c)
        if c == "\t":
            return "it holds a tab"
        if code < 0x20 or 0x7F <= code <= 0x9F:
            return "it holds the control character 0x%02x" % code
    return None


# Of the characters that the system's best-fit conversion to an ANSI code page
# turns into a double quote, backslash, blank or tab (measured under Wine for
# code pages 874, 932, 936, 949, 950 and 1250 to 1258), the only one an image
# tag can hold there, with what it becomes: its bytes are read in the
# machine's code page, whose own characters convert back as they were, and
# {ESC} decodes to U+0000-U+00FF, among which only the yen sign has such a
# mapping, in 932.
BEST_FIT_SEPARATORS = {932: {"\u00a5": "\\"}}
CHARACTER_NAMES = {'"': "a double quote", "\\": "a backslash", " ": "a blank", "\t": "a tab"}


def ansi_view_splits_otherwise(text, view, quoted):
    """Whether programs that read their command line in an ANSI code page
    split text otherwise than those that read it in UTF-16, view being text
    converted to that code page and back, as the stub decides it: when the
    view has another length, or differs from text at a double quote, blank or
    tab, or at a backslash in a run of backslashes that a quote ends (an inner
    quote or, when quoted, the closing quote). A backslash that no quote
    follows is literal for both."""
    if len(view) != len(text):
        return True
    quote_follows = quoted
    for c, v in reversed(list(zip(text, view))):
        backslash = "\\" in (c, v)
        if c != v and (c in '" \t' or v in '" \t' or (backslash and quote_follows)):
            return True
        quote_follows = c == '"' or (backslash and quote_follows)
    return False


def best_fit_drops(text):
    """The ANSI code pages in which the stub drops an image tag (text as the
    tag holds it, each byte one character) because programs that read their
    command line in that code page would split it, as the stub would write
    it, otherwise; each with a character of the tag that the code page
    changes and what it becomes there."""
    drops = []
    for page, table in sorted(BEST_FIT_SEPARATORS.items()):
        wide = decoded_tag(text.encode("latin-1").decode("cp%d" % page, "replace"))
        view = "".join(table.get(c, c) for c in wide)
        if ansi_view_splits_otherwise(wide, view, not one_argument(wide)):
            drops += [(page, c, CHARACTER_NAMES[table[c]]) for c in sorted(set(wide))
                      if c in table]
    return drops


def one_argument(text):
    """Whether the programs read text as exactly one argument and go on
    reading their line as before, as the stub decides it: blanks and tabs
    separate outside double quotes, a quote after an even run of backslashes
    groups, and a doubled quote inside quotes (which CommandLineToArgvW and the
    C runtime read differently) or text that ends inside quotes does not
    count."""
    quoted, backslashes = False, 0
    for i, c in enumerate(text):
        if c == '"' and backslashes % 2 == 0:
            if quoted and text[i + 1:i + 2] == '"':
                return False
            quoted = not quoted
        elif c in " \t" and not quoted:
            return False
        backslashes = backslashes + 1 if c == "\\" else 0
    return bool(text) and not quoted


def passed_argument(text):
    """The text as the stub writes a tag on the programs' lines: as it is when
    it is one argument already, else quoted."""
    return text if one_argument(text) else quoted_argument(text)


def quoted_argument(text):
    """The text as one argument of a Windows command line, in double quotes
    with each inner quote as \\" and each run of backslashes before a quote or
    the closing quote doubled."""
    out, backslashes = '"', 0
    for c in text:
        if c == "\\":
            backslashes += 1
        else:
            if c == '"':
                out += "\\" * (backslashes + 1)
            backslashes = 0
        out += c
    return out + "\\" * backslashes + '"'


class Report:
    def __init__(self):
        self.lines = []
        self.warnings = []
        self.errors = []

    def line(self, text=""):
        self.lines.append(text)


def inspect_signature_and_tag(image, report):
    table, size = image.directory(DIR_CERTIFICATE)
    data = image.data
    if table == 0:
        report.line("signature:  none (no certificate table)")
        report.line("tag:        none (an unsigned stub carries no tag)")
        return
    if table + size > len(data) or size < 8:
        raise NotRunnable("cut short: the certificate table (%d bytes at %d) runs past the end "
                          "of the file (%d bytes)" % (size, table, len(data)))
    report.line("signature:  present (certificate table of %d bytes at 0x%x)" % (size, table))
    try:
        where = tag_tool.Image(data)
    except tag_tool.TagError as e:
        report.line("tag:        none")
        report.warnings.append("the signature is not where the stub looks for a tag (%s)" % e)
        return
    record = where.blob_end
    end_of_table = table + size
    if data[record:record + 4] != tag_tool.MAGIC:
        report.line("tag:        none")
        if record > end_of_table:
            report.warnings.append("the signature blob runs past the certificate table")
        elif any(data[record:end_of_table]):
            report.warnings.append("the certificate table holds bytes behind the signature that "
                                   "are no tag record: the stub runs untagged")
        return
    if record + 6 > len(data):
        report.line("tag:        damaged")
        report.warnings.append("the tag record is cut short: the stub runs untagged")
        return
    length = struct.unpack_from(">H", data, record + 4)[0]
    text_at = record + 6
    if length == 0:
        if record + 8 > len(data):
            report.line("tag:        damaged")
            report.warnings.append("the tag record is cut short: the stub runs untagged")
            return
        length = struct.unpack_from(">H", data, record + 6)[0]
        text_at = record + 8
    if text_at + length > len(data):
        report.line("tag:        damaged")
        report.warnings.append("the tag's length (%d bytes) runs past the end of the file: the "
                               "stub runs untagged" % length)
        return
    raw = data[text_at:text_at + length]
    if text_at + length > end_of_table:
        report.warnings.append("the tag runs past the certificate table")
    if b"\0" in raw:
        report.warnings.append("the tag holds a zero byte: the stub cuts it there")
        raw = raw[:raw.index(b"\0")]
    if any(b >= 0x80 for b in raw):
        report.warnings.append("the tag holds non-ASCII bytes, which the stub reads in the "
                               "machine's ANSI code page")
    text = raw.decode("latin-1")
    report.line("tag:        %s" % (repr(text) if text else "(empty)"))
    reason = dropped_tag_reason(text)
    if reason:
        report.warnings.append("the stub drops this tag and runs untagged: %s" % reason)
        return
    for page, c, becomes in best_fit_drops(text):
        report.warnings.append(
            "where the ANSI code page is %d, the stub drops this tag and runs untagged: the "
            "system would turn its U+%04X into %s for programs that read their command line in "
            "that code page" % (page, ord(c), becomes))
    if text:
        report.line("passed as:  %s" % passed_argument(decoded_tag(text)))


def inspect_records(table, report, version, setup_program, updater_program):
    rcdata = table.get(payload_record.RT_RCDATA, [])
    rows = []
    files = {}      # normalized path -> record label
    folders = {}    # normalized folder path -> record label
    usable = 0
    for name_key, languages in rcdata:
        label = str(name_key)
        if not languages:
            continue
        if len(languages) > 1:
            report.warnings.append("resource %s has %d languages; the stub reads only the one "
                                   "its thread's language selects" % (label, len(languages)))
        record = payload_record.parse_record(languages[0][1])
        if record.status == payload_record.NO_MAGIC:
            rows.append((label, "-", "-", "(no record: skipped)", "skipped"))
            report.warnings.append("resource %s is no record; the stub skips it" % label)
            continue
        shown_name = record.name.decode("latin-1") if record.name is not None else "?"
        size = str(record.data_size) if record.data_size is not None else "?"
        time = payload_record.filetime_text(record.filetime) if record.filetime is not None \
            else "?"
        verdict = "ok"
        if record.status != payload_record.OK:
            verdict = "REFUSED: " + record.problem
            report.errors.append("record %s (%s) is refused by the stub: %s"
                                 % (label, shown_name, record.problem))
        else:
            problem = payload_record.name_problem(record.name)
            path = payload_record.normalized_path(record.name)
            if problem:
                verdict = "FAILS: the name " + problem
                report.errors.append("record %s (%s): the stub cannot write it: the name %s"
                                     % (label, shown_name, problem))
            elif path in folders:
                verdict = "FAILS: a folder of this name is made for record " + folders[path]
                report.errors.append("record %s (%s): the stub cannot write it: a folder of that "
                                     "name is made for record %s"
                                     % (label, shown_name, folders[path]))
            elif any(path[:n] in files for n in range(1, len(path))):
                other = next(files[path[:n]] for n in range(1, len(path)) if path[:n] in files)
                verdict = "FAILS: a folder is needed where record %s is a file" % other
                report.errors.append("record %s (%s): the stub cannot write it: its folder is a "
                                     "file of record %s" % (label, shown_name, other))
            else:
                usable += 1
                if path in files:
                    verdict = "ok (replaces record %s)" % files[path]
                    report.warnings.append("record %s (%s) replaces the file of record %s"
                                           % (label, shown_name, files[path]))
                files[path] = label
                for n in range(1, len(path)):
                    folders.setdefault(path[:n], label)
        rows.append((label, size, time, shown_name, verdict))

    report.line("records:    %d" % len(rows))
    if rows:
        widths = [max(len(r[i]) for r in rows + [("id", "size", "time", "name", "")])
                  for i in range(4)]
        report.line("  %-*s  %*s  %-*s  %-*s  %s" % (widths[0], "id", widths[1], "size", widths[2],
                                                    "time", widths[3], "name", "stub"))
        for r in rows:
            report.line("  %-*s  %*s  %-*s  %-*s  %s" % (widths[0], r[0], widths[1], r[1],
                                                        widths[2], r[2], widths[3], r[3], r[4]))
    if usable == 0:
        report.errors.append("the stub holds no embedded file records")
        return

    updater = payload_record.normalized_path((".\\" + updater_program).encode("latin-1"))
    if not version:
        report.errors.append("the inner setup %s is missing (no version folder holds it, and "
                             "the manifest names no version)" % setup_program)
    elif payload_record.normalized_path(
            ("%s\\%s" % (version, setup_program)).encode("latin-1")) not in files:
        report.errors.append("the inner setup %s\\%s is missing" % (version, setup_program))
    if updater not in files:
        report.errors.append("the updater .\\%s is missing" % updater_program)


def setup_record_folder(table, setup_program):
    """The version folder of the inner setup's record: the first component of
    a record named FOLDER\\SETUP."""
    wanted = setup_program.lower().encode("latin-1")
    for _, languages in table.get(payload_record.RT_RCDATA, []):
        if not languages:
            continue
        record = payload_record.parse_record(languages[0][1])
        if record.name is None:
            continue
        path = payload_record.normalized_path(record.name)
        if len(path) == 2 and path[1] == wanted:
            return record.name.replace(b"/", b"\\").split(b"\\")[0].decode("latin-1")
    return None


def inspect(data, setup_program=SETUP_PROGRAM, updater_program=UPDATER_PROGRAM):
    """The report on a file's bytes. Raises NotRunnable for what is no image."""
    report = Report()
    image = Image(data)
    kind = "PE32+" if image.plus else "PE32"
    report.line("PE kind:    %s, %s, %s subsystem" % (
        kind, MACHINES.get(image.machine, "machine 0x%x" % image.machine),
        SUBSYSTEMS.get(image.subsystem, "subsystem %d" % image.subsystem)))

    table = resources(image)
    manifests = dict(table.get(RT_MANIFEST, []))
    manifest_version = level = ui_access = None
    if MANIFEST_ID in manifests:
        try:
            manifest_version, level, ui_access = manifest_facts(manifests[MANIFEST_ID][0][1])
        except ElementTree.ParseError as e:
            report.warnings.append("the manifest is no well-formed XML (%s)" % e)
    else:
        report.warnings.append("the stub has no manifest (resource 24/1): Windows may treat a "
                               "program named setup as an installer and ask for elevation")
    folder = setup_record_folder(table, setup_program)
    report.line("version:    %s (manifest), %s (folder of the inner setup's record)"
                % (manifest_version or "none", folder or "none"))
    if manifest_version and folder and manifest_version.lower() != folder.lower():
        report.warnings.append("the inner setup's record lies in %s, not in the manifest's "
                               "version %s" % (folder, manifest_version))
    if level:
        report.line("execution:  %s (uiAccess %s)" % (level, ui_access or "not given"))
        if level != "asInvoker":
            report.warnings.append("the manifest asks for %s, not asInvoker" % level)
    else:
        report.line("execution:  not given")

    inspect_signature_and_tag(image, report)
    inspect_records(table, report, manifest_version or folder, setup_program, updater_program)

    report.line("imports:")
    for dll, functions in imports(image):
        report.line("  %s (%d): %s" % (dll, len(functions), ", ".join(functions)))
    return report


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file")
    parser.add_argument("--setup-program", default=SETUP_PROGRAM,
                        help="file name of the inner setup (default %(default)s)")
    parser.add_argument("--updater-program", default=UPDATER_PROGRAM,
                        help="file name of the updater (default %(default)s)")
    args = parser.parse_args(argv)
    try:
        with open(args.file, "rb") as f:
            data = f.read()
    except OSError as e:
        print("inspect_stub: %s" % e, file=sys.stderr)
        return 2
    print("file:       %s (%d bytes)" % (args.file, len(data)))
    try:
        report = inspect(data, args.setup_program, args.updater_program)
    except NotRunnable as e:
        print("error: %s" % e)
        print("the stub could not run")
        return 1
    for line in report.lines:
        print(line)
    for warning in report.warnings:
        print("warning: %s" % warning)
    for error in report.errors:
        print("error: %s" % error)
    if report.errors:
        print("the stub could not run")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
