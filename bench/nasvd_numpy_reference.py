#!/usr/bin/python3
"""Sets the NASVD benchmark's decomposition beside scipy.linalg.svd (LAPACK's gesdd) on the same
noise-adjusted 100,000 x 300 float32 matrix, in turns in one run, and checks that both give
the same results.

    /usr/bin/python3 bench/nasvd_numpy_reference.py build/bench/nasvd_bench [--rounds 7]

Each round runs the benchmark's BM_NasvdDecomposition once (a program of its own, which builds
the survey and times one decomposition) and then scipy.linalg.svd(a, full_matrices=False) once;
the load average is printed beside each round. The minimum and median of the rounds and their
ratios follow. Then the benchmark's result (8 terms) is compared with scipy's float32 SVD and
with numpy's float64 SVD of the same matrix: the largest difference of the singular values over
the largest, and of each order's reconstruction (in the noise-adjusted space) over its largest
value. With --numpy, numpy.linalg.svd takes its turn in each round as well.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import scipy.linalg


def load_matrix(path):
    with open(path, "rb") as f:
        rows, cols = np.fromfile(f, dtype=np.int32, count=2)
        values = np.fromfile(f, dtype=np.float32, count=int(rows) * int(cols))
    # The file is column-major; the peers get the usual C-ordered array.
    return np.ascontiguousarray(values.reshape(int(cols), int(rows)).T)


def load_result(path):
    with open(path, "rb") as f:
        m, n, k = (int(v) for v in np.fromfile(f, dtype=np.int32, count=3))
        s = np.fromfile(f, dtype=np.float32, count=k)
        scores = np.fromfile(f, dtype=np.float32, count=m * k).reshape(k, m).T
        eigenvectors = np.fromfile(f, dtype=np.float32, count=k * n).reshape(n, k).T
        totals = np.fromfile(f, dtype=np.float32, count=m)
        shape = np.fromfile(f, dtype=np.float32, count=n)
    # The routine restores the noise adjustment; undo it to compare in the decomposed space.
    root_totals = np.sqrt(np.maximum(totals.astype(np.float64), 1e-12)).astype(np.float32)
    root_shape = np.sqrt(np.maximum(shape.astype(np.float64), 1e-12)).astype(np.float32)
    return s.astype(np.float64), scores / root_totals[:, None], eigenvectors / root_shape[None, :]


def run_bench(binary, env):
    out = subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_filter=^BM_NasvdDecomposition/",
         "--benchmark_min_time=0.01"],
        env=env, check=True, capture_output=True, text=True).stdout
    return json.loads(out)["benchmarks"][0]["real_time"]


def timed(f):
    start = time.perf_counter()
    f()
    return (time.perf_counter() - start) * 1000.0


def load():
    return "load {:.1f} {:.1f} {:.1f}".format(*os.getloadavg())


def distances(s, u_s, vt, s_ref, u_s_ref, vt_ref, k):
    sv = np.max(np.abs(s[:k] - s_ref[:k])) / s_ref[0]
    recon = []
    for order in range(1, k + 1):
        mine = u_s[:, :order].astype(np.float64) @ vt[:order].astype(np.float64)
        ref = u_s_ref[:, :order].astype(np.float64) @ vt_ref[:order].astype(np.float64)
        recon.append(np.max(np.abs(mine - ref)) / np.max(np.abs(ref)))
    return sv, recon


def summary(name, times):
    return f"{name}: min {min(times):.0f} ms, median {statistics.median(times):.0f} ms"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench", help="path of the nasvd_bench program")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--numpy", action="store_true", help="time numpy.linalg.svd as well")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        matrix_path = os.path.join(tmp, "matrix.f32")
        result_path = os.path.join(tmp, "result.f32")
        env = dict(os.environ, VELKOR_NASVD_MATRIX=matrix_path, VELKOR_NASVD_RESULT=result_path)
        print(f"start: {load()}")
        product = [run_bench(args.bench, env)]
        a = load_matrix(matrix_path)
        result = load_result(result_path)
        env = dict(os.environ)
        print(f"matrix {a.shape[0]} x {a.shape[1]} {a.dtype}")
        scipy_times, numpy_times = [], []
        for i in range(args.rounds):
            if i > 0:
                product.append(run_bench(args.bench, env))
            scipy_times.append(timed(lambda: scipy.linalg.svd(a, full_matrices=False, overwrite_a=False,
                                                              check_finite=False, lapack_driver="gesdd")))
            line = f"round {i + 1}: product {product[-1]:.0f} ms, scipy {scipy_times[-1]:.0f} ms"
            if args.numpy:
                numpy_times.append(timed(lambda: np.linalg.svd(a, full_matrices=False)))
                line += f", numpy {numpy_times[-1]:.0f} ms"
            print(f"{line} ({load()})")

    print(summary("BM_NasvdDecomposition", product))
    print(summary("scipy.linalg.svd", scipy_times))
    if numpy_times:
        print(summary("numpy.linalg.svd", numpy_times))
    print(f"scipy / product: {min(scipy_times) / min(product):.2f} x at the minimum, "
          f"{statistics.median(scipy_times) / statistics.median(product):.2f} x at the median")

    s, u_s, vt = result
    k = len(s)
    u, s32, vt32 = scipy.linalg.svd(a, full_matrices=False, lapack_driver="gesdd")
    u64, s64, vt64 = np.linalg.svd(a.astype(np.float64), full_matrices=False)
    for name, (sr, ur, vr) in (("scipy float32", (s32, u * s32, vt32)), ("numpy float64", (s64, u64 * s64, vt64))):
        sv, recon = distances(s, u_s, vt, sr.astype(np.float64), ur[:, :k], vr[:k], k)
        print(f"against {name}: singular values {sv:.2g} of the largest; reconstructions "
              + ", ".join(f"{r:.2g}" for r in recon) + f" of their largest (orders 1..{k})")
    # The routine makes each eigenvector's largest element positive; LAPACK leaves the sign as it
    # comes out of its algorithm.
    same = ["+" if np.dot(vt[e].astype(np.float64), vt32[e]) > 0 else "-" for e in range(k)]
    print("signs of the terms against scipy's: " + " ".join(same))
    sv, recon = distances(s32.astype(np.float64), (u * s32)[:, :k], vt32[:k], s64, (u64 * s64)[:, :k], vt64[:k], k)
    print(f"scipy float32 against numpy float64: singular values {sv:.2g}; reconstructions "
          + ", ".join(f"{r:.2g}" for r in recon))
    print(f"end: {load()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
