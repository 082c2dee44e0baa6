#!/usr/bin/python3
"""Reference NASVD in double precision, for the tests of the float32 implementation.

    nasvd_oracle.py MATRIX FACTORS K OUT

MATRIX: int32 rows m, int32 cols n, then m*n float32 column-major (counts per unit live time).
FACTORS: m float32 record factors (live times) applied to the reconstructions.
OUT: float64 values: the k' singular values of the noise-adjusted matrix, then for each order
1..k' the reconstruction times the factors (m*n, record-major), then k' distances (NaN first).

The decomposition is LAPACK's gesvd through scipy, a different algorithm from the gesdd the
implementation calls, so the two agree only where the mathematics does.
"""

import sys

import numpy as np
import scipy.linalg


def main(matrix_path, factors_path, k, out_path):
    with open(matrix_path, "rb") as f:
        m, n = (int(v) for v in np.fromfile(f, dtype=np.int32, count=2))
        a = np.fromfile(f, dtype=np.float32, count=m * n).reshape(n, m).T.astype(np.float64)
    factors = np.fromfile(factors_path, dtype=np.float32, count=m).astype(np.float64)

    totals = a.sum(axis=1)
    means = a.mean(axis=0)
    shape = means / means.sum()
    root_totals = np.sqrt(np.maximum(totals, 1e-12))
    root_shape = np.sqrt(np.maximum(shape, 1e-12))
    adjusted = a / np.outer(root_totals, root_shape)

    u, s, vt = scipy.linalg.svd(adjusted, full_matrices=False, lapack_driver="gesvd")
    kk = min(k, m, n)
    scores = u[:, :kk] * s[:kk] * root_totals[:, None]
    eigenvectors = vt[:kk] * root_shape[None, :]

    parts = [s[:kk]]
    previous = None
    distances = [np.nan]
    for order in range(1, kk + 1):
        recon = scores[:, :order] @ eigenvectors[:order]
        parts.append((recon * factors[:, None]).ravel())
        if previous is not None:
            distances.append(abs(np.corrcoef(previous.ravel(), recon.ravel())[0, 1]))
        previous = recon
    parts.append(np.array(distances))
    np.concatenate(parts).astype(np.float64).tofile(out_path)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4])
