#!/usr/bin/env python3
"""Writes the hand-made hostile RAR5 fixtures of this folder: headers the rar tool will not write.

Usage: make_hostile.py [output folder]. Each archive is a RAR5 signature, a main header, file headers
with their data, and the end-of-archive header, with the header CRC32s computed here.
"""
import struct
import sys
import zlib
from pathlib import Path

SIGNATURE = b"Rar!\x1a\x07\x01\x00"
UNIX = 1
REGULAR_0644 = 0o100644


def vint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def header(kind, flags, body, data_size=None):
    fields = vint(kind) + vint(flags | (0x2 if data_size is not None else 0))
    if data_size is not None:
        fields += vint(data_size)
    fields += body
    block = vint(len(fields)) + fields
    return struct.pack("<I", zlib.crc32(block)) + block


def main_header():
    return header(1, 0, vint(0))


def end_header():
    return header(5, 0, vint(0))


def file_entry(name, data, unpacked_size=None, method=0, dictionary=0):
    """A file header and its data; unpacked_size defaults to the data's length (stored)."""
    size = len(data) if unpacked_size is None else unpacked_size
    file_flags = 0x4  # data CRC32 present
    compression = (method << 7) | (dictionary << 10)
    body = (vint(file_flags) + vint(size) + vint(REGULAR_0644) + struct.pack("<I", zlib.crc32(data)) +
            vint(compression) + vint(UNIX) + vint(len(name)) + name)
    return header(2, 0, body, data_size=len(data)) + data


def archive(entries):
    return SIGNATURE + main_header() + b"".join(entries) + end_header()


FIXTURES = {
    # Names that try to leave the output folder: parent steps, an absolute path, a drive letter and
    # backslash separators; one harmless name last.
    "rar5-traversal-names.rar": archive([
        file_entry(b"../evil-parent.txt", b"parent\n"),
        file_entry(b"/tmp/evil-absolute.txt", b"absolute\n"),
        file_entry(b"C:\\evil-drive.txt", b"drive\n"),
        file_entry(b"a\\..\\..\\evil-backslash.txt", b"backslash\n"),
        file_entry(b"../../../../../../../../../../tmp/evil-deep.txt", b"deep\n"),
        file_entry(b"ok.txt", b"ok\n"),
    ]),
    # A stored item that states 2^62 bytes but carries 16.
    "rar5-huge-size.rar": archive([
        file_entry(b"huge.bin", b"0123456789abcdef", unpacked_size=1 << 62),
        file_entry(b"after.txt", b"after\n"),
    ]),
    # A compressed item of 32 bytes that states a 4 GiB dictionary (128 KiB << 15) and 1 GiB of data.
    "rar5-huge-dictionary.rar": archive([
        file_entry(b"window.bin", bytes(range(32)), unpacked_size=1 << 30, method=3, dictionary=15),
        file_entry(b"after.txt", b"after\n"),
    ]),
}


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent)
    for name, content in FIXTURES.items():
        (folder / name).write_bytes(content)
        print(name, len(content))


if __name__ == "__main__":
    main()
