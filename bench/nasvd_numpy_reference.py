#!/usr/bin/python3
"""Times numpy.linalg.svd(a, full_matrices=False) on the noise-adjusted float32 matrix of the
NASVD benchmark and sets it beside the benchmark's own figures from the same run.

    /usr/bin/python3 bench/nasvd_numpy_reference.py build/bench/nasvd_bench

runs the benchmark (which writes its 100,000 x 300 matrix to a temporary file), then numpy on
that matrix, and prints both times and their ratio. With --matrix FILE it times numpy alone on
a matrix the benchmark wrote earlier (VELKOR_NASVD_MATRIX=FILE).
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


def load_matrix(path):
    with open(path, "rb") as f:
        rows, cols = np.fromfile(f, dtype=np.int32, count=2)
        values = np.fromfile(f, dtype=np.float32, count=int(rows) * int(cols))
    # The file is column-major; numpy gets the usual C-ordered array.
    return np.ascontiguousarray(values.reshape(int(cols), int(rows)).T)


def time_numpy(a, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        u, s, vt = np.linalg.svd(a, full_matrices=False)
        times.append((time.perf_counter() - start) * 1000.0)
        del u, vt
    return times


def run_bench(binary, matrix_path):
    env = dict(os.environ, VELKOR_NASVD_MATRIX=matrix_path)
    out = subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_repetitions=5",
         "--benchmark_filter=BM_SgesddNoiseAdjusted/100000/|BM_NasvdDecomposition"],
        env=env, check=True, capture_output=True, text=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b["real_time"]
    return medians


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench", nargs="?", help="path of the nasvd_bench program")
    parser.add_argument("--matrix", help="matrix file written by the benchmark")
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    if not args.bench and not args.matrix:
        parser.error("give the benchmark program or --matrix")

    medians = {}
    with tempfile.TemporaryDirectory() as tmp:
        path = args.matrix or os.path.join(tmp, "nasvd_matrix.f32")
        if args.bench:
            medians = run_bench(args.bench, path)
        a = load_matrix(path)
    print(f"matrix {a.shape[0]} x {a.shape[1]} {a.dtype}")
    times = time_numpy(a, args.repeats)
    numpy_ms = statistics.median(times)
    print(f"numpy.linalg.svd(full_matrices=False): median {numpy_ms:.1f} ms "
          f"(runs {', '.join(f'{t:.0f}' for t in times)})")
    for name, ms in medians.items():
        print(f"{name}: median {ms:.1f} ms, {ms / numpy_ms:.2f} x numpy")
    return 0


if __name__ == "__main__":
    sys.exit(main())
