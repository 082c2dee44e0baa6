#!/usr/bin/env python3
"""Terratec AGRS airborne text files. Writes tests/data/terratec/*:
    python3 tests/tools/terratec_fixtures.py tests/data/terratec

The spectrum field is 124 characters that are not read, 256 channels of four hexadecimal digits
(a 16-bit word, low byte first) and the cosmic count in the same form: 1152 characters.

flight_a.txt: names separated by underscores; five records of which three are bad lines:
    1: channels 1, 256, 255 ("FF00"), 171 ("ab00"), then 10; cosmics 4660; Stime 43200
    2: a height that is not a number (-1)
    3: one field too many
    4: a spectrum field cut short
    5: a channel group that is not hexadecimal
flight_b.txt: names separated by blanks; ten good records, record k with every channel k.
"""
import os
import struct
import sys


def word(value):
    return struct.pack("<H", value).hex()


def spectrum_field(channels, cosmics):
    return "x" * 124 + "".join(word(c) for c in channels) + word(cosmics)


A_CHANNELS = [1, 256, 255, 171] + [10] * 252


def flight_a():
    good = spectrum_field(A_CHANNELS, 4660)
    good = good[:124] + "0100" + "0001" + "FF00" + "ab00" + good[140:]
    assert len(good) == 1152
    lines = [
        "Fiducial_Height_Slive_Stime_Spectrum",
        "1 120.5 0.98 43200 " + good,
        "2 abc 1.0 43201 " + good,
        "3 121 1.0 43202 extra " + good,
        "4 122 1.0 43203 " + good[:1150],
        "5 123 1.0 43204 " + good[:200] + "zz" + good[202:],
    ]
    return "\r\n".join(lines) + "\r\n"


def flight_b():
    lines = ["Fiducial Height  Slive Stime Spectrum"]
    for k in range(10):
        lines.append("%d %.1f  1.0 %d   %s" % (100 + k, 50.0 + k, 1000 + k, spectrum_field([k] * 256, k)))
    return "\n".join(lines) + "\n"


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for name, text in (("flight_a.txt", flight_a()), ("flight_b.txt", flight_b())):
        with open(os.path.join(folder, name), "w", newline="") as f:
            f.write(text)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/data/terratec")
