#!/usr/bin/env python3
"""GRE logging files of a gamma-ray probe, laid out independently of the reader with struct.
Writes tests/data/gre/*:
    python3 tests/tools/gre_fixtures.py tests/data/gre

A record is a 24-byte header ('<ihi4HHBBBB'), the spectrum block (time slot, total count,
temperature, a reserved byte, 4 or 16 filler bytes, 250 or 500 channels) and 4 trailer bytes.

probe256.gre: two records of the 256-channel probe (mode byte 1), 1080 bytes.
    record 0: depth 12345 mm, speed -250 cm/min, logged at 600000 ms, time slot 1000 ms,
              total count 1000, every channel 100.
    record 1: logged at noon, time slot 0, total count 200000 (the corrected live time is
              below 0), channel i holds i.
probe512.gre: one record of the 512-channel probe (mode byte 0), channel i holds i, then
    28 bytes of a record that was not finished: 1080 bytes as well.
"""
import os
import struct
import sys

TRAILER = b"\xde\xad\xbe\xef"


def header(depth, speed, logging_ms, n_gamma, auto_temp, eth, version, mode):
    return struct.pack("<ihi4HHBBBB", depth, speed, logging_ms, 1, 2, 3, 4, n_gamma, auto_temp, eth, version, mode)


def block(time_slot, total_count, temp, channels, fill):
    return struct.pack("<HiBB", time_slot, total_count, temp, 0) + b"\0" * fill + struct.pack(
        "<%dH" % len(channels), *channels)


def record256(head, time_slot, total_count, temp, channels):
    return head + block(time_slot, total_count, temp, channels, 4) + TRAILER


def record512(head, time_slot, total_count, temp, channels):
    return head + block(time_slot, total_count, temp, channels, 16) + TRAILER


def probe256():
    r0 = record256(header(12345, -250, 600000, 77, 1, 2, 3, 1), 1000, 1000, 25, [100] * 250)
    r1 = record256(header(-500, 0, 43200000, 0, 0, 0, 3, 1), 0, 200000, 30, list(range(250)))
    assert len(r0) == 540 and len(r1) == 540
    return r0 + r1


def probe512():
    r0 = record512(header(2000, 100, 3600000, 5, 0, 1, 2, 0), 2000, 10000, 20, list(range(500)))
    assert len(r0) == 1052
    return r0 + b"\xff" * 28


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for name, data in (("probe256.gre", probe256()), ("probe512.gre", probe512())):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/data/gre")
