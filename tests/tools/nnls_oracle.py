#!/usr/bin/python3
"""Non-negative least-squares solutions of spectrum fits, computed with scipy.

Usage: /usr/bin/python3 nnls_oracle.py PROBLEMS RESULTS
Problem file: n lld uld count, then n*300 standard-spectrum values, then count blocks of
"liveTime" and 300 measured values. Only elements lld .. uld (both included) take part.
Result file: one line per problem, the n coefficients divided by the live time.
"""
import sys

import numpy as np
from scipy.optimize import nnls


def main(problems, results):
    values = open(problems).read().split()
    pos = 0

    def take(k):
        nonlocal pos
        chunk = np.array(values[pos:pos + k], dtype=np.float64)
        pos += k
        return chunk

    n, lld, uld, count = (int(v) for v in take(4))
    standards = take(n * 300).reshape(n, 300)
    a = standards[:, lld:uld + 1].T
    with open(results, "w") as out:
        for _ in range(count):
            live = take(1)[0]
            y = take(300)[lld:uld + 1]
            x, _ = nnls(a, y)
            out.write(" ".join(repr(float(v / live)) for v in x) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
