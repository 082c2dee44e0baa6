#!/usr/bin/python3
"""Reference rows for the batch spectrum processor tests, computed independently with numpy and
scipy: the ranges of each scheme, the summed spectra (numpy sums of the records' channels, which
are their energy elements at gain 1), the fits (the engine's reference solutions of
fit_oracle.py, scipy's nnls and numpy's lstsq) and the grid rows (average, the first record's number, or the middle record).

Usage: /usr/bin/python3 batch_oracle.py PROBLEM RESULTS

Problem: scheme m guideline average nnls index count loops rows nss cols, the limits (nss, 0 for
none), the window pairs (3, elements, upper bound exclusive), the mask (300), the standard
spectra (nss x 300), the scaling factors (nss), then per record: tagged livetime guideline, the
grid values (cols) and 300 channels.
Results: one line per row: the grid values, the concentrations and their uncertainties.
"""
import sys

import numpy as np

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from fit_oracle import least_squares, real_windows_fit, token_reader  # noqa: E402


def main():
    take = token_reader(sys.argv[1])
    scheme, m, guide, average, nnls, index, count, loops, rows, nss, cols = take(11, int)
    limits = take(nss)
    pairs = take(6, int)
    windows = list(zip(pairs[0::2], pairs[1::2]))
    mask = np.array(take(300, int))
    E = np.array(take(nss * 300), dtype=np.float32).astype(np.float64).reshape(nss, 300)
    factors = np.array(take(nss))
    tagged, live, line, grid, channels = [], [], [], [], []
    for _ in range(rows):
        t, lt, g = take(3)
        tagged.append(t != 0)
        live.append(np.float32(lt))
        line.append(g)
        grid.append(take(cols))
        channels.append(np.array(take(300), dtype=np.float32).astype(np.float64))
    grid = np.array(grid)
    limit = index + count

    def fit(i, n):
        y = np.sum(channels[i:i + n], axis=0)
        lt = float(np.sum(np.array(live[i:i + n], dtype=np.float64)))
        if scheme == 4:
            x, sigma, _, _ = real_windows_fit(E, y, mask, windows)
        else:
            x, sigma, _, _ = least_squares(E, y, mask, loops, nnls == 1)
        return factors * x / lt, factors * sigma / lt

    def row(i, n, conc, sconc, use_average):
        if use_average:  # the record number stays that of the first record
            values = np.concatenate(([grid[i][0]], grid[i:i + n, 1:].mean(axis=0)))
        else:
            values = grid[i + n // 2]
        return list(values) + list(conc) + list(sconc)

    def length(i, most):
        if not guide:
            return min(most, limit - i)
        n = 1
        while n < most and i + n < limit and round(line[i + n]) == round(line[i]):
            n += 1
        return n

    out = []
    last = limit - (m - 1 if scheme in (1, 2) else 0)
    i = index
    while i < last:
        if scheme == 3:
            n = 1
            while True:
                if tagged[i + n - 1]:
                    accepted = None
                    break
                conc, sconc = fit(i, n)
                ok = all(lim <= 0 or s / max(abs(c), 1.0) <= lim for lim, c, s in zip(limits, conc, sconc))
                if ok or i + n >= limit:
                    accepted = (conc, sconc)
                    break
                n += 1
            if accepted:
                out.append(row(i, n, *accepted, average == 1))
            i += n
            continue
        n = 1 if scheme == 0 else length(i, m) if scheme in (1, 2) else min(m, limit - i)
        if not any(tagged[i:i + n]):
            out.append(row(i, n, *fit(i, n), average == 1 and scheme != 0))
        i += 1 if scheme in (0, 1) else n
    open(sys.argv[2], "w").write("\n".join(" ".join("%.17g" % v for v in r) for r in out) + "\n")


if __name__ == "__main__":
    main()
