#!/usr/bin/python3
"""Reference solutions for the fit-engine tests, computed independently with numpy and scipy.

Reads a problem file written by tests/core/fit_engine_test.cpp and writes one result block per
problem. Usage: /usr/bin/python3 fit_oracle.py PROBLEMS RESULTS

Problem block: id n L mode loops, then L mask bytes, n window pairs (LLD ULD, upper bound
exclusive), n*L standard-spectrum values (one spectrum after the other), L measured values.
Result block: ok, n coefficients, n uncertainties, chi2 delta rmsq, L fitted values.

Definitions: the first pass weights every analysis channel by 1, later passes by
1/sqrt(f) where f, the previous pass's weighted fit (its fit times its channel weight), is at
least 1, and by 1 elsewhere. Uncertainties are the square roots
of the diagonal of inv(A^T A) of the last pass's weighted design matrix A (for the non-negative
fit over the nuclides with a positive coefficient). The window methods follow the classic
three-window stripping; the real-window method is evaluated in single precision.
"""
import sys

import numpy as np
from scipy.optimize import nnls

F32 = np.float32


def weights(mask, fitted, first):
    w = mask.astype(np.float64)
    if not first:
        with np.errstate(divide="ignore", invalid="ignore"):
            w = np.where(fitted < 1.0, w, w / np.sqrt(np.maximum(fitted, 1.0)))
    return w


def figures(fitted, y, channels, n):
    f = fitted[channels]
    d = f - y[channels]
    use = np.abs(f) > 1e-14
    chi2 = float(np.sum(d[use] ** 2 / np.abs(f[use])))
    delta = float(np.sum(d ** 2))
    freedom = max(1, int(np.count_nonzero(channels)) - n)
    rmsq = float(np.sqrt(float(F32(chi2)) / freedom))
    return chi2, delta, rmsq


def least_squares(E, y, mask, loops, non_negative):
    n = E.shape[0]
    active = mask == 1
    weighted_fit = None
    for p in range(max(1, loops)):
        w = weights(mask, weighted_fit, p == 0)
        A = (w[:, None] * E.T)[active]
        b = (w * y)[active]
        if non_negative:
            x, _ = nnls(A, b)
        else:
            x = np.linalg.lstsq(A, b, rcond=None)[0]
        used = x > 0 if non_negative else np.ones(n, bool)
        sigma = np.zeros(n)
        if used.any():
            cov = np.linalg.inv(A[:, used].T @ A[:, used])
            diag = np.diag(cov)
            sigma[used] = np.where(diag > 0, np.sqrt(np.abs(diag)), 0.0)
        fitted = E.T @ x
        weighted_fit = w * fitted
    return x, sigma, fitted, figures(fitted, y, active, n)


def window_sums(values, windows):
    return np.array([values[lo:hi].sum() for lo, hi in windows])


def windows_fit(E, y, windows):
    n = E.shape[0]
    S = np.array([[E[p][lo:hi].sum() for p in range(n)] for lo, hi in windows])
    c = window_sums(y, windows)
    x = np.linalg.solve(S, c)
    inverse = np.linalg.inv(S)
    sigma = np.sqrt((inverse ** 2) @ np.maximum(c, 1.0))
    fitted = E.T @ x
    union = np.zeros(len(y), bool)
    for lo, hi in windows:
        union[lo:hi] = True
    return x, sigma, fitted, figures(fitted, y, union, n)


def single_sum(values):
    s = F32(0)
    for v in values:
        s = F32(s + F32(v))
    return s


def real_windows_fit(E, y, mask, windows):
    n = E.shape[0]
    S = np.array([[E[r][lo:hi].sum() for lo, hi in windows] for r in range(3)])  # S[spectrum][window]
    alpha, beta = F32(S[2][1] / S[2][2]), F32(S[2][0] / S[2][2])
    gamma, a = F32(S[1][0] / S[1][1]), F32(S[1][2] / S[1][1])
    W = [single_sum(y[lo:hi]) for lo, hi in windows[:3]]
    strip = F32(1) - alpha * a
    th = (W[2] - a * W[1]) / strip
    u = W[1] - alpha * th
    k = W[0] - beta * th - gamma * u
    x = np.zeros(n)
    x[0], x[1], x[2] = float(k) / S[0][0], float(u) / S[1][1], float(th) / S[2][2]
    s00, s11, s22 = F32(S[0][0]), F32(S[1][1]), F32(S[2][2])

    def root(r):
        return np.sqrt(r) if r >= 0 else None

    sigma = np.zeros(n)
    s2 = s1 = s0 = None
    if W[1] >= 0:
        t = a * np.sqrt(W[1])
        r = root(W[2] + t * t)
        s2 = None if r is None else r / strip / s22
    if s2 is not None:
        t = s2 * s22 * alpha
        r = root(W[1] + t * t)
        s1 = None if r is None else r / s11
    if s2 is not None and s1 is not None:
        t2, t1 = s2 * s22 * beta, s1 * s11 * gamma
        r = root(W[0] + t2 * t2 + t1 * t1)
        s0 = None if r is None else r / s00
    sigma[0], sigma[1], sigma[2] = [-1.0 if s is None else float(s) for s in (s0, s1, s2)]
    fitted = E.T @ x
    return x, sigma, fitted, figures(fitted, y, mask == 1, n)


def token_reader(path):
    """take(count, kind) gives the file's next count whitespace-separated values as kind."""
    tokens = open(path).read().split()
    pos = 0

    def take(count, kind=float):
        nonlocal pos
        values = tokens[pos:pos + count]
        pos += count
        return [kind(v) for v in values]

    return take


def main():
    take = token_reader(sys.argv[1])
    out = []
    (count,) = take(1, int)
    for _ in range(count):
        pid, n, L, mode, loops = take(5, int)
        mask = np.array(take(L, int))
        pairs = take(2 * n, int)
        windows = list(zip(pairs[0::2], pairs[1::2]))
        E = np.array(take(n * L), dtype=np.float32).astype(np.float64).reshape(n, L)
        y = np.array(take(L), dtype=np.float32).astype(np.float64)
        if mode in (1, 2):
            x, sigma, fitted, fig = least_squares(E, y, mask, loops, mode == 2)
        elif mode == 3:
            x, sigma, fitted, fig = windows_fit(E, y, windows)
        else:
            x, sigma, fitted, fig = real_windows_fit(E, y, mask, windows)
        out.append(" ".join(["%d" % pid] + ["%.17g" % v for v in (*x, *sigma, *fig, *fitted)]))
    open(sys.argv[2], "w").write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
