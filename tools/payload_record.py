"""The stub's embedded file record, shared by the packer (which writes records)
and the stub inspector (which reads them back), with the same rules as the stub
itself applies when it reads a record (setup/payload_record.cc) and writes its
file (setup/embedded_archive.cc).

A record, little-endian and packed: the magic "gRES", a header word 1, a header
long 0, the packaged file's time as a FILETIME, the data size, the name length,
the name (8-bit, backslash-separated, relative to the scratch folder) and the
content. One record per RT_RCDATA resource.
"""

import datetime
import struct

MAGIC = b"gRES"
HEADER = struct.Struct("<4sHIQIH")  # 24 bytes
RT_RCDATA = 10
FIRST_ID = 1001
MAX_NAME_BYTES = 259  # the stub's name buffer holds 260 bytes with the zero
EPOCH_AS_FILETIME = 116444736000000000  # 1970-01-01 in 100-ns units since 1601

# Characters that a Windows file name cannot hold, beyond the controls and ':'
# that the stub refuses itself: the stub takes such a name, but creating its
# file fails and stops the extraction.
UNWRITABLE = b'*?"<>|'

# What the stub makes of one raw-data resource.
OK = "ok"
NO_MAGIC = "no magic"    # not a record: skipped
TRUNCATED = "truncated"  # header, name or content run past the resource: refused
BAD_NAME = "bad name"    # refused


def stub_name_problem(name):
    """Why the stub refuses the 8-bit name (bytes), or None when it takes it.
    The same rules as IsSafeRecordName: 1 to 259 bytes of printable ASCII
    without ':', not starting with a separator, and no component of only dots
    and blanks other than "." ('\\' and '/' both separate)."""
    if not name:
        return "is empty"
    if len(name) > MAX_NAME_BYTES:
        return "is %d bytes long; the stub takes at most %d" % (len(name), MAX_NAME_BYTES)
    if name[:1] in (b"\\", b"/"):
        return "starts with a separator (an absolute path)"
    for c in name:
        if c < 0x20 or c >= 0x7F:
            return "holds the byte 0x%02x (only printable ASCII is taken)" % c
        if c == ord(":"):
            return "holds ':' (a drive or a data stream)"
    for component in name.replace(b"/", b"\\").split(b"\\"):
        # Windows drops trailing dots and blanks, so "..", "..." and ". ."
        # all climb out of the folder; only "." is kept.
        if component and set(component) <= set(b". ") and component != b".":
            return "has the component %r, which leaves the folder" % component.decode("ascii")
    return None


def name_problem(name):
    """Why a record of this name would stop the stub's extraction (refused, or
    a file that Windows cannot create), or None."""
    problem = stub_name_problem(name)
    if problem:
        return problem
    bad = sorted({chr(c) for c in name if c in UNWRITABLE})
    if bad:
        return "holds %s, which a Windows file name cannot hold" % " ".join(repr(c) for c in bad)
    return None


def pack_record(name, data, filetime):
    """The record bytes for a file: name (bytes), content (bytes), FILETIME."""
    return HEADER.pack(MAGIC, 1, 0, filetime, len(data), len(name)) + name + data


class Record:
    """One raw-data resource as the stub reads it. status is OK, NO_MAGIC,
    TRUNCATED or BAD_NAME; problem says why for the last two."""

    def __init__(self, status, name=None, data_size=None, filetime=None, problem=None):
        self.status = status
        self.name = name
        self.data_size = data_size
        self.filetime = filetime
        self.problem = problem


def parse_record(resource):
    """Reads a record from the bytes of one resource, as ParseRecord does."""
    if len(resource) < 4 or resource[:4] != MAGIC:
        return Record(NO_MAGIC)
    if len(resource) < HEADER.size:
        return Record(TRUNCATED, problem="the header runs past the resource")
    _, _, _, filetime, data_size, name_length = HEADER.unpack_from(resource)
    rest = len(resource) - HEADER.size
    name = bytes(resource[HEADER.size:HEADER.size + name_length])
    if name_length > rest:
        return Record(TRUNCATED, name, data_size, filetime,
                      "the name runs past the resource")
    if data_size > rest - name_length:
        return Record(TRUNCATED, name, data_size, filetime,
                      "the content (%d bytes) runs past the resource (%d bytes left)"
                      % (data_size, rest - name_length))
    problem = stub_name_problem(name)
    if problem:
        return Record(BAD_NAME, name, data_size, filetime, "the name " + problem)
    return Record(OK, name, data_size, filetime)


def filetime_text(filetime):
    """A FILETIME as UTC text, or the raw number when it is out of range."""
    try:
        moment = datetime.datetime(1601, 1, 1) + datetime.timedelta(microseconds=filetime // 10)
    except OverflowError:
        return "FILETIME %d" % filetime
    return moment.strftime("%Y-%m-%d %H:%M:%S UTC")


def normalized_path(name):
    """The path below the scratch folder that a name lands on, as Windows reads
    it: case ignored, "." components and trailing dots and blanks dropped."""
    parts = []
    for component in name.replace(b"/", b"\\").split(b"\\"):
        component = component.rstrip(b". ")
        if component:
            parts.append(component.lower())
    return tuple(parts)


def read_name_table(path):
    """The cases of a record-name table (tests/record_names.txt): a list of
    (taken, name bytes). A line is "take" or "refuse", a tab and the name, with
    %XX for a byte written in hex."""
    cases = []
    with open(path, "rb") as f:
        for line in f.read().split(b"\n"):
            if not line or line.startswith(b"#"):
                continue
            verdict, _, written = line.partition(b"\t")
            if verdict not in (b"take", b"refuse"):
                raise ValueError("%s: bad line %r" % (path, line))
            name = bytearray()
            i = 0
            while i < len(written):
                if written[i:i + 1] == b"%":
                    name.append(int(written[i + 1:i + 3], 16))
                    i += 3
                else:
                    name.append(written[i])
                    i += 1
            cases.append((verdict == b"take", bytes(name)))
    return cases
