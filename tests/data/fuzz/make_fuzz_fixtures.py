#!/usr/bin/env python3
"""Writes the hand-made fixtures of this folder that reproduce faults of the UnRAR library.

Usage: make_fuzz_fixtures.py [output folder]. The output is byte-for-byte the same on every run.
"""
import struct
import sys
import zlib
from pathlib import Path

# The signature and the variable-length integer of the RAR5 format, as the hostile fixtures write them.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "hostile"))
from make_hostile import SIGNATURE, vint  # noqa: E402

HEAD_MAIN = 1
HEAD_FILE = 2
HEAD_SERVICE = 3
HEAD_END = 5
HFL_DATA = 0x2
HFL_EXTRA = 0x1
MHEXTRA_LOCATOR = 0x1
MHEXTRA_METADATA = 0x2
MHEXTRA_METADATA_NAME = 0x1


def header(kind, flags, body, extra=b"", data_size=None):
    flags |= (HFL_EXTRA if extra else 0) | (HFL_DATA if data_size is not None else 0)
    fields = vint(kind) + vint(flags)
    if extra:
        fields += vint(len(extra))
    if data_size is not None:
        fields += vint(data_size)
    fields += body + extra
    block = vint(len(fields)) + fields
    return struct.pack("<I", zlib.crc32(block)) + block


def extra_record(kind, body):
    fields = vint(kind) + body
    return vint(len(fields)) + fields


def stored_file(name, data):
    """A stored Unix file of mode 0644 with its data CRC32."""
    body = (vint(0x4) + vint(len(data)) + vint(0o100644) + struct.pack("<I", zlib.crc32(data)) + vint(0) +
            vint(1) + vint(len(name)) + name)
    return header(HEAD_FILE, 0, body, data_size=len(data)) + data


def main_with_empty_metadata_name():
    """A main header whose metadata record says "name present" with a name size of 0: the library
    indexed the empty name buffer (and read its first byte) while opening."""
    record = extra_record(MHEXTRA_METADATA, vint(MHEXTRA_METADATA_NAME) + vint(0))
    return header(HEAD_MAIN, 0, vint(0), extra=record)


def metadata_with_empty_name():
    return SIGNATURE + main_with_empty_metadata_name()


def metadata_with_empty_name_then_item():
    return (SIGNATURE + main_with_empty_metadata_name() + stored_file(b"after.txt", b"after\n") +
            header(HEAD_END, 0, vint(0)))


def comment_unpacked_size_0():
    """An archive comment (a stored service block named CMT) that states 0 bytes unpacked and carries
    4: the library pointed its memory output at the first element of an empty buffer."""
    data = b"abcd"
    body = vint(0) + vint(0) + vint(0) + vint(0) + vint(0) + vint(3) + b"CMT"
    comment = header(HEAD_SERVICE, 0, body, data_size=len(data)) + data
    return SIGNATURE + header(HEAD_MAIN, 0, vint(0)) + comment + header(HEAD_END, 0, vint(0))


def quick_open_header_size_0():
    """A RAR5 archive whose main header locates a quick-open block (a stored service block named QO)
    that caches one header of size 0: the library referred to the first byte of the empty cache."""
    cached = vint(0) + vint(0) + vint(0)  # flags, offset, header size
    block = vint(len(cached)) + cached
    quick_open = struct.pack("<I", zlib.crc32(block)) + block
    body = vint(0) + vint(len(quick_open)) + vint(0) + vint(0) + vint(0) + vint(2) + b"QO"
    service = header(HEAD_SERVICE, 0, body, data_size=len(quick_open)) + quick_open
    item = stored_file(b"after.txt", b"after\n")

    def main(offset):
        return header(HEAD_MAIN, 0, vint(0), extra=extra_record(MHEXTRA_LOCATOR, vint(1) + vint(offset)))

    offset = len(main(0)) + len(item)  # from the main header; small enough that its vint stays 1 byte
    return SIGNATURE + main(offset) + item + service + header(HEAD_END, 0, vint(0))


FIXTURES = {
    "rar5-metadata-name-size-0.rar": metadata_with_empty_name,
    "rar5-metadata-name-size-0-then-item.rar": metadata_with_empty_name_then_item,
    "rar5-comment-unpacked-size-0.rar": comment_unpacked_size_0,
    "rar5-quick-open-header-size-0.rar": quick_open_header_size_0,
}


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent
    for name, make in FIXTURES.items():
        (folder / name).write_bytes(make())


if __name__ == "__main__":
    main()
