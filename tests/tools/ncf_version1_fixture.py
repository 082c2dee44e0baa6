#!/usr/bin/python3
"""Writes the version-1 calibration fixtures of tests/core/ncf_version1_test.cpp, byte by byte from
the file layout (little-endian; short strings are 256 bytes: length, Windows-1252 characters, filler).

    /usr/bin/python3 tests/tools/ncf_version1_fixture.py tests/data/ncf_version1

calibration_1001.ncf   version 1001, zero filler, two standard spectra
calibration_oldest.ncf the oldest form (no version field); the short strings carry the remains of
                       longer texts in their filler, as files of that age do
"""
import os
import struct
import sys


def short_string(text, filler=b""):
    data = text.encode("cp1252")
    assert len(data) <= 255
    rest = (filler + bytes(255))[len(data):255]
    return bytes([len(data)]) + data + rest


def body(id_field, name_fields):
    out = id_field
    out += struct.pack("<iiif", 1024, 30, 280, 1.0)  # CHN, LLD, ULD, PHI
    out += struct.pack("<d", 45292.5)  # ExpDate: 2024-01-01 12:00
    out += bytes([0b01011])  # Borehole, Underwater, Airborne
    out += struct.pack("<i", 2)
    spectra = [(19040, 1234.5, [k / 3.0 for k in range(300)]),
               (90232, 0.125, [1000.0 * 0.99 ** k for k in range(300)])]
    for name_field, (code, mtc, values) in zip(name_fields, spectra):
        out += name_field + struct.pack("<if", code, mtc) + struct.pack("<300f", *values)
    out += struct.pack("<fff", -1.25, 0.5, 2.5e-6)  # a0, a1, a2
    return out


def main(folder):
    os.makedirs(folder, exist_ok=True)
    current = struct.pack("<i", 1001) + body(short_string("RS-701 \u00d8 76"),
                                             [short_string("40-K"), short_string("232-Th")])
    assert len(current) == 301 + 2 * 1464
    open(os.path.join(folder, "calibration_1001.ncf"), "wb").write(current)

    oldest = body(short_string("GR-320", b"GR-320 backup probe \xa7 1998"),
                  [short_string("40-K", b"40-K (potassium)"), short_string("232-Th", b"\x01\x02\x03\xff" * 60)])
    assert len(oldest) == 297 + 2 * 1464
    open(os.path.join(folder, "calibration_oldest.ncf"), "wb").write(oldest)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
