#!/usr/bin/env python3
"""SDF files and NDL version-1 files (NDF streams), laid out independently of the reader with
struct. Writes tests/data/sdf/*:
    python3 tests/tools/sdf_fixtures.py tests/data/sdf

survey.sdf: descriptors Counts (i32), Height (f32), Date (f64), Time (f64), Spectrum (512 x f32);
six records of which the fourth has live time 0, then 100 bytes of a cut-off seventh record.
logger_a.ndl, logger_b.ndl: version-1 logger files of one survey (see V1_* below).
"""
import os
import struct
import sys


def short_string(text):
    raw = text.encode("cp1252")
    return struct.pack("<B", len(raw)) + raw.ljust(255, b"\0")


def descriptor(name, dtype, length, creator="Norrik", device=1, external="", digits=2):
    return (short_string(creator) + short_string(external) + short_string(name)
            + struct.pack("<4i", device, dtype, length, digits))


def header(text, descriptors, data_size):
    block = b"".join(descriptors)
    raw = text.encode("cp1252")
    return struct.pack("<HHiii", 1, 0, len(raw), len(block), data_size) + raw + block


def spectrum(live, fill):
    return struct.pack("<512f", live, *([fill] * 511))


SDF_DESCRIPTORS = [
    descriptor("Counts", 0, 1),
    descriptor("Height", 17, 1),
    descriptor("Date", 18, 1),
    descriptor("Time", 18, 1),
    descriptor("Spectrum", 17, 512),
]
SDF_RECORD = 4 + 4 + 8 + 8 + 2048
# (time, date, height, counts, live time); the fourth record's spectrum is not valid. The third
# field (Date) is the acquisition time.
SDF_ROWS = [
    (1.0, 45000.25, 5.0, 10, 1.0),
    (2.0, 45000.50, 0.0, 11, 1.0),
    (3.0, 45000.75, 0.0, 12, 1.0),
    (4.0, 45001.00, 0.0, 13, 0.0),
    (5.0, 45001.25, 8.0, 14, 1.0),
    (6.0, 45001.50, 0.0, 15, 2.0),
]


def sdf_file():
    out = header('Survey,"line 1"', SDF_DESCRIPTORS, SDF_RECORD)
    for i, (t, d, h, c, live) in enumerate(SDF_ROWS):
        out += struct.pack("<ifdd", c, h, d, t) + spectrum(live, float(i))
    return out + b"\x01" * 100


def v1_record(index, time, data):
    return struct.pack("<HHd", index, 0, time) + data


# logger_a: Spectrum, Height, Gpstime, and a Temp field from device 2.
V1_A_DESCRIPTORS = [
    descriptor("Spectrum", 17, 512),
    descriptor("Height", 17, 1),
    descriptor("Gpstime", 18, 1),
    descriptor("Temp", 18, 1, device=2),
]


def logger_a():
    out = header("a.log", V1_A_DESCRIPTORS, 0)
    out += v1_record(1, 40000.25, struct.pack("<f", 120.5))        # held into every row
    out += v1_record(2, 40000.5, struct.pack("<d", 40000.75))      # Gpstime: 0.75
    out += v1_record(0, 40000.5, spectrum(1.0, 1.0))               # spectrum 1, +10 ms
    out += v1_record(0, 40000.5, spectrum(0.0, 1.0))               # bad spectrum, +20 ms
    out += v1_record(3, 40000.6, struct.pack("<d", 21.5))
    out += v1_record(0, 40000.7, spectrum(2.0, 2.0))               # spectrum 2
    out += v1_record(1, 35064.9, struct.pack("<f", 9.0))           # end-of-data mark
    out += v1_record(1, 40000.8, struct.pack("<f", 999.0))         # never read
    return out


# logger_b: its own order of descriptors; Height is the same field as in logger_a.
V1_B_DESCRIPTORS = [
    descriptor("Height", 17, 1),
    descriptor("Spectrum", 17, 512),
    descriptor("Temp", 18, 1, device=3),
]


def logger_b():
    out = header("b.log", V1_B_DESCRIPTORS, 0)
    out += v1_record(0, 40000.9, struct.pack("<f", 130.0))
    out += v1_record(2, 40000.9, struct.pack("<d", 22.5))
    out += v1_record(1, 40001.0, spectrum(3.0, 3.0))               # spectrum 3
    return out


FIXTURES = {
    "survey.sdf": sdf_file(),
    "logger_a.ndl": logger_a(),
    "logger_b.ndl": logger_b(),
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "tests/data/sdf"
    os.makedirs(folder, exist_ok=True)
    for name, data in FIXTURES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
