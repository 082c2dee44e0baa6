#!/usr/bin/python3
"""Sets the elevation correction of the table corrections benchmark beside numpy, interleaved.

    /usr/bin/python3 bench/elevation_correction_numpy.py build/bench/table_corrections_bench

In each round it runs BM_ElevationCorrection once (1,000,000 rows, equivalent height and radon,
on 1 and 8 threads), then the same correction vectorised in numpy on one thread over the same
table (the benchmark's columns, made here the same way): the equivalent height, the four
corrected windows and the height above the baseline, each as the float32 column it becomes.
It prints the min and median of the rounds and the ratio numpy time / product time.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np

ROWS = 1000000


def table():
    r = np.arange(ROWS, dtype=np.float64)
    return {
        "Height": 60.0 + 40.0 * np.sin(r * 1e-2),
        "K": 300.0 + r % 17, "U": 60.0 + r % 11, "Th": 80.0 + r % 13, "TC": 3000.0 + r % 101,
        "Radon": np.full(ROWS, 2.0), "Pres": 950.0 + r % 50, "Temp": np.full(ROWS, 15.0),
    }


def numpy_correction(t):
    # The settings of the benchmark: the defaults, equivalent height and radon included.
    att = {"K": 0.0068, "U": 0.0062, "Th": 0.0051, "TC": 0.0051}
    baseline, geo, tcal, pcal = 80.0, 1.0, 20 + 273.15, 1000
    start = time.perf_counter()
    h = t["Height"] * tcal * t["Pres"] / ((t["Temp"] + 273.15) * pcal)
    d = h - baseline
    out = {}
    for name in ("K", "U", "Th", "TC"):
        value = t[name] - t["Radon"] if name == "U" else t[name]
        out[name] = (geo * (value - 0.0) / np.exp(-att[name] * d)).astype(np.float32)
    out["Equiv Height"] = d.astype(np.float32)
    return (time.perf_counter() - start) * 1000.0


def run_bench(binary):
    out = subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_filter=BM_ElevationCorrection"],
        check=True, capture_output=True, text=True).stdout
    return {b["run_name"].replace("/real_time", ""): b["real_time"] for b in json.loads(out)["benchmarks"]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench", help="path of the table_corrections_bench program")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    t = table()
    times = {}
    for _ in range(args.rounds):
        for name, ms in run_bench(args.bench).items():
            times.setdefault(name, []).append(ms)
        times.setdefault("numpy, one thread", []).append(numpy_correction(t))
    print(f"load average {os.getloadavg()[0]:.1f}; {args.rounds} rounds, min / median ms")
    for name, values in times.items():
        print(f"  {name}: {min(values):.1f} / {statistics.median(values):.1f}")
    peer = times["numpy, one thread"]
    for name, values in times.items():
        if name.startswith("BM_"):
            print(f"  {name}: {statistics.median(peer) / statistics.median(values):.2f}x numpy (medians), "
                  f"{min(peer) / min(values):.2f}x (mins)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
