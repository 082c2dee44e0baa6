#!/usr/bin/python3
"""Reads an exported table with python's csv module and numpy and compares it with the values
it was written from.

usage: csv_export_check.py TABLE.csv VALUES.f64 COLUMNS HEADERS.txt

VALUES.f64 holds, row after row, the COLUMNS doubles of each table row and then 1.0 for a
tagged row or 0.0 (little-endian). HEADERS.txt holds the column names, one per line (UTF-8).
Every value must read back equal to its 15-significant-digit text ('%.15g'), a tagged row must
end in the field TAGGED, an untagged one after its last value. Prints "ok <rows>" or the first
difference (exit status 1).
"""
import csv
import sys

import numpy


def fail(text):
    print(text)
    sys.exit(1)


def main():
    table, values_file, columns, headers_file = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    with open(headers_file, encoding="utf-8", newline="") as f:
        headers = f.read().split("\n")[:-1]
    values = numpy.fromfile(values_file, dtype="<f8").reshape(-1, columns + 1)
    with open(table, encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f, strict=True))
    if rows[0] != headers + ["TAGS"]:
        fail("header %r, expected %r" % (rows[0], headers + ["TAGS"]))
    body = rows[1:]
    if len(body) != len(values):
        fail("%d rows, expected %d" % (len(body), len(values)))
    for r, (fields, expected) in enumerate(zip(body, values)):
        tagged = expected[columns] != 0
        if len(fields) != columns + (1 if tagged else 0):
            fail("row %d: %d fields %r (tagged: %s)" % (r, len(fields), fields, tagged))
        if tagged and fields[columns] != "TAGGED":
            fail("row %d ends in %r" % (r, fields[columns]))
        read = numpy.array([numpy.float64(v) for v in fields[:columns]])
        want = numpy.array([float("%.15g" % v) for v in expected[:columns]])
        same = (read == want) | (numpy.isnan(read) & numpy.isnan(want))
        if not same.all():
            c = int(numpy.argmin(same))
            fail("row %d column %d: %r, expected %r" % (r, c, fields[c], "%.15g" % expected[c]))
    print("ok %d" % len(body))


main()
