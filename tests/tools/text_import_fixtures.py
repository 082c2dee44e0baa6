#!/usr/bin/env python3
"""Fixtures of the column-text imports, written by Python's csv module, and the values an
independent reading gives.
    python3 tests/tools/text_import_fixtures.py spectra <folder>
        semicolon.csv: ';', decimal comma, UTF-8 with a byte-order mark, 256 channels; a line
            with too few fields and one with a field that is not a number.
        tab.txt: tab, Windows-1252, an empty header field, 1024 channels.
        expected_<file>.txt: per accepted line the kept values, live time, time, then the 512
            channels (256 channels: each halved over two; 1024: pairs summed).
    python3 tests/tools/text_import_fixtures.py aux <folder>
        aux.csv: ';', decimal comma, Windows-1252 header, ascending times with repeated lines.
        project_times.txt: the project's synchronisation values.
        expected_aux.txt: one line per filling ("Interpolate", "LastKnown", "InsertValue") and
            column: the merged column (pandas merge_asof, nearest within the tolerance; rows
            between matches filled, "nan" where the row keeps its value).
"""
import csv
import os
import random
import sys


def comma(v):
    return repr(v).replace('.', ',')


def spectrum_lines(rnd, n, channels, decimal_comma):
    rows, expected = [], []
    for i in range(n):
        fix = rnd.randint(1, 9)
        height = round(rnd.uniform(30, 90), 3)
        lt = round(rnd.uniform(0.9, 1.1), 4)
        t = 45000 + i / 86400 + 0.000000123
        ch = [rnd.randint(0, 500) for _ in range(channels)]
        fmt = comma if decimal_comma else repr
        rows.append([str(fix), fmt(height), fmt(lt), fmt(t)] + [str(c) for c in ch])
        if channels == 256:
            out = [c / 2 for c in ch for _ in (0, 1)]
        else:
            out = [ch[2 * k] + ch[2 * k + 1] for k in range(512)]
        expected.append([fix, height, lt, t] + out)
    return rows, expected


def write_expected(path, expected):
    with open(path, 'w') as f:
        for row in expected:
            f.write(' '.join(repr(float(v)) for v in row) + '\n')


def spectra(folder):
    rnd = random.Random(34)
    rows, expected = spectrum_lines(rnd, 10, 256, True)
    header = ['Fix', 'Höhe', 'LT', 'Time'] + ['Ch%d' % k for k in range(256)]
    bad_short = rows[3][:100]
    bad_number = list(rows[5]); bad_number[2] = 'n/a'
    body = rows[:3] + [bad_short] + rows[3:5] + [bad_number] + rows[5:]
    with open(os.path.join(folder, 'semicolon.csv'), 'w', newline='', encoding='utf-8-sig') as f:
        w = csv.writer(f, delimiter=';', lineterminator='\r\n')
        w.writerow(header)
        w.writerows(body)
    write_expected(os.path.join(folder, 'expected_semicolon.csv.txt'), expected)

    rows, expected = spectrum_lines(rnd, 6, 1024, False)
    header = ['Fix', 'Temp°', 'LT', '', 'Time'] + ['C%d' % k for k in range(1024)]
    rows = [r[:3] + [''] + r[3:] for r in rows]  # the unnamed column holds nothing
    with open(os.path.join(folder, 'tab.txt'), 'w', newline='', encoding='cp1252') as f:
        w = csv.writer(f, delimiter='\t', lineterminator='\n')
        w.writerow(header)
        w.writerows(rows)
    write_expected(os.path.join(folder, 'expected_tab.txt.txt'), expected)


def aux(folder):
    import numpy as np
    import pandas as pd
    rnd = random.Random(3422)
    second = 1 / 86400
    lines = []
    for k in range(80):
        if k == 0 or k % 7 == 3:
            continue  # longer gaps between matches
        t = 45000 + (3 * k + 0.3) * second
        for _ in range(rnd.choice([1, 1, 2, 3])):  # repeats carry other values, which are dropped
            lines.append((repr(t), round(rnd.uniform(50, 150), 2), round(rnd.uniform(-5, 30), 1)))
    with open(os.path.join(folder, 'aux.csv'), 'w', newline='', encoding='cp1252') as f:
        w = csv.writer(f, delimiter=';', lineterminator='\r\n')
        w.writerow(['Time', 'Alt', 'Température'])
        for t, alt, temp in lines:
            w.writerow([t.replace('.', ','), comma(alt), comma(temp)])
    text = pd.DataFrame(lines, columns=['Time', 'Alt', 'Temp'])
    aux_df = text[text.Time.ne(text.Time.shift())].copy()
    aux_df['Time'] = aux_df.Time.astype(float)

    times = [45000 + (0.5 + 1.5 * r) * second for r in range(170)]
    with open(os.path.join(folder, 'project_times.txt'), 'w') as f:
        f.write(' '.join(repr(t) for t in times) + '\n')
    project = pd.DataFrame({'Time': times})
    merged = pd.merge_asof(project, aux_df, on='Time', direction='nearest', tolerance=0.6 * second)
    with open(os.path.join(folder, 'expected_aux.txt'), 'w') as f:
        for mode in ['Interpolate', 'LastKnown', 'InsertValue']:
            for col in ['Alt', 'Temp']:
                s = merged[col]
                if mode == 'Interpolate':
                    s = s.interpolate(limit_area='inside')
                elif mode == 'LastKnown':
                    s = s.where(s.notna() | ~s.ffill().notna() | ~s.bfill().notna(), s.ffill())
                else:
                    inside = s.ffill().notna() & s.bfill().notna()
                    s = s.where(s.notna() | ~inside, 0.0)
                f.write(mode + ' ' + col + ' ' + ' '.join(repr(float(v)) if not np.isnan(v) else 'nan' for v in s) + '\n')


if __name__ == '__main__':
    {'spectra': spectra, 'aux': aux}[sys.argv[1]](sys.argv[2])
