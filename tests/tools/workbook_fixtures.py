#!/usr/bin/python3
"""Workbook fixtures for the workbook reader and calibration creator tests.

usage: workbook_fixtures.py cells|grid|histograms|large OUT.xlsx
       workbook_fixtures.py xls|cells_xls|histograms_xls OUT.xls   (legacy workbooks written by xlwt)

openpyxl writes texts inline and formulas without results; the workbook is then rewritten the way
spreadsheet programs store it: texts in the shared-strings part (one as rich text), texts prefixed
"inline:" left inline, and the formula results of CACHED filled in.
"""
import datetime
import re
import sys
import zipfile

import openpyxl

CACHED = {"A2": "84", "B2": "hello world"}


def cells(wb):
    ws = wb.active
    ws.title = "First"
    ws["A1"] = 42
    ws["B1"] = "hello"
    ws["C1"] = True
    ws["D1"] = datetime.datetime(2024, 3, 1, 12, 0)
    ws["E1"] = -1.25e-7
    ws["F1"] = "inline:kept inline"
    ws["G1"] = "rich"
    ws["A2"] = "=A1*2"
    ws["B2"] = '=B1&" world"'
    ws["Z100"] = 7
    second = wb.create_sheet("Second sheet")
    second["B3"] = "caf\u00e9 & <co>"
    uncached = wb.create_sheet("No results")
    uncached["C4"] = "=1+1"


def grid(wb):
    ws = wb.active
    ws.title = "Grid"
    for r in range(1, 41):
        for c in range(1, 13):
            ws.cell(r, c, f"t{r}_{c}" if (r * c) % 7 == 0 else (r * 13 + c) / 8.0 - 20)


def large(wb):
    """50,000 cells: 5,000 rows of 10, one in ten a text."""
    ws = wb.active
    ws.title = "Large"
    for r in range(1, 5001):
        ws.append([f"n{r}_{c}" if c == 3 else r * 0.25 + c for c in range(10)])


def histograms(wb):
    ws = wb.active
    ws.title = "Set A"
    codes = [19040, 92238, 90232, 55137]
    names = ["K40", "U238", "Th232", ""]
    for c in range(4):
        ws.cell(1, c + 1, codes[c])
        if names[c]:
            ws.cell(2, c + 1, names[c])
        for k in range(300):
            if c < 3:
                ws.cell(k + 3, c + 1, float((k * (c + 1)) % 17) if k != 10 else None)
            else:
                ws.cell(k + 3, c + 1, 1.0)
    ws.cell(2, 5, "Cs137")  # after the empty name: not read
    bad = wb.create_sheet("Bad")
    bad["A1"] = 19040
    bad["A2"] = "K40"
    bad["A3"] = 1.5
    bad["A50"] = "abc"


def share_strings(path):
    with zipfile.ZipFile(path) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    strings = []

    def shared(m):
        ref, text = m.group(1), m.group(2)
        if text.startswith("inline:"):
            return m.group(0)
        strings.append(text)
        return f'<c r="{ref}" t="s"><v>{len(strings) - 1}</v></c>'

    def cached(m):
        ref, formula = m.group(1), m.group(2)
        if ref not in CACHED:
            return m.group(0)
        kind = "" if CACHED[ref].replace(".", "").isdigit() else ' t="str"'
        return f'<c r="{ref}"{kind}><f>{formula}</f><v>{CACHED[ref]}</v></c>'

    for name in [n for n in parts if n.startswith("xl/worksheets/")]:
        xml = parts[name].decode()
        xml = re.sub(r'<c r="([A-Z]+[0-9]+)" t="inlineStr"><is><t>([^<]*)</t></is></c>', shared, xml)
        if name.endswith("sheet1.xml"):
            xml = re.sub(r'<c r="([A-Z]+[0-9]+)"><f>([^<]*)</f><v></v></c>', cached, xml)
        parts[name] = xml.encode()
    items = []
    for s in strings:
        if s == "rich":
            items.append('<si><r><rPr><b/></rPr><t>ri</t></r><r><t xml:space="preserve">ch</t></r>'
                         '<rPh sb="0" eb="1"><t>X</t></rPh></si>')
        else:
            items.append(f'<si><t>{s}</t></si>')
    parts["xl/sharedStrings.xml"] = (
        '<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/'
        f'spreadsheetml/2006/main" count="{len(items)}" uniqueCount="{len(items)}">'
        + "".join(items) + "</sst>").encode()
    rels = parts["xl/_rels/workbook.xml.rels"].decode()
    rels = rels.replace("</Relationships>",
                        '<Relationship Id="rIdShared" Type="http://schemas.openxmlformats.org/officeDocument/'
                        '2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
    parts["xl/_rels/workbook.xml.rels"] = rels.encode()
    types = parts["[Content_Types].xml"].decode()
    types = types.replace("</Types>",
                          '<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
                          'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
    parts["[Content_Types].xml"] = types.encode()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for n, data in parts.items():
            z.writestr(n, data)


def legacy(out):
    import xlwt
    wb = xlwt.Workbook()
    ws = wb.add_sheet("First")
    ws.write(0, 0, 42)
    ws.write(0, 1, "hello")
    ws.write(0, 3, datetime.datetime(2024, 3, 1, 12, 0), xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm:ss"))
    ws.write(0, 4, -1.25e-7)
    ws.write(99, 25, 7)
    wb.add_sheet("Second sheet").write(2, 1, "caf\u00e9 & <co>")
    wb.save(out)


def cells_legacy(out):
    """The first sheet of "cells" with the values spreadsheet programs store, and its sheet names."""
    import xlwt
    wb = xlwt.Workbook()
    ws = wb.add_sheet("First")
    ws.write(0, 0, 42)
    ws.write(0, 1, "hello")
    ws.write(0, 2, True)
    ws.write(0, 3, datetime.datetime(2024, 3, 1, 12, 0), xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm:ss"))
    ws.write(0, 4, -1.25e-7)
    ws.write(0, 5, "inline:kept inline")
    ws.write(0, 6, "rich")
    wb.add_sheet("Second sheet").write(2, 1, "caf\u00e9 & <co>")
    wb.add_sheet("No results")
    wb.save(out)


def histograms_legacy(out):
    """Three histogram columns of 300 values: a legacy workbook of 17,920 bytes."""
    import xlwt
    wb = xlwt.Workbook()
    ws = wb.add_sheet("Set A")
    codes = [19040, 92238, 90232]
    names = ["K40", "U238", "Th232"]
    for c in range(3):
        ws.write(0, c, codes[c])
        ws.write(1, c, names[c])
        for k in range(300):
            ws.write(k + 2, c, float((k * (c + 1)) % 17))
    wb.save(out)


def main():
    kind, out = sys.argv[1], sys.argv[2]
    legacy_kinds = {"xls": legacy, "cells_xls": cells_legacy, "histograms_xls": histograms_legacy}
    if kind in legacy_kinds:
        legacy_kinds[kind](out)
        return
    wb = openpyxl.Workbook()
    {"cells": cells, "grid": grid, "histograms": histograms, "large": large}[kind](wb)
    wb.save(out)
    share_strings(out)


if __name__ == "__main__":
    main()
