#!/usr/bin/env python3
"""NDL version-2 record fixtures, laid out independently of the reader with struct and
uuid.bytes_le (the on-disk order of a class GUID). Writes tests/data/ndl/*.ndl:
    python3 tests/tools/ndl_fixtures.py tests/data/ndl
"""
import os
import struct
import sys
import uuid

GUIDS = {
    "GAM": "23D6EE4F-35FF-42D2-B376-B8417DB90CCA",
    "ORD": "456CABB1-9FDC-43A1-BC98-2CEF1DD11DDA",
    "SGAM": "44905E0A-294E-404D-AF77-B887E7DBBA5D",
    "SPC": "3B321F35-CF37-41D0-AEE5-57B12684D8E6",
    "GPOS": "28929E0B-E99B-4287-AF21-8CA680116046",
    "GPS": "6798D342-68F9-4C2C-A185-88BF1F964622",
    "EWD": "5B784E2F-DE16-4109-B19C-0D7EC4184C98",
    "FIELDCUBE": "96D8B211-2CB9-4717-A5E8-364ECD21BCEE",
    "QMCA": "C9D109ED-EEB3-4C87-BF5C-8E73B96C33B3",
    "P_H2O": "99516DE8-B443-41BC-93F4-0C61489E0B1A",
    "AUDIO": "4A7B4455-8696-43A5-BE7E-3F1B000FAC7B",
    "WINCH": "E5607630-954F-40F7-8C76-6F3AF78119DA",
    "LSR": "72A948DA-E74D-4883-8D86-523A67503644",
    "IMU": "FC428A75-02A0-4365-9FB5-1D5746EAB2FE",
    "XSENS": "F7717DFC-15C7-421E-B85D-A1B5BB6EFF5A",
    "SAT": "8DDB0FFF-FEFF-443D-B161-24C6074D0894",
    "MAR": "7B70F55F-E9E4-4C1E-A80D-D8AEEFBFB620",
    "SINF": "3B9C6BE4-4321-4B0A-812B-014C4A356455",
    "TICK": "DCA8B9E7-4093-43E9-BD04-BDBD7244B7ED",
    "GPR": "4290547E-5D43-456C-9A1F-7B4F261DCDB9",
    "ZGPR": "E4F580BA-381D-49FC-AACE-EFE96789B89F",
    "UNKNOWN": "01234567-89AB-CDEF-0123-456789ABCDEF",
}


def record(kind, data, version=1, time=45123.25, device=3, base=3, skipped=b""):
    head = struct.pack("<HH", 2, base) + uuid.UUID(GUIDS[kind]).bytes_le + struct.pack("<Bd", version, time)
    if base == 3:
        head += struct.pack("<H", device)
    else:
        head += struct.pack("<IB", device, len(skipped)) + skipped
    return head + struct.pack("<I", len(data)) + data


def spectrum(channels, wall=45123.5, real=10.5, live=9.75, cosmics=12.0):
    return struct.pack("<dfffi", wall, real, live, cosmics, len(channels)) + struct.pack(f"<{len(channels)}f", *channels)


GPS_FIELDS = struct.pack("<7dBBf", 52.0, 0.5, 5.0, 0.625, 10.0, 0.75, 45123.5, 5, 3, 1.25)

FIXTURES = {
    "spectrum_base": record("GAM", spectrum([])),
    "spectrum_norrik": record("SPC", spectrum([0.0, 1.5, 2.0, 100.0])),
    "spectrum_ordane": record("ORD", spectrum([3.0, 4.0]) + struct.pack("<6f", 12.5, 3.25, 1500, 20, 45.5, 101)),
    "spectrum_skytem": record(
        "SGAM",
        spectrum([1.0, 2.0, 3.0])
        + struct.pack("<diddidffff", 17.5, 42, 3.0, 45123.75, 20230615, 43200.5, 1.5, -1.5, 60.25, 12.0)
        + struct.pack("<4d", 5.1234567, 52.7654321, 637000.5, 5762000.25)
        + struct.pack("<8f", 61.5, 30.0, 2.5, 1013.25, 1.25, 21.5, 1.75, 19.5)),
    "spectrum_old_block": record(
        "SPC", b"\xab" * 120 + struct.pack("<ffii", 11.0, 10.0, 999, 7) + struct.pack("<512i", *range(512))),
    "position_base": record("GPOS", b"", version=2),
    "position_gps": record("GPS", GPS_FIELDS, version=2),
    "position_gps_version1": record("GPS", GPS_FIELDS + b"\xee\xee", version=1),
    "position_echosounder": record("EWD", GPS_FIELDS + struct.pack("<3f", 12.5, 0.5, 8.25), version=2),
    "fieldcube": record("FIELDCUBE", struct.pack("<6d", 2.1, 101.3, 1.2, 18.5, 0.9, 55.25)),
    "adc_qmca": record("QMCA", struct.pack("<d3f", 45000.5, 1.0, 3.0, 2.0), version=2),
    "adc_qmca_version1": (record("QMCA", struct.pack("<dBf", 45000.5, 2, 2.5))
                          + record("QMCA", struct.pack("<dB", 45000.6, 0))
                          + record("QMCA", struct.pack("<dBf", 45000.7, 4, 9.0))),
    "pressure": record("P_H2O", struct.pack("<dff", 45000.25, 1.5, 2.5)),
    "audio": record("AUDIO", struct.pack("<dff", 45000.25, 0.5, 0.25)),
    "winch": record("WINCH", struct.pack("<ff", 120.5, 3000.0)),
    "altimeter": record("LSR", struct.pack("<dd", 61.25, 200.95)),
    "imu": record("IMU", struct.pack("<q10f", 1686830400123, *[0.5 * i for i in range(1, 11)])),
    "xsens": record("XSENS", struct.pack("<d3f3f4ff", 45000.125, 0.0, 0.0, 9.81, 3.0, 4.0, 0.0, 1.0, 0.0, 0.0, 0.0, 31.5)),
    "satinfo": record("SAT", b"".join(struct.pack("<4i", i, 10 + i, 100 + i, -i) for i in range(24))),
    "marker": record("MAR", struct.pack("<HB", 7, 3) + b"ABC"),
    "sensor_info": record("SINF", struct.pack("<IIIB", 4294967295, 2, 3, 6) + b"kDAQ \xe9"),
    "tick_count": record("TICK", struct.pack("<i", -5)),
    "gpr_trace": record("GPR", struct.pack("<HH", 50, 1000) + struct.pack("<1000h", *[(i % 200) - 100 for i in range(1000)])),
    "gpr_trace_zonde": record("ZGPR", struct.pack("<HH3hi", 7, 3, -1, 0, 1, -12)),
    "unknown_class": record("UNKNOWN", bytes(range(1, 8)), version=9),
    "base_version2_wide_device": (record("MAR", struct.pack("<HB", 9, 1) + b"Z", base=2, device=0x0001ABCD,
                                         skipped=b"skip!")
                                  + record("TICK", struct.pack("<i", 77))),
    "stream_version1": struct.pack("<HH", 1, 0) + bytes(96),
    "base_version1": record("TICK", struct.pack("<i", 1), base=1),
    "base_version4": record("TICK", struct.pack("<i", 1), base=4),
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "tests/data/ndl"
    os.makedirs(folder, exist_ok=True)
    for name, data in FIXTURES.items():
        with open(os.path.join(folder, name + ".ndl"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
