#!/usr/bin/python3
"""Independent NSS decoder and encoder, and numpy reference spectra, for
tests/core/nss_database_test.cpp (which runs it with Debian's python3 and python3-numpy).

    nss_reference.py decode FILE.nss     the decompressed layout of FILE as JSON
    nss_reference.py reference FOLDER    writes FOLDER/table.csv and FOLDER/table.nss (the same
                                         small database, compressed here) and FOLDER/short.nss
                                         (its detector-type length counting characters); prints
                                         the expected spectra for a set of requests as JSON

Written from the file layout and the selection, interpolation and broadening rules alone.
"""
import json
import math
import struct
import sys
import zlib

import numpy as np

RECORD = struct.Struct("<if300f")


def decode(path):
    packed = open(path, "rb").read()
    raw = zlib.decompress(packed)  # checks the zlib header and the Adler-32 sum
    version, text_bytes = struct.unpack_from("<ii", raw, 0)
    text = raw[8:8 + text_bytes]
    length, count = struct.unpack_from("<ii", raw, 8 + text_bytes)
    pos = 16 + text_bytes
    records = []
    for _ in range(count):
        code, elevation, *values = RECORD.unpack_from(raw, pos)
        records.append({"code": code, "elevation": elevation, "values": values})
        pos += RECORD.size
    return {
        "zlibHeader": packed[:2].hex(),
        "version": version,
        "textBytes": text.hex(),
        "detectorType": text[:len(text) // 2 * 2].decode("utf-16-le"),
        "length": length,
        "count": count,
        "records": records,
        "trailingBytes": len(raw) - pos,
    }


def f32(values):
    return np.asarray(values, dtype=np.float32)


def table():
    """(code, elevation, 300 values) in database order: unsorted elevations, a repeated one."""
    k = np.arange(300, dtype=np.float64)
    continuum = 800.0 * np.exp(-k / 60.0)
    rows = []
    for elevation, scale in ((0.0, 1.0), (60.0, 0.7), (120.0, 0.45)):  # K-40, peak at 1.46 MeV
        rows.append((19040, elevation, f32(scale * (continuum + 300.0 * np.exp(-((k - 146) / 4.0) ** 2)))))
    for elevation, peak in ((50.0, 60.0), (10.0, 176.0), (50.0, 120.0), (200.0, 61.0)):  # U-238
        rows.append((92238, elevation, f32(0.5 * continuum + 150.0 * np.exp(-((k - peak) / 3.0) ** 2))))
    cs = np.zeros(300)
    cs[66] = 1000.0
    cs[20:30] = 5.0
    rows.append((55137, 30.0, f32(cs)))
    return rows


def broaden(values, c0, c1, c2):
    c0, c1, c2 = (float(np.float32(c)) for c in (c0, c1, c2))
    target = np.arange(300) / 100.0
    result = np.zeros(300, dtype=np.float32)
    for i, v in enumerate(values):
        if v == 0:
            continue
        e = i / 100.0
        w = c0 + c1 * math.sqrt(e + c2 * e * e) if e + c2 * e * e >= 0 else float("nan")
        if not w > 0:
            continue
        g = np.exp(-(((target - e) / w) ** 2)) / (math.sqrt(math.pi) * w)
        result = (result.astype(np.float64) + float(v) * g / 100.0).astype(np.float32)
    return result


def select(rows, code, height, interpolate, transform):
    h = float(np.float32(height))
    below = above = None
    for row in rows:
        if row[0] != code:
            continue
        if row[1] > h:
            if above is None or row[1] < above[1]:
                above = row
        elif below is None or row[1] > below[1]:
            below = row
    if interpolate and below is not None and above is not None:
        f = float(np.float32((above[1] - h) / (above[1] - below[1])))
        b = transform(below).astype(np.float64)
        a = transform(above).astype(np.float64)
        return (f * b + (1.0 - f) * a).astype(np.float32)
    if below is None or (above is not None and abs(below[1] - h) > abs(above[1] - h)):
        return transform(above)
    return transform(below)


RESOLUTIONS = {"typical": (0.02, 0.04, 0.5), "wide": (0.05, 0.0, 0.0), "negativeLow": (-0.01, 0.06, 0.0)}
REQUESTS = [
    (19040, h, i) for h in (-10.0, 0.0, 30.0, 60.0, 90.0, 100.0, 120.0, 150.0) for i in (True, False)
] + [(92238, h, i) for h in (0.0, 30.0, 50.0, 75.0, 125.0, 300.0) for i in (True, False)] + [
    (55137, h, i) for h in (0.0, 30.0, 99.5) for i in (True, False)]


def write_nss(path, detector_type_bytes, rows):
    raw = struct.pack("<ii", 1001, len(detector_type_bytes)) + detector_type_bytes
    raw += struct.pack("<ii", 300, len(rows))
    for code, elevation, values in rows:
        raw += RECORD.pack(code, elevation, *values)
    open(path, "wb").write(zlib.compress(raw, 9))


def reference(folder):
    rows = table()
    with open(folder + "/table.csv", "w", newline="") as f:
        f.write("Detector type;NaI 4x4x16\r\nlengthES\t300\r\n# one row per spectrum\r\n")
        for code, elevation, values in rows:
            f.write(",".join(["Spectrum", str(code), repr(float(elevation))] + [repr(float(v)) for v in values]))
            f.write("\r\n")
    write_nss(folder + "/table.nss", "NaI 4x4x16".encode("utf-16-le"), rows)
    write_nss(folder + "/short.nss", "NaI".encode("utf-16-le")[:3], rows)

    cache = {}

    def broadened(name):
        c = RESOLUTIONS[name]
        return lambda row: cache.setdefault((name, id(row)), broaden(row[2], *c))

    out = {"resolutions": {n: list(c) for n, c in RESOLUTIONS.items()}, "requests": []}
    for code, height, interpolate in REQUESTS:
        entry = {"code": code, "height": height, "interpolate": interpolate,
                 "raw": select(rows, code, height, interpolate, lambda row: row[2]).tolist()}
        for name in RESOLUTIONS:
            entry[name] = select(rows, code, height, interpolate, broadened(name)).tolist()
        out["requests"].append(entry)
    return out


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "decode":
        print(json.dumps(decode(sys.argv[2])))
    elif len(sys.argv) == 3 and sys.argv[1] == "reference":
        print(json.dumps(reference(sys.argv[2])))
    else:
        sys.exit(__doc__)
