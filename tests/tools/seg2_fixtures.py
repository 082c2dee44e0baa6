#!/usr/bin/env python3
"""SEG-2 files laid out independently of the reader with struct. Writes tests/data/seg2/*:
    python3 tests/tools/seg2_fixtures.py tests/data/seg2

three_traces.sg2: a pointer sub-block with room for more pointers than the file has; file
strings with an entry of length 3 (an empty line), a terminator and bytes after it; trace 1 and 3
with float samples, trace 2 with 32-bit integers (format code 2); the last trace's data end the
file, so any shorter copy of it is cut.
bad_traces.sg2: five traces; 2 and 4 point past the end of the file, 3 has a descriptor block of
20 bytes, 5 announces more data than the file holds; trace 1 is sound.
no_traces.sg2: the file descriptor and an empty pointer sub-block only.
"""
import os
import struct
import sys


def entry(text):
    raw = text.encode("cp1252") + b"\0"
    return struct.pack("<H", len(raw) + 2) + raw


def string_block(texts, tail=b""):
    return b"".join(texts) + struct.pack("<H", 0) + tail


def file_descriptor(pointer_block, traces):
    return struct.pack("<HHHH", 0x3A55, 1, pointer_block, traces) + bytes(24)


def trace(strings, data, fmt_code):
    block_size = 32 + len(strings)
    head = struct.pack("<HhIIBB", 0x4422, block_size, len(data), 0, fmt_code, 0) + bytes(18)
    return head + strings + data


def layout(strings, traces, pointer_block):
    """The file descriptor, the pointer sub-block, the file strings and the traces in order."""
    start = 32 + pointer_block + len(strings)
    pointers, offset = [], start
    for t in traces:
        pointers.append(offset)
        offset += len(t)
    sub_block = struct.pack("<%dI" % len(pointers), *pointers).ljust(pointer_block, b"\xee")
    return file_descriptor(pointer_block, len(traces)) + sub_block + strings + b"".join(traces)


FILE_STRINGS = string_block(
    [entry("ACQUISITION_DATE 16/DEC/2026"), struct.pack("<H", 3) + b"\0", entry("NOTE line 7")],
    tail=entry("NEVER SHOWN"))


def three_traces():
    traces = [
        trace(string_block([entry("CHANNEL_NUMBER 1"), entry("DELAY 0.0")]),
              struct.pack("<3f", 1.5, -2.25, 3.0), 4),
        trace(string_block([entry("CHANNEL_NUMBER 2")]), struct.pack("<2i", 7, -8), 2),
        trace(string_block([entry("NOTE 21\u00b0C")]), struct.pack("<f", 0.125), 4),
    ]
    return layout(FILE_STRINGS, traces, 16)


def bad_traces():
    good = trace(string_block([entry("CHANNEL_NUMBER 1")]), struct.pack("<f", 1.0), 4)
    short = struct.pack("<HhIIBB", 0x4422, 20, 0, 0, 4, 0) + bytes(18)
    strings = string_block([entry("BAD")])
    start = 32 + 20 + len(strings)
    end = start + len(good) + len(short)
    overlong = struct.pack("<HhIIBB", 0x4422, 32, 1000, 0, 4, 0) + bytes(18) + bytes(8)
    pointers = [start, end + len(overlong) + 100, start + len(good), 0xFFFFFFF0, end]
    return (file_descriptor(20, 5) + struct.pack("<5I", *pointers) + strings + good + short
            + overlong)


FIXTURES = {
    "three_traces.sg2": three_traces(),
    "bad_traces.sg2": bad_traces(),
    "no_traces.sg2": file_descriptor(4, 0) + bytes(4),
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "tests/data/seg2"
    os.makedirs(folder, exist_ok=True)
    for name, data in FIXTURES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
