"""Reads a CSV file with the standard csv module and prints every row as its fields in UTF-8
hex, separated by commas, one row per line.  Arguments: file, delimiter ("tab" for a tab)."""
import csv
import sys

delimiter = "\t" if sys.argv[2] == "tab" else sys.argv[2]
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    for row in csv.reader(f, delimiter=delimiter, strict=True):
        print(",".join(field.encode("utf-8").hex() for field in row))
